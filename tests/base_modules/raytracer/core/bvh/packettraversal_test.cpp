// The packet traversal against the scalar reference: random and real meshes, both builders, with and
// without the optimiser, range scans on and off, instances with transforms, rays parallel to the axes
// and rays that start inside boxes, degenerate meshes, empty scenes.
#include "raytracer/core/bvh/traversal.h"

#include "raytracer/core/bvh/leafkernels.h"

#include "../meshes.h"
#include "../rays.h"
#include "../raytracing.h"
#include "base/math/quaternion.h"
#include "raytracer/core/bvh/bvhsahbuilder.h"
#include "raytracer/core/material/rtimage.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace KELO {
namespace {

using namespace Testing;

// Every combination of builder, optimiser and scans that the renderers use, and the ones they don't.
struct TraceSetup {
    const char* name;
    std::int64_t binnedThreshold;   // 0: every geometry takes the binned builder
    bool optimise;
    bool rangeTop, rangeBottom;
};
const TraceSetup SETUPS[] = {
    {"sah", BVHBuilder::BINNED_THRESHOLD, false, true, true},
    {"sah exact", BVHBuilder::BINNED_THRESHOLD, false, false, false},
    {"sah optimised", BVHBuilder::BINNED_THRESHOLD, true, true, false},
    {"binned", 0, false, true, true},
    {"binned exact", 0, false, false, false},
    {"binned optimised", 0, true, true, false},
    {"binned optimised exact bottom", 0, true, false, true},
};

Matrix4 Placement(int i);

class FlatColours : public TextureContext {
public:
    Vector4 SurfaceColour(const RTMaterial& record, float, float) const override { return record.diffuse; }
};

BVHOptimizeSettings Optimiser(bool on)
{
    BVHOptimizeSettings settings;
    if (!on) settings.maxIterations = 0;
    return settings;
}

// cells x cells squares of the given side in the plane z, the first at (start, start), one every step
// in x and y: a field of many small leaves, with gaps between them where step exceeds side.
CountedPtr<GeometryTriangles> SquaresInAPlane(int cells, float start, float step, float side, float z)
{
    CountedPtr<GeometryTriangles> squares(new GeometryTriangles(NODE_ID_NONE));
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            const float x0 = start + step * float(i), y0 = start + step * float(j);
            const std::uint32_t base = std::uint32_t(squares->vertices.size());
            squares->vertices.insert(squares->vertices.end(),
                                     {{x0, y0, z}, {x0 + side, y0, z}, {x0 + side, y0 + side, z}, {x0, y0 + side, z}});
            for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) squares->indices.push_back(base + k);
        }
    squares->primitives = {{0, GeometryTriangles::TRI_LIST}};
    squares->UpdateBoundingBox();
    return squares;
}

void ExpectTracesLikeReference(TracingScene& scene, const std::vector<Ray>& rays, const TraceSetup& setup,
                               const std::string& what)
{
    const ReferenceTracer reference(scene);
    const std::vector<StreamHit> hits = TraceClosestAll(rays, scene.top, setup.rangeTop, setup.rangeBottom);
    ExpectSameHits(reference, rays, hits, what + " / " + setup.name);
}

TEST(PacketTraversal, RandomSoupsMatchTheReference)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    for (const TraceSetup& setup : SETUPS) {
        TracingScene scene(setup.binnedThreshold);
        const CountedPtr<GeometryTriangles> mesh = RandomTriangles(1500, 10, 1.5f, 7);
        const BoundingBox box = mesh->boundingBox;
        scene.AddInstance(scene.AddGeometry(mesh));
        scene.Commit(Optimiser(setup.optimise));
        std::vector<Ray> rays = RandomRays(1500, box, 11);
        const std::vector<Ray> camera = CameraRays(48, 40, box);
        rays.insert(rays.end(), camera.begin(), camera.end());
        ExpectTracesLikeReference(scene, rays, setup, "soup");
    }
}

