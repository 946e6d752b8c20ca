// Whitted frames of 800 x 800 pixels on the subdivided bunny (about 1.11 million triangles) standing on
// a floor, with three point lights, shadows and one reflection level: frames and rays per second on one
// thread and on all cores. One sample per pixel ("Uniform 1x1", 1 sample per pixel), as an interactive
// frame takes it. A second pair splits the frame time: camera rays only (no lights, no reflection),
// and camera rays with shadows but no reflection, so the report shows what dominates.
// The rays of one full frame are then recorded by kind (camera rays, shadow rays of their hits,
// reflection rays, shadow rays of theirs) and traced again, by our traversal and, when it is installed,
// by Embree in packets of eight, on one thread and on all cores: the summary at the end gives both
// rates per kind, whether both found the same hits, and the frame rate that either's tracing alone would
// allow beside the full frames'.
#include "base_modules/raytracer/core/render/rendertesting.h"
#include "common/rounds.h"
#include "common/subdividedbunny.h"
#include "common/tracingworkspace.h"
#include "common/workers.h"
#include "common/wxbase.h"

#include <benchmark/benchmark.h>

#ifdef KELO_HAVE_EMBREE
#include "common/embreereference.h"
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KELO;
using namespace KELO::Testing;

const Bench::WxBase wx;
constexpr std::uint32_t IMAGE = 800;

struct BunnyScene {
    RenderScene scene;
    RayTracerCamera camera;
    CountedPtr<GeometryTriangles> floor;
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
    s->floor = floor;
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

// The committed scene, or null with the benchmark skipped and told why.
BunnyScene* SceneOrSkip(benchmark::State& state)
{
    if (!RayTracerCoreSupported()) {
        state.SkipWithError("no AVX2 and FMA");
        return nullptr;
    }
    BunnyScene* bunny = GetScene();
    if (!bunny) state.SkipWithError("the bunny model is missing (KELO_DATA_DIR)");
    return bunny;
}

enum Workload { FULL = 0, CAMERA_ONLY = 1, SHADOWS_ONLY = 2 };

unsigned AllCores() { return std::max(1u, std::thread::hardware_concurrency()); }

// What the summary prints, by name: rates, seconds and counts of this run.
std::mutex resultsLock;
std::map<std::string, double> results;

void Record(const std::string& key, double value)
{
    std::lock_guard<std::mutex> guard(resultsLock);
    results[key] = value;
}

// The renderer's settings of a workload.
void SetUp(WhittedRenderer& renderer, Workload workload)
{
    renderer.SetSamplingStrategy(3);
    renderer.SetSamplesPerPixel(1);
    renderer.SetMaxRecursionDepth(workload == FULL ? 1 : 0);
    renderer.SetMaxLights(workload == CAMERA_ONLY ? 0 : 3);
    renderer.SetShadows(1);
}

void BM_WhittedFrame(benchmark::State& state)
{
    BunnyScene* bunny = SceneOrSkip(state);
    if (!bunny) return;
    const unsigned threads = unsigned(state.range(0));
    const auto workload = Workload(state.range(1));
    RecordingHost host;
    auto renderer = MakeRenderer(host, threads);
    SetUp(*renderer, workload);
    FrameBuffers out(IMAGE, IMAGE);
    RenderFrame(*renderer, bunny->scene, bunny->camera, out);   // builds the hierarchies
    std::uint64_t frames = 0, rays = 0;
    const auto start = Bench::RoundClock::now();
    for (auto _ : state) {
        RenderFrame(*renderer, bunny->scene, bunny->camera, out, false);
        ++frames;
        rays += renderer->GetRaysTraced();
    }
    const double seconds = 1e-3 * Bench::Milliseconds(Bench::RoundClock::now() - start);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["Mrays/s"] = benchmark::Counter(double(rays) * 1e-6, benchmark::Counter::kIsRate);
    state.counters["rays/frame"] = double(rays) / double(std::max<std::uint64_t>(frames, 1));
    if (workload == FULL && seconds > 0) Record("frame fps " + std::to_string(threads), double(frames) / seconds);
}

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
        SetUp(*renderer, FULL);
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

// ---- one frame's rays, traced again ------------------------------------------------------------------

enum RayKind { CAMERA = 0, CAMERA_SHADOWS = 1, REFLECTED = 2, REFLECTED_SHADOWS = 3, RAY_KINDS = 4 };
const char* const KIND_NAMES[RAY_KINDS] = {"camera", "shadow of camera hits", "reflection",
                                           "shadow of reflection hits"};

bool IsShadowKind(std::size_t kind) { return kind == CAMERA_SHADOWS || kind == REFLECTED_SHADOWS; }

// One kind's rays as the frame traced them (from 0 to each ray's distance limit): each query's rays
// side by side, in the order the query held them.
struct RecordedRays {
    std::vector<Ray> rays;
    std::vector<std::size_t> queryStarts;
    float rayOffset = 0;   // the shadow queries'
    // The packets of eight that our traversal forms of each query's rays, for Embree: the rays of each
    // direction octant in turn, eight at a time in query order (the last packet of an octant may hold
    // fewer), never two queries in one packet. packed: the rays in packet order; packedFrom: each one's
    // place in rays; packets: first packed ray and count; queryPackets: each query's first packet.
    std::vector<Ray> packed;
    std::vector<std::uint32_t> packedFrom;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> packets;
    std::vector<std::size_t> queryPackets;

