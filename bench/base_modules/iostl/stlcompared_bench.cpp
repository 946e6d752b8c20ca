// Binary STL reading beside the floor, in one run: our import as a user meets it (from the file name to
// SCENE_IMPORTED, the scene holding the geometry, normals recomputed as the import's default is), our
// parse of the same file as the import reads it (on the import's thread pool), and the floor: a plain read of the file in blocks of
// about a megabyte into fresh arrays as large as ours (positions, normals, indices), first touch of
// their memory included. The model is the subdivided bunny (1.11M triangles).
//
// The readers take turns within each round, so that a loaded machine weighs on all of them alike; each
// is timed up to its result and not its freeing. The table gives the medians over the rounds, the load
// average and the memory the imported scene keeps per million triangles.
#include "iostl/iostl.h"
#include "iostl/stlparser.h"
#include "common/importbench.h"
#include "kernel/threads/parallelfor.h"
#include "common/modelfile.h"
#include "common/rounds.h"
#include "common/subdividedbunny.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <wx/wfstream.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace KELO;
using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 9;

using Bench::LoadAverage;
using Bench::Median;
using Bench::Milliseconds;

std::string BinaryStl(const GeometryTriangles& mesh)
{
    const std::uint32_t facets = static_cast<std::uint32_t>(mesh.indices.size() / 3);
    std::string file(80, ' ');
    file.replace(0, 17, "STLB bench bunny ");
    file.resize(STLParser::HEADER_BYTES + static_cast<std::size_t>(facets) * STLParser::FACET_BYTES);
    std::memcpy(file.data() + 80, &facets, 4);   // little-endian machines, as the format
    char* facet = file.data() + STLParser::HEADER_BYTES;
    for (std::uint32_t f = 0; f < facets; ++f, facet += STLParser::FACET_BYTES) {
        const Vector3 a = mesh.vertices[mesh.indices[3 * f]], b = mesh.vertices[mesh.indices[3 * f + 1]],
                      c = mesh.vertices[mesh.indices[3 * f + 2]];
        const Vector3 n = mesh.normals[mesh.indices[3 * f]];
        const float values[12] = {n.x, n.y, n.z, a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
        std::memcpy(facet, values, sizeof values);
        facet[48] = facet[49] = 0;
    }
    return file;
}

struct FloorArrays {
    std::vector<Vector3> positions, normals;
    std::vector<std::uint32_t> indices;
};

// What any reader must at least do: read the file's bytes and fill arrays as large as ours.
std::unique_ptr<FloorArrays> ReadFloor(const std::string& path)
{
    constexpr std::size_t BLOCK = ((1 << 20) / STLParser::FACET_BYTES) * STLParser::FACET_BYTES;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    unsigned char header[STLParser::HEADER_BYTES];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) {
        std::fclose(file);
        return nullptr;
    }
    std::uint32_t facets = 0;
    std::memcpy(&facets, header + 80, 4);
    auto out = std::make_unique<FloorArrays>(FloorArrays{std::vector<Vector3>(3 * std::size_t(facets)),
                                                         std::vector<Vector3>(3 * std::size_t(facets)),
                                                         std::vector<std::uint32_t>(3 * std::size_t(facets))});
    std::vector<char> block(BLOCK);
    std::size_t facet = 0;
    for (std::size_t n; facet < facets && (n = std::fread(block.data(), 1, BLOCK, file)) > 0;) {
        for (const char* record = block.data(); record + STLParser::FACET_BYTES <= block.data() + n && facet < facets;
             record += STLParser::FACET_BYTES, ++facet) {
            Vector3 values[4];
            std::memcpy(values, record, sizeof values);
            for (std::size_t k = 0; k < 3; ++k) {
                out->positions[3 * facet + k] = values[1 + k];
                out->normals[3 * facet + k] = values[0];
                out->indices[3 * facet + k] = static_cast<std::uint32_t>(3 * facet + k);
            }
        }
    }
    std::fclose(file);
    return facet == facets ? std::move(out) : nullptr;
}

struct Times {
    std::vector<double> import, parse, floor;
    double keptBytes = 0;
    std::size_t triangles = 0;
};