// A ray's limit is exclusive and exact at every level of the walk: limited to its nearest hit's distance
// it misses, limited to the next float beyond it finds a hit at that same distance, and limited to half
// of it misses. The walks cull children with the limits their rays have while they go, so a limit read
// at the wrong time or compared the wrong way shows here.
TEST(PacketTraversal, DistanceLimitsAreExclusiveAndExact)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    // A sparse soup and a dense one of small triangles, whose tree is deeper.
    const CountedPtr<GeometryTriangles> meshes[] = {RandomTriangles(2000, 10, 1.5f, 21), RandomTriangles(8000, 10, 0.6f, 29)};
    for (const TraceSetup& setup : SETUPS) {
        for (const CountedPtr<GeometryTriangles>& mesh : meshes) {
            TracingScene scene(setup.binnedThreshold);
            const BoundingBox box = mesh->boundingBox;
            scene.AddInstance(scene.AddGeometry(mesh));
            scene.Commit(Optimiser(setup.optimise));
            std::vector<Ray> rays = RandomRays(600, box, 23);
            const std::vector<Ray> camera = CameraRays(32, 24, box);
            rays.insert(rays.end(), camera.begin(), camera.end());
            const std::vector<StreamHit> free = TraceClosestAll(rays, scene.top, setup.rangeTop, setup.rangeBottom);
            struct Limit {
                const char* name;
                float (*of)(float t);
                bool hits;
            };
            const Limit limits[] = {
                {"at the hit", [](float t) { return t; }, false},
                {"just beyond", [](float t) { return std::nextafter(t, FLT_MAX); }, true},
                {"half way", [](float t) { return t / 2; }, false},
            };
            std::vector<std::size_t> hitRays;
            for (std::size_t i = 0; i < rays.size(); ++i)
                if (free[i].instance >= 0) hitRays.push_back(i);
            ASSERT_GT(hitRays.size(), rays.size() / 10) << setup.name;
            for (const Limit& limit : limits) {
                std::vector<Ray> limited;
                for (std::size_t i : hitRays) {
                    limited.push_back(rays[i]);
                    limited.back().maxDistance = limit.of(free[i].t);
                }
                const std::vector<StreamHit> hits = TraceClosestAll(limited, scene.top, setup.rangeTop, setup.rangeBottom);
                std::size_t wrong = 0;
                for (std::size_t k = 0; k < hitRays.size() && wrong < 5; ++k) {
                    const StreamHit& h = hits[k];
                    const bool ok = limit.hits ? h.instance == free[hitRays[k]].instance && h.t == free[hitRays[k]].t
                                               : h.instance < 0;
                    if (ok) continue;
                    ++wrong;
                    ADD_FAILURE() << setup.name << ", limit " << limit.name << ": ray " << hitRays[k] << " hit t "
                                  << h.t << " instance " << h.instance << ", unlimited t " << free[hitRays[k]].t;
                }
            }
        }
    }
}

TEST(PacketTraversal, AxisParallelRaysHitWhatTheyLieIn)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    for (const TraceSetup& setup : SETUPS) {
        TracingScene scene(setup.binnedThreshold);
        const CountedPtr<GeometryTriangles> mesh = RandomTriangles(800, 5, 2, 3);
        const BoundingBox box = mesh->boundingBox;
        scene.AddInstance(scene.AddGeometry(mesh));
        scene.Commit(Optimiser(setup.optimise));
        const std::vector<Ray> rays = AxisRays(1200, box, 5);
        ExpectTracesLikeReference(scene, rays, setup, "axis rays");
        // The rays start inside the mesh's box and most of them meet something.
        const std::vector<StreamHit> hits = TraceClosestAll(rays, scene.top, setup.rangeTop, setup.rangeBottom);
        EXPECT_GT(std::count_if(hits.begin(), hits.end(), [](const StreamHit& h) { return h.instance >= 0; }), 300);
    }
}

Matrix4 Placement(int i)
{
    // Rotation, non-uniform scale and translation; every fifth one mirrors.
    Matrix4 m = Matrix4::Rotation(Vector3{float(i % 3), 1, float(i % 5) - 2}, 0.37f * float(i));
    const float sx = 0.5f + 0.1f * float(i % 7), sy = 1.0f + 0.05f * float(i % 4), sz = i % 5 == 0 ? -0.8f : 0.9f;
    for (int c = 0; c < 3; ++c) {
        m[c] *= sx;
        m[4 + c] *= sy;
        m[8 + c] *= sz;
    }
    m[12] = 6.0f * float(i % 10);
    m[13] = 6.0f * float(i / 10);
    m[14] = 0.5f * float(i % 3);
    return m;
}

