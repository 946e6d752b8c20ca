// The operations that change the shape of the node tree: inserting, removing, moving and reordering
// nodes, and taking a removed node out of every index.
#include "scene/scene.h"

#include "base/loghelper.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lodnode.h"
#include "scene/scenelistener.h"
#include "scene/nodes/switchnode.h"

#include <algorithm>

namespace KELO {

namespace {

wxString NodeMessage(const char* format, std::uint32_t id)
{
    return wxString::Format(format, static_cast<unsigned long>(id));
}

wxString NodeMessage(const char* format, std::uint32_t first, std::uint32_t second)
{
    return wxString::Format(format, static_cast<unsigned long>(first), static_cast<unsigned long>(second));
}

// Takes the first occurrence of id out of the list; false when it is not there.
bool EraseFirst(std::vector<std::uint32_t>& list, std::uint32_t id)
{
    const auto found = std::find(list.begin(), list.end(), id);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

void RaiseCounter(std::atomic<std::uint32_t>& counter, std::uint32_t atLeast)
{
    std::uint32_t current = counter.load();
    while (current < atLeast && !counter.compare_exchange_weak(current, atLeast)) {
    }
}

}  // namespace

bool Scene::IsSelfOrAncestor(std::uint32_t ancestorID, const SceneNode* node) const
{
    // Bounded by the table: a chain longer than the table can only be a loop, which the tree's
    // operations never build.
    for (std::size_t steps = 0; node && steps <= nodes.size(); ++steps) {
        if (node->id.load() == ancestorID) return true;
        node = FindNodeUnlocked(node->parentID.load());
    }
    return false;
}

std::uint32_t Scene::Insert(CountedPtr<SceneNode> node, std::uint32_t parentID)
{
    if (!node) {
        LogHelper("<Scene>No node to insert", LOG_ERROR);
        return NODE_ID_NONE;
    }
    // A node that is still linked somewhere would end up in two children lists, or in two scenes.
    if (node->parentID.load() != NODE_ID_NONE) {
        LogHelper("<Scene>Inserting node that is probably already part of a scene", LOG_ERROR);
        return NODE_ID_NONE;
    }
    std::uint32_t geometryID = NODE_ID_NONE;
    std::uint32_t materialID = NODE_ID_NONE;
    if (node->type == SceneNode::GEOMETRY) {
        const auto* geometryNode = static_cast<const GeometryNode*>(node.Get());
        geometryID = geometryNode->geometryID.load();
        materialID = geometryNode->materialID.load();
    } else if (node->type == SceneNode::BACKGROUND) {
        materialID = static_cast<const BackgroundNode*>(node.Get())->materialID.load();
    }

    std::uint32_t id = node->id.load();
    {
        // Held until the node is in every index: a Remove that came in between would otherwise find
        // the node in the table but not yet in its user sets, and leave it behind in them.
        WriteLockGuard guard(nodesLock);

        // Every refusal comes before the first change.
        if (id != NODE_ID_NONE && !NodeIDInRange(id)) {
            LogHelper(NodeMessage("<Scene>Cannot insert node with ID %lu, the ID is out of range", id), LOG_ERROR);
            return NODE_ID_NONE;
        }
        if (geometryID != NODE_ID_NONE && !GeometryIDInRange(geometryID)) {
            LogHelper(NodeMessage("<Scene>Cannot insert node with ID %lu, its geometry ID %lu is out of range", id,
                                  geometryID),
                      LOG_ERROR);
            return NODE_ID_NONE;
        }
        if (materialID != NODE_ID_NONE) {
            ReadLockGuard materialsGuard(materialsLock);
            if (!MaterialIDInRange(materialID)) {
                LogHelper(NodeMessage("<Scene>Cannot insert node with ID %lu, its material ID %lu is out of range", id,
                                      materialID),
                          LOG_ERROR);
                return NODE_ID_NONE;
            }
        }
        CountedPtr<SceneNode> parent(FindNodeUnlocked(parentID));
        const bool replaces = id != NODE_ID_NONE && FindNodeUnlocked(id) != nullptr;
        if (replaces && parent && IsSelfOrAncestor(id, parent.Get())) {
            LogHelper(NodeMessage("<Scene>Cannot insert node with ID %lu under node with ID %lu, which the node would replace",
                                  id, parentID),
                      LOG_ERROR);
            return NODE_ID_NONE;
        }
        if (!parent) {
            // Only a scene without a (remaining) root takes a new one: a parent ID that names no node
            // must not cut the whole tree off.
            const std::uint32_t root = rootID.load();
            if (root != id && FindNodeUnlocked(root)) {
                LogHelper(NodeMessage("<Scene>Cannot insert node with ID %lu, parent node with ID %lu not found in scene",
                                      id, parentID),
                          LOG_ERROR);
                return NODE_ID_NONE;
            }
        }

        if (id == NODE_ID_NONE) {
            id = TakeNodeID();
            if (id == NODE_ID_NONE) {
                LogHelper("<Scene>Cannot insert node, no node ID left", LOG_ERROR);
                return NODE_ID_NONE;
            }
        } else if (replaces) {
            Remove(id);   // the write lock is recursive
        }
        RaiseCounter(nextNodeID, id + 1);
        if (id >= nodes.size()) nodes.resize(std::size_t(id) + 1);

        node->id = id;   // again: removing a node that was this very one reset its ID
        {
            // Children join through their own insertion; a list carried in (a clone's) would name
            // nodes that are linked elsewhere, and walks would follow it.
            WriteLockGuard nodeGuard(*node);
            node->children.clear();
        }
        if (parent) {
            if (parent->type == SceneNode::SWITCH) {
                const std::int64_t activeChild = static_cast<const SwitchNode*>(parent.Get())->activeChild.load();
                std::size_t index;
                {
                    ReadLockGuard parentGuard(*parent);
                    index = parent->children.size();
                }
                node->active = activeChild == SwitchNode::ACTIVE_CHILD_ALL ||
                               (activeChild >= 0 && std::uint64_t(activeChild) == index);
            }
            {
                WriteLockGuard parentGuard(*parent);
                parent->children.push_back(id);
            }
            node->parentID = parentID;
        } else {
            // The root has no parent: a dangling ID kept here would turn into a loop once a node with
            // that ID is inserted below the root.
            rootID = id;
        }
        nodes[id] = node;

        switch (node->type) {
        case SceneNode::GEOMETRY:
            if (geometryID != NODE_ID_NONE) {
                WriteLockGuard geometriesGuard(geometriesLock);
                AddGeometryUser(geometryID, id);
            }
            if (materialID != NODE_ID_NONE) {
                WriteLockGuard materialsGuard(materialsLock);
                AddMaterialUser(materialID, id);
            }
            break;
        case SceneNode::BACKGROUND:
            if (materialID != NODE_ID_NONE) {
                WriteLockGuard materialsGuard(materialsLock);
                AddMaterialUser(materialID, id);
            }
            {
                WriteLockGuard backgroundGuard(backgroundNodesLock);
                backgroundNodes.push_back(node);
            }
            break;
        case SceneNode::LIGHT:
            lightNodes.push_back(id);
            break;
        default:
            break;
        }
    }
    if (listener) listener->NodeAdded(sceneID, id, parentID);
    return id;
}

void Scene::Remove(std::uint32_t nodeID)
{
    WriteLockGuard guard(nodesLock);
    if (!FindNodeUnlocked(nodeID)) {
        LogHelper(NodeMessage("<Scene>Cannot remove node with ID %lu, node not found in scene", nodeID), LOG_ERROR);
        return;
    }
    // Children before their parent, each subtree before the next sibling: the order in which a
    // recursive removal would go, without a recursion as deep as the tree.
    std::vector<std::uint32_t> pending{nodeID};
    while (!pending.empty()) {
        const std::uint32_t current = pending.back();
        SceneNode* node = FindNodeUnlocked(current);
        std::uint32_t first = NODE_ID_NONE;
        bool hasChild;
        {
            ReadLockGuard nodeGuard(*node);
            hasChild = !node->children.empty();
            if (hasChild) first = node->children.front();
        }
        if (!hasChild) {
            pending.pop_back();
            RemoveOne(current, node);
            continue;
        }
        SceneNode* child = FindNodeUnlocked(first);
        if (child && child->parentID.load() == current && pending.size() <= nodes.size()) {
            pending.push_back(first);
            continue;
        }
        // An entry that names no node, or a node linked under another parent: removing it would not
        // shorten this list, so the entry itself is dropped.
        if (child)
            LogHelper(NodeMessage("<Scene>Remove: Detected scene corruption (id=%lu)", first), LOG_ERROR);
        else
            LogHelper(NodeMessage("<Scene>Cannot remove node with ID %lu, node not found in scene", first), LOG_ERROR);
        WriteLockGuard nodeGuard(*node);
        EraseFirst(node->children, first);
    }
}

void Scene::RemoveOne(std::uint32_t nodeID, SceneNode* node)
{
    SceneNode* parent = FindNodeUnlocked(node->parentID.load());
    if (parent) {
        bool listed;
        {
            WriteLockGuard parentGuard(*parent);
            listed = EraseFirst(parent->children, nodeID);
            if (listed && parent->type == SceneNode::LOD) static_cast<LODNode*>(parent)->RemoveRange(nodeID);
        }
        if (!listed) {
            LogHelper(NodeMessage("<Scene>Remove: Detected scene corruption (id=%lu)", nodeID), LOG_ERROR);
            return;
        }
        // The remaining children moved up one place: their flags follow the shifted indices.
        if (parent->type == SceneNode::SWITCH)
            SetActiveChild(parent->id.load(), static_cast<const SwitchNode*>(parent)->activeChild.load());
    }
    node->parentID = NODE_ID_NONE;
    UnregisterNode(nodeID);
}

void Scene::UnregisterNode(std::uint32_t nodeID)
{
    SceneNode* node = FindNodeUnlocked(nodeID);
    if (!node) return;
    const CountedPtr<SceneNode> keep(node);   // the slot's reference goes below
    switch (node->type) {
    case SceneNode::GEOMETRY: {
        const auto* geometryNode = static_cast<const GeometryNode*>(node);
        {
            WriteLockGuard geometriesGuard(geometriesLock);
            const std::uint32_t geometryID = geometryNode->geometryID.load();
            if (geometryID < geometryUsers.size()) geometryUsers[geometryID].erase(nodeID);
        }
        WriteLockGuard materialsGuard(materialsLock);
        const std::uint32_t materialID = geometryNode->materialID.load();
        if (materialID < materialUsers.size()) materialUsers[materialID].erase(nodeID);
        break;
    }
    case SceneNode::BACKGROUND: {
        {
            WriteLockGuard materialsGuard(materialsLock);
            const std::uint32_t materialID = static_cast<const BackgroundNode*>(node)->materialID.load();
            if (materialID < materialUsers.size()) materialUsers[materialID].erase(nodeID);
        }
        WriteLockGuard backgroundGuard(backgroundNodesLock);
        const auto found = std::find_if(backgroundNodes.begin(), backgroundNodes.end(),
                                        [nodeID](const CountedPtr<SceneNode>& entry) { return entry->id.load() == nodeID; });
        if (found != backgroundNodes.end()) backgroundNodes.erase(found);
        break;
    }
    case SceneNode::CAMERA:
        RemoveCarpet(nodeID);
        break;
    default:
        break;
    }
    RemoveNodeFromVariants(nodeID);
    if (node->type == SceneNode::LIGHT) lightNodes.erase(std::remove(lightNodes.begin(), lightNodes.end(), nodeID), lightNodes.end());
    node->id = NODE_ID_NONE;
    nodes[nodeID] = nullptr;
    if (listener) listener->NodeRemoved(sceneID, nodeID);
}

void Scene::Move(std::uint32_t nodeID, std::uint32_t newParentID)
{
    // The write lock, so that the loop check below and the relinking are one step: two moves checked
    // side by side could each pass and together close a loop (each node placed under the other).
    WriteLockGuard guard(nodesLock);
    if (nodeID == rootID.load()) {
        LogHelper("<Scene>Source cannot be root when moving nodes", LOG_ERROR);
        return;
    }
    SceneNode* node = FindNodeUnlocked(nodeID);
    if (!node) {
        LogHelper(NodeMessage("<Scene>Source not defined properly when moving nodes (id=%lu)", nodeID), LOG_ERROR);
        return;
    }
    SceneNode* newParent = FindNodeUnlocked(newParentID);
    if (!newParent) {
        LogHelper(NodeMessage("<Scene>Target not defined properly when moving nodes (id=%lu)", newParentID), LOG_ERROR);
        return;
    }
    SceneNode* oldParent = FindNodeUnlocked(node->parentID.load());
    if (!oldParent) {
        LogHelper("<Scene>Source node must have parents when moving", LOG_ERROR);
        return;
    }
    if (IsSelfOrAncestor(nodeID, newParent)) {
        LogHelper("<Scene>Cannot move node into it's children", LOG_ERROR);
        return;
    }
    bool listed;
    {
        WriteLockGuard parentGuard(*oldParent);
        listed = EraseFirst(oldParent->children, nodeID);
    }
    if (!listed) {
        LogHelper(NodeMessage("<Scene>Move: Detected scene corruption (id=%lu)", nodeID), LOG_ERROR);
        return;
    }
    if (oldParent->type == SceneNode::SWITCH)
        SetActiveChild(oldParent->id.load(), static_cast<const SwitchNode*>(oldParent)->activeChild.load());
    node->parentID = newParentID;
    {
        WriteLockGuard parentGuard(*newParent);
        newParent->children.push_back(nodeID);
    }
    if (listener) listener->NodeMoved(sceneID, nodeID, newParentID);
    if (newParent->type == SceneNode::SWITCH)
        SetActiveChild(newParentID, static_cast<const SwitchNode*>(newParent)->activeChild.load());
}

void Scene::ChangeChildIndex(std::uint32_t nodeID, std::int64_t index)
{
    {
        ReadLockGuard guard(nodesLock);
        SceneNode* node = FindNodeUnlocked(nodeID);
        if (!node) {
            LogHelper(NodeMessage("<Scene>ChangeChildIndex: Node not exists (id=%lu)", nodeID), LOG_ERROR);
            return;
        }
        SceneNode* parent = FindNodeUnlocked(node->parentID.load());
        if (!parent) {
            LogHelper(NodeMessage("<Scene>ChangeChildIndex: Node parent not exists (id=%lu)", nodeID), LOG_ERROR);
            return;
        }
        bool listed;
        {
            WriteLockGuard parentGuard(*parent);
            std::vector<std::uint32_t>& children = parent->children;
            listed = EraseFirst(children, nodeID);
            if (listed) {
                const std::size_t position =
                    index < 0 ? children.size() : std::min<std::uint64_t>(std::uint64_t(index), children.size());
                children.insert(children.begin() + std::ptrdiff_t(position), nodeID);
            }
        }
        if (!listed) {
            LogHelper(NodeMessage("<Scene>ChangeChildIndex: Detected scene corruption (id=%lu)", nodeID), LOG_ERROR);
            return;
        }
        if (parent->type == SceneNode::SWITCH)
            SetActiveChild(parent->id.load(), static_cast<const SwitchNode*>(parent)->activeChild.load());
    }
    if (listener) listener->NodeChildIndexChanged(sceneID, nodeID, index);
}

}  // namespace KELO