bool Round(benchmark::State& state, Bench::ImportBench& bench, const std::string& path, Times& times)
{
    {
        Platform::ReleaseFreedMemory();
        const std::size_t before = Bench::ResidentBytes();
        const Clock::time_point start = Clock::now();
        const std::uint16_t sceneID = bench.Import(path);
        times.import.push_back(Milliseconds(Clock::now() - start));
        Platform::ReleaseFreedMemory();
        times.keptBytes = static_cast<double>(Bench::ResidentBytes()) - static_cast<double>(before);
        CountedPtr<Scene> scene = bench.GetScene(sceneID);
        CountedPtr<Geometry> geometry = scene ? scene->GetGeometry(0) : CountedPtr<Geometry>();
        times.triangles = geometry ? geometry->Triangulate().size() : 0;
        geometry = CountedPtr<Geometry>();
        scene = CountedPtr<Scene>();
        bench.Clear(sceneID);
        if (times.triangles == 0) {
            state.SkipWithError("the import gave no triangles");
            return false;
        }
    }
    {
        auto file = std::make_unique<StlFile>();
        const Clock::time_point start = Clock::now();
        wxFileInputStream stream(wxString::FromUTF8(path));
        STLParser parser(true);
        const std::shared_ptr<ThreadPool> pool = bench.Pool();
        parser.SetParallelFor([pool](std::size_t count, const std::function<void(std::size_t)>& task) {
            ParallelFor(*pool, count, task);
        });
        if (!stream.IsOk() || !parser.Parse(stream, *file)) {
            state.SkipWithError("our parse failed");
            return false;
        }
        times.parse.push_back(Milliseconds(Clock::now() - start));
        benchmark::DoNotOptimize(file->solids.data());
    }
    {
        const Clock::time_point start = Clock::now();
        std::unique_ptr<FloorArrays> floor = ReadFloor(path);
        times.floor.push_back(Milliseconds(Clock::now() - start));
        if (!floor || floor->positions.size() != 3 * times.triangles) {
            state.SkipWithError("the plain read failed");
            return false;
        }
        benchmark::DoNotOptimize(floor->positions.data());
    }
    return true;
}

void BM_StlComparedSubdividedBunny(benchmark::State& state)
{
    const CountedPtr<GeometryTriangles> mesh = Bench::LoadSubdividedBunny(2);
    if (!mesh) {
        state.SkipWithError("no Stanford bunny in the model folder (KELO_DATA_DIR)");
        return;
    }
    const std::string path = (wxFileName::GetTempDir() + wxString::Format("/kelo-bench-%d-bunny2.stl", getpid())).ToStdString();
    {
        const std::string bytes = BinaryStl(*mesh);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    Bench::ImportBench bench("IOStl", &IOStl::Create);
    // The first use of fresh memory can cost far more than the import itself: one untimed round first.
    Times warmUp, times;
    const double loadBefore = LoadAverage();
    if (Round(state, bench, path, warmUp)) {
        for (auto _ : state) {
            for (int round = 0; round < ROUNDS; ++round)
                if (!Round(state, bench, path, times)) break;
            state.SetIterationTime(Median(times.import) / 1e3);
        }
    }
    std::remove(path.c_str());
    if (times.import.size() < ROUNDS) return;

    const double load = std::max(loadBefore, LoadAverage());
    const double import = Median(times.import), parse = Median(times.parse), floor = Median(times.floor);
    const double triangles = static_cast<double>(times.triangles);
    state.counters["import_ms"] = import;
    state.counters["parse_ms"] = parse;
    state.counters["floor_ms"] = floor;
    state.counters["import_vs_floor"] = import / floor;
    state.counters["MB kept/Mtri"] = times.keptBytes / triangles;
    std::printf("\nBinary STL of the subdivided bunny, %.0f triangles: medians of %d interleaved rounds, load average %.1f\n",
                triangles, ROUNDS, load);
    std::printf("  KELO import (file name to SCENE_IMPORTED)  %8.1f ms   %.2fx the floor, %.1f MB kept per million triangles\n",
                import, import / floor, times.keptBytes / triangles);
    std::printf("  KELO parse (normals recomputed, pool)      %8.1f ms   %.2fx the floor\n", parse, parse / floor);
    std::printf("  floor: plain read into arrays of that size %8.1f ms\n", floor);
    std::fflush(stdout);
}
BENCHMARK(BM_StlComparedSubdividedBunny)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