TEST(PacketTraversal, TransformedInstancesMatchTheReference)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    for (const TraceSetup& setup : SETUPS) {
        TracingScene scene(setup.binnedThreshold);
        const std::uint32_t shape = scene.AddGeometry(RandomTriangles(120, 2, 1.2f, 21));
        const std::uint32_t other = scene.AddGeometry(RandomTriangles(60, 1.5f, 1, 22));
        std::vector<std::uint32_t> nodes;
        for (int i = 0; i < 100; ++i) nodes.push_back(scene.AddInstance(i % 4 ? shape : other, Placement(i)));
        // Untransformed ones over the first transformed one: their rays go down in the world packets
        // themselves, and their hits compete with the transformed ones' and with each other's.
        scene.AddInstance(shape);
        scene.AddInstance(other);
        // Hidden ones must not be hit.
        scene.scene->SetActive(nodes[17], 0, 0);
        scene.scene->SetActive(nodes[42], 0, 0);
        scene.Commit(Optimiser(setup.optimise));
        BoundingBox box;
        box.min = {-3, -3, -3};
        box.max = {57, 57, 3};
        std::vector<Ray> rays = RandomRays(2000, box, 31);
        const std::vector<Ray> camera = CameraRays(40, 40, box, 1.2f);
        rays.insert(rays.end(), camera.begin(), camera.end());
        ExpectTracesLikeReference(scene, rays, setup, "instances");
    }
}

// Shadow rays through instances of opaque and partly transparent materials against the reference: each
// instance that a ray meets within its limit filters it once.
TEST(PacketTraversal, OcclusionMatchesTheReference)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const Vector4 colours[] = {{0.8f, 0.2f, 0.1f, 1}, {1, 1, 1, 0.5f}, {0.2f, 0.9f, 0.4f, 0.3f}, {0, 0, 0, 0.25f}};
    for (const TraceSetup& setup : SETUPS) {
        TracingScene scene(setup.binnedThreshold);
        const std::uint32_t shape = scene.AddGeometry(RandomTriangles(150, 2, 1.2f, 41));
        std::uint32_t materials[4];
        for (int m = 0; m < 4; ++m) materials[m] = scene.AddMaterial(wxString::Format("m%d", m), colours[m]);
        std::vector<Vector4> filterOf(64, Vector4{0, 0, 0, 1});
        for (int i = 0; i < 40; ++i) {
            const std::uint32_t node = scene.AddInstance(shape, Placement(i), materials[i % 4]);
            filterOf.resize(std::max<std::size_t>(filterOf.size(), node + 1));
            filterOf[node] = colours[i % 4];
        }
        // Two without a transform, their triangles strewn over the rays' box: an opaque one (its tree
        // walked by the world packets themselves) and a clear one.
        for (int k = 0; k < 2; ++k) {
            CountedPtr<GeometryTriangles> strewn = RandomTriangles(300, 1, 0.05f, 44 + std::uint32_t(k));
            for (Vector3& v : strewn->vertices) v = {27 + 30 * v.x, 12 + 15 * v.y, 3 * v.z};
            strewn->UpdateBoundingBox();
            const std::uint32_t node = scene.AddInstance(scene.AddGeometry(strewn), Matrix4(), materials[k]);
            filterOf.resize(std::max<std::size_t>(filterOf.size(), node + 1));
            filterOf[node] = colours[k];
        }
        scene.Commit(Optimiser(setup.optimise));
        // Rays between two random points: their limit is 1 in units of the direction.
        std::mt19937 random(43);
        std::uniform_real_distribution<float> x(-3, 57), y(-3, 27), z(-3, 3);
        std::vector<Ray> rays(2500);
        for (Ray& ray : rays) {
            ray.origin = {x(random), y(random), z(random)};
            ray.direction = Vector3{x(random), y(random), z(random)} - ray.origin;
            ray.maxDistance = 1;
        }
        const ReferenceTracer reference(scene);
        auto batch = std::make_unique<RayBatch>();
        auto stacks = std::make_unique<TraversalStacks>();
        TraversalOptions options;
        options.SetTop(setup.rangeTop);
        options.SetBottom(setup.rangeBottom);
        FlatColours textures;
        std::size_t undecided = 0, blocked = 0;
        for (std::size_t start = 0; start < rays.size(); start += STREAM_RAYS) {
            batch->Clear();
            const std::size_t end = std::min(rays.size(), start + STREAM_RAYS);
            for (std::size_t i = start; i < end; ++i) batch->PushRay(rays[i], std::int32_t(i), 1.0f);
            std::vector<Vector4> transmittance(STREAM_RAYS, Vector4{1, 1, 1, 1});
            TraceOcclusion(options, *batch, scene.top, textures, transmittance.data(), 0.001f, *stacks);
            for (std::size_t i = start; i < end; ++i) {
                Vector4 expected{1, 1, 1, 1};
                bool firm = true;
                for (const auto& [instance, robust] : reference.Blockers(rays[i], 1e-4)) {
                    firm = firm && robust;
                    const Vector4& c = filterOf[std::size_t(instance)];
                    if (expected.w == 0) continue;
                    if (c.w == 1) expected = {0, 0, 0, 0};
                    const Vector4 f = SurfaceTransmittance(c);
                    expected = {expected.x * f.x, expected.y * f.y, expected.z * f.z, expected.w * f.w};
                }
                const Vector4& got = transmittance[i - start];
                EXPECT_EQ(batch->primary.hits[i - start].t, FLT_MAX);   // the shadow stream's hits stay reset
                if (!firm) {
                    ++undecided;
                    continue;
                }
                blocked += expected.w == 0;
                EXPECT_NEAR(got.x, expected.x, 1e-5f) << setup.name << " ray " << i;
                EXPECT_NEAR(got.w, expected.w, 1e-5f) << setup.name << " ray " << i;
            }
        }
        EXPECT_LE(undecided, rays.size() / 100) << setup.name;
        EXPECT_GT(blocked, 100u) << setup.name;
    }
}

