// The operations that change one node's settings (flags, name, matrix, geometry, material, light, LOD
// range, sound state, camera eye), the user sets behind geometry and material links, and the world
// matrix and inherited activity that follow from the tree.
#include "scene/scene.h"

#include "base/loghelper.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/scenelistener.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/nodes/switchnode.h"

#include <cstring>

namespace KELO {

namespace {

wxString NodeMessage(const char* format, unsigned long first)
{
    return wxString::Format(format, first);
}

wxString NodeMessage(const char* format, unsigned long first, unsigned long second)
{
    return wxString::Format(format, first, second);
}

// Adds the node once to the users of a geometry or a material (kind), growing the table to ID + 10 sets
// when the ID lies beyond it. An ID out of the kind's range is logged and refused.
bool AddUser(std::vector<std::set<std::uint32_t>>& users, const char* kind, bool idInRange, std::uint32_t id,
             std::uint32_t nodeID)
{
    if (id == NODE_ID_NONE || nodeID == NODE_ID_NONE) return false;
    if (!idInRange) {
        LogHelper(wxString::Format("<Scene>Cannot add node with ID %lu to the users of %s %lu, the ID is out of range",
                                   static_cast<unsigned long>(nodeID), kind, static_cast<unsigned long>(id)),
                  LOG_ERROR);
        return false;
    }
    if (id >= users.size()) users.resize(std::size_t(id) + 10);
    users[id].insert(nodeID);
    return true;
}

}  // namespace

// ---- user sets ------------------------------------------------------------------------------------

bool Scene::AddGeometryUser(std::uint32_t geometryID, std::uint32_t nodeID)
{
    return AddUser(geometryUsers, "geometry", GeometryIDInRange(geometryID), geometryID, nodeID);
}

bool Scene::AddMaterialUser(std::uint32_t materialID, std::uint32_t nodeID)
{
    return AddUser(materialUsers, "material", MaterialIDInRange(materialID), materialID, nodeID);
}

// ---- world matrix and activity ------------------------------------------------------------------------

Matrix4 Scene::GetWorldMatrix(const SceneNode* node) const
{
    Matrix4 world;
    // A chain longer than the table can only be a loop; the tree's operations never build one.
    for (std::size_t steps = 0; node && steps <= nodes.size(); ++steps) {
        Matrix4 local;
        {
            ReadLockGuard nodeGuard(const_cast<SceneNode&>(*node));
            local = node->localMatrix;
        }
        world = world * local;
        node = FindNodeUnlocked(node->parentID.load());
    }
    return world;
}

Matrix4 Scene::GetNodeWorldMatrix(std::uint32_t nodeID) const
{
    ReadLockGuard guard(nodesLock);
    return GetWorldMatrix(FindNodeUnlocked(nodeID));
}

bool Scene::IsNodeActive(std::uint32_t nodeID) const
{
    ReadLockGuard guard(nodesLock);
    const SceneNode* node = FindNodeUnlocked(nodeID);
    if (!node) return false;
    for (std::size_t steps = 0; node && steps <= nodes.size(); ++steps) {
        if (!node->active.load()) return false;
        node = FindNodeUnlocked(node->parentID.load());
    }
    return true;
}

// ---- flags, switch, name ----------------------------------------------------------------------------

void Scene::SetActive(std::uint32_t nodeID, std::uint8_t active, std::uint8_t switchFlag)
{
    const CountedPtr<SceneNode> node = GetNode(nodeID);
    if (!node) {
        LogHelper(NodeMessage("<Scene>SetActive: nodeID %lu not found", nodeID), LOG_ERROR);
        return;
    }
    // One exchange, so that two threads setting the same value send one notification between them.
    if (node->active.exchange(active) == active) return;
    if (listener) listener->NodeActiveChanged(sceneID, nodeID, active, switchFlag);
}

void Scene::SetActiveChild(std::uint32_t switchID, std::int64_t activeChild)
{
    ReadLockGuard guard(nodesLock);
    SceneNode* node = FindNodeUnlocked(switchID);
    if (!node || node->type != SceneNode::SWITCH) {
        LogHelper(NodeMessage("<Scene>Cannot set activeChild to switch node with ID %lu, node not found in scene or "
                              "is not of switch type",
                              switchID),
                  LOG_ERROR);
        return;
    }
    std::vector<std::uint32_t> children;
    GetChildIDs(switchID, children);
    const bool special = activeChild == SwitchNode::ACTIVE_CHILD_NONE || activeChild == SwitchNode::ACTIVE_CHILD_ALL;
    const bool isChild = activeChild >= 0 && std::uint64_t(activeChild) < children.size();
    if (!special && !isChild)
        LogHelper(NodeMessage("<Scene>Not existing activeChild %lu in switch node with ID %lu",
                              static_cast<unsigned long>(activeChild), switchID),
                  LOG_WARNING);
    static_cast<SwitchNode*>(node)->activeChild = activeChild;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const bool on = isChild ? std::uint64_t(activeChild) == i : activeChild == SwitchNode::ACTIVE_CHILD_ALL;
        SetActive(children[i], on ? 1 : 0, 1);
    }
    if (listener) listener->NodeSwitchChildChanged(sceneID, switchID, activeChild);
}

