// The 8-wide triangle tests against hand-placed triangles: edges, distance limits, ties, back faces,
// and the occlusion forms.
#include "raytracer/core/bvh/leafkernels.h"

#include "../raytracing.h"
#include "raytracer/core/bvh/bvhbottom.h"
#include "raytracer/core/bvh/raybatch.h"

#include <gtest/gtest.h>

#include <memory>

namespace KELO {
namespace {

using namespace Testing;

// The triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) at height z.
BVHTriangle Unit(float z = 0) { return MakeBVHTriangle({0, 0, z}, {1, 0, z}, {0, 1, z}); }

// A stream of downward rays from (x, y, 1), traced as one octant's packets.
struct Shots {
    std::unique_ptr<RayStream> stream = std::make_unique<RayStream>();
    std::uint32_t packets = 0;

    Shots(std::initializer_list<std::pair<float, float>> points, float tMax = FLT_MAX, float z = 1, float dz = -1)
    {
        for (const auto& [x, y] : points) {
            Ray ray;
            ray.origin = {x, y, z};
            ray.direction = {0, 0, dz};
            ray.maxDistance = tMax;
            stream->Push(ray);
        }
        stream->BuildPackets();
        stream->ResetHits();
        packets = stream->SelectOctant(dz < 0 ? 4 : 0);
    }
    const StreamHit& Hit(int i) const { return stream->hits[i]; }
};

TEST(TriangleTests, EdgesHitAndTheFarSideOfAnEdgeMisses)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const BVHTriangle tri[] = {Unit()};
    // On edge AB (gamma 0), on AC (beta 0), on BC (beta + gamma = 1), a corner, and just outside BC.
    Shots s({{0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0.5f, 0.5001f}});
    IntersectTrianglesStream(*s.stream, tri, 0, 1, s.packets);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.Hit(i).t, 1.0f) << i;
        EXPECT_EQ(s.Hit(i).triangle, 0u) << i;
        EXPECT_EQ(s.stream->rays[i].tMax, 1.0f) << i;
    }
    EXPECT_EQ(s.Hit(0).w0, 0.5f);   // beta: the second corner's weight
    EXPECT_EQ(s.Hit(0).w2, 0.0f);
    EXPECT_EQ(s.Hit(1).w2, 0.5f);
    EXPECT_EQ(s.Hit(4).t, FLT_MAX);
    EXPECT_EQ(s.Hit(0).instance, -1);   // the instance is the caller's to write
}

TEST(TriangleTests, AHitMustLieStrictlyBetweenZeroAndTheLimit)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const BVHTriangle tri[] = {Unit()};
    Shots atLimit({{0.2f, 0.2f}}, 1.0f);   // the hit lies exactly at tMax
    IntersectTrianglesStream(*atLimit.stream, tri, 0, 1, atLimit.packets);
    EXPECT_EQ(atLimit.Hit(0).t, FLT_MAX);
    Shots onPlane({{0.2f, 0.2f}}, FLT_MAX, 0);   // starts on the triangle: t = 0
    IntersectTrianglesStream(*onPlane.stream, tri, 0, 1, onPlane.packets);
    EXPECT_EQ(onPlane.Hit(0).t, FLT_MAX);
    Shots behind({{0.2f, 0.2f}}, FLT_MAX, -1);   // the triangle lies behind the origin
    IntersectTrianglesStream(*behind.stream, tri, 0, 1, behind.packets);
    EXPECT_EQ(behind.Hit(0).t, FLT_MAX);
}

TEST(TriangleTests, EqualDistancesKeepTheLowerPositionAndBackFacesHit)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const BVHTriangle tris[] = {Unit(0.5f), MakeBVHTriangle({0, 0, 0.5f}, {0, 1, 0.5f}, {1, 0, 0.5f}), Unit(-0.5f)};
    Shots down({{0.2f, 0.2f}});
    IntersectTrianglesStream(*down.stream, tris, 0, 3, down.packets);
    EXPECT_EQ(down.Hit(0).triangle, 0u);
    EXPECT_EQ(down.Hit(0).t, 0.5f);
    // From below: the back faces are hit just the same, the nearer one first.
    Shots up({{0.2f, 0.2f}}, FLT_MAX, -1, 1);
    IntersectTrianglesStream(*up.stream, tris, 0, 3, up.packets);
    EXPECT_EQ(up.Hit(0).triangle, 2u);
    EXPECT_EQ(up.Hit(0).t, 0.5f);
}

TEST(TriangleTests, TheSinglePacketFormCommitsAtTheEnd)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const BVHTriangle near[] = {Unit(0.5f)}, far[] = {Unit(-2)};
    Shots s({{0.2f, 0.2f}, {3, 3}});
    RayStream& st = *s.stream;
    for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < PACKET_LANES; ++k) st.directions[axis][k] = axis == 2 ? -1.0f : 0.0f;
    st.laneMask = 0;
    IntersectTrianglesSingle(st, far, 0, 1);
    IntersectTrianglesSingle(st, near, 0, 1);
    EXPECT_EQ(s.Hit(0).t, FLT_MAX);   // nothing written before the commit
    EXPECT_EQ(st.activePackets[0]->tMax[0], 0.5f);
    CommitSingleHits(st);
    EXPECT_EQ(s.Hit(0).t, 0.5f);
    EXPECT_EQ(st.rays[0].tMax, 0.5f);
    EXPECT_EQ(s.Hit(1).t, FLT_MAX);
}

