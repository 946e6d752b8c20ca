// Ray tracing speed on the Stanford bunny split into four twice (about 1.11 million triangles) and on 10
// x 10 instances of the plain bunny: bottom-level build times of both builders with and without the
// optimiser (and, timed apart, their collapse into the wide tree the traversal walks, with its memory),
// and closest-hit and occlusion rates of 1024 x 1024 primary rays on one thread and on all
// cores; and the closest hits of the rays those primary rays reflect off the 1.11M bunny (incoherent
// secondary rays, as a Whitted frame's reflections). When Embree is
// installed, the same rays and mesh go through rtcIntersect8, rtcOccluded8 and its scene build in the
// same run, as a reference; the summary at the end gives our rate over its, from the separate runs and,
// for the primary rays, from passes of both engines side by side in rounds.
#include "base_modules/raytracer/core/rays.h"
#include "base_modules/raytracer/core/tracingscene.h"
#include "common/rounds.h"
#include "common/subdividedbunny.h"
#include "common/tracingworkspace.h"
#include "common/workers.h"
#include "common/wxbase.h"
#include "raytracer/core/bvh/bvhbinnedbuilder.h"
#include "raytracer/core/bvh/bvhsahbuilder.h"
#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/cpusupport.h"
#include "raytracer/core/render/rayappender.h"

#include <benchmark/benchmark.h>

#ifdef KELO_HAVE_EMBREE
#include "common/embreereference.h"
#endif

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace KELO;
using namespace KELO::Testing;

const Bench::WxBase wx;

constexpr int IMAGE = 1024;
// The renderer's tile: at one sample per pixel, a tile pass traces its 1,024 camera rays as one stream,
// and so do the passes here.
constexpr int TILE_WIDTH = 32, TILE_HEIGHT = 32;
constexpr std::size_t TILE_RAYS = std::size_t(TILE_WIDTH) * TILE_HEIGHT;
static_assert(TILE_RAYS <= std::size_t(STREAM_RAYS));
constexpr int GRID = 10;

unsigned AllCores() { return std::max(1u, std::thread::hardware_concurrency()); }

// ---- the models --------------------------------------------------------------------------------------

struct Models {
    CountedPtr<GeometryTriangles> bunny;
    CountedPtr<GeometryTriangles> subdivided;
    std::vector<Matrix4> placements;   // the instance grid
    BoundingBox gridBox;
};

const Models* GetModels()
{
    static const Models* models = []() -> const Models* {
        auto* m = new Models;
        m->bunny = Bench::LoadSubdividedBunny(0);
        m->subdivided = Bench::LoadSubdividedBunny(2);
        if (!m->bunny || !m->subdivided) return nullptr;
        m->bunny->UpdateBoundingBox();
        m->subdivided->UpdateBoundingBox();
        const Vector3 size = m->bunny->boundingBox.max - m->bunny->boundingBox.min;
        const float step = 1.2f * std::max(size.x, size.y);
        for (int i = 0; i < GRID * GRID; ++i) {
            Matrix4 placement = Matrix4::Rotation(Vector3{0, 1, 0}, 0.6f * float(i));
            placement[12] = step * float(i % GRID);
            placement[13] = step * float(i / GRID);
            m->placements.push_back(placement);
            m->gridBox.Extend(m->bunny->boundingBox.Transform(placement));
        }
        return m;
    }();
    return models;
}

const std::vector<Ray>& PrimaryRays(bool instances)
{
    static std::vector<Ray> rays[2];
    std::vector<Ray>& r = rays[instances ? 1 : 0];
    if (r.empty()) {
        const Models& m = *GetModels();
        const BoundingBox box = instances ? m.gridBox : m.subdivided->boundingBox;
        r = InTiles(CameraRays(IMAGE, IMAGE, box, instances ? 0.9f : 1.6f), IMAGE, IMAGE, TILE_WIDTH, TILE_HEIGHT);
    }
    return r;
}

// ---- the summary -------------------------------------------------------------------------------------

// The CPU time of every thread of the process so far, in seconds: on a loaded machine the wall time
// of a build on all cores says little, its CPU time more.
double ProcessCPUSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

std::mutex resultsLock;
std::map<std::string, double> results;   // rays/s, or seconds for builds

void Record(const std::string& key, double value)
{
    std::lock_guard<std::mutex> guard(resultsLock);
    results[key] = value;
}

