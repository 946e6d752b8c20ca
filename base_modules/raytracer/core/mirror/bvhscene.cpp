/*
 * Maintains a binary tree of world-space boxes over a scene's geometry nodes, one leaf per scene
 * node, with leafMap leading from node ID to leaf. A build splits all items top down, while single
 * inserts search for a cheap place in the existing tree. Changes to bounds or structure mark nodes
 * dirty up to the root, and Refit later fetches new world matrices and recomputes just the dirty
 * part. Two rules hold the parts together: an inner node has both children, and a dirty node has
 * dirty ancestors. Removal takes two steps, detaching a leaf and then deleting it.
 */
#include "raytracer/core/mirror/bvhscene.h"

#include "base/check.h"
#include "base/loghelper.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "scene/geometry/geometry.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/nodes/scenenode.h"

#include <cfloat>
#include <memory>
#include <utility>

namespace KELO {

namespace {

// A missing scene, a node of another type or an ID without geometry gives a default box instead of
// an error, so Insert can still make a leaf for such a node.
BoundingBox GeometryBounds(const Scene* scene, const SceneNode& node)
{
    if (!scene || node.type != SceneNode::GEOMETRY) return {};
    // The cast relies on the type test above. The counted pointer holds the geometry while its box
    // is copied out.
    const CountedPtr<Geometry> geometry = scene->GetGeometry(static_cast<const GeometryNode&>(node).geometryID.load());
    return geometry ? geometry->boundingBox : BoundingBox();
}

}  // namespace

namespace bTree {

// The top-down builder of the scene tree: each item list is split at the middle of its bounds along the
// axis of least count-weighted area, low centroids to the left.
template <class Node, class Tree, class ShadowPtr>
class BVHNodeBaseBuilder {
public:
    // One geometry instance during a build. local is the geometry's own box, bounds is that box
    // under the world matrix, and centroid is the middle of bounds, so the split works purely in
    // world space.
    struct Item {
        CountedPtr<SceneNode> node;
        Matrix4 world;
        BoundingBox local;
        BoundingBox bounds;
        float centroid[3];
    };

