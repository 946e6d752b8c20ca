// OBJ reading beside the fastest open-source readers, in one run: our import as a user meets it (from
// the file name to SCENE_IMPORTED, the scene holding the merged geometry), our parse of the same file as
// the import reads it (on the import's thread pool, shared vertices) and the merge after it, rapidobj's parse on all
// cores and fast_obj's on one. The models are the subdivided bunny (1.11M triangles, written as an OBJ
// file of positions and faces), also with transparent huge pages refused to the process, and the plain
// Stanford bunny (69k triangles).
//
// The readers take turns within each round, forwards in one round of a state and backwards in its next, so
// that a loaded machine weighs on all of them alike; each is timed up to its result and not its freeing.
// Every reader meets the same memory, in one of two states: "fresh", where what the process freed went back
// to the system just before the reader began (as in a program just started: every page it writes is faulted
// in, which on a virtual machine that backs memory on first touch can cost more than the parse), and
// "reused", where the reader ran once untimed just before and finds the memory its own run freed. The
// rounds come in pairs, one per state, whose order swaps from pair to pair. The tables give the medians
// over the rounds (5 of the large model, 21 of the small one, per state), the load average and, for our
// import, the processor time of all the process's threads (less at the mercy of a loaded machine than the
// wall time) and the bytes the scene's arrays hold per million triangles. Our import against each reference
// also comes round by round: the median of the rounds' ratios, and their range. The references are built
// from the peer folder (KELO_PEERS_DIR) when it is there; without it the tables say that they are missing.
#include "ioobj/ioobj.h"
#include "ioobj/objmerge.h"
#include "ioobj/objparser.h"
#include "common/importbench.h"
#include "kernel/threads/parallelfor.h"
#include "platform/platform.h"
#include "common/modelfile.h"
#include "common/rounds.h"
#include "common/subdividedbunny.h"
#include "scene/geometry/primitivewalk.h"

#include <benchmark/benchmark.h>

#ifdef KELO_HAVE_RAPIDOBJ
#include <rapidobj/rapidobj.hpp>
#endif
#ifdef KELO_HAVE_FAST_OBJ
#include <fast_obj/fast_obj.h>
#endif

#include <wx/wfstream.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace KELO;
using Clock = std::chrono::steady_clock;

using Bench::LoadAverage;
using Bench::Median;
using Bench::Milliseconds;

