/*
 * Changes and reports which nodes of a scene are active, and derives probe settings and
 * information text from it. ShowHide and ShowRecursive set the flags in the scene directly, while
 * IsolatedView::Toggle only returns the changes and leaves applying them to its caller. The view
 * keeps the former flags between two calls, so the list from one call has to be applied before the
 * next. The remaining functions only read the scene and fall back to a default or a message when
 * there is nothing to read.
 */
#include "scenegraph/sgvisibility.h"

#include "base/text/floattostring.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"

#include <cmath>
#include <unordered_set>

namespace KELO::SceneGraphVisibility {

void ShowHide(Scene& scene, const std::vector<std::uint32_t>& nodeIDs, bool set)
{
    for (const std::uint32_t nodeID : nodeIDs) {
        const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
        if (!node) continue;
        // Without set each node is inverted on its own, so a mixed selection swaps its flags
        // rather than becoming uniform.
        scene.SetActive(nodeID, set ? 1 : (node->active.load() ? 0 : 1), 0);
    }
}

void ShowRecursive(Scene& scene, const std::vector<std::uint32_t>& nodeIDs)
{
    // Reversed because the stack is popped from the back: for 4, 9 it holds 9, 4 and node 4 is
    // handled first.
    std::vector<std::uint32_t> pending(nodeIDs.rbegin(), nodeIDs.rend());
    std::unordered_set<std::uint32_t> done;
    while (!pending.empty()) {
        const std::uint32_t nodeID = pending.back();
        pending.pop_back();
        if (!done.insert(nodeID).second || !scene.GetNode(nodeID)) continue;   // a node listed with its parent
        scene.SetActive(nodeID, 1, 0);
        // The children are appended to the IDs still waiting, so a whole subtree is finished
        // before the next listed node.
        scene.GetChildIDs(nodeID, pending);
    }
}

std::vector<ActiveChange> IsolatedView::Toggle(const Scene& scene, const std::vector<std::uint32_t>& selection)
{
    std::vector<ActiveChange> changes;
    if (on) {
        on = false;
        // The selection plays no part in switching off. Nodes deleted in the meantime are left
        // out, and the others get their saved flag even if it was changed since.
        for (const ActiveChange& change : saved)
            if (scene.GetNode(change.nodeID)) changes.push_back(change);
        saved.clear();
        return changes;
    }

    // The selected nodes and their ancestors stay visible; the walk up is bounded by the table, as a
    // tree has no loops.
    std::unordered_set<std::uint32_t> selected, shown;
    std::vector<std::uint32_t> ancestors;
    for (const std::uint32_t nodeID : selection) {
        CountedPtr<SceneNode> node = scene.GetNode(nodeID);
        if (!node) continue;
        selected.insert(nodeID);
        shown.insert(nodeID);
        for (std::size_t steps = 0; steps <= scene.GetNodeTableSize(); ++steps) {
            const std::uint32_t parentID = node->parentID.load();
            // A parent already in shown has its own way up covered by an earlier walk, so the walk
            // can stop and each ancestor is recorded once.
            if (parentID == NODE_ID_NONE || !shown.insert(parentID).second) break;
            ancestors.push_back(parentID);
            node = scene.GetNode(parentID);
            if (!node) break;
        }
    }
    if (selected.empty()) return changes;

    std::vector<std::uint8_t> want(scene.GetNodeTableSize(), 2);   // 2: left as it is
    for (const std::uint32_t nodeID : shown)
        if (nodeID < want.size()) want[nodeID] = 1;
    std::vector<std::uint32_t> children;
    // If root 0 has children 1 and 2, node 1 has children 3 and 4, and 3 is selected, the
    // ancestors are 1 and 0: nodes 4 and 2 get 0, while 0, 1 and 3 get 1.
    for (const std::uint32_t ancestorID : ancestors) {
        if (selected.count(ancestorID)) continue;   // a selected node's subtree stays as it is
        children.clear();
        scene.GetChildIDs(ancestorID, children);
        for (const std::uint32_t childID : children)
            if (!shown.count(childID) && childID < want.size()) want[childID] = 0;
    }
    for (std::uint32_t nodeID = 0; nodeID < want.size(); ++nodeID) {
        if (want[nodeID] == 2) continue;
        const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
        if (!node) continue;
        const std::uint8_t active = node->active.load() ? 1 : 0;
        // Only flags that really differ are saved, so switching off does not touch nodes that were
        // already as wanted.
        if (active == want[nodeID]) continue;
        saved.push_back({nodeID, active});
        changes.push_back({nodeID, want[nodeID]});
    }
    // Set even when no flag had to change; the next call then switches off with an empty list.
    on = true;
    return changes;
}

ProbeState GetEnvironmentProbeState(const Scene* scene, const std::vector<std::uint32_t>& selection)
{
    ProbeState state;
    if (!scene || selection.empty()) return state;
    std::vector<CountedPtr<EnvironmentProbe>> probes;
    scene->GetEnvironmentProbes(probes);
    // Both start true and are narrowed by each node, which is why an empty selection has to return
    // earlier. A node without a probe clears both.
    state.dynamic = state.isStatic = true;
    for (const std::uint32_t nodeID : selection) {
        const EnvironmentProbe* probe = nullptr;
        for (const CountedPtr<EnvironmentProbe>& p : probes)
            if (p && p->nodeID == nodeID) {
                probe = p.Get();
                break;
            }
        state.dynamic = state.dynamic && probe && probe->enabled.load();
        state.isStatic = state.isStatic && probe && probe->isStatic.load();
    }
    return state;
}

float ProbeFarDistance(const Scene& scene)
{
    const BoundingBox box = scene.GetBoundingBox(NODE_ID_NONE);
    if (box.IsEmpty()) return 50000;
    // Doubles keep the squares in range: an extent of 1e20 squares to 1e40, too large for a float.
    const double dx = double(box.max.x) - box.min.x, dy = double(box.max.y) - box.min.y, dz = double(box.max.z) - box.min.z;
    const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
    return diagonal > 0 && std::isfinite(diagonal) ? static_cast<float>(diagonal) : 50000.0f;
}

wxString InfoText(const Scene* scene, std::uint16_t sceneID, bool sceneItem, std::uint32_t nodeID)
{
    if (!scene) return wxString::Format("Scene not found (sceneID=%lu)", static_cast<unsigned long>(sceneID));
    if (sceneItem) return scene->ToString();
    const CountedPtr<SceneNode> node = scene->GetNode(nodeID);
    if (!node)
        return wxString::Format("Node not found (nodeID=%lu, sceneID=%lu)", static_cast<unsigned long>(nodeID),
                                static_cast<unsigned long>(sceneID));
    wxString text;
    {
        // The read lock covers only the building of the node's text and is released before the
        // geometry is looked up.
        ReadLockGuard guard(*node);
        text = node->ToString();
    }
    if (node->type != SceneNode::GEOMETRY) return text;
    const CountedPtr<Geometry> geometry = scene->GetGeometry(static_cast<const GeometryNode&>(*node).geometryID.load());
    if (!geometry) return text;
    const BoundingBox& box = geometry->boundingBox;
    // The volume is that of the box, not of the mesh: extents 2, 3 and 4 give 24, and a flat
    // geometry gives 0.
    const Vector3 extent{box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    return text + "\n" + "MinBound: " + box.min.ToString() + "\nMaxBound: " + box.max.ToString() + "\nExtent: " +
           extent.ToString() + "\nVolume: " + FloatToString(extent.x * extent.y * extent.z);
}

}  // namespace KELO::SceneGraphVisibility
