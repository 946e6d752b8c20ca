/*
 * Adds a material ID to the base node's copying and text.
 */
#include "scene/nodes/backgroundnode.h"

namespace KELO {

BackgroundNode::BackgroundNode(const wxString& name) : SceneNode(name, BACKGROUND) {}

// An atomic cannot be copied directly, so the ID is loaded and the copy starts its own atomic from
// that value.
BackgroundNode::BackgroundNode(const BackgroundNode& other)
    : SceneNode(other), materialID(other.materialID.load())
{}

BackgroundNode::~BackgroundNode() = default;

wxString BackgroundNode::ToString() const
{
    return SceneNode::ToString() +
           wxString::Format("\nMaterial ID: %lu\n", static_cast<unsigned long>(materialID.load()));
}

BackgroundNode* BackgroundNode::Clone() const { return new BackgroundNode(*this); }

}  // namespace KELO
