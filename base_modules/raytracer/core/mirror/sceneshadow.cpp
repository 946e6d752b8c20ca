/*
 * Keeps a table of node shadows, indexed by node ID, in step with one scene and answers hierarchy
 * queries from it. The constructor fills the table from the scene; after that ProcessEvent turns
 * each notification into one small change of a shadow, its child list or its links. Parent IDs and
 * child lists describe the same tree from both ends, so adding, moving and removing a node touch
 * both. Queries run down the child lists through Walk or up the parent IDs, and each is bounded by
 * the table size. The node lists are gathered as IDs first and exchanged for scene nodes in a
 * single call.
 */
#include "raytracer/core/mirror/sceneshadow.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/nodes/switchnode.h"

#include <algorithm>

namespace KELO {

// ---- SceneNodeShadow ---------------------------------------------------------------------------------

void SceneNodeShadow::Update(const SceneNode& node, const Scene& scene)
{
    nodeID = node.id.load();
    type = std::uint32_t(node.type);
    SetMatrix(node.localMatrix);
    parentID = node.parentID.load();
    active = node.active.load() != 0;
    // The list is emptied before the scene fills it, so refilling an existing shadow leaves no
    // children from its earlier state.
    children.clear();
    scene.GetChildIDs(nodeID, children);
    // Both IDs are reset before the kind is looked at: a shadow refilled for a node of another
    // kind must not keep the geometry or material of the previous one.
    geometryID = materialID = NODE_ID_NONE;
    if (node.type == SceneNode::GEOMETRY) {
        const auto& geometryNode = static_cast<const GeometryNode&>(node);
        geometryID = geometryNode.geometryID.load();
        materialID = geometryNode.materialID.load();
    } else if (node.type == SceneNode::BACKGROUND) {
        materialID = static_cast<const BackgroundNode&>(node).materialID.load();
    }
}

// Matrix and flag have to change together. GetWorldMatrix skips a shadow whose hasTransform is
// false, so a matrix written directly to localMatrix could be left out of every world matrix below
// it.
void SceneNodeShadow::SetMatrix(const Matrix4& matrix)
{
    localMatrix = matrix;
    hasTransform = !matrix.IsIdentity();
}

void SceneNodeShadow::ChangeIndex(std::uint32_t childID, std::uint64_t position)
{
    const auto it = std::find(children.begin(), children.end(), childID);
    if (it == children.end()) {
        LogHelper("<SceneShadowNode> ChangeIndex not found child in parent's list", LOG_ERROR);
        return;
    }
    // The child is taken out first, so the position counts in the shortened list. With children 4,
    // 7, 9, moving 4 to position 1 gives 7, 4, 9; position 2 equals the remaining size and gives
    // 7, 9, 4, as does any larger position.
    children.erase(it);
    const std::size_t at = position < children.size() ? std::size_t(position) : children.size();
    children.insert(children.begin() + std::ptrdiff_t(at), childID);
}

// ---- SceneShadow -------------------------------------------------------------------------------------

SceneShadow::SceneShadow(CountedPtr<Scene> mirrored) : scene(std::move(mirrored)), rootID(NODE_ID_NONE)
{
    // Without a scene the mirror stays empty: the table has no slots, GetNode returns null for
    // every ID and the queries find nothing.
    if (!scene) return;
    rootID = scene->GetRootID();
    nodes.resize(scene->GetNodeTableSize());
    std::vector<CountedPtr<SceneNode>> all;
    scene->GetAllNodes(all);
    // The order of the nodes does not matter here. Each shadow takes its parent ID and complete
    // child list from the scene, so no shadow depends on another one being there already.
    for (const CountedPtr<SceneNode>& node : all) UpdateNode(*node);
}

// Defined here because the header only forward-declares Scene, while this file includes its
// definition.
SceneShadow::~SceneShadow() = default;

// Looks the root up again only while none is known; once found, the ID is kept. GetRootID returns
// the stored value without this retry.
std::uint32_t SceneShadow::Root()
{
    // A scene mirrored before it had a root gets one later; the walks then start there.
    if (rootID == NODE_ID_NONE && scene) rootID = scene->GetRootID();
    return rootID;
}

void SceneShadow::ProcessEvent(const Event& event, std::uint16_t sceneID)
{
    // Every case compares the scene ID before it changes anything, because node IDs are only table
    // indices and the same number can occur in another scene.
    switch (event.type) {
    case Event::SCENE_NODE_ADDED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_ADDED>(event);
        if (p.sceneID == sceneID) AddNode(p.nodeID);
        break;
    }
    case Event::SCENE_NODE_REMOVED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_REMOVED>(event);
        if (p.sceneID == sceneID) RemoveNode(p.nodeID);
        break;
    }
    case Event::SCENE_NODE_MOVED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_MOVED>(event);
        if (p.sceneID == sceneID) Move(p.nodeID, p.parentID);
        break;
    }
    case Event::SCENE_NODE_CHILD_INDEX_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_CHILD_INDEX_CHANGED>(event);
        if (p.sceneID == sceneID) ChangeIndex(p.nodeID, std::uint64_t(p.index));
        break;
    }
    case Event::SCENE_NODE_MATRIX_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_MATRIX_CHANGED>(event);
        if (p.sceneID != sceneID) break;
        // The shadow is looked up first, so the scene node is locked only for a node that the
        // mirror holds.
        if (SceneNodeShadow* shadow = GetNode(p.nodeID)) shadow->SetMatrix(CurrentMatrix(p.nodeID, p.matrix));
        break;
    }
    case Event::SCENE_NODE_GEOMETRY_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_GEOMETRY_CHANGED>(event);
        if (p.sceneID == sceneID) SetGeometry(p.nodeID, p.objectID);
        break;
    }
    case Event::SCENE_NODE_MATERIAL_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_MATERIAL_CHANGED>(event);
        if (p.sceneID == sceneID) SetMaterial(p.nodeID, p.objectID);
        break;
    }
    case Event::SCENE_NODE_SWITCH_CHILD_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_CHANGED>(event);
        if (p.sceneID == sceneID) SetSwitchChild(p.nodeID, p.activeChild);
        break;
    }
    case Event::SCENE_NODE_ACTIVE_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_ACTIVE_CHANGED>(event);
        // A switch's own changes to its children arrive with the flag set; the mirror applies them when
        // the switch's notification comes.
        if (p.sceneID != sceneID || p.switchFlag != 0) break;
        if (SceneNodeShadow* shadow = GetNode(p.nodeID)) shadow->active = p.active != 0;
        break;
    }
    // Adding and removing share one path: UpdateGeometryUsers asks the scene whether the geometry
    // exists now and derives the new ID from that, so the direction of the change need not be
    // known.
    case Event::SCENE_GEOMETRY_ADDED:
    case Event::SCENE_GEOMETRY_REMOVED: {
        const auto& p = PayloadOf<Event::SCENE_GEOMETRY_ADDED>(event);
        if (p.sceneID != sceneID || !scene) break;
        std::vector<std::uint32_t> users;
        scene->GetGeometryUsers(users, p.objectID);
        UpdateGeometryUsers(p.objectID, users);
        break;
    }
    default:
        break;
    }
}