// A shadow ray's transmittance is multiplied by the filter of each instance it passes, in the order it
// meets them: the products' last bits follow that order, and with them the shadows' pixels. Two
// partly transparent cards, one ray down through both and one up; the light's values are ones whose
// products come out differently in the two orders.
TEST(PacketTraversal, ShadowRaysTakeTheInstancesFiltersInTheOrderTheyMeetThem)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const Vector4 colours[2] = {{0.9f, 0.3f, 0.2f, 0.37f}, {0.2f, 0.8f, 0.3f, 0.41f}};
    const float heights[2] = {1, 2};
    TracingScene scene;
    for (int card = 0; card < 2; ++card) {
        CountedPtr<GeometryTriangles> quad(new GeometryTriangles(NODE_ID_NONE));
        const float z = heights[card];
        quad->vertices = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
        quad->indices = {0, 1, 2, 0, 2, 3};
        quad->primitives = {{0, GeometryTriangles::TRI_LIST}};
        scene.AddInstance(scene.AddGeometry(quad), Matrix4(),
                          scene.AddMaterial(wxString::Format("card%d", card), colours[card]));
    }
    scene.Commit();
    const Vector4 light{0.7f, 0.61f, 0.73f, 0.37f};
    const Vector4 first = SurfaceTransmittance(colours[0]), second = SurfaceTransmittance(colours[1]);
    const auto times = [](const Vector4& a, const Vector4& b) {
        return Vector4{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
    };
    // The two orders differ in every value, so the test sees which one was taken.
    const Vector4 upwards = times(times(light, first), second), downwards = times(times(light, second), first);
    ASSERT_TRUE(upwards.x != downwards.x && upwards.y != downwards.y && upwards.z != downwards.z &&
                upwards.w != downwards.w);
    const struct {
        const char* name;
        Vector3 origin, direction;
        Vector4 want;
    } cases[] = {
        {"down through the upper card first", {0.5f, 0.5f, 3}, {0, 0, -3}, downwards},
        {"up through the lower card first", {0.5f, 0.5f, 0}, {0, 0, 3}, upwards},
    };
    auto batch = std::make_unique<RayBatch>();
    auto stacks = std::make_unique<TraversalStacks>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        batch->Clear();
        Ray ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        ray.maxDistance = 1;
        batch->PushRay(ray, 0, 1.0f);
        std::vector<Vector4> transmittance(STREAM_RAYS, light);
        TraceOcclusion(TraversalOptions{}, *batch, scene.top, scene.materials, transmittance.data(), 0.001f, *stacks);
        EXPECT_EQ(transmittance[0], c.want);
    }
}

TEST(PacketTraversal, TextureAlphaLetsShadowRaysThroughWhereItIsClear)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    // A quad over x 0..2, y 0..1 whose texture is clear on its left half and opaque on its right.
    SceneManager images(nullptr);
    CountedPtr<RTImage> picture(new RTImage(2, 1));
    picture->SetPixel(0, 0, 255, 255, 255, 0);
    picture->SetPixel(1, 0, 255, 255, 255, 255);
    images.AddImage("halves", CountedPtr<Image>(picture.Get()), -1, "");
    TracingScene scene(BVHBuilder::BINNED_THRESHOLD, &images);
    CountedPtr<GeometryTriangles> quad(new GeometryTriangles(NODE_ID_NONE));
    quad->vertices = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    quad->texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad->indices = {0, 1, 2, 0, 2, 3};
    quad->primitives = {{0, GeometryTriangles::TRI_LIST}};
    CountedPtr<Material> material(new Material("halves"));
    material->diffuse = {1, 1, 1, 1};
    material->imageName = "halves";
    material->textureFlags = (Material::TEXTURE_FLAGS_DEFAULT & ~Material::TEXTURE_MAG_FILTER_MASK) |
                             Material::TEXTURE_MAG_POINT | Material::TEXTURE_ALPHA_MASK;
    scene.AddInstance(scene.AddGeometry(quad), Matrix4(), scene.scene->AddMaterial(material));
    // The scene sets the alpha-mask bit from the kernel's image cache, which a test has not: set here.
    material->textureFlags |= Material::TEXTURE_ALPHA_MASK;
    scene.Commit();
    auto batch = std::make_unique<RayBatch>();
    auto stacks = std::make_unique<TraversalStacks>();
    for (float x : {0.5f, 1.5f, 0.25f, 1.75f}) {
        Ray ray;
        ray.origin = {x, 0.5f, 1};
        ray.direction = {0, 0, -2};
        ray.maxDistance = 1;
        batch->PushRay(ray, 0, 1.0f);
    }
    std::vector<Vector4> transmittance(STREAM_RAYS, Vector4{1, 1, 1, 1});
    TraceOcclusion(TraversalOptions{}, *batch, scene.top, scene.materials, transmittance.data(), 0.001f, *stacks);
    EXPECT_EQ(transmittance[0], (Vector4{1, 1, 1, 1}));
    EXPECT_EQ(transmittance[1].w, 0.0f);
    EXPECT_EQ(transmittance[2].w, 1.0f);
    EXPECT_EQ(transmittance[3].w, 0.0f);
}