// The mesh as an exporter writes it: six decimals per coordinate, faces naming shared positions.
std::string ObjText(const GeometryTriangles& mesh)
{
    std::string text = "# subdivided bunny\no bunny\n";
    text.reserve(mesh.vertices.size() * 36 + mesh.indices.size() * 8);
    char line[128];
    for (const Vector3& v : mesh.vertices) {
        const int n = std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", v.x, v.y, v.z);
        text.append(line, static_cast<std::size_t>(n));
    }
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const int n = std::snprintf(line, sizeof line, "f %u %u %u\n", mesh.indices[t] + 1, mesh.indices[t + 1] + 1,
                                    mesh.indices[t + 2] + 1);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

// The work of one phase on the import's thread pool (a thread per processor) and the calling thread.
OBJParser::ParallelFor OnPool(const std::shared_ptr<ThreadPool>& pool)
{
    return [pool](std::size_t count, const std::function<void(std::size_t)>& task) { ParallelFor(*pool, count, task); };
}

// Counted where they are, without a list of them: tens of megabytes made and freed between two imports,
// which no user's program makes there, change what memory the next import finds.
std::size_t SceneTriangles(const CountedPtr<Scene>& scene)
{
    std::size_t triangles = 0;
    for (std::uint32_t id = 0; scene && id < scene->GetNextGeometryID(); ++id) {
        const auto geometry = scene->GetGeometry(id);
        if (const auto* mesh = dynamic_cast<const GeometryTriangles*>(geometry.Get()))
            WalkTriangles(*mesh, [&](const WalkTriangle&) { ++triangles; });
        else if (geometry)
            triangles += geometry->Triangulate().size();
    }
    return triangles;
}

// The bytes the scene's triangle geometries hold in their arrays (what they reserved, not only what they
// use). The process's resident size cannot tell this apart: what earlier rounds and the other readers
// freed is reused or given back during the import, so its growth came out anywhere from -18 to +28 MB
// per million triangles from one run to the next.
std::size_t SceneArrayBytes(const CountedPtr<Scene>& scene)
{
    std::size_t bytes = 0;
    const auto held = [](const auto& array) { return array.capacity() * sizeof(array[0]); };
    for (std::uint32_t id = 0; scene && id < scene->GetNextGeometryID(); ++id)
        if (auto geometry = scene->GetGeometry(id))
            if (const auto* triangles = dynamic_cast<const GeometryTriangles*>(geometry.Get()))
                bytes += held(triangles->vertices) + held(triangles->indices) + held(triangles->normals) +
                         held(triangles->texCoords) + held(triangles->primitives);
    return bytes;
}

// The processor time of all threads of the process so far.
double ProcessCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Times {
    std::vector<double> import, importCpu, parse, merge, rapidobj, fastObj;
    double keptBytes = 0;
    std::size_t triangles = 0;
};

// The readers. Each reads the file once and, given times, adds its figures to them (untimed without).
// False when it failed (the state says why).

bool ImportOnce(benchmark::State& state, Bench::ImportBench& bench, const std::string& path, Times* times)
{
    const double cpuStart = ProcessCpuMilliseconds();
    const Clock::time_point start = Clock::now();
    const std::uint16_t sceneID = bench.Import(path);
    const double ms = Milliseconds(Clock::now() - start), cpu = ProcessCpuMilliseconds() - cpuStart;
    const std::size_t triangles = SceneTriangles(bench.GetScene(sceneID));
    if (times) {
        times->import.push_back(ms);
        times->importCpu.push_back(cpu);
        times->keptBytes = static_cast<double>(SceneArrayBytes(bench.GetScene(sceneID)));
        times->triangles = triangles;
    }
    bench.Clear(sceneID);
    // A large import frees its working memory on the pool once it is announced, and that memory goes back
    // to the system once the imports are idle: so the untimed import of the reused state leaves it to
    // the timed one, as one import leaves it to the next in the program, and after the timed one it has
    // gone back before the next reader begins, so that no reader shares the processors with the release
    // or finds our memory.
    if (times)
        bench.ReleaseAfterImports();
    else
        bench.Settle();
    if (triangles == 0) {
        state.SkipWithError("the import gave no triangles");
        return false;
    }
    return true;
}

bool ParseOnce(benchmark::State& state, Bench::ImportBench& bench, const std::string& path, Times* times)
{
    const OBJParser::ParallelFor allCores = OnPool(bench.Pool());
    ObjScene read;
    const Clock::time_point start = Clock::now();
    wxFileInputStream stream(wxString::FromUTF8(path));
    OBJParser parser(wxString::FromUTF8(path));
    parser.SetShareVertices(true);
    parser.SetMergeVertices(true);   // as the import: a group found by positions alone comes merged
    parser.SetParallelFor(allCores);
    if (!stream.IsOk() || !parser.Parse(stream, read)) {
        state.SkipWithError("our parse failed");
        return false;
    }
    const Clock::time_point parsed = Clock::now();
    for (ObjGroup& group : read.groups) {
        ObjGeometry& g = group.geometry;
        if (g.merged) continue;
        std::optional<GeometryTriangles::IndexFacts> facts;   // as the import merges
        ObjMerge::MergeShared({g.vertices, g.normals, g.texCoords, g.indices}, g.corners, g.parts, allCores, &facts,
                              &g.firstCorners);
    }
    const Clock::time_point merged = Clock::now();
    if (times) {
        times->parse.push_back(Milliseconds(parsed - start));
        times->merge.push_back(Milliseconds(merged - parsed));
    }
    benchmark::DoNotOptimize(read);
    return true;
}

#ifdef KELO_HAVE_RAPIDOBJ
bool RapidobjOnce(benchmark::State& state, Bench::ImportBench&, const std::string& path, Times* times)
{
    const Clock::time_point start = Clock::now();
    rapidobj::Result result = rapidobj::ParseFile(path, rapidobj::MaterialLibrary::Ignore());
    if (times) times->rapidobj.push_back(Milliseconds(Clock::now() - start));
    if (result.error || result.shapes.empty()) {
        state.SkipWithError("rapidobj failed");
        return false;
    }
    benchmark::DoNotOptimize(result);
    return true;
}
#endif

#ifdef KELO_HAVE_FAST_OBJ
bool FastObjOnce(benchmark::State& state, Bench::ImportBench&, const std::string& path, Times* times)
{
    const Clock::time_point start = Clock::now();
    fastObjMesh* mesh = fast_obj_read(path.c_str());
    if (times) times->fastObj.push_back(Milliseconds(Clock::now() - start));
    const bool read = mesh && mesh->face_count > 0;
    if (mesh) fast_obj_destroy(mesh);
    if (!read) {
        state.SkipWithError("fast_obj failed");
        return false;
    }
    return true;
}
#endif

// One round: every reader in turn, timed in one memory state, in the order of the list or, reversed,
// from its end. Fresh: what the process freed goes back to the system just before the reader. Reused:
// the reader runs once untimed just before, so that it finds the memory its own run freed, whichever
// reader came before it. False when a reader failed.
bool Round(benchmark::State& state, Bench::ImportBench& bench, const std::string& path, bool fresh, bool reversed,
           Times& times)
{
    using Reader = bool (*)(benchmark::State&, Bench::ImportBench&, const std::string&, Times*);
    std::vector<Reader> readers{&ImportOnce, &ParseOnce};
#ifdef KELO_HAVE_RAPIDOBJ
    readers.push_back(&RapidobjOnce);
#endif
#ifdef KELO_HAVE_FAST_OBJ
    readers.push_back(&FastObjOnce);
#endif
    if (reversed) std::reverse(readers.begin(), readers.end());
    for (const Reader read : readers) {
        if (fresh)
            Platform::ReleaseFreedMemory();
        else if (!read(state, bench, path, nullptr))
            return false;
        if (!read(state, bench, path, &times)) return false;
    }
    return true;
}

// The median of the rounds' ratios ours / reference, and their range: each round's two times were taken
// a few readers apart, so a machine whose speed drifts weighs on both alike (the medians of each reader's
// times can come from different rounds).
struct RoundRatios {
    double median = 0, least = 0, most = 0;
};

RoundRatios RatiosOfRounds(const std::vector<double>& ours, const std::vector<double>& reference)
{
    std::vector<double> ratios;
    for (std::size_t r = 0; r < std::min(ours.size(), reference.size()); ++r)
        if (reference[r] > 0) ratios.push_back(ours[r] / reference[r]);
    if (ratios.empty()) return {};
    const auto [least, most] = std::minmax_element(ratios.begin(), ratios.end());
    return {Median(ratios), *least, *most};
}

// The table of one memory state; its figures also go into the counters, under the state's prefix.
void Report(benchmark::State& state, const char* memory, const std::string& prefix, const Times& times)
{
    const double import = Median(times.import), parse = Median(times.parse), merge = Median(times.merge);
    const double triangles = static_cast<double>(times.triangles);
    state.counters[prefix + "import_ms"] = import;
    state.counters[prefix + "parse_ms"] = parse;
    state.counters[prefix + "merge_ms"] = merge;
    state.counters[prefix + "import_cpu_ms"] = Median(times.importCpu);
    std::printf("  %s memory\n", memory);
    std::printf("  KELO import (file name to SCENE_IMPORTED)  %8.1f ms   %.1f MB kept per million triangles, CPU %.1f ms\n",
                import, times.keptBytes / triangles, Median(times.importCpu));
    std::printf("  KELO parse (thread pool, as the import)    %8.1f ms\n", parse);
    std::printf("  KELO merge after it (thread pool)          %8.1f ms\n", merge);
#ifdef KELO_HAVE_RAPIDOBJ
    const double rapidobj = Median(times.rapidobj);
    state.counters[prefix + "rapidobj_ms"] = rapidobj;
    state.counters[prefix + "import_vs_rapidobj"] = import / rapidobj;
    std::printf("  rapidobj parse (all cores)                 %8.1f ms   import %.2fx, parse %.2fx\n", rapidobj,
                import / rapidobj, parse / rapidobj);
    const RoundRatios rapidobjRounds = RatiosOfRounds(times.import, times.rapidobj);
    state.counters[prefix + "import_vs_rapidobj_rounds"] = rapidobjRounds.median;
    std::printf("    import / rapidobj round by round           %.2fx (%.2f-%.2f)\n", rapidobjRounds.median,
                rapidobjRounds.least, rapidobjRounds.most);
#else
    std::printf("  rapidobj: reference missing (no rapidobj/rapidobj.hpp in KELO_PEERS_DIR)\n");
#endif
#ifdef KELO_HAVE_FAST_OBJ
    const double fastObj = Median(times.fastObj);
    state.counters[prefix + "fast_obj_ms"] = fastObj;
    state.counters[prefix + "import_vs_fast_obj"] = import / fastObj;
    std::printf("  fast_obj parse (one core)                  %8.1f ms   import %.2fx, parse %.2fx\n", fastObj,
                import / fastObj, parse / fastObj);
    const RoundRatios fastObjRounds = RatiosOfRounds(times.import, times.fastObj);
    state.counters[prefix + "import_vs_fast_obj_rounds"] = fastObjRounds.median;
    std::printf("    import / fast_obj round by round           %.2fx (%.2f-%.2f)\n", fastObjRounds.median,
                fastObjRounds.least, fastObjRounds.most);
#else
    std::printf("  fast_obj: reference missing (no fast_obj/fast_obj.c in KELO_PEERS_DIR)\n");
#endif
}

void Compare(benchmark::State& state, const std::string& label, const std::string& path, int rounds)
{
    Bench::ImportBench bench("IOObj", &IOObj::Create);
    // The first use of fresh memory can cost far more than the import itself (a virtual machine backs
    // its memory on first touch): one untimed round first, as after any earlier import.
    Times warmUp;
    if (!Round(state, bench, path, false, false, warmUp)) return;

    Times fresh, reused;
    const double loadBefore = LoadAverage();
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const bool freshFirst = round % 2 == 0;
            // Each state's rounds take the readers in turn forwards and backwards.
            if (!Round(state, bench, path, freshFirst, false, freshFirst ? fresh : reused)) return;
            if (!Round(state, bench, path, !freshFirst, true, freshFirst ? reused : fresh)) return;
        }
        state.SetIterationTime(Median(fresh.import) / 1e3);
    }
    const double load = std::max(loadBefore, LoadAverage());

    const double triangles = static_cast<double>(fresh.triangles);
    state.counters["MB kept/Mtri"] = fresh.keptBytes / triangles;
    std::printf("\n%s, %.0f triangles: medians of %d interleaved rounds per memory state, load average %.1f\n",
                label.c_str(), triangles, rounds, load);
    Report(state, "Fresh", "", fresh);
    Report(state, "Reused", "reused_", reused);
    std::fflush(stdout);
}

