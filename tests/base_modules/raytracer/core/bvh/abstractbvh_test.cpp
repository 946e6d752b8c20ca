// The node array's cost and measures, and the bottom level's per-triangle accessors.
#include "raytracer/core/bvh/abstractbvh.h"

#include "../meshes.h"
#include "raytracer/core/bvh/bvhsahbuilder.h"
#include "raytracer/core/bvh/bvhtop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace KELO {
namespace {

using namespace Testing;

void SetNode(BVHFlatNode& n, std::array<float, 6> box, std::int32_t first, std::uint32_t count)
{
    for (int a = 0; a < 3; ++a) {
        n.min[a] = box[std::size_t(a)];
        n.max[a] = box[std::size_t(a) + 3];
    }
    n.first = first;
    n.count = count;
}

TEST(AbstractBVH, CostsTwoPerTriangleAndThreePerWeightedInnerNode)
{
    BVHBottom bvh;
    EXPECT_EQ(bvh.TotalCost(), 0.0f);
    BVHFlatNode* n = bvh.AllocateNodes(3);
    bvh.SetNodeCount(3);
    SetNode(n[0], {0, 0, 0, 2, 1, 1}, -1, 1);   // area 10
    SetNode(n[1], {0, 0, 0, 1, 1, 1}, 0, 5);    // area 6, cost 10
    SetNode(n[2], {1, 0, 0, 2, 1, 1}, 5, 1);    // area 6, cost 2
    EXPECT_FLOAT_EQ(bvh.ComputeCost(1), 10.0f);
    EXPECT_FLOAT_EQ(bvh.TotalCost(), 3 + 10.0f * 6 / 10 + 2.0f * 6 / 10);
    // An inner node of zero area costs exactly 3, whatever lies below.
    SetNode(n[0], {0, 0, 0, 0, 0, 0}, -1, 1);
    EXPECT_EQ(bvh.TotalCost(), 3.0f);
    SetNode(n[0], {0, 0, 0, 3, 4, 12}, -1, 1);
    EXPECT_FLOAT_EQ(bvh.GetBoundingRadius(), 6.5f);
    bvh.FreeNodes();
    EXPECT_EQ(bvh.GetNodeCount(), 0);
    EXPECT_EQ(bvh.GetBoundingRadius(), 0.0f);
}

TEST(AbstractBVH, TopLeavesCostTheirBottomOrNothing)
{
    BVHTop top;
    EXPECT_FALSE(top.IsEmpty());   // one node, an empty box
    BVHFlatNode* n = top.AllocateNodes(1);
    SetNode(n[0], {0, 0, 0, 1, 1, 1}, 7, 1);   // instance 7, which has no bottom hierarchy yet
    top.SetNodeCount(1);
    EXPECT_EQ(top.TotalCost(), 0.0f);
    top.FreeNodes();
    EXPECT_TRUE(top.IsEmpty());
    EXPECT_EQ(top.TotalCost(), 0.0f);
}

TEST(BVHBottom, VerticesNormalsAndTextureCoordinatesComeBackByPosition)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = {{0.1f, 0.2f, 0.3f}, {1.7f, 0.2f, 0.3f}, {0.1f, 2.9f, 0.3f}, {5, 5, 5}, {5, 5, 5}, {6, 5, 5}};
    mesh->normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {}, {}, {}};
    mesh->texCoords = {{0, 0}, {1, 0}, {0, 1}, {}, {}, {}};
    mesh->indices = {0, 1, 2, 3, 4, 5};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    const std::unique_ptr<BVHBottom> bvh = BVHSAHBuilder().Build(mesh);
    for (std::int32_t p = 0; p < 2; ++p) {
        const auto v = bvh->GetVertices(p);
        if (v[0].x > 4) {
            // Two equal corners and no normals: no geometric normal either, for any (u, v).
            EXPECT_EQ(bvh->GetNormal(p, 0.3f, 0.3f), Vector3{});
            continue;
        }
        EXPECT_NEAR(v[1].x, 1.7f, 1e-6f);
        EXPECT_NEAR(v[2].y, 2.9f, 1e-6f);
        // u n0 + (1 - u - v) n1 + v n2, not normalised.
        const Vector3 n = bvh->GetNormal(p, 0.5f, 0.25f);
        EXPECT_FLOAT_EQ(n.x, 0.25f);
        EXPECT_FLOAT_EQ(n.y, 0.25f);
        EXPECT_FLOAT_EQ(n.z, 0.5f);
        EXPECT_EQ(bvh->GetTexCoords(p)[1][0], 1.0f);
        EXPECT_EQ(bvh->GetTexCoords(p)[2][1], 1.0f);
    }
    // Without vertex normals the geometric normal comes back for any weights.
    mesh->normals.clear();
    const std::unique_ptr<BVHBottom> flat = BVHSAHBuilder().Build(mesh);
    for (std::int32_t p = 0; p < 2; ++p) {
        if (flat->GetVertices(p)[0].x < 4) {
            EXPECT_EQ(flat->GetNormal(p, 0.9f, -3), (Vector3{0, 0, 1}));
        }
    }
}

}  // namespace
}  // namespace KELO