Matrix4 SceneShadow::CurrentMatrix(std::uint32_t nodeID, const Matrix4& notified) const
{
    // The scene notifies a matrix after it let go of the node, so two threads that set one node's matrix
    // may notify in the other order than they wrote. The node's own matrix is the last one written; the
    // last notification to arrive reads it, and the mirror ends where the scene does.
    CountedPtr<SceneNode> node = scene ? scene->GetNode(nodeID) : CountedPtr<SceneNode>();
    if (!node) return notified;
    ReadLockGuard guard(*node);
    // The returned copy is made before the guard lets go of the lock, so a thread writing the
    // matrix under the node's write lock cannot change it halfway through.
    return node->localMatrix;
}

// Refills the node's shadow, then links it at the end of its parent's list. A node whose parent
// has no shadow stays unlinked; when the parent is mirrored later, Update reads its child list
// from the scene, this node included.
void SceneShadow::AddNode(std::uint32_t nodeID)
{
    if (nodeID == NODE_ID_NONE) {
        LogHelper("<SceneShadow>bad nodeID", LOG_MESSAGE_LEVEL);
        return;
    }
    if (!scene) return;
    const CountedPtr<SceneNode> node = scene->GetNode(nodeID);
    if (!node) return;
    UpdateNode(*node);
    SceneNodeShadow* parent = GetNode(node->parentID.load());
    // UpdateNode may have refused the ID. The second test keeps an ID without a shadow out of the
    // parent's list.
    if (!parent || !GetNode(nodeID)) return;
    std::vector<std::uint32_t>& list = parent->children;
    const auto it = std::find(list.begin(), list.end(), nodeID);
    // The parent may list the node already, since its own refill copies the scene's current
    // children. Removing the entry first prevents a duplicate, which would make the walks report
    // the subtree twice.
    if (it != list.end()) list.erase(it);
    list.push_back(nodeID);
}