// ---- ours --------------------------------------------------------------------------------------------

// The scene as a frame sees it, its bottom hierarchies optimised with the renderer's default settings
// ("1,1,1,0") or not at all.
struct OurScene {
    TracingScene scene;
    OurScene(bool instances, bool optimise)
    {
        const Models& m = *GetModels();
        if (instances) {
            const std::uint32_t bunny = scene.AddGeometry(m.bunny);
            for (const Matrix4& placement : m.placements) scene.AddInstance(bunny, placement);
        } else {
            scene.AddInstance(scene.AddGeometry(m.subdivided));
        }
        BVHOptimizeSettings settings;
        if (!optimise) settings.maxIterations = 0;
        scene.Commit(settings);
    }
};

OurScene& GetOurScene(bool instances, bool optimise)
{
    static std::unique_ptr<OurScene> scenes[2][2];
    std::unique_ptr<OurScene>& s = scenes[instances ? 1 : 0][optimise ? 1 : 0];
    if (!s) s = std::make_unique<OurScene>(instances, optimise);
    return *s;
}

// Every worker takes the next tile (one stream of rays) until none is left. rangeBottom: the bottom
// levels use the range scan instead of the exact one (which every renderer query uses); the top level
// always uses it.
void TraceOurs(const BVHTop& top, const std::vector<Ray>& rays, unsigned threads, bool occlusion, bool rangeBottom,
               std::atomic<std::size_t>& hits)
{
    std::atomic<std::size_t> next{0};
    RTMaterialStore textures(nullptr, {});
    Bench::OnWorkers(threads, [&](unsigned worker) {
        Bench::TracingWorkspace& space = Bench::WorkerWorkspace(worker);
        RayBatch& batch = *space.batch;
        std::vector<Vector4>& transmittance = space.transmittance;
        TraversalOptions options;
        options.SetBottom(rangeBottom);
        std::size_t found = 0;
        for (std::size_t start; (start = next.fetch_add(TILE_RAYS)) < rays.size();) {
            batch.Clear();
            const std::size_t end = std::min(rays.size(), start + TILE_RAYS);
            // The stream filled as the renderer fills it with a tile's camera rays.
            RayAppender appender(batch.primary);
            for (std::size_t i = start; i < end; ++i) {
                batch.weights[i - start] = Vector4{1, 1, 1, 1};
                batch.sampleSlots[i - start] = std::int32_t(i - start);
                appender.Push(rays[i].origin, rays[i].direction, rays[i].maxDistance);
            }
            appender.Finish();
            if (occlusion) {
                std::fill(transmittance.begin(), transmittance.end(), Vector4{1, 1, 1, 1});
                TraceOcclusion(options, batch, top, textures, transmittance.data(), 0.001f, *space.stacks);
                for (std::size_t i = 0; i < end - start; ++i) found += transmittance[i].w == 0;
            } else {
                TraceClosest(options, batch, top, *space.stacks);
                for (std::size_t i = 0; i < end - start; ++i) found += batch.primary.hits[i].instance >= 0;
            }
        }
        hits += found;
    });
}

// ---- Embree ------------------------------------------------------------------------------------------

#ifdef KELO_HAVE_EMBREE
struct EmbreeScene {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    RTCScene bunny = nullptr;

    explicit EmbreeScene(bool instances)
    {
        device = rtcNewDevice(nullptr);
        const Models& m = *GetModels();
        if (!instances) {
            scene = Bench::NewEmbreeMeshScene(device, *m.subdivided);
            return;
        }
        bunny = Bench::NewEmbreeMeshScene(device, *m.bunny);
        scene = rtcNewScene(device);
        for (const Matrix4& placement : m.placements) {
            RTCGeometry instance = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
            rtcSetGeometryInstancedScene(instance, bunny);
            // Our matrices are row-vector ones: their memory order is Embree's column-major 4 x 4.
            rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, placement.m);
            rtcCommitGeometry(instance);
            rtcAttachGeometry(scene, instance);
            rtcReleaseGeometry(instance);
        }
        rtcCommitScene(scene);
    }
    ~EmbreeScene()
    {
        rtcReleaseScene(scene);
        if (bunny) rtcReleaseScene(bunny);
        rtcReleaseDevice(device);
    }
};

std::unique_ptr<EmbreeScene> embreeScenes[2];