    std::size_t QueryEnd(std::size_t query) const
    {
        return query + 1 < queryStarts.size() ? queryStarts[query + 1] : rays.size();
    }
    std::size_t QueryPacketsEnd(std::size_t query) const
    {
        return query + 1 < queryPackets.size() ? queryPackets[query + 1] : packets.size();
    }

    void FormPackets()
    {
        packed.clear();
        packedFrom.clear();
        packets.clear();
        queryPackets.clear();
        for (std::size_t query = 0; query < queryStarts.size(); ++query) {
            queryPackets.push_back(packets.size());
            const std::size_t start = queryStarts[query], end = QueryEnd(query);
            for (std::uint32_t octant = 0; octant < OCTANTS; ++octant) {
                std::uint32_t lanes = 0;
                for (std::size_t i = start; i < end; ++i) {
                    if (DirectionOctant(rays[i].direction) != octant) continue;
                    if (lanes == 0) packets.emplace_back(std::uint32_t(packed.size()), 0);
                    packed.push_back(rays[i]);
                    packedFrom.push_back(std::uint32_t(i));
                    ++packets.back().second;
                    lanes = (lanes + 1) % PACKET_LANES;
                }
            }
        }
    }
};

// The depth of each worker's last nearest-hit query: the shadow queries that follow on the same
// thread light its hits.
thread_local std::int32_t lastClosestDepth = 0;

class FrameRecorder : public TraceRecorder {
public:
    void Closest(const RayStream& rays, std::int32_t depth) override
    {
        lastClosestDepth = depth;
        Keep(depth == 0 ? CAMERA : REFLECTED, rays, 0);
    }
    void Shadows(const RayStream& rays, float rayOffset) override
    {
        Keep(lastClosestDepth == 0 ? CAMERA_SHADOWS : REFLECTED_SHADOWS, rays, rayOffset);
    }

    RecordedRays kinds[RAY_KINDS];

private:
    void Keep(RayKind kind, const RayStream& stream, float rayOffset)
    {
        std::lock_guard<std::mutex> guard(lock);
        RecordedRays& recorded = kinds[kind];
        recorded.rayOffset = rayOffset;
        recorded.queryStarts.push_back(recorded.rays.size());
        for (std::uint32_t i = 0; i < stream.count; ++i) {
            Ray ray;
            ray.origin = stream.rays[i].origin;
            ray.direction = stream.rays[i].direction;
            ray.maxDistance = stream.rays[i].tMax;
            recorded.rays.push_back(ray);
        }
    }
    std::mutex lock;
};

// A full frame on all cores with its rays recorded, and the renderer that traced them (its hierarchies
// are the ones we trace the recorded rays through again).
struct RecordedFrame {
    RecordingHost host;
    std::unique_ptr<WhittedRenderer> renderer;
    FrameRecorder recorder;
    std::uint64_t raysTraced = 0;
#ifdef KELO_HAVE_EMBREE
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
#endif