void Scene::Rename(std::uint32_t nodeID, const wxString& newName)
{
    ReadLockGuard guard(nodesLock);
    SceneNode* node = FindNodeUnlocked(nodeID);
    if (!node) {
        LogHelper(NodeMessage("<Scene>Cannot rename node with ID %lu, node not found in scene", nodeID), LOG_ERROR);
        return;
    }
    {
        WriteLockGuard nodeGuard(*node);
        if (node->name == newName) return;
        node->name = newName;
    }
    if (listener) listener->NodeNameChanged(sceneID, nodeID);
}

// ---- matrices ---------------------------------------------------------------------------------------

bool Scene::ApplyNodeMatrix(std::uint32_t nodeID, SceneNode* node, const Matrix4& matrix)
{
    if (!node) {
        LogHelper(NodeMessage("<Scene>Cannot transform node with ID %lu, node not found in scene", nodeID), LOG_ERROR);
        return false;
    }
    if (listener && listener->RefusesNodeMatrix(*this, node, matrix)) return false;
    {
        WriteLockGuard nodeGuard(*node);
        node->SetMatrix(matrix);
    }
    if (listener) listener->NodeMatrixChanged(sceneID, nodeID, matrix);
    return true;
}

bool Scene::UpdateNodeMatrix(std::uint32_t nodeID, SceneNode* node, const std::function<Matrix4(const Matrix4&)>& change)
{
    if (!node) {
        LogHelper(NodeMessage("<Scene>Cannot transform node with ID %lu, node not found in scene", nodeID), LOG_ERROR);
        return false;
    }
    // The listeners are asked without the node's lock (they may read the node, or wait for a thread that
    // does), so the new matrix is computed from a copy and written only if the node still has the matrix
    // it was computed from; a change that came in between makes it compute again from the newer one.
    // Two threads that transform one node at once then both take effect, in one order or the other.
    Matrix4 next;
    for (;;) {
        Matrix4 current;
        {
            ReadLockGuard nodeGuard(*node);
            current = node->localMatrix;
        }
        next = change(current);
        if (listener && listener->RefusesNodeMatrix(*this, node, next)) return false;
        WriteLockGuard nodeGuard(*node);
        if (std::memcmp(&node->localMatrix, &current, sizeof current) == 0) {
            node->SetMatrix(next);
            break;
        }
    }
    if (listener) listener->NodeMatrixChanged(sceneID, nodeID, next);
    return true;
}

void Scene::SetLocalMatrix(std::uint32_t nodeID, const Matrix4& matrix)
{
    ReadLockGuard guard(nodesLock);
    ApplyNodeMatrix(nodeID, FindNodeUnlocked(nodeID), matrix);
}

void Scene::Transform(std::uint32_t nodeID, const Matrix4& matrix)
{
    ReadLockGuard guard(nodesLock);
    UpdateNodeMatrix(nodeID, FindNodeUnlocked(nodeID), [&matrix](const Matrix4& local) { return local * matrix; });
}

void Scene::SetTranslation(std::uint32_t nodeID, const Vector3& translation)
{
    ReadLockGuard guard(nodesLock);
    UpdateNodeMatrix(nodeID, FindNodeUnlocked(nodeID), [&translation](const Matrix4& local) {
        Matrix4 moved = local;
        moved[12] = translation.x;
        moved[13] = translation.y;
        moved[14] = translation.z;
        return moved;
    });
}

// ---- geometry, material, light, LOD, sound, camera eye -------------------------------------------------

