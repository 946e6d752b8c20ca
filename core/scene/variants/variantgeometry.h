#pragma once
// A geometry variant: a list of member nodes and, per state, one flag per member: set shows the node
// in that state, clear hides it.

#include "scene/variants/variant.h"

#include <cstdint>
#include <vector>

namespace KELO {

class VariantGeometry : public Variant {
public:
    VariantGeometry(std::uint32_t id, const wxString& name);
    VariantGeometry(const VariantGeometry& other) = default;
    ~VariantGeometry() override;

    // New states get one cleared flag per member.
    void AddState(const wxString& stateName, std::int64_t index = -1) override;
    bool RemoveStateAt(std::int64_t index) override;
    bool Equals(const Variant& other, std::uint32_t mask) const override;
    [[nodiscard]] VariantGeometry* Clone() const override;

    // The member's position, or -1.
    std::int64_t IndexOfNode(std::uint32_t nodeID) const;
    // Adds the node once, hidden in every state.
    void AddNode(std::uint32_t nodeID);
    // Takes the member and its flag in every state out; false when it is no member.
    bool RemoveNode(std::uint32_t nodeID);
    // Sets or clears the member's flag in the state; nothing when either does not exist.
    void SetNodeState(std::int64_t stateIndex, std::uint32_t nodeID, bool shown);
    // The member's flag in the state; false when either does not exist.
    bool GetNodeState(std::int64_t stateIndex, std::size_t position) const;

    std::vector<std::uint32_t> nodeIDs;
    std::vector<std::vector<bool>> nodeStates;   // [state][member]
};

}  // namespace KELO