void SceneShadow::UpdateNode(const SceneNode& node)
{
    const std::uint32_t id = node.id.load();
    // The table grows only to IDs the scene's own table holds: a stray ID of 0xFFFFFFF0 would otherwise
    // ask for billions of slots.
    if (id == NODE_ID_NONE || !scene || id >= std::max(nodes.size(), scene->GetNodeTableSize())) {
        LogHelper("<SceneShadow>bad nodeID", LOG_MESSAGE_LEVEL);
        return;
    }
    // With 8 slots here and 12 in the scene, ID 11 passes the test above and grows the table to
    // 12, while ID 12 is refused. Growing moves only the owning pointers, so pointers to existing
    // shadows stay valid.
    if (id >= nodes.size()) nodes.resize(std::size_t(id) + 1);
    // An existing shadow is refilled in place rather than replaced, which keeps pointers to it
    // usable.
    if (!nodes[id]) nodes[id] = std::make_unique<SceneNodeShadow>();
    nodes[id]->Update(node, *scene);
}

void SceneShadow::RemoveFromParent(std::uint32_t nodeID, std::uint32_t parentID)
{
    SceneNodeShadow* parent = GetNode(parentID);
    if (!parent) return;
    const auto it = std::find(parent->children.begin(), parent->children.end(), nodeID);
    if (it != parent->children.end()) parent->children.erase(it);
}

// Drops the one shadow and its entry in the parent's list. Shadows of its children stay in the
// table with a parent ID that now leads nowhere, so upward walks from them end there. The slot
// itself remains, and the table never shrinks.
void SceneShadow::RemoveNode(std::uint32_t nodeID)
{
    SceneNodeShadow* shadow = GetNode(nodeID);
    if (!shadow) return;
    // Must come before the reset, because the parent's ID is read from the shadow that is about to
    // be deleted.
    RemoveFromParent(nodeID, shadow->parentID);
    nodes[nodeID].reset();
}

void SceneShadow::Move(std::uint32_t nodeID, std::uint32_t newParentID)
{
    if (nodeID == NODE_ID_NONE) {
        LogHelper("<SceneShadow>Move: bad nodeID", LOG_MESSAGE_LEVEL);
        return;
    }
    SceneNodeShadow* shadow = GetNode(nodeID);
    if (!shadow) {
        LogHelper("<SceneShadow>Move: node not exist", LOG_MESSAGE_LEVEL);
        return;
    }
    // The old parent is still needed here, so the unlinking has to precede the new parent ID.
    RemoveFromParent(nodeID, shadow->parentID);
    shadow->parentID = newParentID;
    // The node becomes the last child; another place among its siblings takes a ChangeIndex.
    // Without a shadow for the new parent only the parent ID is recorded.
    if (SceneNodeShadow* parent = GetNode(newParentID)) parent->children.push_back(nodeID);
}

void SceneShadow::ChangeIndex(std::uint32_t nodeID, std::uint64_t position)
{
    if (nodeID == NODE_ID_NONE) {
        LogHelper("<SceneShadow>ChangeIndex bad nodeID", LOG_ERROR);
        return;
    }
    SceneNodeShadow* shadow = GetNode(nodeID);
    if (!shadow) {
        LogHelper("<SceneShadow>ChangeIndex node not exists", LOG_ERROR);
        return;
    }
    SceneNodeShadow* parent = GetNode(shadow->parentID);
    if (!parent) {
        LogHelper("<SceneShadow>ChangeIndex node parent not exists", LOG_ERROR);
        return;
    }
    // Sibling order matters beyond the walk order: SetSwitchChild selects a child by its position
    // in this list.
    parent->ChangeIndex(nodeID, position);
}

