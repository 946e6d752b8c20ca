/*
 * Carries out the edits of a node tree on plain node IDs, either directly on the scene or as
 * requests handed to a poster. Applying a material and merging first expand the selection to
 * include the nodes below it; pasting, grouping and deleting work on the selected IDs themselves.
 * Grouping and merging finish their refusal checks before they alter any node, so a refusal leaves
 * the tree as it was. Merging is the longest path: it builds the joined geometry apart from the
 * scene, swaps it in, removes the sources and then clears emptied assemblies.
 */
#include "scenegraph/sgediting.h"

#include "base/loghelper.h"
#include "base/math/matrix4.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/materials/materialcopyname.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"

#include <algorithm>
#include <unordered_set>

namespace KELO::SceneGraphEditing {
namespace {

bool Listed(const std::vector<std::uint32_t>& list, std::uint32_t id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Determinant of the upper-left 3 x 3 part; translation plays no role. Its sign tells whether the
// transform mirrors: scaling by (-1, 1, 1) gives -1, while (-1, -1, 1) gives 1, a plain rotation.
float Determinant3(const Matrix4& m)
{
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) + m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// Whether every node below nodeID (not counting skip) is an assembly: what is left of an assembly whose
// content was joined.
bool HoldsOnlyAssemblies(const Scene& scene, std::uint32_t nodeID, std::uint32_t skip)
{
    std::vector<CountedPtr<SceneNode>> below;
    scene.GetSubtreeNodes(below, nodeID, false);
    // An empty subtree passes, so an assembly with nothing left below it qualifies too.
    return std::all_of(below.begin(), below.end(), [&](const CountedPtr<SceneNode>& node) {
        return node->id.load() == skip || node->type == SceneNode::ASSEMBLY;
    });
}

std::uint32_t MaterialOf(const SceneNode& node)
{
    // The type is tested before each cast, as the cast itself checks nothing. Other node types
    // answer NODE_ID_NONE.
    if (node.type == SceneNode::GEOMETRY) return static_cast<const GeometryNode&>(node).materialID.load();
    if (node.type == SceneNode::BACKGROUND) return static_cast<const BackgroundNode&>(node).materialID.load();
    return NODE_ID_NONE;
}

// Puts the node under the place of another (its parent, its child index) with its name, keeping the
// node's world transform. False, changing nothing, when that transform cannot be kept.
bool TakePlaceOf(Scene& scene, std::uint32_t nodeID, const SceneNode& place)
{
    const std::uint32_t parentID = place.parentID.load();
    CountedPtr<SceneNode> parent = scene.GetNode(parentID);
    if (!parent) return false;
    // Both ways to fail, a missing parent and a matrix without an inverse, are settled before the
    // first change to the scene.
    Matrix4 parentInverse = scene.GetNodeWorldMatrix(parentID);
    if (!parentInverse.Invert()) return false;
    std::int64_t index = -1;
    {
        // The parent's read lock ends with this block, before the scene calls that alter its
        // children. An index of -1 means the place was not found among them, and the reordering is
        // then skipped.
        ReadLockGuard guard(*parent);
        const auto at = std::find(parent->children.begin(), parent->children.end(), place.id.load());
        if (at != parent->children.end()) index = at - parent->children.begin();
    }
    // World is local times parent world, so local is world times the parent's inverse: a node at x
    // = 5 under a parent at x = 3 gets local x = 2. It is computed before the move, while the
    // node's world matrix still reflects its old parent.
    const Matrix4 local = scene.GetNodeWorldMatrix(nodeID) * parentInverse;
    scene.Move(nodeID, parentID);
    scene.SetLocalMatrix(nodeID, local);
    if (index >= 0) scene.ChangeChildIndex(nodeID, index);
    scene.Rename(nodeID, place.name);
    return true;
}

}  // namespace

std::vector<std::uint32_t> SelectionList(const Scene& scene, const std::vector<std::uint32_t>& selected)
{
    std::vector<std::uint32_t> list;
    for (std::uint32_t id : selected) {
        // With B below A, selecting A and then B lists B once, through A's subtree. IDs that no
        // longer exist are dropped here, so callers may pass a stale selection.
        if (Listed(list, id) || !scene.GetNode(id)) continue;
        list.push_back(id);
        scene.GetSubtreeNodeIDs(list, id);
    }
    return list;
}

bool PasteNodes(Scene& scene, const std::vector<std::uint32_t>& selected, std::uint16_t sourceSceneID,
                const std::vector<std::uint32_t>& nodeIDs, bool copy, const SceneRequestPoster& post)
{
    // An empty selection is refused silently, unlike a multiple one. Past these checks the result
    // is true whatever the single moves and copies return.
    if (selected.empty()) return false;
    if (selected.size() > 1) {
        LogHelper("<SceneGraph>Paste: cannot paste into multiple nodes.", LOG_ERROR);
        return false;
    }
    const std::uint32_t target = selected.front();
    const std::uint16_t sceneID = scene.GetSceneID();
    for (std::uint32_t id : nodeIDs) {
        // The copy flag is not consulted for a foreign scene. These copies are requests, so the
        // nodes need not exist yet when the function returns.
        if (sourceSceneID != sceneID) post(Event::CreateSceneNodeCopy(sceneID, sourceSceneID, id, target));
        else if (copy) scene.Copy(&scene, id, target);
        else scene.Move(id, target);
    }
    return true;
}

std::uint32_t ResolveMaterial(Scene& target, Scene* origin, std::uint32_t materialID)
{
    if (!origin) {
        LogHelper("<SceneGraph>Paste material: the scene of the copied material is no longer open.", LOG_ERROR);
        return NODE_ID_NONE;
    }
    CountedPtr<Material> material = origin->GetMaterial(materialID);
    if (!material) {
        LogHelper(wxString::Format("<SceneGraph>Paste material: the copied material (id=%lu) is no longer in its scene.",
                                   static_cast<unsigned long>(materialID)),
                  LOG_ERROR);
        return NODE_ID_NONE;
    }
    // Reached after the lookup, so even a material of the target itself must still exist.
    if (origin == &target) return materialID;
    CountedPtr<Material> copy(material->Clone());
    // The clone must not bring its source ID along: ID 7 there may belong to a different material
    // in the target. AddMaterial returns the ID that counts here.
    copy->id = Material::ID_NONE;
    copy->name = UniqueMaterialCopyName(material->name, target);
    return target.AddMaterial(copy);
}

void ApplyMaterial(Scene& scene, const std::vector<std::uint32_t>& selected, std::uint32_t materialID)
{
    // Selecting an assembly with three geometry nodes makes four calls, the assembly's own
    // included.
    for (std::uint32_t id : SelectionList(scene, selected)) scene.SetMaterial(id, materialID);
}

std::vector<std::uint32_t> NodesWithMaterial(const Scene& scene, std::uint32_t materialID)
{
    std::vector<std::uint32_t> out;
    // Asking for these two types alone means a search for NODE_ID_NONE cannot return nodes that
    // carry no material at all.
    for (SceneNode::SCENENODE_TYPE type : {SceneNode::GEOMETRY, SceneNode::BACKGROUND}) {
        std::vector<CountedPtr<SceneNode>> nodes;
        scene.GetNodesByType(type, nodes);
        for (const auto& node : nodes)
            if (node && MaterialOf(*node) == materialID) out.push_back(node->id.load());
    }
    return out;
}

void DeleteNodes(std::uint16_t sceneID, const std::vector<std::uint32_t>& selected, const SceneRequestPoster& post)
{
    // IDs are posted as they come, without expansion or a check for existence; the nodes are still
    // in the scene when this returns.
    for (std::uint32_t id : selected) post(NewEvent<Event::SCENE_NODE_REMOVE>(sceneID, id));
}

std::uint32_t GroupNodes(Scene& scene, const std::vector<std::uint32_t>& selected)
{
    std::vector<std::uint32_t> group;
    std::uint32_t parentID = NODE_ID_NONE;
    for (std::uint32_t id : selected) {
        CountedPtr<SceneNode> node = scene.GetNode(id);
        if (!node) continue;
        // The first node that still exists sets the parent for all. With 9 gone and 4 and 5 under
        // 2, the group is {4, 5} under 2; adding 6 under 3 refuses the whole request.
        if (group.empty()) parentID = node->parentID.load();
        else if (node->parentID.load() != parentID) {
            LogHelper("<SceneGraph>groupSelection: Cannot group nodes with different parents.", LOG_ERROR);
            return NODE_ID_NONE;
        }
        if (!Listed(group, id)) group.push_back(id);
    }
    // Also refuses a node whose parent ID names no node, such as one at the top of the tree, since
    // the assembly would have nowhere to go.
    if (group.empty() || !scene.GetNode(parentID)) {
        LogHelper("<SceneGraph>GroupSelection: Cannot find parent node for the new assembly node.", LOG_ERROR);
        return NODE_ID_NONE;
    }
    const std::uint32_t assemblyID = scene.Insert(CountedPtr<SceneNode>(new SceneNode("Assembly", SceneNode::ASSEMBLY)), parentID);
    if (assemblyID == NODE_ID_NONE) return NODE_ID_NONE;
    // Moves begin once the assembly exists, so a failed insertion leaves the nodes where they
    // were.
    for (std::uint32_t id : group) scene.Move(id, assemblyID);
    return assemblyID;
}

std::uint32_t MergeNodes(Scene& scene, const std::vector<std::uint32_t>& selected, MergeMode mode)
{
    const std::vector<std::uint32_t> list = SelectionList(scene, selected);
    std::vector<CountedPtr<SceneNode>> nodes;
    scene.GetNodes(nodes, list);

    std::vector<CountedPtr<SceneNode>> geometryNodes;
    for (const auto& node : nodes)
        if (node && node->type == SceneNode::GEOMETRY) geometryNodes.push_back(node);
    std::vector<CountedPtr<Geometry>> geometries;
    scene.GetNodeGeometries(geometryNodes, geometries);
    std::vector<std::pair<CountedPtr<GeometryNode>, CountedPtr<Geometry>>> parts;
    // geometries runs parallel to geometryNodes, entry by entry. Nodes without a geometry drop out
    // here and are neither joined nor removed.
    for (std::size_t i = 0; i < geometryNodes.size(); ++i)
        if (geometries[i]) parts.emplace_back(static_cast<GeometryNode*>(geometryNodes[i].Get()), geometries[i]);

    if (mode == MergeMode::COMBINE) {
        // With no parts the loop body never runs, so front() is not reached on an empty list; the
        // count is checked just below.
        for (const auto& part : parts)
            if (part.first->materialID.load() != parts.front().first->materialID.load()) {
                LogHelper("<SceneGraph>Merge: Cannot combine geometries with different materials into single node.", LOG_ERROR);
                return NODE_ID_NONE;
            }
    }
    if (parts.size() < 2) {
        LogHelper("<SceneGraph>Merge: Select at least two geometry nodes to merge.", LOG_ERROR);
        return NODE_ID_NONE;
    }

    const GeometryNode& first = *parts.front().first;
    const std::uint32_t firstID = first.id.load();
    Matrix4 firstInverse = scene.GetNodeWorldMatrix(firstID);
    if (!firstInverse.Invert()) {
        LogHelper("<SceneGraph>Merge: The first geometry node's transform cannot be inverted.", LOG_ERROR);
        return NODE_ID_NONE;
    }

    // The joined geometry is a new one: other nodes that show the first node's geometry keep it.
    CountedPtr<Geometry> result = parts.front().second->Clone();
    result->id = NODE_ID_NONE;
    std::vector<std::uint32_t> joined;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::uint32_t id = parts[i].first->id.load();
        // Maps a part's local coordinates into the first node's frame. With the first node at x =
        // 10 and this one at x = 12, a vertex at 1 becomes 3, and both place it at 13 in the
        // world.
        const Matrix4 relative = scene.GetNodeWorldMatrix(id) * firstInverse;
        CountedPtr<Geometry> clone = parts[i].second->Clone();
        if (!clone->Transform(relative)) continue;
        // A mirroring transform reverses the winding of triangles, which would turn their faces
        // inside out; flipping restores it. Non-triangle geometry is left alone.
        if (Determinant3(relative) < 0 && result->type == Geometry::GEOMETRY_TRIANGLE && clone->type == Geometry::GEOMETRY_TRIANGLE)
            static_cast<GeometryTriangles&>(*clone).FlipCwCcw();
        // A part that cannot be transformed or added is skipped and not listed in joined, so its
        // node survives the removal below.
        if (!result->AddGeometry(clone.Get())) continue;
        joined.push_back(id);
    }
    if (joined.empty()) {
        LogHelper("<SceneGraph>Merge: None of the geometries could be joined.", LOG_ERROR);
        return NODE_ID_NONE;
    }
    const std::uint32_t geometryID = scene.AddGeometry(result);
    if (geometryID == NODE_ID_NONE) return NODE_ID_NONE;