    explicit RecordedFrame(BunnyScene& bunny)
    {
        renderer = MakeRenderer(host, AllCores());
        SetUp(*renderer, FULL);
        FrameBuffers out(IMAGE, IMAGE);
        RenderFrame(*renderer, bunny.scene, bunny.camera, out);   // builds the hierarchies
        renderer->SetTraceRecorder(&recorder);
        RenderFrame(*renderer, bunny.scene, bunny.camera, out, false);
        renderer->SetTraceRecorder(nullptr);
        raysTraced = renderer->GetRaysTraced();
        for (RecordedRays& kind : recorder.kinds) kind.FormPackets();
        Bench::WorkerWorkspace(0);   // every thread's, made before the clock starts as a render worker's are
#ifdef KELO_HAVE_EMBREE
        // The same two meshes, both placed as they are.
        device = rtcNewDevice(nullptr);
        scene = rtcNewScene(device);
        Bench::AttachEmbreeMesh(device, scene, *GetBunny());
        Bench::AttachEmbreeMesh(device, scene, *bunny.floor);
        rtcCommitScene(scene);
#endif
    }
    ~RecordedFrame()
    {
#ifdef KELO_HAVE_EMBREE
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
#endif
    }
};

std::unique_ptr<RecordedFrame> recordedFrame;

// Runs work.Trace(thread, query) for every query, threads 0 to threads - 1 taking the next one until
// none is left.
template <class Work>
void ForEachQuery(std::size_t queries, unsigned threads, const Work& work)
{
    std::atomic<std::size_t> next{0};
    Bench::OnWorkers(threads, [&](unsigned thread) {
        for (std::size_t query; (query = next.fetch_add(1)) < queries;) work.Trace(thread, query);
    });
}

// Ours: each query's rays as one stream, with the renderer's traversal settings. found: per ray, 1 for
// a hit (or a blocked shadow ray).
struct OurTracing {
    const RecordedFrame& frame;
    const RecordedRays& recorded;
    bool shadows;
    std::vector<std::uint8_t>& found;

    void Trace(unsigned thread, std::size_t query) const
    {
        Bench::TracingWorkspace& state = Bench::WorkerWorkspace(thread);
        const std::size_t start = recorded.queryStarts[query], end = recorded.QueryEnd(query);
        RayBatch& batch = *state.batch;
        batch.Clear();
        for (std::size_t i = start; i < end; ++i) batch.primary.Push(recorded.rays[i]);
        TraversalOptions options;
        options.SetTop(true);
        options.SetBottom(false);
        const BVHTop& top = frame.renderer->GetTop();
        if (shadows) {
            std::fill(state.transmittance.begin(), state.transmittance.end(), Vector4{1, 1, 1, 1});
            TraceOcclusion(options, batch, top, frame.renderer->GetMaterials(), state.transmittance.data(),
                           recorded.rayOffset, *state.stacks);
            for (std::size_t i = start; i < end; ++i) found[i] = state.transmittance[i - start].w == 0;
        } else {
            TraceClosest(options, batch, top, *state.stacks);
            for (std::size_t i = start; i < end; ++i) found[i] = batch.primary.hits[i - start].instance >= 0;
        }
    }
};

#ifdef KELO_HAVE_EMBREE
// Embree: each query's rays in the packets our traversal forms of them, rtcOccluded8 for shadow rays
// and rtcIntersect8 for the others. found: per ray in packet order, 1 for a hit (or a blocked shadow
// ray).
struct EmbreeTracing {
    RTCScene scene;
    const RecordedRays& recorded;
    bool shadows;
    bool coherent;
    std::vector<std::uint8_t>& found;

    void Trace(unsigned, std::size_t query) const
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        context.flags = coherent ? RTC_INTERSECT_CONTEXT_FLAG_COHERENT : RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
        alignas(32) int valid[8];
        alignas(32) RTCRayHit8 rayHit;
        for (std::size_t packet = recorded.queryPackets[query]; packet < recorded.QueryPacketsEnd(query); ++packet) {
            const auto [p, n] = recorded.packets[packet];
            Bench::LoadEmbreePacket(&recorded.packed[p], n, valid, rayHit);
            if (shadows) {
                rtcOccluded8(valid, scene, &context, &rayHit.ray);
                for (std::size_t k = 0; k < n; ++k) found[p + k] = rayHit.ray.tfar[k] < 0;
            } else {
                rtcIntersect8(valid, scene, &context, &rayHit);
                for (std::size_t k = 0; k < n; ++k) found[p + k] = rayHit.hit.geomID[k] != RTC_INVALID_GEOMETRY_ID;
            }
        }
    }
};
#endif

constexpr int TRACE_ROUNDS = 3;

