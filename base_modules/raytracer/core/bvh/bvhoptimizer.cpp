/*
 * Improves a finished bottom-level hierarchy by working on a copy of its tree linked by pointers.
 * BuildTree makes the copy, bTree::RefineTree rearranges it, and the result is kept only if its
 * cost fell and its depth is within the limit. Then the triangles are laid out in the new leaf
 * order, ranges are derived for inner nodes, subtrees not worth their cost become leaves, and the
 * tree is written back as flat nodes. Those four steps depend on each other in that order. An
 * inner node is recognised by its left pointer while linked and by a negative first once flat.
 */
#include "raytracer/core/bvh/bvhoptimizer.h"

#include "raytracer/core/mirror/btree.h"
#include "raytracer/core/bvh/bvhbottom.h"

#include <algorithm>
#include <queue>
#include <utility>

namespace KELO {

namespace {

// Children before parents: the order every bottom-up step below walks in.
std::vector<BVHTreeNode*> PostOrder(BVHTreeNode* root)
{
    // An explicit stack keeps the call depth constant however deep the tree is. For a root with
    // leaves L and R the list is root, R, L, returned as L, R, root; a null root gives an empty
    // list.
    std::vector<BVHTreeNode*> order;
    std::vector<BVHTreeNode*> stack;
    if (root) stack.push_back(root);
    while (!stack.empty()) {
        BVHTreeNode* n = stack.back();
        stack.pop_back();
        order.push_back(n);
        if (n->left) {
            stack.push_back(n->left);
            stack.push_back(n->right);
        }
    }
    // Reversed pre-order (node, right, left) puts every node after both of its subtrees.
    return {order.rbegin(), order.rend()};
}

// A visit costs 3 plus each child's cost weighted by its share of the parent's area. With areas
// 10, 5 and 4 and child costs 4 and 2 that is 3 + 2 + 0.8 = 5.8. A parent of zero area would
// divide by zero, so it costs just the 3.
float InnerCost(const BVHTreeNode& n, float leftCost, float rightCost)
{
    const float area = bTree::Area(n.box);
    if (area == 0) return 3.0f;
    return 3.0f + leftCost * bTree::Area(n.left->box) / area + rightCost * bTree::Area(n.right->box) / area;
}

}  // namespace

std::pair<const BVHTreeNode*, const BVHTreeNode*> SpatialOrder(const BVHTreeNode& node)
{
    const Vector3 extent = node.box.max - node.box.min;
    // Picks the longest axis; where z ties for the longest, z wins.
    const int axis = extent.y > extent.x ? (extent.y > extent.z ? 1 : 2) : (extent.x > extent.z ? 0 : 2);
    auto centre = [axis](const BVHTreeNode* n) {
        const float lo[3] = {n->box.min.x, n->box.min.y, n->box.min.z};
        const float hi[3] = {n->box.max.x, n->box.max.y, n->box.max.z};
        // The sum is twice the centre, which orders the children just as well.
        return lo[axis] + hi[axis];
    };
    if (centre(node.right) < centre(node.left)) return {node.right, node.left};
    return {node.left, node.right};
}

// Gives every subtree one unbroken run of positions, which UpdateRanges and CollapseSubtrees rely
// on. The right child is popped first, so with 3 triangles in the left leaf and 2 in the right,
// the right leaf starts at 0 and the left at 2.
void ReorderTriangles(BVHBottom& bvh, BVHTreeNode* root)
{
    const BuildArray<BVHTriangle>& oldTriangles = bvh.GetTriangles();
    const BuildArray<BVHTriangleNormals>& oldNormals = bvh.GetNormals();
    const BuildArray<BVHTriangleUVs>& oldUVs = bvh.GetUVs();
    BuildArray<BVHTriangle> triangles;
    BuildArray<BVHTriangleNormals> normals;
    BuildArray<BVHTriangleUVs> uvs;
    triangles.reserve(oldTriangles.size());
    normals.reserve(oldNormals.size());
    uvs.reserve(oldUVs.size());
    std::vector<BVHTreeNode*> stack{root};
    while (!stack.empty()) {
        BVHTreeNode* n = stack.back();
        stack.pop_back();
        if (n->left) {
            stack.push_back(n->left);
            stack.push_back(n->right);
            continue;
        }
        const std::int32_t start = std::int32_t(triangles.size());
        for (std::int32_t i = 0; i < n->count; ++i) {
            const std::size_t from = std::size_t(n->first + i);
            triangles.push_back(oldTriangles[from]);
            normals.push_back(oldNormals[from]);
            uvs.push_back(oldUVs[from]);
        }
        // Set only after the loop, which still reads the old start.
        n->first = start;
    }
    bvh.SetTriangleArrays(std::move(triangles), std::move(normals), std::move(uvs));
}

// An inner node gets the triangle count and the lowest position of its subtree, the position
// stored as its complement so that first stays negative: 0 becomes -1 and 5 becomes -6.
void UpdateRanges(BVHTreeNode* root)
{
    const std::vector<BVHTreeNode*> postOrder = PostOrder(root);
    auto lowest = [](const BVHTreeNode* n) { return n->first >= 0 ? n->first : ~n->first; };
    for (BVHTreeNode* n : postOrder) {
        if (!n->left) continue;
        n->count = n->left->count + n->right->count;
        const std::int32_t low = std::min(lowest(n->left), lowest(n->right));
        n->first = ~low;
    }
}

void CollapseSubtrees(BVHTreeNode* root)
{
    const std::vector<BVHTreeNode*> postOrder = PostOrder(root);
    for (BVHTreeNode* n : postOrder) {
        if (!n->left) {
            n->cost = 2.0f * float(n->count);
            continue;
        }
        n->cost = InnerCost(*n, n->left->cost, n->right->cost);
        // Two leaves of one triangle cost 2 each, so their parent stays split only if their area
        // shares add up to less than one half: at exactly half it costs 3 + 1 = 4, the same as a
        // leaf of 2. The root is exempt and stays an inner node.
        if (n != root && n->cost >= 2.0f * float(n->count)) {
            n->left = n->right = nullptr;
            // Complementing again restores the subtree's lowest position, so the new leaf covers
            // the whole run. Parents come later in the order and use the lowered cost.
            n->first = ~n->first;
            n->cost = 2.0f * float(n->count);
        }
    }
}

void FlattenTree(BVHBottom& bvh, const BVHTreeNode* root)
{
    // Counts the nodes still reachable from the root, as collapsed subtrees leave unused entries
    // in the tree's storage.
    std::int32_t count = 0;
    std::vector<const BVHTreeNode*> pending{root};
    while (!pending.empty()) {
        const BVHTreeNode* n = pending.back();
        pending.pop_back();
        ++count;
        if (n->left) {
            pending.push_back(n->left);
            pending.push_back(n->right);
        }
    }
    BVHFlatNode* nodes = bvh.AllocateNodes(count);
    bvh.SetNodeCount(count);
    // Depth first, each pair of children written next to the other and near their parent: a walk then
    // finds the nodes it visits together on nearby cache lines.
    std::vector<std::pair<const BVHTreeNode*, std::int32_t>> stack{{root, 0}};
    std::int32_t next = 1;
    while (!stack.empty()) {
        const auto [n, index] = stack.back();
        stack.pop_back();
        BVHFlatNode& out = nodes[index];
        out.min[0] = n->box.min.x;
        out.min[1] = n->box.min.y;
        out.min[2] = n->box.min.z;
        out.max[0] = n->box.max.x;
        out.max[1] = n->box.max.y;
        out.max[2] = n->box.max.z;
        out.first = n->first;
        if (!n->left) {
            out.count = std::uint32_t(n->count);
            continue;
        }
        out.count = std::uint32_t(next);
        // The child lower along the axis becomes the left one. It is pushed last and so handled
        // first: the root's children take 1 and 2, and if child 1 is an inner node, its children
        // take 3 and 4.
        const auto [low, high] = SpatialOrder(*n);
        stack.push_back({high, next + 1});
        stack.push_back({low, next});
        next += 2;
    }
}

BVHTreeNode* BuildTree(const BVHBottom& bvh, std::vector<BVHTreeNode>& nodes)
{
    const std::int32_t count = bvh.GetNodeCount();
    // Sized once, because the nodes point at each other inside this vector: it must not grow
    // afterwards and must outlive the use of the returned root.
    nodes.assign(std::size_t(count < 0 ? 0 : count), BVHTreeNode());
    if (count < 1) return nullptr;
    const BVHFlatNode* flat = bvh.GetNodes();
    for (std::int32_t i = 0; i < count; ++i) {
        const BVHFlatNode& f = flat[i];
        BVHTreeNode& n = nodes[std::size_t(i)];
        n.box.min = {f.min[0], f.min[1], f.min[2]};
        n.box.max = {f.max[0], f.max[1], f.max[2]};
        if (f.IsLeaf()) {
            n.first = f.first;
            n.count = std::int32_t(f.count);
        } else {
            n.first = f.first;
            n.left = &nodes[f.count];
            n.right = &nodes[f.count + 1];
            n.left->parent = n.right->parent = &n;
        }
    }
    bTree::RefitDirty(&nodes[0]);
    return &nodes[0];
}

float TreeSAHCost(BVHTreeNode* root)
{
    if (!root) return 0;
    // Children come before their parent in this order, so their costs are ready when InnerCost
    // reads them.
    for (BVHTreeNode* n : PostOrder(root))
        n->cost = n->left ? InnerCost(*n, n->left->cost, n->right->cost) : 2.0f * float(n->count);
    return root->cost;
}

bool OptimizerApplies(std::int32_t nodeCount, const BVHOptimizeSettings& settings, std::int32_t maxNodes)
{
    // A lone root has nothing to rearrange. A negative maxIterations passes this test; only 0
    // switches the optimiser off.
    return nodeCount > 1 && nodeCount <= maxNodes && settings.maxIterations != 0 &&
           (settings.threshold > 0 || settings.randomThreshold > 0) && settings.ratio > 0;
}

BVHOptimizeResult OptimizeBottomBVH(BVHBottom* bvh, const BVHOptimizeSettings& settings, int maxDepth,
                                    std::int32_t maxNodes)
{
    BVHOptimizeResult result;
    if (!bvh || !OptimizerApplies(bvh->GetNodeCount(), settings, maxNodes)) return result;
    std::vector<BVHTreeNode> nodes;
    BVHTreeNode* root = BuildTree(*bvh, nodes);
    result.builtCost = result.refinedCost = TreeSAHCost(root);
    bTree::RefineTree(root, settings.ratio, settings.maxIterations, settings.threshold, settings.randomThreshold);
    const float refined = TreeSAHCost(root);
    // Written as a negation so that a cost that is not a number also ends here. Up to this point
    // only the copy has changed, so an early return leaves the hierarchy as built.
    if (!(result.builtCost > refined)) return result;
    // A reinsertion may stack subtrees deeper than the traversal stacks go; such a tree is not used.
    if (bTree::TreeDepth(root) > maxDepth) return result;
    ReorderTriangles(*bvh, root);
    UpdateRanges(root);
    CollapseSubtrees(root);
    FlattenTree(*bvh, root);
    result.rewritten = true;
    // Taken from the nodes just written, since collapsing subtrees can bring the cost below the
    // value compared above.
    result.refinedCost = bvh->TotalCost();
    return result;
}

}  // namespace KELO