    // Needs at least two items and then leaves both lists non-empty, which is what makes Build's
    // loop end. The item order within each side is kept.
    static void Split(std::vector<Item*>& items, std::vector<Item*>& low, std::vector<Item*>& high)
    {
        BoundingBox all;
        for (const Item* item : items) all.Extend(item->bounds);
        const float middle[3] = {(all.min.x + all.max.x) / 2, (all.min.y + all.max.y) / 2, (all.min.z + all.max.z) / 2};
        std::vector<Item*> lists[3][2];
        float cost[3];
        for (int axis = 0; axis < 3; ++axis) {
            lists[axis][0].reserve(items.size() * 3 / 4);
            lists[axis][1].reserve(items.size() * 3 / 4);
            BoundingBox box[2];
            for (Item* item : items) {
                // A centroid exactly on the middle goes high. With bounds from 0 to 10 the middle
                // is 5, so centroids 2, 5 and 9 give one low item and two high ones.
                const int side = item->centroid[axis] < middle[axis] ? 0 : 1;
                lists[axis][side].push_back(item);
                box[side].Extend(item->bounds);
            }
            // Count times area for each side: three items in a box of area 10 and one in a box of
            // area 4 cost 34.
            cost[axis] = float(lists[axis][1].size()) * box[1].SurfaceArea() +
                         float(lists[axis][0].size()) * box[0].SurfaceArea();
        }
        // An axis with all centroids on one side would hand the whole list on unchanged and the
        // build would never finish, so it can't be chosen.
        auto usable = [&](int axis) { return !lists[axis][0].empty() && !lists[axis][1].empty(); };
        int chosen = -1;
        if (usable(0) && cost[0] <= cost[1] && cost[0] <= cost[2])
            chosen = 0;
        else if (usable(1) && cost[1] <= cost[0] && cost[1] <= cost[2])
            chosen = 1;
        else if (usable(2) && cost[2] <= cost[0] && cost[2] <= cost[1])
            chosen = 2;
        if (chosen < 0) {
            // No axis separates the centroids: halves by position.
            const std::size_t half = items.size() / 2;
            // Coinciding centroids end up here, and so do costs that don't compare, such as NaN.
            // Three items split into one and two; neither half is empty from two items up.
            low.assign(items.begin(), items.begin() + std::ptrdiff_t(half));
            high.assign(items.begin() + std::ptrdiff_t(half), items.end());
            return;
        }
        low = std::move(lists[chosen][0]);
        high = std::move(lists[chosen][1]);
    }
};

// Estimated traversal cost relative to the node's own area. A leaf counts 2 and an inner node 3
// plus its children's costs weighted by their share of its area: two leaves of half the parent's
// area each give 3 + 1 + 1 = 5.
float SAHCost(const BVHNodeSceneTmpl<SceneShadow*>* node)
{
    using Node = BVHNodeSceneTmpl<SceneShadow*>;
    if (!node) return 0;
    // Children before parents, with the costs kept beside the walk.
    std::vector<std::pair<const Node*, bool>> stack{{node, false}};
    std::vector<float> costs;
    while (!stack.empty()) {
        auto [n, childrenDone] = stack.back();
        stack.pop_back();
        if (!n->left) {
            costs.push_back(2.0f);
            continue;
        }
        // An inner node is visited twice: first to queue its children, then, with both of their
        // costs on the stack, to combine them.
        if (!childrenDone) {
            stack.push_back({n, true});
            stack.push_back({n->right, false});
            stack.push_back({n->left, false});
            continue;
        }
        // The left child is walked first, so the right child's cost lies on top and must be popped
        // first.
        const float right = costs.back();
        costs.pop_back();
        const float left = costs.back();
        costs.pop_back();
        float cost;
        // An empty box has no area to divide by and counts 0. A non-empty box of zero area, such
        // as a single point, gets FLT_MAX instead of a division by zero.
        if (n->box.IsEmpty()) {
            cost = 0;
        } else {
            const float area = n->box.SurfaceArea();
            cost = area == 0 ? FLT_MAX
                             : 3 + (n->left->box.SurfaceArea() * left + n->right->box.SurfaceArea() * right) / area;
        }
        costs.push_back(cost);
    }
    return costs.back();
}

}  // namespace bTree

// ---- nodes -------------------------------------------------------------------------------------------

template <class ShadowPtr>
BVHNodeSceneTmpl<ShadowPtr>::BVHNodeSceneTmpl(BVHSceneTmpl<ShadowPtr>* owner) : owner(owner), serial(owner->NextSerial())
{
}

template <class ShadowPtr>
BVHNodeSceneTmpl<ShadowPtr>::~BVHNodeSceneTmpl()
{
    // The subtree goes without recursion: an inserted tree may be deeper than a call stack should go.
    std::vector<BVHNodeSceneTmpl*> below;
    if (left) below.push_back(left);
    if (right) below.push_back(right);
    // Links are cut before each delete, so the destructor that delete runs finds no children and
    // the nesting stays one level deep.
    left = right = nullptr;
    while (!below.empty()) {
        BVHNodeSceneTmpl* n = below.back();
        below.pop_back();
        if (n->left) below.push_back(n->left);
        if (n->right) below.push_back(n->right);
        n->left = n->right = nullptr;
        delete n;
    }
    // Just leaves carry a scene node. While the tree is being cleared the map is emptied in one go
    // afterwards, so a lookup per leaf would be wasted.
    if (sceneNode && !owner->IsClearing()) owner->ForgetLeaf(this);
}

// Reads the children's boxes as they are, so these must be up to date first; callers therefore
// work from the leaves upwards.
template <class ShadowPtr>
void BVHNodeSceneTmpl<ShadowPtr>::UpdateBounds()
{
    if (left) {
        box = left->box;
        box.Extend(right->box);
    } else {
        box = localBounds.Transform(worldMatrix);
    }
    dirty = false;
}

// ---- tree --------------------------------------------------------------------------------------------

template <class ShadowPtr>
BVHSceneTmpl<ShadowPtr>::BVHSceneTmpl(ShadowPtr* shadow, bool deferBuild) : shadow(shadow)
{
    leafMap.reserve(100);
    // With deferBuild set no tree is made here, and Build or Insert has to fill it later.
    if (!deferBuild) Build(nullptr);
}

template <class ShadowPtr>
BVHSceneTmpl<ShadowPtr>::~BVHSceneTmpl()
{
    Clear();
}

// Frees the nodes and empties the map, so leaf pointers obtained earlier are invalid afterwards.
// The clearing flag must be set before the delete, because the node destructors read it.
template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::Clear()
{
    clearing = true;
    delete root;
    root = nullptr;
    leafMap.clear();
    clearing = false;
}

// Drops the map entry that points to this leaf, if there is one. An entry under the same ID that
// points to another leaf is left alone.
template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::ForgetLeaf(Node* leaf)
{
    const std::uint32_t id = leaf->sceneNode ? leaf->sceneNode->id.load() : NODE_ID_NONE;
    const auto it = leafMap.find(id);
    if (it != leafMap.end() && it->second == leaf) {
        leafMap.erase(it);
        return;
    }
    // The node's ID may differ from the one the leaf was entered under, so the entry is then
    // searched by pointer.
    for (auto entry = leafMap.begin(); entry != leafMap.end(); ++entry) {
        if (entry->second == leaf) {
            leafMap.erase(entry);
            return;
        }
    }
}

// The leaf comes back with its world box computed and clean, but without a parent and not yet in
// leafMap; linking and registering are the caller's work.
template <class ShadowPtr>
typename BVHSceneTmpl<ShadowPtr>::Node* BVHSceneTmpl<ShadowPtr>::MakeLeaf(const CountedPtr<SceneNode>& node,
                                                                           const Matrix4& world,
                                                                           const BoundingBox& local)
{
    Node* leaf = new Node(this);
    leaf->sceneNode = node;
    leaf->worldMatrix = world;
    leaf->localBounds = local;
    leaf->UpdateBounds();
    return leaf;
}

// Replaces the tree with one built from the list, or from the mirror's geometry nodes if list is
// null. List positions without a node or a geometry are skipped.
template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::Build(const std::vector<CountedPtr<SceneNode>>* list)
{
    SceneShadow* mirror = Shadow();
    std::vector<CountedPtr<SceneNode>> all;
    if (!list) {
        if (mirror) mirror->GetNodesOfType(all, SceneNode::GEOMETRY);
        list = &all;
    }
    using Builder = bTree::BVHNodeBaseBuilder<Node, BVHSceneTmpl, ShadowPtr>;
    using Item = typename Builder::Item;
    std::vector<Matrix4> worlds;
    std::vector<CountedPtr<Geometry>> geometries;
    const Scene* scene = mirror ? mirror->GetScene().Get() : nullptr;
    if (mirror) mirror->GetWorldMatrices(*list, worlds);
    if (scene) scene->GetNodeGeometries(*list, geometries);
    KELO_CHECK(!scene || (worlds.size() == list->size() && geometries.size() == list->size()),
               "scene BVH build: a world matrix and a geometry slot per node");
    std::vector<Item> items;
    // Without a scene, geometries stays empty and the loop does nothing. With one, the check above
    // makes worlds[i] a valid index.
    for (std::size_t i = 0; i < list->size() && i < geometries.size(); ++i) {
        if (!(*list)[i] || !geometries[i]) continue;
        Item item{(*list)[i], worlds[i], geometries[i]->boundingBox, {}, {0, 0, 0}};
        item.bounds = item.local.Transform(item.world);
        item.centroid[0] = (item.bounds.min.x + item.bounds.max.x) / 2;
        item.centroid[1] = (item.bounds.min.y + item.bounds.max.y) / 2;
        item.centroid[2] = (item.bounds.min.z + item.bounds.max.z) / 2;
        items.push_back(std::move(item));
    }
    // Must come before Clear: a build that finds nothing to place leaves the existing tree as it
    // was.
    if (items.empty()) return;

    Clear();
    struct Job {
        Node* parent;
        bool rightSide;
        std::vector<Item*> items;
    };
    std::vector<Job> jobs;
    std::vector<Item*> everything;
    // The pointers stay valid because items is complete by now and no longer grows.
    for (Item& item : items) everything.push_back(&item);
    jobs.push_back({nullptr, false, std::move(everything)});
    while (!jobs.empty()) {
        Job job = std::move(jobs.back());
        jobs.pop_back();
        Node* made;
        if (job.items.size() == 1) {
            const Item& item = *job.items[0];
            made = MakeLeaf(item.node, item.world, item.local);
            // emplace keeps the first entry, so a node listed twice would get a second leaf that
            // the map doesn't know.
            const bool added = leafMap.emplace(item.node->id.load(), made).second;
            KELO_DCHECK(added, "scene BVH build: one leaf per node ID");
        } else {
            made = new Node(this);
        }
        // A node is linked under its parent as soon as it is made, so the jobs for its children
        // need just this pointer and a side.
        made->parent = job.parent;
        if (!job.parent)
            root = made;
        else if (job.rightSide)
            job.parent->right = made;
        else
            job.parent->left = made;
        if (job.items.size() == 1) continue;
        std::vector<Item*> low, high;
        Builder::Split(job.items, low, high);
        // The left part is handled first: it goes on the stack last.
        jobs.push_back({made, true, std::move(high)});
        jobs.push_back({made, false, std::move(low)});
    }
    // MakeLeaf left the leaves clean, so the walk computes inner boxes, children before parents.
    if (root && root->dirty) bTree::RefitDirty(root);
    Report();
}

// Adds one leaf without rebuilding. A node whose ID is already in the map is ignored, even if its
// bounds have changed; MarkDirty and SetLeafBounds serve that case.
template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::Insert(const CountedPtr<SceneNode>& node)
{
    if (!node || node->id.load() == NODE_ID_NONE) {
        LogHelper("<BVH::Insert> - Attempt to insert a node that does not exist or does not have its ID assigned",
                  LOG_MESSAGE_LEVEL);
        return;
    }
    const std::uint32_t id = node->id.load();
    if (leafMap.count(id)) return;
    SceneShadow* mirror = Shadow();
    const Matrix4 world = mirror ? mirror->GetWorldMatrix(id) : Matrix4();
    const BoundingBox local = GeometryBounds(mirror ? mirror->GetScene().Get() : nullptr, *node);
    Node* leaf = MakeLeaf(node, world, local);
    // Placing a leaf takes one new inner node to hold it and its sibling. In an empty tree the
    // leaf becomes the root and deleteSpare frees the unused node.
    Node* spare = new Node(this);
    auto deleteSpare = [](Node* n) { delete n; };
    if (leaf->box.IsEmpty())
        bTree::InsertAtShallowestLeaf(root, leaf, spare, deleteSpare);
    else
        bTree::InsertBestSibling(root, leaf, spare, deleteSpare);
    // The search by area has refitted already, but the placement at the shallowest leaf hasn't,
    // and its new parent still needs a box. A null parent means the leaf is the root.
    if (leaf->parent) bTree::RefitUpwards(leaf->parent);
    leafMap.emplace(id, leaf);
    KELO_DCHECK(leaf->parent || root == leaf, "scene BVH insert: the leaf is linked into the tree");
}

template <class ShadowPtr>
typename BVHSceneTmpl<ShadowPtr>::Node* BVHSceneTmpl<ShadowPtr>::FindLeaf(std::uint32_t nodeID)
{
    const auto it = leafMap.find(nodeID);
    return it == leafMap.end() ? nullptr : it->second;
}

// Unlinks the leaf and hands it to the caller without freeing it. Its map entry remains, so Insert
// ignores this ID until DeleteLeaf has run.
template <class ShadowPtr>
typename BVHSceneTmpl<ShadowPtr>::Node* BVHSceneTmpl<ShadowPtr>::Remove(std::uint32_t nodeID)
{
    Node* leaf = FindLeaf(nodeID);
    return leaf ? Detach(leaf) : nullptr;
}

template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::MarkUpwards(Node* node)
{
    for (; node && !node->dirty; node = node->parent) node->dirty = true;
    // The walk stops at a dirty node: its ancestors are dirty already.
    KELO_DCHECK(!node || !node->parent || node->parent->dirty, "scene BVH: a dirty node's parent is dirty");
}

// Also accepts a leaf that is already outside the tree and returns it unchanged. Otherwise the
// leaf's parent goes too, since it would be left with one child.
template <class ShadowPtr>
typename BVHSceneTmpl<ShadowPtr>::Node* BVHSceneTmpl<ShadowPtr>::Detach(Node* leaf)
{
    if (!leaf) return nullptr;
    Node* parent = leaf->parent;
    if (!parent) {
        if (root == leaf) root = nullptr;
        return leaf;
    }
    Node* sibling = bTree::SpliceOutParent(root, leaf);
    // The splice cleared the parent's links, so this frees that node alone and not the sibling's
    // subtree.
    delete parent;
    leaf->parent = nullptr;
    // The ancestors' boxes may now be too large; they are marked here and shrink at the next
    // refit.
    MarkUpwards(sibling);
    return leaf;
}

// The leaf must be detached first: nothing here clears the pointer that a parent or root holds to
// it.
template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::DeleteLeaf(Node* leaf, std::uint32_t nodeID)
{
    if (!leaf) return;
    const auto it = leafMap.find(nodeID);
    if (it != leafMap.end() && it->second == leaf) leafMap.erase(it);
    delete leaf;   // forgets any other entry that still points to it
}

// An ID without a leaf is ignored. No box changes until the refit, so many moves cost one
// recomputation.
template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::MarkDirty(std::uint32_t nodeID)
{
    const auto it = leafMap.find(nodeID);
    if (it != leafMap.end()) MarkUpwards(it->second);
}

// Takes bounds in the geometry's own space; the leaf's world box follows at the next refit.
template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::SetLeafBounds(Node* leaf, const BoundingBox& bounds)
{
    if (!leaf) return;
    leaf->localBounds = bounds;
    MarkUpwards(leaf);
}

// Brings the subtree under node, or the whole tree for null, up to date. Clean subtrees are
// skipped, which is right only because a dirty node's ancestors are dirty as well.
template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::Refit(Node* node)
{
    Node* start = node ? node : root;
    if (!start || !start->dirty) return;
    std::vector<Node*> leaves;
    leaves.reserve(50);
    std::vector<Node*> stack{start};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n->dirty) continue;
        if (!n->left) {
            leaves.push_back(n);
            continue;
        }
        stack.push_back(n->right);
        stack.push_back(n->left);
    }
    if (SceneShadow* mirror = Shadow()) {
        std::vector<CountedPtr<SceneNode>> sceneNodes;
        sceneNodes.reserve(leaves.size());
        // One entry per leaf, null ones included, so that worlds[i] belongs to leaves[i].
        for (Node* leaf : leaves) sceneNodes.push_back(leaf->sceneNode);
        std::vector<Matrix4> worlds;
        mirror->GetWorldMatrices(sceneNodes, worlds);
        KELO_CHECK(worlds.size() == leaves.size(), "scene BVH refit: a world matrix per dirty leaf");
        for (std::size_t i = 0; i < leaves.size(); ++i)
            if (leaves[i]->sceneNode) leaves[i]->worldMatrix = worlds[i];
    }
    // Every dirty node below start, inner nodes whose children are both clean included (a removal
    // leaves such nodes behind): each is recomputed after its children.
    bTree::RefitDirty(start);
    // An ancestor becomes clean only once both its children are. If start's sibling is still
    // dirty, the parent stays dirty and a later refit from there or from the root completes it.
    for (Node* p = start->parent; p && p->dirty && !p->left->dirty && !p->right->dirty; p = p->parent)
        p->UpdateBounds();
    KELO_DCHECK(!start->dirty, "scene BVH refit: the start node is clean afterwards");
}