void Scene::SetGeometry(std::uint32_t nodeID, std::uint32_t geometryID)
{
    ReadLockGuard guard(nodesLock);
    SceneNode* node = FindNodeUnlocked(nodeID);
    if (!node || node->type != SceneNode::GEOMETRY) {
        LogHelper(NodeMessage("<Scene>Cannot set geometry to node with ID %lu, node not found in scene", nodeID),
                  LOG_ERROR);
        return;
    }
    if (geometryID != NODE_ID_NONE && !GeometryIDInRange(geometryID)) {
        LogHelper(NodeMessage("<Scene>Cannot set geometry %lu to node with ID %lu, the ID is out of range", geometryID,
                              nodeID),
                  LOG_ERROR);
        return;
    }
    auto* geometryNode = static_cast<GeometryNode*>(node);
    {
        WriteLockGuard geometriesGuard(geometriesLock);
        const std::uint32_t old = geometryNode->geometryID.load();
        if (old < geometryUsers.size()) geometryUsers[old].erase(nodeID);
        geometryNode->geometryID = geometryID;
        AddGeometryUser(geometryID, nodeID);
    }
    if (listener) listener->NodeGeometryChanged(sceneID, nodeID, geometryID);
}

void Scene::SetMaterial(std::uint32_t nodeID, std::uint32_t materialID)
{
    // The nodes lock stays held under the materials lock: a Remove in between would unregister the
    // node and leave it behind in the new material's user set.
    ReadLockGuard guard(nodesLock);
    SceneNode* node = FindNodeUnlocked(nodeID);
    if (!node) {
        LogHelper(NodeMessage("<Scene>Cannot set material to node with ID %lu, node not found in scene", nodeID),
                  LOG_ERROR);
        return;
    }
    std::atomic<std::uint32_t>* field = nullptr;
    if (node->type == SceneNode::GEOMETRY)
        field = &static_cast<GeometryNode*>(node)->materialID;
    else if (node->type == SceneNode::BACKGROUND)
        field = &static_cast<BackgroundNode*>(node)->materialID;
    if (!field) {
        LogHelper(wxString::Format("<Scene>Cannot set material to node with type %i (ID %lu)", static_cast<int>(node->type),
                                   static_cast<unsigned long>(nodeID)),
                  LOG_ERROR);
        return;
    }
    WriteLockGuard materialsGuard(materialsLock);
    if (materialID != NODE_ID_NONE && !MaterialIDInRange(materialID)) {
        LogHelper(NodeMessage("<Scene>Cannot set material %lu to node with ID %lu, the ID is out of range", materialID,
                              nodeID),
                  LOG_ERROR);
        return;
    }
    const std::uint32_t old = field->load();
    if (old < materialUsers.size()) materialUsers[old].erase(nodeID);
    *field = materialID;
    AddMaterialUser(materialID, nodeID);
    if (listener) listener->NodeMaterialChanged(sceneID, nodeID, materialID);
}

void Scene::SetLight(std::uint32_t nodeID, const Light& light)
{
    ReadLockGuard guard(nodesLock);
    SceneNode* node = FindNodeUnlocked(nodeID);
    if (!node || node->type != SceneNode::LIGHT) {
        LogHelper(NodeMessage("<Scene>Cannot set light to node with ID %lu, node not found in scene or is not of light type",
                              nodeID),
                  LOG_ERROR);
        return;
    }
    {
        WriteLockGuard nodeGuard(*node);
        static_cast<LightNode*>(node)->light = light;
    }
    if (listener) listener->NodeLightChanged(sceneID, nodeID);
}

void Scene::SetLODRange(std::uint32_t lodID, std::uint32_t childID, float distance)
{
    ReadLockGuard guard(nodesLock);
    SceneNode* node = FindNodeUnlocked(lodID);
    if (!node || node->type != SceneNode::LOD || childID == NODE_ID_NONE) return;
    WriteLockGuard nodeGuard(*node);
    static_cast<LODNode*>(node)->SetRange(childID, distance);
}

void Scene::SetSoundSourceState(std::uint32_t nodeID, std::int32_t state)
{
    ReadLockGuard guard(nodesLock);
    SceneNode* node = FindNodeUnlocked(nodeID);
    if (node && node->type == SceneNode::SOUND_SOURCE) static_cast<SoundSourceNode*>(node)->state = state;
}

void Scene::SetCameraEye(std::uint32_t cameraID, const Vector3& offset, const Vector3& eyeAxis, const Vector3& stereoAxis)
{
    ReadLockGuard guard(nodesLock);
    SceneNode* node = FindNodeUnlocked(cameraID);
    if (!node || node->type != SceneNode::CAMERA) return;
    auto* camera = static_cast<Camera*>(node);
    WriteLockGuard cameraGuard(*camera);
    camera->offset = offset;
    camera->eyeAxis = eyeAxis;
    // A NaN sum is not 0 either, so such an axis is stored.
    if (!(stereoAxis.x + stereoAxis.y + stereoAxis.z == 0)) camera->stereoAxis = stereoAxis;
    if (listener) listener->CameraChanged(sceneID, cameraID);
}

}  // namespace KELO