TEST(PacketTraversal, InstanceNormalsFollowTheInverseTranspose)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    // A unit square in the plane x = y, stretched by 4 along x: its world normal is no longer the
    // stretched object normal.
    TracingScene scene;
    CountedPtr<GeometryTriangles> square(new GeometryTriangles(NODE_ID_NONE));
    square->vertices = {{0, 0, -1}, {1, 1, -1}, {1, 1, 1}, {0, 0, 1}};
    square->indices = {0, 1, 2, 0, 2, 3};
    square->primitives = {{0, GeometryTriangles::TRI_LIST}};
    Matrix4 stretch;
    stretch[0] = 4;
    scene.AddInstance(scene.AddGeometry(square), stretch);
    scene.Commit();
    Ray ray;
    ray.origin = {1, 3, 0};
    ray.direction = {0.6f, -0.8f, 0};
    const std::vector<StreamHit> hits = TraceClosestAll({ray}, scene.top, true, true);
    ASSERT_EQ(hits[0].instance, 1);
    // World plane: y = x / 4, normal direction (1, -4, 0) up to sign.
    const Vector3 expected = Vector3{1, -4, 0} * (1 / std::sqrt(17.0f));
    EXPECT_NEAR(std::fabs(Dot(hits[0].normal, expected)), 1.0f, 1e-5f);
    EXPECT_NEAR(Length(hits[0].normal), 1.0f, 1e-5f);
}

TEST(PacketTraversal, SingularInstancesAreReportedOnceAndSkipped)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    TracingScene scene;
    const std::uint32_t mesh = scene.AddGeometry(RandomTriangles(50, 1, 1, 2));
    Matrix4 flat;
    flat[10] = 0;   // squashed to a plane: no inverse
    const std::uint32_t squashed = scene.AddInstance(mesh, flat);
    Matrix4 moved;
    moved[12] = 10;
    scene.AddInstance(mesh, moved);
    LogCapture log;
    scene.Commit();
    scene.Commit();   // the second update must not report it again
    EXPECT_TRUE(scene.top.IsSingular(squashed));
    std::size_t reports = 0;
    for (const LogRecord& r : log.Records()) reports += r.text.find("cannot be inverted") != std::string::npos;
    EXPECT_EQ(reports, 1u);
    BoundingBox box;
    box.min = {-2, -2, -2};
    box.max = {12, 2, 2};
    const std::vector<Ray> rays = RandomRays(600, box, 3);
    const std::vector<StreamHit> hits = TraceClosestAll(rays, scene.top, true, true);
    for (const StreamHit& h : hits) EXPECT_NE(h.instance, std::int32_t(squashed));
    ExpectTracesLikeReference(scene, rays, SETUPS[0], "singular");
}

TEST(PacketTraversal, EmptyScenesLeaveEveryHitReset)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    TracingScene none;   // no geometry node at all
    none.Commit();
    EXPECT_TRUE(none.top.IsEmpty());
    TracingScene hidden;   // one, under an inactive assembly
    CountedPtr<SceneNode> group(new SceneNode("group", SceneNode::ASSEMBLY));
    const std::uint32_t groupID = hidden.scene->Insert(group, hidden.rootID);
    hidden.AddInstance(hidden.AddGeometry(RandomTriangles(10, 1, 1, 1)), Matrix4(), NODE_ID_NONE, groupID);
    hidden.scene->SetActive(groupID, 0, 0);
    hidden.Commit();
    EXPECT_TRUE(hidden.top.IsEmpty());
    BoundingBox box;
    box.min = {-1, -1, -1};
    box.max = {1, 1, 1};
    for (TracingScene* scene : {&none, &hidden}) {
        for (const StreamHit& h : TraceClosestAll(RandomRays(100, box, 1), scene->top, true, true)) {
            EXPECT_EQ(h.instance, -1);
            EXPECT_EQ(h.t, FLT_MAX);
        }
    }
}

