// Whitted frames of 800 x 800 pixels on the subdivided bunny (about 1.11 million triangles) standing on
// a floor, with three point lights, shadows and one reflection level: frames and rays per second on one
// thread and on all cores. One sample per pixel ("Uniform 1x1", 1 sample per pixel), as an interactive
// frame takes it. A second pair splits the frame time: camera rays only (no lights, no reflection),
// and camera rays with shadows but no reflection, so the report shows what dominates.
#include "base_modules/raytracer/core/render/rendertesting.h"
#include "common/rounds.h"
#include "common/subdividedbunny.h"
#include "common/wxbase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>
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

// The bunny on its reflective floor with three lights, laid out but not yet mirrored or built.
std::unique_ptr<BunnyScene> MakeBunnyScene(const CountedPtr<GeometryTriangles>& mesh)
{
    auto s = std::make_unique<BunnyScene>();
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
    s->camera = RayTracerCamera::LookAt(centre + Vector3{0.15f, 0.3f, 0.9f} * extent * 0.8f, centre, {0, 1, 0}, 45, 1);
    return s;
}

CountedPtr<GeometryTriangles> GetBunny()
{
    static CountedPtr<GeometryTriangles> mesh = []() {
        CountedPtr<GeometryTriangles> m = Bench::LoadSubdividedBunny(2);
        if (m) m->UpdateBoundingBox();
        return m;
    }();
    return mesh;
}

BunnyScene* GetScene()
{
    static BunnyScene* bunny = []() -> BunnyScene* {
        const CountedPtr<GeometryTriangles> mesh = GetBunny();
        if (!mesh) return nullptr;
        BunnyScene* s = MakeBunnyScene(mesh).release();
        s->scene.Commit();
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
    ->Args({1, CAMERA_ONLY})
    ->Args({1, SHADOWS_ONLY})
    ->Args({std::int64_t(AllCores()), FULL})
    ->Args({std::int64_t(AllCores()), CAMERA_ONLY})
    ->Args({std::int64_t(AllCores()), SHADOWS_ONLY})
    ->Unit(benchmark::kMillisecond)
    // The CPU column is the whole process's: the workers' time per frame, which a loaded machine
    // changes far less than the wall-clock time.
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(2.0);

// The first picture of a freshly imported model: from the mesh in memory (the import's end) through
// the scene mirror, the hierarchies the render workers build and the frames, until the first frame that
// began with every hierarchy built (the frame before it may miss the model: its tiles are traced while
// the workers still build). Reported: the first frame's end and that complete picture, in milliseconds
// (medians of the rounds), the share of the first frame's pixels that are already the complete
// picture's (1: the first frame showed the model), with the machine's load.
void BM_FirstPicture(benchmark::State& state)
{
    if (!RayTracerCoreSupported()) {
        state.SkipWithError("no AVX2 and FMA");
        return;
    }
    const CountedPtr<GeometryTriangles> mesh = GetBunny();
    if (!mesh) {
        state.SkipWithError("the bunny model is missing (KELO_DATA_DIR)");
        return;
    }
    const unsigned threads = unsigned(state.range(0));
    FrameBuffers out(IMAGE, IMAGE);
    std::vector<double> firstFrame, complete, shown;
    std::vector<Vector4> firstColours;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<BunnyScene> bunny = MakeBunnyScene(mesh);
        RecordingHost host;
        auto renderer = MakeRenderer(host, threads);
        renderer->SetSamplingStrategy(3);
        renderer->SetSamplesPerPixel(1);
        renderer->SetMaxRecursionDepth(1);
        renderer->SetMaxLights(3);
        renderer->SetShadows(1);
        state.ResumeTiming();
        const auto start = Bench::RoundClock::now();
        RenderScene& scene = bunny->scene;
        scene.shadow = std::make_unique<SceneShadow>(scene.scene);
        scene.shadowPointer = scene.shadow.get();
        scene.sceneBVH = std::make_unique<SceneBVH>(&scene.shadowPointer, false);
        const RayTracerCamera* views[1] = {&bunny->camera};
        bool rebuildBVH = true, rebuildLights = true;
        // A frame ends only when every worker is done, the one building the model included: so the
        // second frame is the first that began with every hierarchy built.
        for (int frame = 0; frame < 2; ++frame) {
            renderer->Render(scene.shadowPointer, 1, views, out.width, out.height, out.pointers, scene.sceneBVH.get(),
                             rebuildBVH, rebuildLights);
            renderer->WaitForFrame();
            (frame == 0 ? firstFrame : complete).push_back(Bench::Milliseconds(Bench::RoundClock::now() - start));
            if (frame == 0) firstColours = out.colour;
        }
        std::size_t same = 0;
        for (std::size_t i = 0; i < firstColours.size(); ++i)
            same += firstColours[i].x == out.colour[i].x && firstColours[i].y == out.colour[i].y &&
                    firstColours[i].z == out.colour[i].z;
        shown.push_back(double(same) / double(std::max<std::size_t>(firstColours.size(), 1)));
        state.PauseTiming();
        renderer.reset();
        bunny.reset();
        state.ResumeTiming();
    }
    state.counters["first frame ms"] = Bench::Median(firstFrame);
    state.counters["complete picture ms"] = Bench::Median(complete);
    state.counters["first frame as complete"] = Bench::Median(shown);
    state.counters["load"] = Bench::LoadAverage();
}

BENCHMARK(BM_FirstPicture)
    ->ArgNames({"threads"})
    ->Arg(std::int64_t(AllCores()))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