TEST(TriangleTests, BlockedPacketsLeaveTheOcclusionList)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const BVHTriangle tri[] = {Unit()};
    // Packet 1: eight rays over the triangle (all blocked); packet 2: one over it, seven beside it.
    Shots s({{0.1f, 0.1f}, {0.2f, 0.1f}, {0.3f, 0.1f}, {0.1f, 0.2f}, {0.1f, 0.3f}, {0.2f, 0.2f}, {0.4f, 0.1f},
             {0.1f, 0.4f}, {0.1f, 0.1f}, {5, 5}, {5, 6}, {6, 5}, {6, 6}, {7, 7}, {7, 8}, {8, 8}});
    ASSERT_EQ(s.packets, 2u);
    RayPacket* second = s.stream->activePackets[1];
    EXPECT_EQ(OccludeTrianglesStream(*s.stream, tri, 0, 1, 2), 1u);
    EXPECT_EQ(s.stream->activePackets[0], second);
    // A blocked ray is marked in its tMax alone: the shadow search never reads or writes hits.
    EXPECT_EQ(s.stream->rays[0].tMax, 0.0f);
    EXPECT_EQ(s.stream->rays[8].tMax, 0.0f);
    EXPECT_EQ(s.stream->rays[9].tMax, FLT_MAX);
    EXPECT_EQ(s.Hit(0).t, FLT_MAX);
    EXPECT_EQ(second->tMax[0], -1.0f);
    EXPECT_EQ(second->tMax[1], FLT_MAX);
}

TEST(TriangleTests, SinglePacketOcclusionCollectsBlockedLanes)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const BVHTriangle left[] = {Unit()}, right[] = {MakeBVHTriangle({4, 4, 0}, {6, 4, 0}, {4, 6, 0})};
    Shots s({{0.1f, 0.1f}, {4.5f, 4.5f}, {9, 9}});
    RayStream& st = *s.stream;
    for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < PACKET_LANES; ++k) st.directions[axis][k] = axis == 2 ? -1.0f : 0.0f;
    st.laneMask = 0;
    OccludeTrianglesSingle(st, left, 0, 1);
    OccludeTrianglesSingle(st, right, 0, 1);
    EXPECT_EQ(st.laneMask, 0x3u);
    EXPECT_EQ(st.activePackets[0]->tMax[1], -1.0f);
    CommitSingleOcclusion(st);
    EXPECT_EQ(st.rays[0].tMax, 0.0f);
    EXPECT_EQ(st.rays[1].tMax, 0.0f);
    EXPECT_EQ(st.rays[2].tMax, FLT_MAX);
    EXPECT_EQ(s.Hit(0).t, FLT_MAX);
}

