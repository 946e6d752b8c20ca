#pragma once
// Reoptimisation of a freshly built bottom-level hierarchy by reinsertion: inner nodes are taken out in
// order of how badly they fit and their subtrees placed again where they add the least area, subtrees
// no cheaper than a plain leaf are collapsed, and the triangles are reordered to match. The result is
// kept only when its surface-area cost is strictly lower than the built tree's.

#include "base/math/boundingbox.h"
#include "raytracer/core/bvh/bvhflatnode.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace KELO {

class BVHBottom;

// The four numbers of the renderer's "optimization" setting.
struct BVHOptimizeSettings {
    std::int32_t ratio = 1;            // a pass takes (inner nodes / ratio) nodes
    std::int32_t maxIterations = 1;    // passes per phase at most
    std::int32_t threshold = 1;        // area phase: passes in a row without a lower tree cost
    std::int32_t randomThreshold = 0;  // random phase likewise; 0 skips it
};

// One node of the pointer tree the optimiser works on. At a leaf, first is its first triangle position;
// at an inner node, once ranges are updated, the complement of the lowest position below it.
struct BVHTreeNode {
    BVHTreeNode* parent = nullptr;
    BVHTreeNode* left = nullptr;
    BVHTreeNode* right = nullptr;
    bool dirty = true;
    BoundingBox box;
    std::int32_t first = -1;
    std::int32_t count = 0;
    float cost = 0;   // scratch of the bottom-up cost walks

    void UpdateBounds()
    {
        // The union of the children's boxes (both children exist or neither). An empty box's minimum
        // exceeds its maximum, so it never widens the union.
        if (left) {
            box.min = {left->box.min.x < right->box.min.x ? left->box.min.x : right->box.min.x,
                       left->box.min.y < right->box.min.y ? left->box.min.y : right->box.min.y,
                       left->box.min.z < right->box.min.z ? left->box.min.z : right->box.min.z};
            box.max = {left->box.max.x > right->box.max.x ? left->box.max.x : right->box.max.x,
                       left->box.max.y > right->box.max.y ? left->box.max.y : right->box.max.y,
                       left->box.max.z > right->box.max.z ? left->box.max.z : right->box.max.z};
        }
        dirty = false;
    }
};

// The pointer tree of a hierarchy's node array, node i in nodes[i]; returns the root (null without
// nodes). Every inner box is recomputed from its children.
BVHTreeNode* BuildTree(const BVHBottom& bvh, std::vector<BVHTreeNode>& nodes);
// The cost of the flat hierarchy's rule on the pointer tree: a leaf 2 x count, an inner node 3 plus its
// children's costs weighted by their share of its area (exactly 3 when its area is 0). Uses the nodes'
// cost scratch.
float TreeSAHCost(BVHTreeNode* root);

// The children of an inner node, the one whose box lies lower along the node's longest axis first. The
// traversal takes the left child as the near one for rays going up that axis; a reinsertion places
// subtrees without regard to that, so the rewrite puts the pairs back into spatial order.
std::pair<const BVHTreeNode*, const BVHTreeNode*> SpatialOrder(const BVHTreeNode& node);

// The steps of a rewrite, in this order. ReorderTriangles gives each leaf the next run of positions
// (right subtrees first) and moves the triangle records along; UpdateRanges gives inner nodes the total
// count below them and the complement of their lowest position; CollapseSubtrees turns every inner node
// but the root whose cost is at least that of one leaf of its triangles into that leaf; FlattenTree
// writes the tree depth first into a new node array, each pair in spatial order and next to the other.
void ReorderTriangles(BVHBottom& bvh, BVHTreeNode* root);
void UpdateRanges(BVHTreeNode* root);
void CollapseSubtrees(BVHTreeNode* root);
void FlattenTree(BVHBottom& bvh, const BVHTreeNode* root);

// The largest hierarchy the optimiser reworks. Its passes cost several times the build on large meshes,
// and on fine meshes, whose binned trees are close to what reinsertion finds, the tree it makes traced
// no faster (on a mesh of a million triangles it took three quarters of the build time and its tree
// traced 12-23 % slower). Larger ones stay as built.
inline constexpr std::int32_t OPTIMIZE_MAX_NODES = 1 << 18;

// Whether OptimizeBottomBVH would work on a hierarchy of nodeCount nodes with these settings at all.
bool OptimizerApplies(std::int32_t nodeCount, const BVHOptimizeSettings& settings,
                      std::int32_t maxNodes = OPTIMIZE_MAX_NODES);

// What a refinement did: the tree's surface-area cost as built and as refined (the built one when the
// optimiser did not run), and whether the hierarchy was rewritten.
struct BVHOptimizeResult {
    bool rewritten = false;
    float builtCost = 0;
    float refinedCost = 0;
};

// Refines, and rewrites the hierarchy when the refined tree is cheaper and no deeper than maxDepth (the
// traversal's stacks hold one entry per level). Null, a single node, more than maxNodes nodes, max
// iterations 0, both thresholds 0 or a ratio of 0 or less change nothing.
BVHOptimizeResult OptimizeBottomBVH(BVHBottom* bvh, const BVHOptimizeSettings& settings, int maxDepth = BVH_MAX_DEPTH,
                                    std::int32_t maxNodes = OPTIMIZE_MAX_NODES);

}  // namespace KELO
