/*
 * Holds the state shared by the node kinds and supplies the copying and text that they extend. ID,
 * name and active flag can be set directly only while the node has no parent ID; after that the
 * setters log an error and change nothing. The matrix setter has no such check.
 */
#include "scene/nodes/scenenode.h"

#include "base/loghelper.h"

namespace KELO {

SceneNode::SceneNode(const wxString& name, SCENENODE_TYPE type) : ReadWriteMutex(LOCK_RANK_NODE), name(name), type(type) {}

// The parent ID is copied too, so a copy of a node that has a parent also refuses the direct
// setters.
SceneNode::SceneNode(const SceneNode& other)
    : ReadWriteMutex(other),
      CountableCounterTemplate(other),
      localMatrix(other.localMatrix),
      name(other.name),
      id(other.id.load()),
      type(other.type),
      active(other.active.load()),
      children(other.children),
      parentID(other.parentID.load())
{}

SceneNode::~SceneNode() = default;

void SceneNode::SetMatrix(const Matrix4& matrix) { localMatrix = matrix; }

wxString SceneNode::ToString() const
{
    // The name is appended outside Format, so a percent sign in it is not read as a format
    // specifier.
    return wxString::Format("ID: %lu\nName: ", static_cast<unsigned long>(id.load())) + name +
           wxString::Format("\nType: %i\nLocal:\n", static_cast<int>(type)) + localMatrix.ToString();
}

SceneNode* SceneNode::Clone() const { return new SceneNode(*this); }

void SceneNode::SetID(std::uint32_t newID)
{
    if (parentID.load() != NODE_ID_NONE) {
        LogHelper("<SceneNode>Cannot change ID directly, because node is in scene. Use Scene method or event.",
                  LOG_ERROR);
        return;
    }
    id = newID;
}

void SceneNode::SetName(const wxString& newName)
{
    if (parentID.load() != NODE_ID_NONE) {
        LogHelper("<SceneNode>Cannot change name directly, because node is in scene. Use Scene method or event.",
                  LOG_ERROR);
        return;
    }
    name = newName;
}

void SceneNode::SetActive(std::uint8_t newActive)
{
    if (parentID.load() != NODE_ID_NONE) {
        LogHelper("<SceneNode>Cannot change active directly, because node is in scene. Use Scene method or event.",
                  LOG_ERROR);
        return;
    }
    active = newActive;
}

}  // namespace KELO