// Shadow rays at a triangle, the unit one unless a case names another: the occlusion forms decide
// without dividing, so each case is also traced for its nearest hit, and a lane must be blocked exactly
// where that finds one.
struct OcclusionCase {
    const char* name;
    Vector3 origin, direction;
    float tMax;
    bool blocked;
    Vector3 a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0};
};
const OcclusionCase OCCLUSION_CASES[] = {
    {"inside", {0.2f, 0.2f, 1}, {0, 0, -1}, FLT_MAX, true},
    {"on edge AB", {0.5f, 0, 1}, {0, 0, -1}, FLT_MAX, true},
    {"on edge AC", {0, 0.5f, 1}, {0, 0, -1}, FLT_MAX, true},
    {"on edge BC", {0.5f, 0.5f, 1}, {0, 0, -1}, FLT_MAX, true},
    {"on a corner", {0, 0, 1}, {0, 0, -1}, FLT_MAX, true},
    {"just beyond edge BC", {0.5f, 0.5001f, 1}, {0, 0, -1}, FLT_MAX, false},
    {"back face, from below", {0.2f, 0.2f, -1}, {0, 0, 1}, FLT_MAX, true},
    {"oblique and long", {-1, -1, 1}, {1.2f, 1.2f, -1}, FLT_MAX, true},
    {"oblique, short direction", {-1, -1, 1}, {0.012f, 0.012f, -0.01f}, FLT_MAX, true},
    {"hit exactly at the limit", {0.2f, 0.2f, 1}, {0, 0, -1}, 1.0f, false},
    {"hit just before the limit", {0.2f, 0.2f, 1}, {0, 0, -1}, 1.0001f, true},
    {"infinite limit", {0.2f, 0.2f, 1}, {0, 0, -1}, INFINITY, true},
    {"NaN limit", {0.2f, 0.2f, 1}, {0, 0, -1}, NAN, false},
    {"starts on the triangle", {0.2f, 0.2f, 0}, {0, 0, -1}, FLT_MAX, false},
    {"triangle behind the origin", {0.2f, 0.2f, -1}, {0, 0, -1}, FLT_MAX, false},
    {"parallel, in its plane", {-1, 0.2f, 0}, {1, 0, 0}, FLT_MAX, false},
    {"parallel, above it", {-1, 0.2f, 1}, {1, 0, 0}, FLT_MAX, false},
    // Without area the normal is zero, and so are the determinant and every numerator: the weights then
    // pass their tests, and only the distance's keep such a triangle from blocking every ray.
    {"zero area, through its line", {0.5f, 0, 1}, {0, 0, -1}, FLT_MAX, false, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
    {"zero area, a point", {0, 0, 1}, {0, 0, -1}, INFINITY, false, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {"a corner not a number", {0.2f, 0.2f, 1}, {0, 0, -1}, FLT_MAX, false, {0, 0, 0}, {1, 0, 0}, {0, NAN, 0}},
    {"wound the other way", {0.2f, 0.2f, 1}, {0, 0, -1}, FLT_MAX, true, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
};

// One ray in a stream of its own, in one packet.
std::unique_ptr<RayStream> OneRayStream(const Vector3& origin, const Vector3& direction, float tMax)
{
    auto stream = std::make_unique<RayStream>();
    Ray ray;
    ray.origin = origin;
    ray.direction = direction;
    ray.maxDistance = tMax;
    stream->Push(ray);
    stream->BuildPackets();
    return stream;
}

// One ray in a stream of its own, its packet selected; with single, set up for the single-packet form.
std::unique_ptr<RayStream> OneRay(const OcclusionCase& c, bool single)
{
    auto stream = OneRayStream(c.origin, c.direction, c.tMax);
    stream->ResetHits();
    stream->SelectOctant(DirectionOctant(c.direction));
    if (single) {
        const float d[3] = {c.direction.x, c.direction.y, c.direction.z};
        for (int axis = 0; axis < 3; ++axis)
            for (int k = 0; k < PACKET_LANES; ++k) stream->directions[axis][k] = d[axis];
        stream->laneMask = 0;
    }
    return stream;
}

TEST(TriangleTests, ShadowRaysAreBlockedWhereTheNearestHitFindsTheTriangle)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    for (const OcclusionCase& c : OCCLUSION_CASES) {
        const BVHTriangle tri[] = {MakeBVHTriangle(c.a, c.b, c.c)};
        auto nearest = OneRay(c, false);
        IntersectTrianglesStream(*nearest, tri, 0, 1, 1);
        EXPECT_EQ(nearest->hits[0].t != FLT_MAX, c.blocked) << c.name << ": nearest hit";
        auto stream = OneRay(c, false);
        EXPECT_EQ(OccludeTrianglesStream(*stream, tri, 0, 1, 1), c.blocked ? 0u : 1u) << c.name;
        EXPECT_EQ(stream->rays[0].tMax == 0, c.blocked) << c.name;
        auto single = OneRay(c, true);
        OccludeTrianglesSingle(*single, tri, 0, 1);
        EXPECT_EQ(single->laneMask, c.blocked ? 0xFFu : 0u) << c.name << ": single packet";
    }
}

}  // namespace
}  // namespace KELO

namespace KELO {
namespace {

using namespace Testing;

struct BoxCase {
    const char* name;
    Vector3 origin, direction;
    float tMax;
    bool inside;
};
// The box from (0, 0, 0) to (1, 1, 1).
const BoxCase BOX_CASES[] = {
    {"through", {0.5f, 0.5f, -1}, {0, 0, 1}, FLT_MAX, true},
    {"from inside", {0.5f, 0.5f, 0.5f}, {0.3f, -0.2f, 1}, FLT_MAX, true},
    {"axis-parallel inside the slabs", {0.25f, 0.75f, -5}, {0, -0.0f, 1}, FLT_MAX, true},
    {"axis-parallel beside the slabs", {1.5f, 0.75f, -5}, {0, 0, 1}, FLT_MAX, false},
    {"limit before the box", {0.5f, 0.5f, -1}, {0, 0, 1}, 0.5f, false},
    {"box behind the origin", {0.5f, 0.5f, 2}, {0, 0, 1}, FLT_MAX, false},
    {"leaves exactly at the origin", {0.5f, 0.5f, 1}, {0, 0, 1}, FLT_MAX, true},
    {"NaN limit", {0.5f, 0.5f, -1}, {0, 0, 1}, NAN, false},
};

TEST(BoxTest, LanesInsideAreThoseThatEnterBeforeTheirLimit)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    BVHFlatNode box{{0, 0, 0}, {1, 1, 1}, 0, 0};
    for (const BoxCase& c : BOX_CASES) {
        auto stream = OneRayStream(c.origin, c.direction, c.tMax);
        const std::uint32_t octant = DirectionOctant(c.direction);
        stream->SelectOctant(octant);
        EXPECT_EQ(BoxLaneMask(box, *stream->activePackets[0], octant), c.inside ? 0xFFu : 0u) << c.name;
    }
}

}  // namespace
}  // namespace KELO