TEST(PacketTraversal, OnePacketGoesStraightToTheSinglePacketWalk)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    TracingScene scene;
    const CountedPtr<GeometryTriangles> mesh = RandomTriangles(400, 3, 1, 9);
    const BoundingBox box = mesh->boundingBox;
    scene.AddInstance(scene.AddGeometry(mesh));
    scene.Commit();
    // Up to eight rays of one octant: one packet at the root.
    std::vector<Ray> rays = CameraRays(2, 4, box);
    ExpectTracesLikeReference(scene, rays, SETUPS[0], "one packet");
    rays.resize(5);   // a padded packet: three lanes repeat the last ray
    ExpectTracesLikeReference(scene, rays, SETUPS[0], "padded packet");
}

TEST(PacketTraversal, DegenerateMeshesStayWithinTheStacksAndTraceCorrectly)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const CountedPtr<GeometryTriangles> meshes[] = {CoincidentTriangles(3000), ExponentialTriangles(3000)};
    for (const TraceSetup& setup : SETUPS) {
        for (const CountedPtr<GeometryTriangles>& mesh : meshes) {
            TracingScene scene(setup.binnedThreshold);
            const BoundingBox box = mesh->boundingBox;
            const std::uint32_t geometry = scene.AddGeometry(mesh);
            scene.AddInstance(geometry);
            scene.Commit(Optimiser(setup.optimise));
            const BVHBottom& bottom = *scene.top.GetBottomBVHs()[geometry];
            std::vector<BVHTreeNode> nodes;
            EXPECT_LE(bTree::TreeDepth(BuildTree(bottom, nodes)), BVH_MAX_DEPTH) << setup.name;
            std::vector<Ray> rays = RandomRays(300, box, 4);
            // Aimed at the centres of triangles all along the chains, so the walks go deep.
            const std::vector<TriangleData> triangles = mesh->TriangulateData();
            for (std::size_t i = 0; i < triangles.size(); i += 7) {
                const Vector3* c = triangles[i].corners;
                const Vector3 centre = (c[0] + c[1] + c[2]) * (1.0f / 3);
                const float scale = Length(c[1] - c[0]);   // from a distance the triangle's own size sets
                Ray ray;
                ray.origin = centre + Vector3{-0.3f, 0.2f, 1.0f} * scale;
                ray.direction = centre - ray.origin;
                rays.push_back(ray);
            }
            ExpectTracesLikeReference(scene, rays, setup, "degenerate");
        }
    }
}

TEST(PacketTraversal, RealMeshesMatchTheReference)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const std::string path = DataFile("obj/stanford-bunny.obj");
    if (path.empty()) GTEST_SKIP() << "shared/data not found: the real-mesh comparison needs obj/stanford-bunny.obj";
    const CountedPtr<GeometryTriangles> bunny = LoadObjMesh(path);
    ASSERT_TRUE(bunny);
    const BoundingBox box = bunny->boundingBox;
    // Both builders; the optimiser's share is in the tests above (on this mesh it takes most of a
    // sanitizer build's time limit).
    for (const TraceSetup& setup : {SETUPS[0], SETUPS[3]}) {
        TracingScene scene(setup.binnedThreshold);
        scene.AddInstance(scene.AddGeometry(bunny));
        scene.Commit(Optimiser(setup.optimise));
        std::vector<Ray> rays = InTiles(CameraRays(20, 20, box), 20, 20, 8, 8);
        const std::vector<Ray> random = RandomRays(150, box, 8);
        rays.insert(rays.end(), random.begin(), random.end());
        ExpectTracesLikeReference(scene, rays, setup, "bunny");
    }
}

