// VRML import speed: a large generated file (the subdivided bunny of 1.11 million triangles as one
// IndexedFaceSet, then a CAD-like tree of 10,000 Transforms with small shapes of their own) read by the
// program's parser on one thread, building the nodes, geometries and materials it posts; beside Coin3D
// reading the same bytes when libcoin-dev is installed, and the ratio of the two.
#include "iovrml/vrmlparser.h"
#include "common/bunnytext.h"
#include "common/subdividedbunny.h"
#include "common/wxbase.h"

#include <benchmark/benchmark.h>

#include <wx/mstream.h>

#ifdef KELO_HAVE_COIN
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/nodes/SoSeparator.h>
#endif

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>

#include <time.h>

namespace {

using namespace KELO;

// Empty when the bunny is missing.
const std::string& Model()
{
    static const std::string model = [] {
        std::string out;
        CountedPtr<GeometryTriangles> bunny = Bench::LoadSubdividedBunny(2);
        if (!bunny) return out;
        out.reserve(64u << 20);
        Bench::AppendVrmlMesh(out, *bunny);
        // The assembly tree of a CAD export: groups of parts, each part placed by its own Transform.
        for (int group = 0; group < 100; ++group) {
            out += "DEF Assembly" + std::to_string(group) + " Group { children [\n";
            for (int part = 0; part < 100; ++part) {
                out += "Transform { translation " + std::to_string(group) + " " + std::to_string(part) +
                       " 0 rotation 0 0 1 0.5 children Shape {\n appearance Appearance { material Material { diffuseColor 0." +
                       std::to_string(part % 10) + " 0.5 0.5 } }\n"
                       " geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0, 0 0 1, 1 0 1, 1 1 1, 0 1 1] }\n"
                       " coordIndex [0 3 2 1 -1 4 5 6 7 -1 0 1 5 4 -1 2 3 7 6 -1 1 2 6 5 -1 0 4 7 3 -1] } } }\n";
            }
            out += "] }\n";
        }
        return out;
    }();
    return model;
}

// Keeps what the parser posts, as the scene would, and counts the geometry it holds.
class KeepingSink : public VrmlSink {
public:
    void Post(EventPtr request) override
    {
        if (request->type == Event::SCENE_GEOMETRY_ADD) {
            const auto& g = static_cast<const GeometryTriangles&>(*PayloadOf<Event::SCENE_GEOMETRY_ADD>(*request).geometry);
            bytes += g.vertices.size() * sizeof(Vector3) + g.normals.size() * sizeof(Vector3) +
                     g.texCoords.size() * sizeof(Vector2) + g.indices.size() * sizeof(std::uint32_t);
            for (std::size_t p = 0; p < g.primitives.size(); ++p) {
                const std::size_t end = p + 1 < g.primitives.size() ? g.primitives[p + 1].start : g.indices.size();
                const std::size_t n = end - g.primitives[p].start;
                triangles += g.primitives[p].type == GeometryTriangles::TRI_LIST ? n / 3
                             : g.primitives[p].type == GeometryTriangles::QUADS ? n / 2 : n >= 3 ? n - 2 : 0;
            }
        }
        kept.push_back(std::move(request));
    }
    std::uint32_t TakeNodeID() override { return nextNode++; }
    std::uint32_t TakeGeometryID() override { return nextGeometry++; }
    void LoadTexture(const wxString&) override {}

    std::vector<EventPtr> kept;
    std::size_t bytes = 0, triangles = 0;
    std::uint32_t nextNode = 1, nextGeometry = 1;
};

const Bench::WxBase wxBase;

// The best time of one read of each reader, for the ratio: on the clock, and on this thread's CPU (which
// a busy machine disturbs less).
double ourBest = 0, coinBest = 0, ourCpu = 0, coinCpu = 0;

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ThreadCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void KeepBest(double& best, double seconds) { best = best == 0 ? seconds : std::min(best, seconds); }

void BM_VrmlParse(benchmark::State& state)
{
    const std::string& model = Model();
    if (model.empty()) {
        state.SkipWithError("the bunny model is missing (KELO_DATA_DIR)");
        return;
    }
    std::size_t triangles = 0, bytes = 0;
    for (auto _ : state) {
        KeepingSink sink;
        const auto start = std::chrono::steady_clock::now();
        const double cpu = ThreadCpu();
        wxMemoryInputStream stream(model.data(), model.size());
        VrmlImport import(sink);
        import.openFiles.push_back("bench.wrl");
        if (!VRMLParser(import, stream, "bench.wrl").Parse(0)) state.SkipWithError("parse failed");
        KeepBest(ourBest, Since(start));
        KeepBest(ourCpu, ThreadCpu() - cpu);
        triangles = sink.triangles;
        bytes = sink.bytes;
        state.PauseTiming();
        sink.kept.clear();   // releasing what was built is not part of the read
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * model.size()));
    state.counters["MB"] = static_cast<double>(model.size()) / 1e6;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["kept bytes/triangle"] = triangles ? static_cast<double>(bytes) / static_cast<double>(triangles) : 0;
}
BENCHMARK(BM_VrmlParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef KELO_HAVE_COIN
void BM_CoinRead(benchmark::State& state)
{
    const std::string& model = Model();
    if (model.empty()) {
        state.SkipWithError("the bunny model is missing (KELO_DATA_DIR)");
        return;
    }
    SoDB::init();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = ThreadCpu();
        SoInput input;
        input.setBuffer(model.data(), model.size());
        SoSeparator* root = SoDB::readAll(&input);
        KeepBest(coinBest, Since(start));
        KeepBest(coinCpu, ThreadCpu() - cpu);
        if (!root) state.SkipWithError("Coin3D refused the file");
        else {
            root->ref();
            state.PauseTiming();
            root->unref();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * model.size()));
}
BENCHMARK(BM_CoinRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Runs after both readers: how many times faster the program's reader was on the same bytes.
void BM_RatioToCoin(benchmark::State& state)
{
    for (auto _ : state) {
    }
    if (ourBest <= 0 || coinBest <= 0) {
        state.SkipWithError("a reader did not run");
        return;
    }
    const double mb = static_cast<double>(Model().size()) / 1e6;
    state.counters["ours MB/s"] = mb / ourBest;
    state.counters["Coin3D MB/s"] = mb / coinBest;
    state.counters["ratio"] = coinBest / ourBest;
    state.counters["CPU ratio"] = coinCpu / ourCpu;
    std::printf("VRML read: %.1f MB/s, Coin3D %.1f MB/s, %.2f times as fast (on the thread's CPU: %.1f and %.1f MB/s, %.2f times)\n",
                mb / ourBest, mb / coinBest, coinBest / ourBest, mb / ourCpu, mb / coinCpu, coinCpu / ourCpu);
}
BENCHMARK(BM_RatioToCoin)->Iterations(1);
#endif

}  // namespace
