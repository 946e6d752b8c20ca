/*
 * Construction, copying and text output of a node that stores which child is shown.
 */
#include "scene/nodes/switchnode.h"

namespace KELO {

SwitchNode::SwitchNode(const wxString& name) : SceneNode(name, SWITCH) {}

SwitchNode::SwitchNode(const SwitchNode& other) : SceneNode(other), activeChild(other.activeChild.load()) {}

SwitchNode::~SwitchNode() = default;

wxString SwitchNode::ToString() const
{
    // Cut to 32 bits first, so that ACTIVE_CHILD_ALL (-2) prints as 4294967294 whatever the width
    // of unsigned long.
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(activeChild.load()));
    return SceneNode::ToString() + wxString::Format("active child: %lu\n", static_cast<unsigned long>(low));
}

SwitchNode* SwitchNode::Clone() const { return new SwitchNode(*this); }

}  // namespace KELO
