// Instance visits: rays into object space and hits back into world space, and the transmittance of
// shadow rays through surfaces of some opacity.
#include "raytracer/core/bvh/leafkernels.h"

#include "../raytracing.h"
#include "raytracer/core/bvh/bvhbottom.h"
#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/material/rtmaterial.h"
#include "raytracer/core/material/rtmaterialstore.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

namespace KELO {
namespace {

struct FilterCase {
    Vector4 colour;
    Vector4 filter;
};
const FilterCase FILTER_CASES[] = {
    {{0.2f, 0.7f, 0.1f, 1}, {0, 0, 0, 0}},             // opaque, whatever its colour
    {{0.2f, 0.7f, 0.1f, 0}, {1, 1, 1, 1}},             // fully clear
    {{0, 0, 0, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},       // black: (1 - a) everywhere
    {{1, 1, 1, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},       // white: ((1 - a) + a) (1 - a)
    {{1, 0.5f, 0, 0.5f}, {0.5f, 0.375f, 0.25f, 0.5f}}, // tinted towards its brightest channel
};

TEST(InstanceVisit, SurfacesFilterByOpacityTintedToTheirBrightestChannel)
{
    for (const FilterCase& c : FILTER_CASES) {
        const Vector4 f = SurfaceTransmittance(c.colour);
        EXPECT_FLOAT_EQ(f.x, c.filter.x) << c.colour.ToString();
        EXPECT_FLOAT_EQ(f.y, c.filter.y) << c.colour.ToString();
        EXPECT_FLOAT_EQ(f.z, c.filter.z) << c.colour.ToString();
        EXPECT_FLOAT_EQ(f.w, c.filter.w) << c.colour.ToString();
    }
}

std::unique_ptr<RayBatch> OnePacket(int rays)
{
    auto batch = std::make_unique<RayBatch>();
    for (int i = 0; i < rays; ++i) {
        Ray ray;
        ray.origin = {float(i), 1, 2};
        ray.direction = {0, 0.5f, 1};
        ray.maxDistance = 10;
        batch->PushRay(ray, i, 1.0f);
    }
    batch->primary.BuildPackets();
    batch->primary.ResetHits();
    batch->primary.SelectOctant(0);
    return batch;
}

TEST(InstanceVisit, IdentityInstancesPassRaysUnchangedAndOthersTakeTheInverse)
{
    auto batch = OnePacket(3);
    BVHInstance identity;
    identity.isIdentity = 1;
    TransformToInstance(*batch, identity, 1);
    ASSERT_EQ(batch->local.count, 8u);   // padded lanes are copied too
    EXPECT_EQ(batch->local.rays[1].origin, (Vector3{1, 1, 2}));
    EXPECT_EQ(batch->local.rays[7].origin, (Vector3{2, 1, 2}));
    EXPECT_EQ(batch->local.rays[1].tMax, 10.0f);

    BVHInstance moved;
    moved.world[12] = 5;   // world = translate by (5, 0, 0) then scale y by 2
    moved.world[5] = 2;
    moved.inverseWorld = moved.world;
    ASSERT_TRUE(moved.inverseWorld.Invert());
    TransformToInstance(*batch, moved, 1);
    EXPECT_EQ(batch->local.rays[1].origin, (Vector3{-4, 0.5f, 2}));
    EXPECT_EQ(batch->local.rays[1].direction, (Vector3{0, 0.25f, 1}));   // not normalised
}

TEST(InstanceVisit, LocalHitsBecomeWorldHitsOnlyWhenNearer)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    auto batch = OnePacket(2);
    BVHInstance identity;
    identity.isIdentity = 1;
    TransformToInstance(*batch, identity, 1);
    // A triangle in the plane y = 2 with vertex normals that cancel at its centre.
    std::vector<BVHTriangle> triangles{MakeBVHTriangle({-5, 2, 0}, {5, 2, 0}, {0, 2, 9})};
    std::vector<BVHTriangleNormals> normals{{{0, 1, 0}, {0, -1, 0}, {0, 0, 0}}};
    std::vector<BVHTriangleUVs> uvs(1);
    const BVHBottomView bottom{nullptr, triangles.data(), normals.data(), uvs.data()};
    StreamHit& local = batch->local.hits[0];
    local.t = 2;
    local.triangle = 0;
    local.w0 = 0.5f;   // beta
    local.w2 = 0;
    batch->local.hits[1].t = 20;   // beyond the ray's limit: a stale value, never nearer
    ResolveInstanceHits(*batch, bottom, 7, identity, 1);
    FinishWorldHits(batch->primary);
    const StreamHit& world = batch->primary.hits[0];
    EXPECT_EQ(world.instance, 7);
    EXPECT_EQ(world.t, 2.0f);
    EXPECT_EQ(world.w0, 0.5f);   // the first corner's weight now
    EXPECT_EQ(world.point, (Vector3{0, 2, 4}));
    // 0.5 (0, 1, 0) + 0.5 (0, -1, 0) is no direction: the face normal stands in, unit length.
    EXPECT_FLOAT_EQ(Length(world.normal), 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(world.normal.y), 1.0f);
    EXPECT_EQ(batch->primary.rays[0].tMax, 2.0f);
    EXPECT_EQ(batch->primary.hits[1].instance, -1);
}

TEST(InstanceVisit, WorldPointAndNormalAreThoseOfTheNearestOfSeveralVisits)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    auto batch = OnePacket(1);
    std::vector<BVHTriangle> triangles{MakeBVHTriangle({-5, 2, 0}, {5, 2, 0}, {0, 2, 9})};
    std::vector<BVHTriangleNormals> up{{{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}};
    std::vector<BVHTriangleNormals> side{{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}};
    std::vector<BVHTriangleUVs> uvs(1);
    const BVHBottomView upward{nullptr, triangles.data(), up.data(), uvs.data()};
    const BVHBottomView sideways{nullptr, triangles.data(), side.data(), uvs.data()};
    BVHInstance identity;
    identity.isIdentity = 1;
    struct Visit {
        const BVHBottomView* bottom;
        std::int32_t instance;
        float t;
    };
    // The nearest is the second; the third, farther, must not replace its point or normal.
    for (const Visit& v : {Visit{&sideways, 3, 6}, Visit{&upward, 5, 2}, Visit{&sideways, 9, 4}}) {
        TransformToInstance(*batch, identity, 1);
        batch->local.hits[0].t = v.t;
        batch->local.hits[0].triangle = 0;
        ResolveInstanceHits(*batch, *v.bottom, v.instance, identity, 1);
    }
    FinishWorldHits(batch->primary);
    const StreamHit& hit = batch->primary.hits[0];
    EXPECT_EQ(hit.instance, 5);
    EXPECT_EQ(hit.t, 2.0f);
    EXPECT_EQ(hit.point, (Vector3{0, 2, 4}));
    EXPECT_EQ(hit.normal, (Vector3{0, 1, 0}));
}

// The hits' normals are made unit eight at a time: every vector as Normalise makes it, bit for bit, in
// full groups of eight and in the rest, also those whose squares under- or overflow or that have no
// direction, wherever they fall among ordinary ones.
TEST(InstanceVisit, NormalsAreMadeUnitAsOneByOne)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const Vector3 cases[] = {
        {0.3f, -0.4f, 1.2f},      {1e-20f, 3e-20f, -2e-20f}, {1e20f, -1e20f, 4e19f},   {0, 0, 0},
        {7, 0, 0},                {FLT_MAX, 1, 0},           {INFINITY, 0, 0},         {NAN, 1, 1},
        {-0.1f, 0.25f, -3.0f},    {1e-15f, 0, 1e-16f},       {1e15f, 2e15f, 0},        {0.5f, 0.5f, 0.5f},
        {-2e-38f, 1e-38f, 0},     {3, 4, 12},                {0, -1e-3f, 0},           {1e-16f, 1e-16f, 1e-16f},
        {0.9f, 0.1f, 1e-30f},     {1e-45f, 0, 0},            {-5, 2, 8},
    };
    constexpr std::uint32_t COUNT = sizeof(cases) / sizeof(cases[0]);
    float x[COUNT], y[COUNT], z[COUNT];
    for (std::uint32_t i = 0; i < COUNT; ++i) {
        x[i] = cases[i].x;
        y[i] = cases[i].y;
        z[i] = cases[i].z;
    }
    NormaliseAll(x, y, z, COUNT);
    for (std::uint32_t i = 0; i < COUNT; ++i) {
        const Vector3 expected = Normalise(cases[i]);
        const float got[3] = {x[i], y[i], z[i]}, want[3] = {expected.x, expected.y, expected.z};
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0)
            << "vector " << i << ": " << got[0] << " " << got[1] << " " << got[2] << ", expected " << want[0] << " "
            << want[1] << " " << want[2];
    }
}

TEST(InstanceVisit, IdentityInstancesHandOverPacketsAsTheLocalBuildWouldMakeThem)
{
    // Two packets, the second padded, one lane with a lowered limit and one blocked (-1 in the packet).
    auto batch = OnePacket(11);
    RayStream& world = batch->primary;
    ASSERT_EQ(world.SelectOctant(0), 2u);
    world.activePackets[0]->tMax[2] = 3;
    world.rays[2].tMax = 3;
    world.activePackets[1]->tMax[1] = -1;
    world.rays[9].tMax = -1;
    BVHInstance identity;
    identity.isIdentity = 1;
    ASSERT_TRUE(TransformToInstance(*batch, identity, 2));
    RayPacket handed[2];
    std::memcpy(handed, batch->local.packets, sizeof handed);
    batch->local.BuildPackets();
    EXPECT_EQ(std::memcmp(handed, batch->local.packets, sizeof handed), 0);

    BVHInstance moved;
    moved.world[12] = 5;
    moved.inverseWorld = moved.world;
    ASSERT_TRUE(moved.inverseWorld.Invert());
    EXPECT_FALSE(TransformToInstance(*batch, moved, 2));
}

// The one-pass entry into an instance against the three steps it stands for: the same local rays, hits
// reset, octant runs and packets, to the bit, or a refusal where a packet's lanes split between octants.
// The world rays share octant 0; the rotation about z turns "steep" ones (y > x) into octant 1 and keeps
// "flat" ones (x > y) in octant 0.
TEST(InstanceVisit, OnePassEntryMakesTheLocalStreamOfTheThreeSteps)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const auto matrix = [](Matrix4 m) {
        BVHInstance instance;
        instance.world = m;
        instance.inverseWorld = m;
        instance.isIdentity = m.IsIdentity() ? 1 : 0;
        if (!instance.isIdentity) EXPECT_TRUE(instance.inverseWorld.Invert());
        return instance;
    };
    Matrix4 scaled;   // non-uniform scale, mirrored in z, moved
    scaled[0] = 0.5f;
    scaled[5] = 3;
    scaled[10] = -2;
    scaled[12] = 7;
    scaled[13] = -1;
    // The inverse of world = rotation by -45 degrees, so that local = world turned by +45 degrees.
    const Matrix4 turned = Matrix4::Rotation(Vector3{0, 0, 1}, -0.785398f);
    struct Case {
        const char* name;
        BVHInstance instance;
        const char* packets;   // per packet of eight rays: f flat, s steep, m mixed (four of each), z an axis direction
        bool accepted;
        std::uint32_t localOctants;   // the octants of the accepted local stream, as bits
    };
    const Case cases[] = {
        {"identity", matrix(Matrix4()), "fsmz", true, 1u << 0},
        {"scaled and mirrored", matrix(scaled), "fsz", true, 1u << 4},
        {"turned, one octant", matrix(turned), "ff", true, 1u << 0},
        {"turned, two octants", matrix(turned), "fsfs", true, 1u << 0 | 1u << 1},
        {"turned, a packet split", matrix(turned), "fsm", false, 0},
    };
    // Without the hit reset (the any-hit shadow entry) the stale hits stay and all else is the same.
    for (const bool resetHits : {true, false}) {
        for (const Case& c : cases) {
            auto batch = std::make_unique<RayBatch>();
            const std::uint32_t packets = std::uint32_t(std::strlen(c.packets));
            int ray = 0;
            for (std::uint32_t p = 0; p < packets; ++p) {
                for (int k = 0; k < PACKET_LANES; ++k, ++ray) {
                    const char kind = c.packets[p] == 'm' ? (k % 2 ? 'f' : 's') : c.packets[p];
                    const float t = 0.05f * float(k);
                    Ray r;
                    r.origin = {float(ray), 0.5f * float(k), -2};
                    r.direction = kind == 'f' ? Vector3{1, 0.2f + t, 0.7f} : kind == 's' ? Vector3{0.2f + t, 1, 0.3f}
                                                                                       : Vector3{0, 0, 1};
                    r.maxDistance = k == 3 ? -1.0f : 20.0f + float(ray);   // one blocked lane per packet
                    batch->PushRay(r, ray, 1.0f);
                }
            }
            RayStream& world = batch->primary;
            world.BuildPackets();
            ASSERT_EQ(world.SelectOctant(0), packets) << c.name;
            // Stale local hits, which the entry must reset.
            for (StreamHit& h : batch->local.hits) h = {5, 1.0f, {}, {}, 9, 0.25f, 0.5f};

            const bool accepted = MoveIntoInstance(*batch, c.instance, packets, resetHits);
            ASSERT_EQ(accepted, c.accepted) << c.name;
            if (!accepted) continue;
            auto expected = std::make_unique<RayBatch>();
            expected->primary = world;
            for (std::uint32_t i = 0; i < packets; ++i)
                expected->primary.activePackets[i] = &expected->primary.packets[world.activePackets[i] - world.packets];
            if (!TransformToInstance(*expected, c.instance, packets)) expected->local.BuildPackets();
            expected->local.ResetHits();

            const RayStream& got = batch->local;
            const RayStream& want = expected->local;
            ASSERT_EQ(got.count, want.count) << c.name;
            std::uint32_t octants = 0;
            for (std::uint32_t k = 0; k < OCTANTS; ++k) {
                EXPECT_EQ(got.octantCounts[k], want.octantCounts[k]) << c.name << " octant " << k;
                if (got.octantCounts[k]) octants |= 1u << k;
            }
            EXPECT_EQ(octants, c.localOctants) << c.name;
            EXPECT_EQ(std::memcmp(got.rays, want.rays, got.count * sizeof(StreamRay)), 0) << c.name;
            EXPECT_EQ(std::memcmp(got.packets, want.packets, packets * sizeof(RayPacket)), 0) << c.name;
            for (std::uint32_t j = 0; j < got.count; ++j) {
                EXPECT_EQ(got.octants[j], want.octants[j]) << c.name << " ray " << j;
                EXPECT_EQ(got.hits[j].t, resetHits ? FLT_MAX : 1.0f) << c.name << " ray " << j;
                EXPECT_EQ(got.hits[j].instance, resetHits ? -1 : 5) << c.name << " ray " << j;
            }
        }
    }
}

