/*
 * Keeps a table of shown flags with one row per state and one column per node. A node's column is
 * its position in nodeIDs, so adding or removing a node changes every row, while adding or
 * removing a state changes whole rows. Callers name a node by ID when writing a flag, but by
 * position when reading one.
 */
#include "scene/variants/variantgeometry.h"

#include <algorithm>

namespace KELO {

VariantGeometry::VariantGeometry(std::uint32_t id, const wxString& name) : Variant(id, name, VARIANT_GEOMETRY) {}

VariantGeometry::~VariantGeometry() = default;

void VariantGeometry::AddState(const wxString& stateName, std::int64_t index)
{
    if (!PlaceState(stateName, index)) return;
    // New rows start with every known node hidden; existing rows, a renamed state's included, keep
    // their flags.
    nodeStates.resize(stateNames.size(), std::vector<bool>(nodeIDs.size(), false));
}

bool VariantGeometry::RemoveStateAt(std::int64_t index)
{
    if (!DropState(index)) return false;
    EraseAt(nodeStates, std::size_t(index));
    return true;
}

bool VariantGeometry::Equals(const Variant& other, std::uint32_t mask) const
{
    if (!Variant::Equals(other, mask)) return false;
    if (!(mask & (EQUALS_GEOMETRY_NODES | EQUALS_GEOMETRY_STATES))) return true;
    const auto* geometry = dynamic_cast<const VariantGeometry*>(&other);
    if (!geometry || other.type != type) return false;
    if ((mask & EQUALS_GEOMETRY_NODES) && nodeIDs != geometry->nodeIDs) return false;
    if ((mask & EQUALS_GEOMETRY_STATES) && nodeStates != geometry->nodeStates) return false;
    return true;
}

VariantGeometry* VariantGeometry::Clone() const { return new VariantGeometry(*this); }

std::int64_t VariantGeometry::IndexOfNode(std::uint32_t nodeID) const
{
    const auto found = std::find(nodeIDs.begin(), nodeIDs.end(), nodeID);
    return found == nodeIDs.end() ? -1 : std::int64_t(found - nodeIDs.begin());
}

void VariantGeometry::AddNode(std::uint32_t nodeID)
{
    // A node appears at most once, so its ID leads to a single column; adding it again keeps its
    // flags.
    if (IndexOfNode(nodeID) >= 0) return;
    nodeIDs.push_back(nodeID);
    for (std::vector<bool>& flags : nodeStates) flags.resize(nodeIDs.size(), false);
}

bool VariantGeometry::RemoveNode(std::uint32_t nodeID)
{
    const std::int64_t position = IndexOfNode(nodeID);
    if (position < 0) return false;
    nodeIDs.erase(nodeIDs.begin() + std::ptrdiff_t(position));
    // The same column leaves each row: with nodes 7, 9, 12 and flags 1, 0, 1, removing 9 leaves
    // nodes 7, 12 and flags 1, 1.
    for (std::vector<bool>& flags : nodeStates) EraseAt(flags, std::size_t(position));
    return true;
}

void VariantGeometry::SetNodeState(std::int64_t stateIndex, std::uint32_t nodeID, bool shown)
{
    const std::int64_t position = IndexOfNode(nodeID);
    // The row must already exist: a missing row is not created here, only a short one is widened
    // below.
    if (!IsStateIndex(stateIndex) || position < 0 || std::size_t(stateIndex) >= nodeStates.size()) return;
    std::vector<bool>& flags = nodeStates[std::size_t(stateIndex)];
    if (std::size_t(position) >= flags.size()) flags.resize(nodeIDs.size(), false);
    flags[std::size_t(position)] = shown;
}

bool VariantGeometry::GetNodeState(std::int64_t stateIndex, std::size_t position) const
{
    if (!IsStateIndex(stateIndex) || std::size_t(stateIndex) >= nodeStates.size()) return false;
    const std::vector<bool>& flags = nodeStates[std::size_t(stateIndex)];
    // A flag the row does not reach reads as hidden, matching the value that widening would give
    // it.
    return position < flags.size() && flags[position];
}

}  // namespace KELO
