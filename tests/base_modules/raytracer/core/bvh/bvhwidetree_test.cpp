// The wide tree collapsed from the builders' binary trees: every binary leaf exactly once under the box
// the binary tree gives it, every wide node reached once and stored behind its parent, used slots
// first, no deeper than the binary tree; on one thread and on all cores.
#include "raytracer/core/bvh/bvhwidetree.h"

#include "../meshes.h"
#include "raytracer/core/bvh/bvhbinnedbuilder.h"
#include "raytracer/core/bvh/bvhoptimizer.h"
#include "raytracer/core/bvh/bvhsahbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace KELO {
namespace {

using namespace Testing;

// One leaf as either tree describes it. The box holds the three minima and then the three maxima;
// both places that fill it must keep that order, or equal leaves would compare as different.
struct LeafRecord {
    std::int32_t first;
    std::uint32_t count;
    float box[6];
    bool operator<(const LeafRecord& o) const
    {
        if (first != o.first) return first < o.first;
        if (count != o.count) return count < o.count;
        // Comparing bytes gives no numeric order of the boxes, but a consistent one that agrees
        // with operator==, which is all the sort needs. A box must therefore match bit for bit:
        // even 0.0 and -0.0 count as different.
        return std::memcmp(box, o.box, sizeof(box)) < 0;
    }
    bool operator==(const LeafRecord& o) const
    {
        return first == o.first && count == o.count && std::memcmp(box, o.box, sizeof(box)) == 0;
    }
};

// The binary tree's leaves (sorted) and its depth.
std::pair<std::vector<LeafRecord>, int> BinaryLeaves(const BVHFlatNode* nodes)
{
    std::vector<LeafRecord> leaves;
    int depth = 0;
    // Pairs of node index and level. The root is level 1, so a tree that is a single leaf has
    // depth 1.
    std::vector<std::pair<std::int32_t, int>> stack{{0, 1}};
    while (!stack.empty()) {
        const auto [n, level] = stack.back();
        stack.pop_back();
        depth = std::max(depth, level);
        const BVHFlatNode& node = nodes[n];
        if (node.IsLeaf()) {
            leaves.push_back({node.first, node.count,
                              {node.min[0], node.min[1], node.min[2], node.max[0], node.max[1], node.max[2]}});
            continue;
        }
        // In an inner node, count is not a number of triangles but the index of the first child,
        // with the second right behind it: a count of 5 means children 5 and 6.
        stack.push_back({std::int32_t(node.count), level + 1});
        stack.push_back({std::int32_t(node.count) + 1, level + 1});
    }
    // The two trees are walked in different orders, so both leaf lists are sorted before they are
    // compared.
    std::sort(leaves.begin(), leaves.end());
    return {leaves, depth};
}

struct CollapseCase {
    const char* name;
    CountedPtr<GeometryTriangles> mesh;
    bool binned;
    bool optimise;
    bool parallel;   // the binary tree is large enough to be collapsed on all cores
};

TEST(BVHWideTree, KeepsEveryLeafOnceUnderItsBinaryBox)
{
    const CollapseCase cases[] = {
        {"one triangle", RandomTriangles(1, 1, 1, 3), false, false, false},
        {"one leaf of coincident triangles", CoincidentTriangles(40), false, false, false},
        {"random", RandomTriangles(3000, 10, 1.5f, 5), false, false, false},
        {"random optimised", RandomTriangles(3000, 10, 1.5f, 5), false, true, false},
        {"deep chains", ExponentialTriangles(3000), true, false, false},
        {"deep chains optimised", ExponentialTriangles(3000), false, true, false},
        {"large binned", RandomTriangles(300000, 64, 1, 8), true, false, true},
    };
    for (const CollapseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<BVHBottom> bvh;
        if (c.binned)
            bvh = BVHBinnedBuilder().Build(CountedPtr<Geometry>(c.mesh.Get()));
        else
            bvh = BVHSAHBuilder().Build(CountedPtr<Geometry>(c.mesh.Get()));
        // This reworks the tree in place, so it has to come before the leaves are collected and
        // the tree is collapsed.
        if (c.optimise) OptimizeBottomBVH(bvh.get(), {});
        // Fails if a mesh no longer falls on the intended side of the threshold, where the case
        // would otherwise quietly test the other path.
        ASSERT_EQ(bvh->GetNodeCount() >= WIDE_PARALLEL_MINIMUM, c.parallel);
        const auto [leaves, binaryDepth] = BinaryLeaves(bvh->GetNodes());
        const WideTree tree = CollapseToWide(bvh->GetNodes(), bvh->GetNodeCount());
        ASSERT_GT(tree.count, 0u);
        const BVHWideNode* wide = tree.nodes.get();

        std::vector<LeafRecord> found;
        // How often each wide node is referred to. The root has no parent, so it is counted by
        // hand below.
        std::vector<int> reached(tree.count, 0);
        int wideDepth = 0;
        std::vector<std::pair<std::int32_t, int>> stack{{0, 1}};
        reached[0] = 1;
        while (!stack.empty()) {
            const auto [n, level] = stack.back();
            stack.pop_back();
            wideDepth = std::max(wideDepth, level);
            const BVHWideNode& w = wide[std::size_t(n)];
            int used = 0;
            while (used < WIDE_CHILDREN && w.child[used] != WIDE_EMPTY) ++used;
            // An inner node has at least two children. The exception is the root made from a
            // binary tree that is one leaf, which uses a single slot.
            ASSERT_GE(used, n == 0 && bvh->GetNodes()[0].IsLeaf() ? 1 : 2) << "node " << n;
            // The count above stops at the first empty slot, so a child stored behind a gap shows
            // up here.
            for (int slot = used; slot < WIDE_CHILDREN; ++slot) EXPECT_EQ(w.child[slot], WIDE_EMPTY) << "node " << n;
            for (int slot = 0; slot < used; ++slot) {
                if (w.count[slot] == WIDE_INNER) {
                    const std::int32_t child = w.child[slot];
                    // Children with larger indices than their parent rule out cycles, so the walk
                    // ends. The upper bound is checked next, before the index is used on reached.
                    ASSERT_GT(child, n);
                    ASSERT_LT(std::size_t(child), tree.count);
                    ASSERT_EQ(reached[std::size_t(child)]++, 0) << "node " << child << " reached twice";
                    stack.push_back({child, level + 1});
                    continue;
                }
                // The wide node stores its bounds by axis and then by slot; they are gathered here
                // into the order of LeafRecord.
                found.push_back({w.child[slot], w.count[slot],
                                 {w.lower[0][slot], w.lower[1][slot], w.lower[2][slot], w.upper[0][slot],
                                  w.upper[1][slot], w.upper[2][slot]}});
            }
        }
        // Nodes that no parent refers to are still at 0 and make this count fall short of the
        // tree's.
        EXPECT_EQ(std::count(reached.begin(), reached.end(), 1), std::ptrdiff_t(tree.count));
        std::sort(found.begin(), found.end());
        EXPECT_TRUE(found == leaves) << found.size() << " leaves in the wide tree, " << leaves.size() << " in the binary one";
        EXPECT_LE(wideDepth, binaryDepth);
        // A strict comparison cannot hold for every tree: a single leaf has depth 1 in both forms.
        if (binaryDepth > 2) EXPECT_LT(wideDepth, binaryDepth);
    }
}

TEST(BVHWideTree, NoNodesGiveNoWideTree)
{
    EXPECT_EQ(CollapseToWide(nullptr, 0).count, 0u);
}

}  // namespace
}  // namespace KELO