class FlatTextures : public TextureContext {
public:
    Vector4 SurfaceColour(const RTMaterial& record, float, float) const override { return record.diffuse; }
};

TEST(InstanceVisit, ShadowRaysAreAttenuatedOncePerRayAndBlockedPacketsDropped)
{
    FlatTextures textures;
    std::vector<BVHTriangle> triangles{MakeBVHTriangle({-5, 2, 0}, {5, 2, 0}, {0, 2, 9})};
    std::vector<BVHTriangleNormals> normals(1);
    std::vector<BVHTriangleUVs> uvs(1);
    const BVHBottomView bottom{nullptr, triangles.data(), normals.data(), uvs.data()};
    struct Case {
        float opacity;
        std::uint32_t kept;
        float w;
    };
    for (const Case& c : {Case{1, 0, 0}, Case{0.5f, 1, 0.5f}, Case{0, 1, 1}}) {
        auto batch = OnePacket(8);
        RTMaterial material;
        material.diffuse = {1, 1, 1, c.opacity};
        BVHInstance instance;
        instance.isIdentity = 1;
        instance.material = &material;
        TransformToInstance(*batch, instance, 1);
        for (int k = 0; k < 8; ++k) batch->local.rays[k].tMax = 0;   // every lane blocked by the any-hit search
        std::vector<Vector4> transmittance(STREAM_RAYS, Vector4{1, 1, 1, 1});
        EXPECT_EQ(ApplyShadowTransmittance(*batch, bottom, instance, textures, transmittance.data(), 0.001f, 1), c.kept)
            << c.opacity;
        EXPECT_FLOAT_EQ(transmittance[3].w, c.w);
        EXPECT_FLOAT_EQ(transmittance[8].w, 1.0f);   // not in the batch
    }
    // A padded packet: lanes 3 to 7 repeat ray 2, which is attenuated once and never counts as blocked
    // twice, so an opaque surface does not drop the packet on their account.
    auto padded = OnePacket(3);
    RTMaterial half;
    half.diffuse = {0, 0, 0, 0.5f};
    BVHInstance instance;
    instance.isIdentity = 1;
    instance.material = &half;
    TransformToInstance(*padded, instance, 1);
    for (int k = 0; k < 8; ++k) padded->local.rays[k].tMax = 0;
    std::vector<Vector4> transmittance(STREAM_RAYS, Vector4{1, 1, 1, 1});
    ApplyShadowTransmittance(*padded, bottom, instance, textures, transmittance.data(), 0.001f, 1);
    EXPECT_FLOAT_EQ(transmittance[2].x, 0.5f);
    // With no offset a surface found at distance 0 does not count.
    std::vector<Vector4> none(STREAM_RAYS, Vector4{1, 1, 1, 1});
    auto batch = OnePacket(1);
    TransformToInstance(*batch, instance, 1);
    batch->local.rays[0].tMax = 0;
    ApplyShadowTransmittance(*batch, bottom, instance, textures, none.data(), 0, 1);
    EXPECT_FLOAT_EQ(none[0].w, 1.0f);
}

}  // namespace
}  // namespace KELO
