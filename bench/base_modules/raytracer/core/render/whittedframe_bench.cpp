// Whitted frames of 800 x 800 pixels on the subdivided bunny (about 1.11 million triangles) standing on
// a floor, with three point lights, shadows and one reflection level: frames and rays per second on one
// thread and on all cores. One sample per pixel ("Uniform 1x1", 1 sample per pixel), as an interactive
// frame takes it. A second pair splits the frame time: camera rays only (no lights, no reflection),
// and camera rays with shadows but no reflection, so the report shows what dominates.
#include "base_modules/raytracer/core/render/rendertesting.h"
#include "common/subdividedbunny.h"
#include "common/wxbase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

namespace {

using namespace KELO;
using namespace KELO::Testing;

const Bench::WxBase wx;
constexpr std::uint32_t IMAGE = 800;

struct BunnyScene {
    RenderScene scene;
    RayTracerCamera camera;
};

BunnyScene* GetScene()
{
    static BunnyScene* bunny = []() -> BunnyScene* {
        CountedPtr<GeometryTriangles> mesh = Bench::LoadSubdividedBunny(2);
        if (!mesh) return nullptr;
        mesh->UpdateBoundingBox();
        auto* s = new BunnyScene;
        const BoundingBox box = mesh->boundingBox;
        const Vector3 centre = (box.min + box.max) * 0.5f;
        const float extent = Length(box.max - box.min);
        CountedPtr<Material> skin(new Material("bunny"));
        skin->diffuse = {0.8f, 0.7f, 0.6f, 1};
        skin->specular = {0.3f, 0.3f, 0.3f, 1};
        skin->shininess = 20;
        skin->reflectivity = 0.2f;
        const std::uint32_t skinID = s->scene.scene->AddMaterial(skin);
        s->scene.AddInstance(s->scene.AddGeometry(mesh), Matrix4(), skinID);
        // A reflective floor under the bunny.
        CountedPtr<GeometryTriangles> floor(new GeometryTriangles(NODE_ID_NONE));
        const float f = extent;
        floor->vertices = {{centre.x - f, box.min.y, centre.z - f}, {centre.x + f, box.min.y, centre.z - f},
                           {centre.x + f, box.min.y, centre.z + f}, {centre.x - f, box.min.y, centre.z + f}};
        floor->indices = {0, 2, 1, 0, 3, 2};
        floor->primitives = {{0, GeometryTriangles::TRI_LIST}};
        floor->UpdateBoundingBox();
        CountedPtr<Material> stone(new Material("floor"));
        stone->diffuse = {0.5f, 0.5f, 0.55f, 1};
        stone->reflectivity = 0.3f;
        s->scene.AddInstance(s->scene.AddGeometry(floor), Matrix4(), s->scene.scene->AddMaterial(stone));
        const Vector3 lights[3] = {{1, 1.5f, 1}, {-1, 1.2f, 0.5f}, {0.2f, 2, -1}};
        for (const Vector3& l : lights)
            s->scene.AddLight(PointLight({0.6f, 0.6f, 0.6f, 1}), Matrix4().Translate(centre + l * extent * 0.6f));
        s->scene.Commit();
        s->camera = RayTracerCamera::LookAt(centre + Vector3{0.15f, 0.3f, 0.9f} * extent * 0.8f, centre, {0, 1, 0}, 45, 1);
        return s;
    }();
    return bunny;
}

enum Workload { FULL = 0, CAMERA_ONLY = 1, SHADOWS_ONLY = 2 };

void BM_WhittedFrame(benchmark::State& state)
{
    if (!RayTracerCoreSupported()) {
        state.SkipWithError("no AVX2 and FMA");
        return;
    }
    BunnyScene* bunny = GetScene();
    if (!bunny) {
        state.SkipWithError("the bunny model is missing (KELO_DATA_DIR)");
        return;
    }
    const unsigned threads = unsigned(state.range(0));
    const auto workload = Workload(state.range(1));
    RecordingHost host;
    auto renderer = MakeRenderer(host, threads);
    renderer->SetSamplingStrategy(3);
    renderer->SetSamplesPerPixel(1);
    renderer->SetMaxRecursionDepth(workload == FULL ? 1 : 0);
    renderer->SetMaxLights(workload == CAMERA_ONLY ? 0 : 3);
    renderer->SetShadows(1);
    FrameBuffers out(IMAGE, IMAGE);
    RenderFrame(*renderer, bunny->scene, bunny->camera, out);   // builds the hierarchies
    std::uint64_t frames = 0, rays = 0;
    for (auto _ : state) {
        RenderFrame(*renderer, bunny->scene, bunny->camera, out, false);
        ++frames;
        rays += renderer->GetRaysTraced();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["Mrays/s"] = benchmark::Counter(double(rays) * 1e-6, benchmark::Counter::kIsRate);
    state.counters["rays/frame"] = double(rays) / double(std::max<std::uint64_t>(frames, 1));
}

unsigned AllCores() { return std::max(1u, std::thread::hardware_concurrency()); }

BENCHMARK(BM_WhittedFrame)
    ->ArgNames({"threads", "workload"})
    ->Args({1, FULL})
    ->Args({std::int64_t(AllCores()), FULL})
    ->Args({std::int64_t(AllCores()), CAMERA_ONLY})
    ->Args({std::int64_t(AllCores()), SHADOWS_ONLY})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
