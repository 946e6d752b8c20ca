#pragma once
// A variant set: members (variants, switch nodes, and members that listener modules handle) and, per
// state, one text per member saying what the member does in that state: the state name a variant
// takes, the child index a switch node shows, or the text offered to the modules. "Hide all" stands
// where nothing was chosen.

#include "scene/variants/variant.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace KELO {

class VariantSet : public Variant {
public:
    enum VariantSetDetailType : std::int32_t {
        DETAIL_VARIANT = 0,       // the member ID is a variant ID
        DETAIL_SWITCH_NODE = 1,   // the member ID is a switch node's ID
        DETAIL_MODULE = 2,        // the member's texts are offered to the listener modules
    };

    // A new state's pair of values.
    static constexpr std::pair<std::uint32_t, std::uint32_t> STATE_PAIR_DEFAULT{0, 0xFFFFFFFFu};

    VariantSet(std::uint32_t id, const wxString& name);
    VariantSet(const VariantSet& other) = default;
    ~VariantSet() override;

    // New states get the default pair and "Hide all" for every member.
    void AddState(const wxString& stateName, std::int64_t index = -1) override;
    bool RemoveStateAt(std::int64_t index) override;
    bool Equals(const Variant& other, std::uint32_t mask) const override;
    [[nodiscard]] VariantSet* Clone() const override;

    // The position of the first member of that kind with the ID, or -1.
    std::int64_t IndexOfSwitchNode(std::uint32_t nodeID) const;
    std::int64_t IndexOfVariant(std::uint32_t variantID) const;
    std::int64_t IndexOfModuleMember(std::uint32_t value) const;
    // Appends a member of that kind once, with "Hide all" in every state.
    void AddSwitchNode(std::uint32_t nodeID);
    void AddVariant(std::uint32_t variantID);
    // Appends a member that the listener modules answer for once, with an empty text in every state:
    // the modules have been told nothing for it yet.
    void AddModuleMember(std::uint32_t value);
    // Takes the first member of that kind with the ID and its text in every state out; false when there
    // is none.
    bool RemoveSwitchNode(std::uint32_t nodeID);
    bool RemoveVariant(std::uint32_t variantID);
    // Sets the member's text in the state; false when either does not exist.
    bool SetMemberState(std::int64_t stateIndex, std::int64_t position, const wxString& text);

    std::vector<std::uint64_t> memberIDs;                      // each holds a 32-bit ID
    std::vector<VariantSetDetailType> memberTypes;             // one per member ID
    std::vector<std::pair<std::uint32_t, std::uint32_t>> statePairs;   // per state, carried as they are
    std::vector<std::vector<wxString>> memberStates;           // [state][member]

private:
    std::int64_t IndexOf(std::uint32_t id, VariantSetDetailType kind) const;
    void AddMember(std::uint32_t id, VariantSetDetailType kind, const wxString& text);
    bool RemoveMember(std::uint32_t id, VariantSetDetailType kind);
};

}  // namespace KELO
