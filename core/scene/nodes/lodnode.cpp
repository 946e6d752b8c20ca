/*
 * Keeps a table of switching distances keyed by child ID, separate from the base node's own child
 * data.
 */
#include "scene/nodes/lodnode.h"

#include "base/text/floattostring.h"

namespace KELO {

LODNode::LODNode(const wxString& name) : SceneNode(name, LOD) {}

// The copied table still uses the source's child IDs as keys.
LODNode::LODNode(const LODNode& other) : SceneNode(other), ranges(other.ranges) {}

LODNode::~LODNode() = default;

wxString LODNode::ToString() const
{
    wxString text = SceneNode::ToString() +
                    wxString::Format("\nLOD distances count: %lu (", static_cast<unsigned long>(ranges.size()));
    // Puts the separator before every entry but the first: two distances give one comma, an empty
    // table "()".
    bool first = true;
    for (const auto& [childID, distance] : ranges) {
        if (!first) text += ", ";
        text += FloatToString(distance);
        first = false;
    }
    return text + ")\n";
}

LODNode* LODNode::Clone() const { return new LODNode(*this); }

void LODNode::SetRange(std::uint32_t childID, float distance) { ranges[childID] = distance; }

void LODNode::RemoveRange(std::uint32_t childID) { ranges.erase(childID); }

}  // namespace KELO