// One tile of camera rays towards a wall of small squares, one ray in four limited to end before the
// wall (too few idle lanes for a regroup to take them out of the packets): the short limits in the
// tile's packets must not hide the wall's nodes from the open rays beside them, and the short rays must
// find nothing.
TEST(PacketTraversal, ShortRaysInATileHideNothingFromTheOthers)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    constexpr int CELLS = 24;
    const CountedPtr<GeometryTriangles> wall = SquaresInAPlane(CELLS, -1, 2.0f / CELLS, 2.0f / CELLS, 0);
    constexpr int SIDE = 32;
    std::vector<Ray> rays;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            Ray ray;
            // Off to one side, so that every ray is of one octant and the tile is walked as one.
            ray.origin = {-1.5f, -1.4f, 4};
            const Vector3 d = Vector3{-0.95f + 1.9f * float(x) / (SIDE - 1), -0.95f + 1.9f * float(y) / (SIDE - 1), 0} -
                              ray.origin;
            ray.direction = d * (1 / Length(d));
            if (x % 2 == 0 && y % 2 == 0) ray.maxDistance = 2;
            rays.push_back(ray);
        }
    rays = InTiles(rays, SIDE, SIDE, SIDE, SIDE);
    for (const TraceSetup& setup : SETUPS) {
        TracingScene scene(setup.binnedThreshold);
        scene.AddInstance(scene.AddGeometry(wall));
        scene.Commit(Optimiser(setup.optimise));
        ExpectTracesLikeReference(scene, rays, setup, "wall");
        const std::vector<StreamHit> hits = TraceClosestAll(rays, scene.top, setup.rangeTop, setup.rangeBottom);
        for (std::size_t i = 0; i < rays.size(); ++i)
            ASSERT_EQ(hits[i].instance >= 0, rays[i].maxDistance == FLT_MAX) << setup.name << ", ray " << i;
    }
}

// Sixteen packets of one octant from one origin: the first ray, unlimited, towards a small square off to
// one side; the others towards a wall of squares, limited to end short of the square; and the first ray
// of the second packet, in the first one's lane, not a number in its direction, its limit or its origin.
// That ray finds nothing, and must hide neither the first ray's direction nor its open limit from the
// walk.
TEST(PacketTraversal, ARayThatIsNotANumberHidesNothingFromItsLane)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    const auto square = [&](float x0, float y0, float side) {
        const std::uint32_t base = std::uint32_t(mesh->vertices.size());
        mesh->vertices.insert(mesh->vertices.end(),
                              {{x0, y0, 10}, {x0 + side, y0, 10}, {x0 + side, y0 + side, 10}, {x0, y0 + side, 10}});
        for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) mesh->indices.push_back(base + k);
    };
    square(0, 12, 0.5f);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) square(4 + 0.25f * float(i), 0.25f * float(j), 0.25f);
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->UpdateBoundingBox();
    const auto towards = [](Vector3 target, float limit) {
        Ray ray;
        ray.origin = {0, 0, 0};
        ray.direction = target * (1 / Length(target));
        ray.maxDistance = limit;
        return ray;
    };
    std::vector<Ray> open;
    open.push_back(towards({0.15f, 12.3f, 10}, FLT_MAX));
    // The wall lies 10.8 to 13.2 away, the square 15.8.
    for (int k = 1; k < 128; ++k)
        open.push_back(towards({4.1f + 0.25f * float(k % 16), 0.1f + 0.5f * float(k / 16), 10}, 14));
    struct Case {
        const char* name;
        Vector3 origin, direction;
        float limit;
    };
    const Case cases[] = {
        {"direction", {0, 0, 0}, {0.6f, NAN, 0.8f}, FLT_MAX},
        {"limit", {0, 0, 0}, {0.6f, 0.08f, 0.8f}, NAN},
        {"origin", {0, NAN, 0}, {0.6f, 0.08f, 0.8f}, FLT_MAX},
    };
    for (const Case& c : cases) {
        std::vector<Ray> rays = open;
        rays[8].origin = c.origin;
        rays[8].direction = c.direction;
        rays[8].maxDistance = c.limit;
        for (const TraceSetup& setup : SETUPS) {
            TracingScene scene(setup.binnedThreshold);
            scene.AddInstance(scene.AddGeometry(mesh));
            scene.Commit(Optimiser(setup.optimise));
            ExpectTracesLikeReference(scene, rays, setup, std::string("not a number: ") + c.name);
            const std::vector<StreamHit> hits = TraceClosestAll(rays, scene.top, setup.rangeTop, setup.rangeBottom);
            EXPECT_GE(hits[0].instance, 0) << c.name << " / " << setup.name;
            EXPECT_LT(hits[8].instance, 0) << c.name << " / " << setup.name;
        }
    }
}

