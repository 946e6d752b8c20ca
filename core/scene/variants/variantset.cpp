/*
 * Keeps a variant set's parallel lists in step as states and members come and go. A member is one
 * position shared by its ID, its kind and its text in each state's row; a state is one index
 * shared by its name, its pair and its row. State changes go through the base class first and the
 * set's own lists follow; member changes first look up the position by ID and kind.
 */
#include "scene/variants/variantset.h"

#include <algorithm>

namespace KELO {

VariantSet::VariantSet(std::uint32_t id, const wxString& name) : Variant(id, name, VARIANT_SET) {}

VariantSet::~VariantSet() = default;

void VariantSet::AddState(const wxString& stateName, std::int64_t index)
{
    if (!PlaceState(stateName, index)) return;
    // Sized by the name count after placing: if that count did not grow, the resizes add nothing
    // and existing pairs and texts stay.
    statePairs.resize(stateNames.size(), STATE_PAIR_DEFAULT);
    memberStates.resize(stateNames.size(), std::vector<wxString>(memberIDs.size(), wxString(HIDE_ALL)));
}

bool VariantSet::RemoveStateAt(std::int64_t index)
{
    // The base class must accept the index first, as the casts below would turn a negative one
    // into a huge position.
    if (!DropState(index)) return false;
    EraseAt(statePairs, std::size_t(index));
    EraseAt(memberStates, std::size_t(index));
    return true;
}

bool VariantSet::Equals(const Variant& other, std::uint32_t mask) const
{
    if (!Variant::Equals(other, mask)) return false;
    // With no set-specific bit asked for, the base comparison decides alone and the other variant
    // need not be a set.
    if (!(mask & (EQUALS_SET_MEMBERS | EQUALS_SET_MEMBER_STATES | EQUALS_SET_STATE_PAIRS))) return true;
    const auto* set = dynamic_cast<const VariantSet*>(&other);
    if (!set || other.type != type) return false;
    // A set whose ID and kind lists differ in length fails this test even against its own clone.
    if ((mask & EQUALS_SET_MEMBERS) &&
        (memberTypes.size() != memberIDs.size() || memberIDs != set->memberIDs || memberTypes != set->memberTypes))
        return false;
    if ((mask & EQUALS_SET_MEMBER_STATES) && memberStates != set->memberStates) return false;
    if ((mask & EQUALS_SET_STATE_PAIRS) && statePairs != set->statePairs) return false;
    return true;
}

VariantSet* VariantSet::Clone() const { return new VariantSet(*this); }

std::int64_t VariantSet::IndexOf(std::uint32_t id, VariantSetDetailType kind) const
{
    // The lists are public and may differ in length: with three IDs and two kinds, the third ID is
    // never found.
    const std::size_t count = std::min(memberIDs.size(), memberTypes.size());
    for (std::size_t i = 0; i < count; ++i)
        if (memberTypes[i] == kind && memberIDs[i] == id) return std::int64_t(i);
    return -1;
}

std::int64_t VariantSet::IndexOfSwitchNode(std::uint32_t nodeID) const { return IndexOf(nodeID, DETAIL_SWITCH_NODE); }

std::int64_t VariantSet::IndexOfVariant(std::uint32_t variantID) const { return IndexOf(variantID, DETAIL_VARIANT); }

std::int64_t VariantSet::IndexOfModuleMember(std::uint32_t value) const { return IndexOf(value, DETAIL_MODULE); }

void VariantSet::AddMember(std::uint32_t id, VariantSetDetailType kind, const wxString& text)
{
    // Only the same ID with the same kind is a duplicate; one number may be both a variant and a
    // switch node.
    if (IndexOf(id, kind) >= 0) return;
    // A member appended to lists of unequal length would pair with another member's kind or texts.
    memberTypes.resize(memberIDs.size(), DETAIL_MODULE);
    memberIDs.push_back(id);
    memberTypes.push_back(kind);
    // A row that was already too short gets the text in each missing place, not just the new one.
    for (std::vector<wxString>& texts : memberStates) texts.resize(memberIDs.size(), text);
}

void VariantSet::AddSwitchNode(std::uint32_t nodeID) { AddMember(nodeID, DETAIL_SWITCH_NODE, HIDE_ALL); }

void VariantSet::AddVariant(std::uint32_t variantID) { AddMember(variantID, DETAIL_VARIANT, HIDE_ALL); }

void VariantSet::AddModuleMember(std::uint32_t value) { AddMember(value, DETAIL_MODULE, wxString()); }

bool VariantSet::RemoveMember(std::uint32_t id, VariantSetDetailType kind)
{
    const std::int64_t position = IndexOf(id, kind);
    if (position < 0) return false;
    EraseAt(memberIDs, std::size_t(position));
    EraseAt(memberTypes, std::size_t(position));
    for (std::vector<wxString>& texts : memberStates) EraseAt(texts, std::size_t(position));
    return true;
}

bool VariantSet::RemoveSwitchNode(std::uint32_t nodeID) { return RemoveMember(nodeID, DETAIL_SWITCH_NODE); }

bool VariantSet::RemoveVariant(std::uint32_t variantID) { return RemoveMember(variantID, DETAIL_VARIANT); }

bool VariantSet::SetMemberState(std::int64_t stateIndex, std::int64_t position, const wxString& text)
{
    if (!IsStateIndex(stateIndex) || position < 0 || std::uint64_t(position) >= memberIDs.size() ||
        std::size_t(stateIndex) >= memberStates.size())
        return false;
    std::vector<wxString>& texts = memberStates[std::size_t(stateIndex)];
    // With three members, a row of one text and position 2, the row grows to three: position 1
    // reads "Hide all" and position 2 takes the text.
    if (std::size_t(position) >= texts.size()) texts.resize(memberIDs.size(), wxString(HIDE_ALL));
    texts[std::size_t(position)] = text;
    return true;
}

}  // namespace KELO
