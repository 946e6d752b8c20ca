/*
 * Combines a scene node with a light record, letting the base class and the light each copy and
 * print their own part.
 */
#include "scene/nodes/lightnode.h"

namespace KELO {

LightNode::LightNode(const wxString& name) : SceneNode(name, LIGHT) {}

LightNode::LightNode(const LightNode& other) : SceneNode(other), light(other.light) {}

LightNode::~LightNode() = default;

wxString LightNode::ToString() const { return SceneNode::ToString() + "\n" + light.ToString(); }

LightNode* LightNode::Clone() const { return new LightNode(*this); }

}  // namespace KELO
