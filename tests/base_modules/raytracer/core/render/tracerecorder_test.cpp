#include "raytracer/core/render/whittedrenderer.h"

#include "rendertesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace KELO {
namespace {

using namespace Testing;

constexpr std::uint32_t SIZE = 48;

// Every query's rays by kind: 0 camera rays, 1 their hits' shadow rays, 2 reflected rays, 3 their hits'
// shadow rays; and the shadow queries' offsets.
class KindRecorder : public TraceRecorder {
public:
    void Closest(const RayStream& rays, std::int32_t depth) override
    {
        lastDepth = depth;
        Keep(depth == 0 ? 0 : 2, rays);
    }
    void Shadows(const RayStream& rays, float rayOffset) override
    {
        Keep(lastDepth == 0 ? 1 : 3, rays);
        std::lock_guard<std::mutex> guard(lock);
        offsets.push_back(rayOffset);
    }

    std::vector<StreamRay> kinds[4];
    std::vector<float> offsets;

private:
    void Keep(int kind, const RayStream& stream)
    {
        std::lock_guard<std::mutex> guard(lock);
        kinds[kind].insert(kinds[kind].end(), stream.rays, stream.rays + stream.count);
    }
    static thread_local std::int32_t lastDepth;
    std::mutex lock;
};

thread_local std::int32_t KindRecorder::lastDepth = 0;

class TraceRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { KELO_REQUIRE_RAYTRACER_KERNELS(); }
    RecordingHost host;
    const RayTracerCamera camera = RayTracerCamera::LookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 40, 1);
};

// A mirror quad at z = 0 under the camera, a wall behind the camera at z = 6 that the reflections
// hit, a light between them: every query of a frame reaches the recorder once, on the thread that traces
// it, with the shadow rays of each bounce after that bounce's nearest-hit query.
TEST_F(TraceRecorderTest, SeesEveryQueryOfAFrameByBounce)
{
    RenderScene scene;
    const auto addSquare = [&scene](float half, float z, float reflectivity) {
        CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
        mesh->vertices = {{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}};
        mesh->indices = {0, 1, 2, 0, 2, 3};
        mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
        mesh->UpdateBoundingBox();
        CountedPtr<Material> material(new Material(reflectivity > 0 ? "mirror" : "wall"));
        material->diffuse = {0.5f, 0.5f, 0.5f, 1};
        material->reflectivity = reflectivity;
        scene.AddInstance(scene.AddGeometry(mesh), Matrix4(), scene.scene->AddMaterial(material));
    };
    addSquare(1, 0, 0.25f);
    addSquare(50, 6, 0);
    const Vector3 light{0.3f, 0.2f, 2};
    scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate(light));
    auto renderer = MakeRenderer(host, 2);
    renderer->SetSamplingStrategy(3);
    renderer->SetSamplesPerPixel(1);
    renderer->SetMaxRecursionDepth(1);
    renderer->SetRayOffset(0.01f);
    FrameBuffers out(SIZE, SIZE);
    RenderFrame(*renderer, scene, camera, out);
    KindRecorder recorder;
    renderer->SetTraceRecorder(&recorder);
    RenderFrame(*renderer, scene, camera, out, false);
    renderer->SetTraceRecorder(nullptr);

    const std::vector<StreamRay>& cameraRays = recorder.kinds[0];
    ASSERT_EQ(cameraRays.size(), SIZE * SIZE);
    std::uint64_t recorded = 0;
    for (const auto& kind : recorder.kinds) recorded += kind.size();
    EXPECT_EQ(recorded, renderer->GetRaysTraced());
    ASSERT_FALSE(recorder.offsets.empty());
    for (float offset : recorder.offsets) EXPECT_EQ(offset, 0.01f);

    // The camera rays that surely hit the mirror, and those that may (near its edges).
    std::size_t surely = 0, maybe = 0;
    for (const StreamRay& ray : cameraRays) {
        EXPECT_EQ(ray.tMax, FLT_MAX);
        const float t = -ray.origin.z / ray.direction.z;
        const float x = std::fabs(ray.origin.x + t * ray.direction.x), y = std::fabs(ray.origin.y + t * ray.direction.y);
        surely += x < 0.99f && y < 0.99f;
        maybe += x < 1.01f && y < 1.01f;
    }
    const std::vector<StreamRay>& reflected = recorder.kinds[2];
    EXPECT_GE(reflected.size(), surely);
    EXPECT_LE(reflected.size(), maybe);
    EXPECT_GT(surely, SIZE * SIZE / 4);
    for (const StreamRay& ray : reflected) {
        EXPECT_NEAR(ray.origin.z, 0, 0.011f);
        EXPECT_GT(ray.direction.z, 0);
    }
    // Each lit hit has one shadow ray from the light that stops short of the hit by the offset: on the
    // mirror for the camera rays' hits, on the wall for the reflections'.
    const float wanted[2] = {0, 6};
    for (int bounce = 0; bounce < 2; ++bounce) {
        const std::vector<StreamRay>& shadows = recorder.kinds[2 * bounce + 1];
        EXPECT_EQ(shadows.size(), reflected.size()) << "bounce " << bounce;
        for (const StreamRay& ray : shadows) {
            EXPECT_EQ(ray.origin.x, light.x);
            EXPECT_EQ(ray.origin.y, light.y);
            EXPECT_EQ(ray.origin.z, light.z);
            const float end = ray.origin.z + ray.direction.z * (ray.tMax + 0.01f) / Length(ray.direction);
            ASSERT_NEAR(end, wanted[bounce], 1e-3f) << "bounce " << bounce;
        }
    }
}

}  // namespace
}  // namespace KELO