void SceneShadow::SetGeometry(std::uint32_t nodeID, std::uint32_t geometryID)
{
    SceneNodeShadow* shadow = GetNode(nodeID);
    if (!shadow || shadow->type != SceneNode::GEOMETRY || !scene) return;
    // A geometry the scene does not hold is stored as none. If it is added later, the geometry
    // notification reaches UpdateGeometryUsers, which sets the ID for the nodes the scene names as
    // users.
    shadow->geometryID = scene->GetGeometry(geometryID) ? geometryID : NODE_ID_NONE;
}

void SceneShadow::UpdateGeometryUsers(std::uint32_t geometryID, const std::vector<std::uint32_t>& nodeIDs)
{
    if (!scene) return;
    const std::uint32_t id = scene->GetGeometry(geometryID) ? geometryID : NODE_ID_NONE;
    for (std::uint32_t nodeID : nodeIDs) {
        SceneNodeShadow* shadow = GetNode(nodeID);
        if (shadow && shadow->type == SceneNode::GEOMETRY) shadow->geometryID = id;
    }
}

// Unlike SetGeometry this does not test the kind, as geometry nodes and background nodes both
// carry a material.
void SceneShadow::SetMaterial(std::uint32_t nodeID, std::uint32_t materialID)
{
    SceneNodeShadow* shadow = GetNode(nodeID);
    if (!shadow || !scene) return;
    shadow->materialID = scene->GetMaterial(materialID) ? materialID : NODE_ID_NONE;
}

// Rewrites the active flag of every mirrored child from the switch's state. For an active switch
// with three children, child 1 gives off, on, off; -2 turns all on; -1 or an index such as 7 turns
// all off. An inactive switch turns all of them off whatever the child.
void SceneShadow::SetSwitchChild(std::uint32_t nodeID, std::int64_t child)
{
    SceneNodeShadow* shadow = GetNode(nodeID);
    if (!shadow || shadow->type != SceneNode::SWITCH) return;
    const std::vector<std::uint32_t>& list = shadow->children;
    // True only when exactly one child is to be on: the index lies in the list and the switch
    // itself is active.
    const bool one = child >= 0 && std::uint64_t(child) < list.size() && shadow->active;
    for (std::size_t k = 0; k < list.size(); ++k) {
        SceneNodeShadow* c = GetNode(list[k]);
        if (!c) continue;
        c->active = one ? std::int64_t(k) == child : shadow->active && child == SwitchNode::ACTIVE_CHILD_ALL;
    }
}

// Depth-first walk with an explicit stack, so a deep hierarchy cannot exhaust the call stack. The
// caller supplies the stack, which keeps its capacity between calls and decides which walks may be
// nested: a walk clears its stack at the start and would destroy an outer one using the same
// vector.
template <class Visit>
void SceneShadow::Walk(std::uint32_t startID, std::vector<std::uint32_t>& stack, Visit&& visit)
{
    stack.clear();
    // A corrupt child list (a node listed under two parents) could repeat subtrees without end; a walk
    // never visits more nodes than the table holds.
    std::size_t budget = nodes.size();
    std::uint32_t current = startID;
    while (true) {
        SceneNodeShadow* shadow = GetNode(current);
        // Once the budget is used up, visit is no longer called and the loop only empties the
        // stack.
        if (shadow && budget > 0 && visit(shadow)) {
            --budget;
            const std::vector<std::uint32_t>& list = shadow->children;
            if (!list.empty()) {
                // The second to the last, in list order: the last child's subtree comes next after the
                // first child's, then back to the second.
                for (std::size_t k = 1; k < list.size(); ++k) stack.push_back(list[k]);
                current = list[0];
                continue;
            }
        }
        if (stack.empty()) return;
        current = stack.back();
        stack.pop_back();
    }
}