// hugePages false: the whole process is refused transparent huge pages while the readers run (as on a
// system that has them off), so that every reader backs its memory with small pages.
void CompareSubdividedBunny(benchmark::State& state, bool hugePages)
{
    const CountedPtr<GeometryTriangles> mesh = Bench::LoadSubdividedBunny(2);
    if (!mesh) {
        state.SkipWithError("no Stanford bunny in the model folder (KELO_DATA_DIR)");
        return;
    }
    if (!hugePages && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        state.SkipWithError("this system does not let a process refuse huge pages (PR_SET_THP_DISABLE)");
        return;
    }
    const std::string text = ObjText(*mesh);
    const std::string path = (wxFileName::GetTempDir() + wxString::Format("/kelo-bench-%d-bunny2.obj", getpid())).ToStdString();
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    char label[96];
    std::snprintf(label, sizeof label, "Subdivided bunny (%.1f MB)%s", static_cast<double>(text.size()) / 1e6,
                  hugePages ? "" : ", huge pages off");
    Compare(state, label, path, 5);
    std::remove(path.c_str());
    if (!hugePages) prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
}

void BM_ObjComparedSubdividedBunny(benchmark::State& state) { CompareSubdividedBunny(state, true); }
BENCHMARK(BM_ObjComparedSubdividedBunny)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ObjComparedSubdividedBunnyNoHugePages(benchmark::State& state) { CompareSubdividedBunny(state, false); }
BENCHMARK(BM_ObjComparedSubdividedBunnyNoHugePages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ObjComparedStanfordBunny(benchmark::State& state)
{
    const std::string path = Bench::DataFile("obj/stanford-bunny.obj");
    if (Bench::ReadModelFile(path).empty()) {
        state.SkipWithError(("no model at '" + path + "'").c_str());
        return;
    }
    Compare(state, "Stanford bunny", path, 21);
}
BENCHMARK(BM_ObjComparedStanfordBunny)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