EmbreeScene& GetEmbreeScene(bool instances)
{
    std::unique_ptr<EmbreeScene>& s = embreeScenes[instances ? 1 : 0];
    if (!s) s = std::make_unique<EmbreeScene>(instances);
    return *s;
}

void TraceEmbree(RTCScene scene, const std::vector<Ray>& rays, unsigned threads, bool occlusion,
                 std::atomic<std::size_t>& hits)
{
    std::atomic<std::size_t> next{0};
    Bench::OnWorkers(threads, [&](unsigned) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
        alignas(32) int valid[8];
        alignas(32) RTCRayHit8 rayHit;
        std::size_t found = 0;
        for (std::size_t start; (start = next.fetch_add(TILE_RAYS)) < rays.size();) {
            const std::size_t end = std::min(rays.size(), start + TILE_RAYS);
            for (std::size_t p = start; p < end; p += 8) {
                RTCRay8& ray = rayHit.ray;
                Bench::LoadEmbreePacket(&rays[p], std::min<std::size_t>(8, end - p), valid, rayHit);
                if (occlusion) {
                    rtcOccluded8(valid, scene, &context, &ray);
                    for (int k = 0; k < 8; ++k) found += valid[k] && ray.tfar[k] < 0;
                } else {
                    rtcIntersect8(valid, scene, &context, &rayHit);
                    for (int k = 0; k < 8; ++k) found += valid[k] && rayHit.hit.geomID[k] != RTC_INVALID_GEOMETRY_ID;
                }
            }
        }
        hits += found;
    });
}
#endif

// ---- benchmarks --------------------------------------------------------------------------------------

bool Ready(benchmark::State& state)
{
    if (!GetModels()) {
        state.SkipWithError("shared/data not found: set KELO_DATA_DIR to the folder with obj/stanford-bunny.obj");
        return false;
    }
    if (!RayTracerCoreSupported()) {
        state.SkipWithError("this processor has no AVX2 and FMA for the kernels");
        return false;
    }
    Bench::WorkerWorkspace(0);   // every worker's, made before the clock starts
    return true;
}

std::string Name(const char* what, bool instances, unsigned threads)
{
    return std::string(what) + (instances ? " instances" : " mesh") + (threads == 1 ? " 1 thread" : " all cores");
}

// The variants of our traversal: the renderers' scan settings, the range scan in the bottom levels, and
// the optimiser off (which only matters where the tree is small enough for it to run).
enum Variant { PATH = 0, RANGE_SCAN = 1, UNOPTIMISED = 2 };
const char* VARIANT_NAMES[] = {"ours", "ours (range scan)", "ours (no optimiser)"};