void SceneShadow::GetActiveNodes(std::vector<CountedPtr<SceneNode>>& out, std::uint32_t type)
{
    std::vector<std::uint32_t> ids;
    Walk(Root(), walkStack, [&](SceneNodeShadow* shadow) {
        // Returning false also hides the descendants, so an active node below an inactive one is
        // not reported although its own flag is set.
        if (!shadow->active) return false;
        if (shadow->type == type) ids.push_back(shadow->nodeID);
        return true;
    });
    // The output is always the answer of this call, never what the caller's vector held before.
    out.clear();
    if (!ids.empty() && scene) scene->GetNodes(out, ids);
}

void SceneShadow::GetNodesOfType(std::vector<CountedPtr<SceneNode>>& out, std::uint32_t type)
{
    std::vector<std::uint32_t> ids;
    Walk(Root(), walkStack, [&](SceneNodeShadow* shadow) {
        if (shadow->type == type) ids.push_back(shadow->nodeID);
        return true;
    });
    out.clear();
    if (!ids.empty() && scene) scene->GetNodes(out, ids);
}

const Matrix4& SceneShadow::GetWorldMatrix(std::uint32_t nodeID)
{
    worldMatrix = Matrix4();
    // Bounded by the table size, so that a parent loop cannot hold the module's thread.
    std::size_t steps = nodes.size();
    // Multiplies from the node up, each parent on the right: for node 5 under 2 under root 0 the
    // result is L(5) x L(2) x L(0). A parent ID without a shadow ends the chain.
    for (SceneNodeShadow* shadow = GetNode(nodeID); shadow && steps > 0; shadow = GetNode(shadow->parentID), --steps)
        if (shadow->hasTransform) worldMatrix = worldMatrix * shadow->localMatrix;
    return worldMatrix;
}

void SceneShadow::GetWorldMatrices(const std::vector<CountedPtr<SceneNode>>& list, std::vector<Matrix4>& out)
{
    out.resize(list.size());
    // Each result is copied into its slot at once, because GetWorldMatrix returns a reference to
    // the one member that the next call overwrites. Null nodes keep their slot, so both vectors
    // share their indices.
    for (std::size_t i = 0; i < list.size(); ++i)
        out[i] = list[i] ? GetWorldMatrix(list[i]->id.load()) : Matrix4();
}

// For node 1 with children 2 and 3, and 4 below 2, this appends 1, 2, 3, 4, whereas VisitSubtree
// visits 1, 2, 4, 3.
void SceneShadow::CollectSubtree(std::vector<SceneNodeShadow*>& out, std::uint32_t nodeID, bool includeSelf)
{
    SceneNodeShadow* start = GetNode(nodeID);
    if (!start) return;
    if (includeSelf) out.push_back(start);
    std::vector<SceneNodeShadow*> level{start};
    std::size_t budget = nodes.size();
    // The vector serves as a queue that grows while it is read, hence the index instead of
    // iterators, which a reallocation would invalidate.
    for (std::size_t i = 0; i < level.size() && budget > 0; ++i, --budget) {
        for (std::uint32_t childID : level[i]->children) {
            SceneNodeShadow* child = GetNode(childID);
            if (!child) continue;
            out.push_back(child);
            level.push_back(child);
        }
    }
}

void SceneShadow::VisitSubtree(Visitor visitor, std::uint32_t nodeID, bool includeSelf)
{
    if (!GetNode(nodeID)) return;
    // Its own stack: a visitor may run the other walks of the mirror.
    Walk(nodeID, visitStack, [&](SceneNodeShadow* shadow) {
        // The start node is only left out of the calls; the walk still descends into its children.
        if (includeSelf || shadow->nodeID != nodeID) visitor(shadow);
        return true;
    });
}

// Climbs the parent IDs, so unlike GetActiveNodes it also answers for a node that no walk from the
// root reaches.
bool SceneShadow::IsActiveChain(std::uint32_t nodeID) const
{
    const SceneNodeShadow* shadow = GetNode(nodeID);
    if (!shadow) return false;
    std::size_t steps = nodes.size();
    for (; shadow && steps > 0; shadow = GetNode(shadow->parentID), --steps)
        if (!shadow->active) return false;
    return true;
}

}  // namespace KELO
