// The bottom-level optimiser: when it runs, that it never raises the cost, and how an accepted rewrite
// lays out triangles and nodes.
#include "raytracer/core/bvh/bvhoptimizer.h"

#include "../meshes.h"
#include "bvhbuilders_check.h"
#include "raytracer/core/mirror/btree.h"
#include "raytracer/core/bvh/bvhbinnedbuilder.h"
#include "raytracer/core/bvh/bvhsahbuilder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace KELO {
namespace {

using namespace Testing;

// The node array and triangle order, to compare a hierarchy before and after.
std::string Snapshot(const BVHBottom& bvh)
{
    std::string out(reinterpret_cast<const char*>(bvh.GetNodes()), sizeof(BVHFlatNode) * std::size_t(bvh.GetNodeCount()));
    out.append(reinterpret_cast<const char*>(bvh.GetTriangles().data()), sizeof(BVHTriangle) * bvh.GetTriangles().size());
    return out;
}

float SAH(const BVHBottom& bvh)
{
    std::vector<BVHTreeNode> nodes;
    return TreeSAHCost(BuildTree(bvh, nodes));
}

TEST(BVHOptimizer, SettingsThatAskForNothingChangeNothing)
{
    const BVHOptimizeSettings nothing[] = {{1, 0, 1, 0}, {1, 5, 0, 0}, {0, 1, 1, 0}, {-2, 1, 1, 1}};
    for (const BVHOptimizeSettings& s : nothing) {
        const std::unique_ptr<BVHBottom> bvh = BVHSAHBuilder().Build(RandomTriangles(300, 5, 1, 3));
        const std::string before = Snapshot(*bvh);
        OptimizeBottomBVH(bvh.get(), s);
        EXPECT_EQ(Snapshot(*bvh), before) << s.ratio << " " << s.maxIterations << " " << s.threshold;
    }
    const std::unique_ptr<BVHBottom> leaf = BVHSAHBuilder().Build(RandomTriangles(1, 5, 1, 3));
    OptimizeBottomBVH(leaf.get(), {});
    EXPECT_EQ(leaf->GetNodeCount(), 1);
    OptimizeBottomBVH(nullptr, {});
}

// A dense soup of overlapping triangles: on sparse ones the binned tree leaves the reinsertion nothing to
// gain, and a tree it cannot improve would stay as built whatever the budget.
TEST(BVHOptimizer, TreesAboveTheNodeBudgetStayAsBuilt)
{
    const std::unique_ptr<BVHBottom> built = BVHBinnedBuilder().Build(RandomTriangles(3000, 1, 1, 9));
    const std::string before = Snapshot(*built);
    const std::int32_t nodes = built->GetNodeCount();
    struct Case {
        std::int32_t budget;
        bool reworked;
    };
    for (const Case& c : {Case{nodes - 1, false}, Case{nodes, true}}) {
        const std::unique_ptr<BVHBottom> bvh = BVHBinnedBuilder().Build(RandomTriangles(3000, 1, 1, 9));
        ASSERT_EQ(Snapshot(*bvh), before);
        OptimizeBottomBVH(bvh.get(), {1, 3, 1, 0}, BVH_MAX_DEPTH, c.budget);
        EXPECT_EQ(Snapshot(*bvh) != before, c.reworked) << c.budget;
    }
}

TEST(BVHOptimizer, NeverRaisesTheCostAndKeepsEveryTriangle)
{
    const BVHOptimizeSettings settings[] = {{1, 1, 1, 0}, {2, 4, 2, 0}, {1, 3, 1, 2}};
    for (bool binned : {false, true}) {
        for (const BVHOptimizeSettings& s : settings) {
            std::unique_ptr<BVHBottom> bvh;
            if (binned)
                bvh = BVHBinnedBuilder().Build(RandomTriangles(2000, 10, 1, 9));
            else
                bvh = BVHSAHBuilder().Build(RandomTriangles(2000, 10, 1, 9));
            const float before = SAH(*bvh);
            const std::string snapshot = Snapshot(*bvh);
            OptimizeBottomBVH(bvh.get(), s);
            const float after = SAH(*bvh);
            EXPECT_LE(after, before);
            ExpectWellFormed(*bvh);
            if (Snapshot(*bvh) == snapshot) continue;
            // A rewrite was accepted: strictly cheaper, inner nodes carry the complement of their lowest
            // position, and every leaf's run lies inside its parent's.
            EXPECT_LT(after, before);
            const BVHFlatNode* nodes = bvh->GetNodes();
            for (std::int32_t i = 0; i < bvh->GetNodeCount(); ++i) {
                if (nodes[i].first >= 0) continue;
                const std::int32_t lowest = ~nodes[i].first;
                for (std::uint32_t c : {nodes[i].count, nodes[i].count + 1}) {
                    const std::int32_t childLowest = nodes[c].first >= 0 ? nodes[c].first : ~nodes[c].first;
                    EXPECT_GE(childLowest, lowest);
                }
            }
        }
    }
}

TEST(BVHOptimizer, EqualCostsKeepTheTreeAsBuilt)
{
    // A tree the passes cannot improve: two far clusters of two triangles each, already ideal.
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    for (float x : {0.0f, 1.0f, 50.0f, 51.0f}) {
        const std::uint32_t base = std::uint32_t(mesh->vertices.size());
        mesh->vertices.insert(mesh->vertices.end(), {{x, 0, 0}, {x + 0.5f, 0, 0}, {x, 0.5f, 0}});
        mesh->indices.insert(mesh->indices.end(), {base, base + 1, base + 2});
    }
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    const std::unique_ptr<BVHBottom> bvh = BVHSAHBuilder().Build(mesh);
    const std::string before = Snapshot(*bvh);
    OptimizeBottomBVH(bvh.get(), {1, 3, 1, 0});
    EXPECT_EQ(Snapshot(*bvh), before);
    for (std::int32_t i = 0; i < bvh->GetNodeCount(); ++i) {
        if (bvh->GetNodes()[i].first < 0) {
            EXPECT_EQ(bvh->GetNodes()[i].first, -1);
        }
    }
}

TEST(BVHOptimizer, CheapSiblingLeavesCollapseAndRangesFollowTheReorder)
{
    // root -> (inner -> (leaf 0, leaf 1), leaf 2); the two small leaves together cover more than half
    // of their parent's area, so the parent is no cheaper than one leaf of both.
    std::vector<BVHTreeNode> nodes(5);
    auto link = [](BVHTreeNode& parent, BVHTreeNode& l, BVHTreeNode& r) {
        parent.left = &l;
        parent.right = &r;
        l.parent = r.parent = &parent;
    };
    link(nodes[0], nodes[1], nodes[2]);
    link(nodes[1], nodes[3], nodes[4]);
    nodes[3].box = {{0, 0, 0}, {1, 1, 1}};
    nodes[4].box = {{0.5f, 0, 0}, {1.5f, 1, 1}};
    nodes[2].box = {{10, 0, 0}, {11, 1, 1}};
    nodes[3].first = 0;
    nodes[4].first = 2;
    nodes[2].first = 1;
    for (int i : {2, 3, 4}) nodes[std::size_t(i)].count = 1;
    bTree::RefitDirty(&nodes[0]);

    BVHBottom bvh;
    BuildArray<BVHTriangle> triangles(3, BVHTriangle{});
    for (int i = 0; i < 3; ++i) triangles[std::size_t(i)].a[0] = float(i);   // tags of the old positions
    bvh.SetTriangleArrays(triangles, BuildArray<BVHTriangleNormals>(3, BVHTriangleNormals{}),
                          BuildArray<BVHTriangleUVs>(3, BVHTriangleUVs{}));

    ReorderTriangles(bvh, &nodes[0]);
    // Right subtrees first: the right leaf takes position 0, then the inner node's right leaf (old 2)
    // and its left leaf (old 0).
    EXPECT_EQ(nodes[2].first, 0);
    EXPECT_EQ(nodes[4].first, 1);
    EXPECT_EQ(nodes[3].first, 2);
    EXPECT_EQ(bvh.GetTriangles()[0].a[0], 1.0f);
    EXPECT_EQ(bvh.GetTriangles()[1].a[0], 2.0f);
    EXPECT_EQ(bvh.GetTriangles()[2].a[0], 0.0f);
    UpdateRanges(&nodes[0]);
    EXPECT_EQ(nodes[1].first, ~1);
    EXPECT_EQ(nodes[1].count, 2);
    EXPECT_EQ(nodes[0].first, ~0);
    CollapseSubtrees(&nodes[0]);
    EXPECT_EQ(nodes[1].left, nullptr);
    EXPECT_EQ(nodes[1].first, 1);
    EXPECT_EQ(nodes[1].count, 2);
    EXPECT_NE(nodes[0].left, nullptr);   // the root is never collapsed
    FlattenTree(bvh, &nodes[0]);
    ASSERT_EQ(bvh.GetNodeCount(), 3);
    EXPECT_EQ(bvh.GetNodes()[0].first, ~0);
    EXPECT_EQ(bvh.GetNodes()[0].count, 1u);
    EXPECT_EQ(bvh.GetNodes()[1].first, 1);
    EXPECT_EQ(bvh.GetNodes()[1].count, 2u);
    EXPECT_EQ(bvh.GetNodes()[2].first, 0);
}

TEST(BVHOptimizer, RefinedTreesDeeperThanTheStacksAreNotUsed)
{
    const std::unique_ptr<BVHBottom> bvh = BVHSAHBuilder().Build(RandomTriangles(3000, 10, 1, 14));
    const std::string before = Snapshot(*bvh);
    OptimizeBottomBVH(bvh.get(), {1, 3, 1, 0}, 3);
    EXPECT_EQ(Snapshot(*bvh), before);
}

}  // namespace
}  // namespace KELO