// Arguments: engine (0 ours, 1 Embree), occlusion, instances, threads (1 or 0 = all cores), variant of
// ours.
void BM_Trace(benchmark::State& state)
{
    if (!Ready(state)) return;
    const bool embree = state.range(0) != 0;
    const bool occlusion = state.range(1) != 0;
    const bool instances = state.range(2) != 0;
    const unsigned threads = state.range(3) == 1 ? 1 : AllCores();
    const Variant variant = Variant(state.range(4));
    if ((embree && variant != PATH) || (occlusion && variant == RANGE_SCAN)) {
        state.SkipWithError("not a combination the renderers use");
        return;
    }
    const std::vector<Ray>& rays = PrimaryRays(instances);
    std::atomic<std::size_t> hits{0};
    double seconds = 0;
#ifndef KELO_HAVE_EMBREE
    if (embree) {
        state.SkipWithError("Embree is not installed (libembree-dev): no reference");
        return;
    }
#endif
    if (!embree) GetOurScene(instances, variant != UNOPTIMISED);
#ifdef KELO_HAVE_EMBREE
    if (embree) GetEmbreeScene(instances);
#endif
    for (auto _ : state) {
        hits = 0;
        const auto start = std::chrono::steady_clock::now();
        if (!embree)
            TraceOurs(GetOurScene(instances, variant != UNOPTIMISED).scene.top, rays, threads, occlusion,
                      variant == RANGE_SCAN, hits);
#ifdef KELO_HAVE_EMBREE
        if (embree) TraceEmbree(GetEmbreeScene(instances).scene, rays, threads, occlusion, hits);
#endif
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double rate = double(rays.size()) * double(state.iterations()) / seconds;
    state.counters["rays/s"] = rate;
    state.counters["hit %"] = 100.0 * double(hits) / double(rays.size());
    Record(Name(occlusion ? "occlusion" : "closest", instances, threads) + " " + (embree ? "embree" : VARIANT_NAMES[variant]),
           rate);
}

#ifdef KELO_HAVE_EMBREE
// Our traversal (the renderers' settings) and Embree's on the same primary rays, pass for pass: each
// round traces all the rays once with each engine, one after the other, the order swapping from round
// to round. A loaded machine changes its pace over seconds, and the separate runs above meet it at
// different times; two passes side by side meet it alike. Reported: the median of the rounds' ratios,
// their range, and each engine's median rate. Arguments: occlusion, instances, threads (1 or 0 = all
// cores).
void BM_TraceCompared(benchmark::State& state)
{
    if (!Ready(state)) return;
    const bool occlusion = state.range(0) != 0;
    const bool instances = state.range(1) != 0;
    const unsigned threads = state.range(2) == 1 ? 1 : AllCores();
    const int rounds = threads == 1 ? 11 : 41;
    const std::vector<Ray>& rays = PrimaryRays(instances);
    const BVHTop& top = GetOurScene(instances, true).scene.top;
    const RTCScene scene = GetEmbreeScene(instances).scene;
    std::atomic<std::size_t> hits{0};
    // Rays per second of one pass of every ray through one engine.
    const auto pass = [&](bool embree) {
        hits = 0;
        const auto start = std::chrono::steady_clock::now();
        if (embree)
            TraceEmbree(scene, rays, threads, occlusion, hits);
        else
            TraceOurs(top, rays, threads, occlusion, false, hits);
        return double(rays.size()) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    pass(false);
    pass(true);
    std::vector<double> ratios, ours, theirs;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const bool oursFirst = round % 2 == 0;
            const double first = pass(!oursFirst), second = pass(oursFirst);
            ours.push_back(oursFirst ? first : second);
            theirs.push_back(oursFirst ? second : first);
            ratios.push_back(ours.back() / theirs.back());
        }
    }
    const std::string key = Name(occlusion ? "occlusion" : "closest", instances, threads);
    Record("compared " + key + " ratio", Bench::Median(ratios));
    Record("compared " + key + " min", *std::min_element(ratios.begin(), ratios.end()));
    Record("compared " + key + " max", *std::max_element(ratios.begin(), ratios.end()));
    Record("compared " + key + " ours", Bench::Median(ours));
    Record("compared " + key + " embree", Bench::Median(theirs));
    Record("compared " + key + " rounds", double(ratios.size()));
    state.counters["ratio"] = Bench::Median(ratios);
    state.counters["ours M rays/s"] = Bench::Median(ours) / 1e6;
    state.counters["embree M rays/s"] = Bench::Median(theirs) / 1e6;
}
BENCHMARK(BM_TraceCompared)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 0}})
    ->ArgNames({"occlusion", "instances", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
#endif

// The primary rays of the mesh reflected where they hit it: from just off the surface, in the mirror
// direction about the shading normal, in the primary rays' tile order (as a frame's next bounce).
const std::vector<Ray>& ReflectedRays()
{
    static std::vector<Ray> reflected;
    if (!reflected.empty()) return reflected;
    const std::vector<Ray>& primary = PrimaryRays(false);
    const BVHTop& top = GetOurScene(false, true).scene.top;
    const BoundingBox box = GetModels()->subdivided->boundingBox;
    const float offset = 1e-4f * Length(box.max - box.min);
    auto batch = std::make_unique<RayBatch>();
    auto stacks = std::make_unique<TraversalStacks>();
    TraversalOptions options;
    options.SetBottom(false);
    for (std::size_t start = 0; start < primary.size(); start += TILE_RAYS) {
        batch->Clear();
        const std::size_t end = std::min(primary.size(), start + TILE_RAYS);
        for (std::size_t i = start; i < end; ++i) batch->PushRay(primary[i], std::int32_t(i), 1.0f);
        TraceClosest(options, *batch, top, *stacks);
        for (std::size_t i = 0; i < end - start; ++i) {
            const StreamHit& h = batch->primary.hits[i];
            if (h.instance < 0) continue;
            const Vector3 d = Normalise(primary[start + i].direction);
            const Vector3 r = d - h.normal * (2 * Dot(d, h.normal));
            Ray ray;
            ray.origin = h.point + r * offset;
            ray.direction = r;
            ray.maxDistance = FLT_MAX;
            reflected.push_back(ray);
        }
    }
    return reflected;
}

// Arguments: engine (0 ours, 1 Embree), threads (1 or 0 = all cores). The renderer's query: packets,
// exact bottom scan.
void BM_TraceReflected(benchmark::State& state)
{
    if (!Ready(state)) return;
    const bool embree = state.range(0) != 0;
    const unsigned threads = state.range(1) == 1 ? 1 : AllCores();
#ifndef KELO_HAVE_EMBREE
    if (embree) {
        state.SkipWithError("Embree is not installed (libembree-dev): no reference");
        return;
    }
#endif
    const std::vector<Ray>& rays = ReflectedRays();
    const BVHTop& top = GetOurScene(false, true).scene.top;
#ifdef KELO_HAVE_EMBREE
    if (embree) GetEmbreeScene(false);
#endif
    std::atomic<std::size_t> hits{0};
    double seconds = 0;
    for (auto _ : state) {
        hits = 0;
        const auto start = std::chrono::steady_clock::now();
        if (!embree) TraceOurs(top, rays, threads, false, false, hits);
#ifdef KELO_HAVE_EMBREE
        if (embree) TraceEmbree(GetEmbreeScene(false).scene, rays, threads, false, hits);
#endif
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double rate = double(rays.size()) * double(state.iterations()) / seconds;
    state.counters["rays/s"] = rate;
    state.counters["rays"] = double(rays.size());
    state.counters["hit %"] = 100.0 * double(hits) / double(rays.size());
    Record(Name("reflected", false, threads) + " " + (embree ? "embree" : VARIANT_NAMES[PATH]), rate);
}
BENCHMARK(BM_TraceReflected)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"embree", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

// Arguments: builder (0 SAH, 1 binned), optimiser (0 off, 1 "1,1,1,0").
void BM_BuildOurs(benchmark::State& state)
{
    if (!Ready(state)) return;
    const bool binned = state.range(0) != 0;
    const bool optimise = state.range(1) != 0;
    const Models& m = *GetModels();
    CountedPtr<Geometry> mesh(m.subdivided.Get());
    double seconds = 0, cpu = 0, collapse = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCPUSeconds();
        std::unique_ptr<BVHBottom> bvh;
        if (binned)
            bvh = BVHBinnedBuilder().Build(mesh);
        else
            bvh = BVHSAHBuilder().Build(mesh);
        if (optimise) OptimizeBottomBVH(bvh.get(), {});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += ProcessCPUSeconds() - cpuStart;
        benchmark::DoNotOptimize(bvh.get());
        // The wide tree the traversal walks, collapsed when the hierarchy is published: timed apart.
        const auto collapseStart = std::chrono::steady_clock::now();
        bvh->MakeWideTree();
        collapse += std::chrono::duration<double>(std::chrono::steady_clock::now() - collapseStart).count();
        state.counters["nodes"] = double(bvh->GetNodeCount());
        state.counters["SAH cost"] = double(bvh->TotalCost());
        state.counters["binary MB"] = double(bvh->GetNodeCount()) * sizeof(BVHFlatNode) / 1e6;
        state.counters["wide nodes"] = double(bvh->GetWideNodeCount());
        state.counters["wide MB"] = double(bvh->GetWideNodeCount()) * sizeof(BVHWideNode) / 1e6;
    }
    state.counters["CPU ms"] = 1e3 * cpu / double(state.iterations());
    state.counters["wide collapse ms"] = 1e3 * collapse / double(state.iterations());
    const std::string key = std::string("build ") + (binned ? "binned" : "SAH") + (optimise ? " optimised" : "");
    Record(key, seconds / double(state.iterations()));
    Record("wide collapse after " + key.substr(6), collapse / double(state.iterations()));
    Record("cpu " + key, cpu / double(state.iterations()));
}

#ifdef KELO_HAVE_EMBREE
// Argument: threads (1 or 0 = all cores).
void BM_BuildEmbree(benchmark::State& state)
{
    if (!Ready(state)) return;
    const bool one = state.range(0) == 1;
    // Embree sizes its one thread pool for the largest thread count of the devices alive: while the
    // traced scenes' device (all cores) lives, a device of one thread builds on all cores too.
    if (one)
        for (std::unique_ptr<EmbreeScene>& s : embreeScenes) s.reset();
    RTCDevice device = rtcNewDevice(one ? "threads=1" : nullptr);
    const Models& m = *GetModels();
    double seconds = 0, cpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCPUSeconds();
        RTCScene scene = Bench::NewEmbreeMeshScene(device, *m.subdivided);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += ProcessCPUSeconds() - cpuStart;
        rtcReleaseScene(scene);
    }
    rtcReleaseDevice(device);
    state.counters["CPU ms"] = 1e3 * cpu / double(state.iterations());
    const std::string key = std::string("build embree") + (one ? " 1 thread" : " all cores");
    Record(key, seconds / double(state.iterations()));
    Record("cpu " + key, cpu / double(state.iterations()));
}
BENCHMARK(BM_BuildEmbree)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
#endif

BENCHMARK(BM_BuildOurs)->Args({1, 0})->Args({1, 1})->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Trace)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {1, 0}, {PATH, RANGE_SCAN, UNOPTIMISED}})
    ->ArgNames({"embree", "occlusion", "instances", "threads", "variant"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

void PrintSummary(double loadBefore)
{
    if (results.empty()) return;
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("\nSummary (our rate over Embree's where both ran; %u cores; load average %.1f before, %.1f after)\n",
                AllCores(), loadBefore, load[0]);
    for (const char* what : {"closest", "occlusion", "reflected"}) {
        for (bool instances : {false, true}) {
            for (unsigned threads : {1u, AllCores()}) {
                const std::string key = Name(what, instances, threads);
                const auto theirs = results.find(key + " embree");
                for (const char* variant : VARIANT_NAMES) {
                    const auto ours = results.find(key + " " + variant);
                    if (ours == results.end()) continue;
                    std::printf("  %-30s %-22s %8.2f M rays/s", key.c_str(), variant, ours->second / 1e6);
                    if (theirs != results.end())
                        std::printf("   embree %8.2f M rays/s   ratio %.2f", theirs->second / 1e6,
                                    ours->second / theirs->second);
                    std::printf("\n");
                }
            }
        }
    }
    bool comparedHeader = false;
    for (const char* what : {"closest", "occlusion"}) {
        for (bool instances : {false, true}) {
            for (unsigned threads : {1u, AllCores()}) {
                const std::string key = "compared " + Name(what, instances, threads);
                const auto ratio = results.find(key + " ratio");
                if (ratio == results.end()) continue;
                if (!comparedHeader)
                    std::printf("  Passes side by side (ours, then Embree, the order swapping; median ratio of the rounds, "
                                "range):\n");
                comparedHeader = true;
                std::printf("  %-30s ours %8.2f M rays/s   embree %8.2f M rays/s   ratio %.2f (%.2f-%.2f), %.0f rounds\n",
                            Name(what, instances, threads).c_str(), results[key + " ours"] / 1e6,
                            results[key + " embree"] / 1e6, ratio->second, results[key + " min"],
                            results[key + " max"], results[key + " rounds"]);
            }
        }
    }
    // Build times over Embree's on one thread and on all cores, from the same run.
    const auto embreeOne = results.find("build embree 1 thread");
    const auto embreeAll = results.find("build embree all cores");
    for (const auto& [key, value] : results)
        if (key.rfind("wide collapse", 0) == 0) std::printf("  %-40s %8.1f ms\n", key.c_str(), value * 1e3);
    for (const auto& [key, value] : results) {
        if (key.rfind("build", 0) != 0) continue;
        const auto cpu = results.find("cpu " + key);
        std::printf("  %-32s %8.1f ms (CPU of all threads %8.1f ms)", key.c_str(), value * 1e3,
                    cpu == results.end() ? 0.0 : cpu->second * 1e3);
        if (key.rfind("build embree", 0) != 0 && embreeOne != results.end() && embreeAll != results.end())
            std::printf("   %6.2fx Embree on 1 thread, %6.2fx on all cores", value / embreeOne->second,
                        value / embreeAll->second);
        std::printf("\n");
    }
#ifndef KELO_HAVE_EMBREE
    std::printf("  Embree is not installed (libembree-dev): no reference figures in this run\n");
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Figures of a busy machine are not those of a quiet one: the summary says how busy it was.
    double load[1] = {0};
    getloadavg(load, 1);
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary(load[0]);
    benchmark::Shutdown();
    return 0;
}