    // The listed assemblies that held part of the merge: only these may go once it is done.
    std::unordered_set<std::uint32_t> merged(joined.begin(), joined.end());
    merged.insert(firstID);
    std::unordered_set<std::uint32_t> mergedInto;
    // Must run before the removals: afterwards the subtrees no longer show which assemblies held
    // merged nodes.
    for (const auto& node : nodes) {
        if (!node || node->type != SceneNode::ASSEMBLY) continue;
        std::vector<std::uint32_t> below;
        scene.GetSubtreeNodeIDs(below, node->id.load());
        if (std::any_of(below.begin(), below.end(), [&](std::uint32_t id) { return merged.count(id) != 0; }))
            mergedInto.insert(node->id.load());
    }

    // The first node gets the joined geometry before the sources disappear.
    scene.SetGeometry(firstID, geometryID);
    for (std::uint32_t id : joined) scene.Remove(id);

    // What the joined nodes leave behind: the first selected assembly, whose place the result takes,
    // and the listed assemblies of the merge now empty of all but assemblies. Deepest first, so each is checked after
    // what lay below it.
    const CountedPtr<SceneNode>& place = nodes.front();
    // TakePlaceOf stands last because it alone changes the scene. For an assembly holding just two
    // joined nodes, the first moves up beside it under its name, and the assembly is then removed.
    // If the place cannot be taken, the assembly stays, since it still holds a geometry node.
    if (place && mergedInto.count(place->id.load()) && scene.GetNode(place->id.load()) &&
        HoldsOnlyAssemblies(scene, place->id.load(), firstID) && TakePlaceOf(scene, firstID, *place))
        scene.Remove(place->id.load());
    // The list has parents before their children, so walking it backwards meets the children
    // first. The counted pointers keep removed nodes readable here, and GetNode skips those
    // already gone from the scene.
    for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
        if (!*node || !mergedInto.count((*node)->id.load())) continue;
        const std::uint32_t id = (*node)->id.load();
        if (scene.GetNode(id) && HoldsOnlyAssemblies(scene, id, NODE_ID_NONE)) scene.Remove(id);
    }
    return firstID;
}

}  // namespace KELO::SceneGraphEditing