// Shadow rays as the renderer casts them, from the lights to the points they light: two lights close
// together over a floor of 1024 points, so that one octant holds many packets, half of them from each
// light. Between lights and floor a screen of small squares with gaps. The rays in the second lane of
// every packet end short of the screen, and one ray is not a number in its direction: neither must hide
// the screen from the rays beside them. Every ray's transmittance against the reference, for an opaque
// screen (walked by the world packets themselves) and a partly clear one (walked by its local stream).
TEST(PacketTraversal, ShadowRaysFromLightsFindEveryBlockerBesideShortAndInvalidRays)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    const CountedPtr<GeometryTriangles> screen = SquaresInAPlane(24, 0, 0.35f, 0.2f, 5);
    const Vector3 lights[2] = {{-1, -1, 0}, {-2, -0.5f, 0.3f}};
    constexpr int SIDE = 32;
    constexpr std::size_t INVALID = 100;
    std::vector<Ray> rays;
    for (const Vector3& light : lights)
        for (int y = 0; y < SIDE / 2; ++y)
            for (int x = 0; x < SIDE; ++x) {
                Ray ray;
                ray.origin = light;
                // Every direction positive: one octant. The screen lies about halfway along each ray.
                ray.direction = Vector3{0.53f + 0.5f * float(x), 0.61f + float(y), 10} - light;
                ray.maxDistance = rays.size() % PACKET_LANES == 1 ? 0.4f : 1.0f;
                rays.push_back(ray);
            }
    rays[INVALID].direction.y = NAN;
    const struct {
        const char* name;
        Vector4 colour;
    } screens[] = {{"opaque", {0.3f, 0.3f, 0.3f, 1}}, {"partly clear", {1, 1, 1, 0.5f}}};
    for (const auto& c : screens) {
        for (const TraceSetup& setup : SETUPS) {
            SCOPED_TRACE(std::string(c.name) + " / " + setup.name);
            TracingScene scene(setup.binnedThreshold);
            scene.AddInstance(scene.AddGeometry(screen), Matrix4(), scene.AddMaterial("screen", c.colour));
            scene.Commit(Optimiser(setup.optimise));
            auto batch = std::make_unique<RayBatch>();
            auto stacks = std::make_unique<TraversalStacks>();
            for (std::size_t i = 0; i < rays.size(); ++i) batch->PushRay(rays[i], std::int32_t(i), 1.0f);
            TraversalOptions options;
            options.SetTop(setup.rangeTop);
            options.SetBottom(setup.rangeBottom);
            std::vector<Vector4> transmittance(STREAM_RAYS, Vector4{1, 1, 1, 1});
            TraceOcclusion(options, *batch, scene.top, scene.materials, transmittance.data(), 0.001f, *stacks);
            const ReferenceTracer reference(scene);
            const Vector4 filter = SurfaceTransmittance(c.colour);
            std::size_t undecided = 0, blocked = 0;
            for (std::size_t i = 0; i < rays.size(); ++i) {
                if (i == INVALID) {
                    EXPECT_EQ(transmittance[i].w, 1) << "ray " << i;
                    continue;
                }
                const auto blockers = reference.Blockers(rays[i], 1e-4);
                if (!blockers.empty() && !blockers[0].second) {
                    ++undecided;
                    continue;
                }
                ASSERT_LE(blockers.size(), 1u);
                const float want = blockers.empty() ? 1 : (c.colour.w == 1 ? 0 : filter.w);
                EXPECT_NEAR(transmittance[i].w, want, 1e-6f) << "ray " << i;
                blocked += want != 1;
            }
            EXPECT_LE(undecided, rays.size() / 20);
            EXPECT_GT(blocked, rays.size() / 8);
        }
    }
}

TEST(PacketTraversal, MoreRaysThanAStreamHoldComeBackThroughTheOverflowList)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    TracingScene scene;
    const CountedPtr<GeometryTriangles> mesh = RandomTriangles(300, 4, 1, 12);
    const BoundingBox box = mesh->boundingBox;
    scene.AddInstance(scene.AddGeometry(mesh));
    scene.Commit();
    const std::vector<Ray> rays = RandomRays(STREAM_RAYS + 500, box, 13);
    auto batch = std::make_unique<RayBatch>();
    auto stacks = std::make_unique<TraversalStacks>();
    for (std::size_t i = 0; i < rays.size(); ++i) batch->PushRay(rays[i], std::int32_t(i), 1.0f);
    const ReferenceTracer reference(scene);
    TraversalOptions options;
    std::vector<Ray> traced;
    std::vector<StreamHit> hits;
    do {
        TraceClosest(options, *batch, scene.top, *stacks);
        for (std::uint32_t i = 0; i < batch->primary.count; ++i) {
            traced.push_back(rays[std::size_t(batch->sampleSlots[i])]);
            hits.push_back(batch->primary.hits[i]);
        }
    } while (batch->Refill());
    EXPECT_EQ(traced.size(), rays.size());
    ExpectSameHits(reference, traced, hits, "overflow");
}

}  // namespace
}  // namespace KELO