template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::Report()
{
    // Equals the depth of the whole tree: 0 when empty, 1 for a single leaf.
    const std::int64_t depth = root ? 1 + std::max(bTree::TreeDepth(root->left), bTree::TreeDepth(root->right)) : 0;
    LogHelper(wxString::Format("<BVH> leaf nodes %lu, depth %lu, cost %f", static_cast<unsigned long>(leafMap.size()),
                               static_cast<unsigned long>(depth), double(bTree::SAHCost(root))),
              LOG_MESSAGE_LEVEL);
}

// Refines the tree, then numbers its nodes afresh, parent first and left before right: a root with
// two leaves gets 0, 1 and 2, and the counter goes on from 3.
template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::Optimize(std::int32_t ratio, std::int32_t maxIterations, std::int32_t threshold,
                                       std::int32_t randomThreshold)
{
    RefineTree(ratio, maxIterations, threshold, randomThreshold);
    std::int32_t next = 0;
    std::vector<Node*> stack;
    if (root) stack.push_back(root);
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->serial = next++;
        if (n->left) {
            stack.push_back(n->right);
            stack.push_back(n->left);
        }
    }
    serialCounter = next;
    Report();
}

// Nodes are relinked, not created or freed, so the pointers in leafMap stay valid; root itself may
// become another node.
template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::RefineTree(std::int32_t ratio, std::int32_t maxIterations, std::int32_t threshold,
                                         std::int32_t randomThreshold)
{
    if (!root) return;
    bTree::RefineTree(root, ratio, maxIterations, threshold, randomThreshold);
}

// With 100 leaves there are 99 inner nodes, so a ratio of 10 reinserts the children of 9 of them.
template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::ReinsertWorstNodes(std::int32_t ratio)
{
    bTree::ReinsertWorstNodes(root, ratio);
}

template <class ShadowPtr>
void BVHSceneTmpl<ShadowPtr>::ReinsertRandomNodes(std::int32_t ratio)
{
    bTree::ReinsertRandomNodes(root, ratio);
}

// The member definitions are in this source file, so these lines create the code that other
// sources link to. Another pointer type would need its own lines, and a SAHCost that accepts its
// nodes, because Report calls it.
template class BVHNodeSceneTmpl<SceneShadow*>;
template class BVHSceneTmpl<SceneShadow*>;

}  // namespace KELO