// The recorded rays of every kind traced by ours and by Embree, alternately, TRACE_ROUNDS times each;
// the medians go to the summary. Argument: threads.
void BM_RecordedRays(benchmark::State& state)
{
    BunnyScene* bunny = SceneOrSkip(state);
    if (!bunny) return;
    if (!recordedFrame) recordedFrame = std::make_unique<RecordedFrame>(*bunny);
    const RecordedFrame& frame = *recordedFrame;
    const unsigned threads = std::min(unsigned(state.range(0)), AllCores());
    for (auto _ : state) {
        for (std::size_t kind = 0; kind < RAY_KINDS; ++kind) {
            const RecordedRays& recorded = frame.recorder.kinds[kind];
            const bool shadows = IsShadowKind(kind);
            std::vector<std::uint8_t> ours(recorded.rays.size()), theirs(recorded.rays.size());
            std::vector<double> ourSeconds, theirSeconds;
            for (int round = 0; round < TRACE_ROUNDS; ++round) {
                auto start = Bench::RoundClock::now();
                ForEachQuery(recorded.queryStarts.size(), threads, OurTracing{frame, recorded, shadows, ours});
                ourSeconds.push_back(1e-3 * Bench::Milliseconds(Bench::RoundClock::now() - start));
#ifdef KELO_HAVE_EMBREE
                start = Bench::RoundClock::now();
                ForEachQuery(recorded.queryStarts.size(), threads,
                             EmbreeTracing{frame.scene, recorded, shadows, kind == CAMERA, theirs});
                theirSeconds.push_back(1e-3 * Bench::Milliseconds(Bench::RoundClock::now() - start));
#endif
            }
            const std::string key = std::string(KIND_NAMES[kind]) + " " + std::to_string(threads);
            Record("rays " + key, double(recorded.rays.size()));
            Record("ours s " + key, Bench::Median(ourSeconds));
            state.counters[std::string(KIND_NAMES[kind]) + " ours Mrays/s"] =
                double(recorded.rays.size()) * 1e-6 / Bench::Median(ourSeconds);
#ifdef KELO_HAVE_EMBREE
            Record("embree s " + key, Bench::Median(theirSeconds));
            std::size_t differing = 0;
            for (std::size_t i = 0; i < theirs.size(); ++i) differing += ours[recorded.packedFrom[i]] != theirs[i];
            Record("differing " + key, double(differing));
            state.counters[std::string(KIND_NAMES[kind]) + " embree Mrays/s"] =
                double(recorded.rays.size()) * 1e-6 / Bench::Median(theirSeconds);
#endif
        }
    }
    Record("rays traced by the recorded frame", double(frame.raysTraced));
    state.counters["load"] = Bench::LoadAverage();
}

BENCHMARK(BM_RecordedRays)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(std::int64_t(AllCores()))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void PrintSummary(double loadBefore)
{
    const double loadAfter = Bench::LoadAverage();
    if (results.empty()) return;
    std::printf("\nOne full frame's rays traced again (medians of %d rounds; %u cores; load average %.1f before, "
                "%.1f after)\n",
                TRACE_ROUNDS, AllCores(), loadBefore, loadAfter);
    const auto find = [](const std::string& key) {
        const auto at = results.find(key);
        return at == results.end() ? -1.0 : at->second;
    };
    for (unsigned threads : {1u, AllCores()}) {
        double ourSum = 0, theirSum = 0;
        std::size_t kindsTraced = 0;
        for (std::size_t kind = 0; kind < RAY_KINDS; ++kind) {
            const std::string key = std::string(KIND_NAMES[kind]) + " " + std::to_string(threads);
            const double rays = find("rays " + key), ours = find("ours s " + key), theirs = find("embree s " + key);
            if (rays < 0 || ours <= 0) continue;
            ++kindsTraced;
            ourSum += ours;
            std::printf("  %-26s %u thread%s %9.0f rays   ours %8.2f M rays/s", KIND_NAMES[kind], threads,
                        threads == 1 ? " " : "s", rays, rays * 1e-6 / ours);
            if (theirs > 0) {
                theirSum += theirs;
                std::printf("   embree %8.2f M rays/s   ours/embree %.2f   hit/miss differing %.0f", rays * 1e-6 / theirs,
                            theirs / ours, find("differing " + key));
            }
            std::printf("\n");
        }
        if (kindsTraced != RAY_KINDS) continue;
        std::printf("  %u thread%s: tracing alone would allow ours %.1f frames/s", threads, threads == 1 ? "" : "s",
                    1 / ourSum);
        if (theirSum > 0) std::printf(", embree %.1f frames/s", 1 / theirSum);
        const double fps = find("frame fps " + std::to_string(threads));
        if (fps > 0)
            std::printf("; our full frame %.1f frames/s\n", fps);
        else
            std::printf("; our full frame not run\n");
    }
    const double traced = find("rays traced by the recorded frame");
    if (traced >= 0) {
        double recorded = 0;
        for (const RecordedRays& kind : recordedFrame->recorder.kinds) recorded += double(kind.rays.size());
        std::printf("  rays recorded %.0f of the %.0f the frame counted\n", recorded, traced);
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
    const double load = Bench::LoadAverage();
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary(load);
    recordedFrame.reset();
    benchmark::Shutdown();
    return 0;
}
