// What the optimiser costs and what it buys, per mesh: the Stanford bunny, split into four once and twice
// (69 thousand, 278 thousand and 1.11 million triangles), and a less uniform soup of 100 thousand
// triangles of random sizes and orientations. Each one's hierarchy is published as built,
// then refined as the renderer refines it in the background (the optimiser with the renderer's default
// settings and the collapse of the refined tree into its wide tree), with no node limit. Reported: the
// build, the refinement, both trees' surface-area costs, and closest-hit times of 1024 x 1024 camera rays
// on all cores through each tree, in interleaved rounds (medians), with their ratio: above 1 the refined
// tree traces slower. The renderer refines only hierarchies of up to OPTIMIZE_MAX_NODES nodes.
#include "base_modules/raytracer/core/meshes.h"
#include "base_modules/raytracer/core/rays.h"
#include "base_modules/raytracer/core/tracingscene.h"
#include "common/rounds.h"
#include "common/subdividedbunny.h"
#include "common/tracingworkspace.h"
#include "common/workers.h"
#include "common/wxbase.h"
#include "raytracer/core/cpusupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace KELO;
using namespace KELO::Testing;

const Bench::WxBase wx;

constexpr int IMAGE = 1024;
constexpr int TILE_WIDTH = 64, TILE_HEIGHT = 48;   // one stream of rays
constexpr int ROUNDS = 7;

// The mesh's scene with its hierarchy built and collapsed, its refinement queued but not run.
std::unique_ptr<TracingScene> BuiltScene(const CountedPtr<GeometryTriangles>& mesh, double& buildMs)
{
    auto s = std::make_unique<TracingScene>(BVHBuilder::BINNED_THRESHOLD, nullptr, INT_MAX);
    s->AddInstance(s->AddGeometry(mesh));
    s->shadow = std::make_unique<SceneShadow>(s->scene);
    s->shadowPointer = s->shadow.get();
    s->sceneBVH = std::make_unique<SceneBVH>(&s->shadowPointer, false);
    s->top.BeginUpdate();
    s->top.Update(s->sceneBVH.get(), s->shadowPointer, s->materials);
    s->top.EndUpdate();
    const auto start = Bench::RoundClock::now();
    while (s->top.BuildNextPending(s->scene, {})) {}
    buildMs = Bench::Milliseconds(Bench::RoundClock::now() - start);
    while (s->top.WidenNextPublished(s->top.GetPublishedBuilds())) {}
    return s;
}

// Closest hits of the rays, one stream per task, on every core; returns the milliseconds.
double TraceAll(const BVHTop& top, const std::vector<Ray>& rays, std::size_t& hits)
{
    std::atomic<std::size_t> next{0}, found{0};
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    Bench::WorkerWorkspace(0);   // every worker's, made before the clock starts
    const auto start = Bench::RoundClock::now();
    Bench::OnWorkers(threads, [&](unsigned worker) {
        Bench::TracingWorkspace& space = Bench::WorkerWorkspace(worker);
        RayBatch& batch = *space.batch;
        TraversalOptions options;
        std::size_t mine = 0;
        for (std::size_t begin; (begin = next.fetch_add(STREAM_RAYS)) < rays.size();) {
            batch.Clear();
            const std::size_t end = std::min(rays.size(), begin + STREAM_RAYS);
            for (std::size_t i = begin; i < end; ++i) batch.PushRay(rays[i], std::int32_t(i), 1.0f);
            TraceClosest(options, batch, top, *space.stacks);
            for (std::size_t i = 0; i < end - begin; ++i) mine += batch.primary.hits[i].instance >= 0;
        }
        found += mine;
    });
    hits = found;
    return Bench::Milliseconds(Bench::RoundClock::now() - start);
}

void BM_Refinement(benchmark::State& state)
{
    if (!RayTracerCoreSupported()) {
        state.SkipWithError("no AVX2 and FMA");
        return;
    }
    // Models 0-2: the bunny split that many times; 3: the soup.
    const CountedPtr<GeometryTriangles> mesh =
        state.range(0) == 3 ? RandomTriangles(100000, 10, 0.6f, 5) : Bench::LoadSubdividedBunny(unsigned(state.range(0)));
    if (!mesh) {
        state.SkipWithError("the bunny model is missing (KELO_DATA_DIR)");
        return;
    }
    mesh->UpdateBoundingBox();
    const std::vector<Ray> rays = InTiles(CameraRays(IMAGE, IMAGE, mesh->boundingBox), IMAGE, IMAGE, TILE_WIDTH, TILE_HEIGHT);
    for (auto _ : state) {
        double buildMs = 0, unused = 0;
        std::unique_ptr<TracingScene> built = BuiltScene(mesh, buildMs);
        std::unique_ptr<TracingScene> refined = BuiltScene(mesh, unused);
        const std::uint32_t geometry = 0;
        const float builtCost = built->top.GetBottomBVHs()[geometry]->TotalCost();
        const std::int32_t builtNodes = built->top.GetBottomBVHs()[geometry]->GetNodeCount();
        const auto start = Bench::RoundClock::now();
        while (refined->top.RefineNextShown(refined->top.GetPublishedBuilds())) {}
        const double refineMs = Bench::Milliseconds(Bench::RoundClock::now() - start);
        refined->top.PublishRefinedTrees();
        const BVHBottom& tree = *refined->top.GetBottomBVHs()[geometry];
        std::vector<double> builtTimes, refinedTimes;
        std::size_t builtHits = 0, refinedHits = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            builtTimes.push_back(TraceAll(built->top, rays, builtHits));
            refinedTimes.push_back(TraceAll(refined->top, rays, refinedHits));
        }
        if (builtHits != refinedHits) state.SkipWithError("the refined tree finds other hits");
        state.counters["triangles"] = double(tree.GetTriangleCount());
        state.counters["nodes built"] = double(builtNodes);
        state.counters["nodes refined"] = double(tree.GetNodeCount());
        state.counters["refined"] = double(refined->top.GetRefinedBuilds());
        state.counters["build ms"] = buildMs;
        state.counters["refine ms"] = refineMs;
        state.counters["SAH built"] = double(builtCost);
        state.counters["SAH refined"] = double(tree.TotalCost());
        state.counters["trace built ms"] = Bench::Median(builtTimes);
        state.counters["trace refined ms"] = Bench::Median(refinedTimes);
        state.counters["refined/built"] = Bench::Median(refinedTimes) / Bench::Median(builtTimes);
        state.counters["load"] = Bench::LoadAverage();
    }
}

BENCHMARK(BM_Refinement)->ArgNames({"model"})->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
