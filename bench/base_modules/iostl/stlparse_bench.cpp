// STL import speed: two million binary facets generated in memory, read with the normals the file
// states and with normals recomputed from the corners; the benchmark grid as an ASCII file, whose time
// goes mostly into reading numbers; and each of them, and the file KELO_BENCH_STL names (ASCII or
// binary), beside assimp where installed and beside the floor: a plain read of the bytes into arrays
// of the same size.
#include "iostl/stlparser.h"
#include "common/gridmodel.h"
#include "common/modelfile.h"
#include "common/report.h"
#include "common/wxbase.h"

#include <benchmark/benchmark.h>

#ifdef KELO_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace KELO;

std::string BinaryStl(std::uint32_t facets)
{
    std::string file(80, ' ');
    file.replace(0, 13, "STLB bench   ");
    file.resize(STLParser::HEADER_BYTES + static_cast<std::size_t>(facets) * STLParser::FACET_BYTES);
    std::memcpy(file.data() + 80, &facets, 4);
    char* facet = file.data() + STLParser::HEADER_BYTES;
    for (std::uint32_t f = 0; f < facets; ++f, facet += STLParser::FACET_BYTES) {
        const float x = static_cast<float>(f % 1000), y = static_cast<float>(f / 1000);
        const float values[12] = {0, 0, 1, x, y, 0, x + 1, y, 0, x, y + 1, 0};
        std::memcpy(facet, values, sizeof values);
        facet[48] = facet[49] = 0;
    }
    return file;
}

const std::string& Model()
{
    static const std::string model = BinaryStl(2'000'000);
    return model;
}

void BM_StlParseBinary(benchmark::State& state)
{
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(Model().data()), Model().size());
    const bool recompute = state.range(0) != 0;
    // The first use of fresh memory can cost far more than the parse itself (a virtual machine backs its
    // memory on first touch): one untimed run first, as after any earlier import.
    {
        StlFile warmUp;
        STLParser(recompute).Parse(bytes, warmUp);
    }
    std::size_t facets = 0;
    for (auto _ : state) {
        StlFile file;
        if (!STLParser(recompute).Parse(bytes, file)) state.SkipWithError("parse failed");
        facets = file.solids[0].positions.size() / 3;
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Model().size()));
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(facets), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StlParseBinary)->ArgName("recomputeNormals")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grid's triangles as ASCII STL, numbers in the "%e" form most exporters write (about 170 MB).
std::string AsciiStl(int side)
{
    std::string text = "solid grid\n";
    text.reserve(static_cast<std::size_t>(side) * side * 2 * 260);
    char line[256];
    const auto corner = [&](int x, int y) {
        const int n = std::snprintf(line, sizeof line, "      vertex %e %e %e\n", x * 0.125 - 40.0, y * 0.125 - 40.0,
                                    static_cast<double>(Bench::GridHeight(x, y)));
        text.append(line, static_cast<std::size_t>(n));
    };
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const int cells[2][3][2] = {{{x, y}, {x + 1, y}, {x + 1, y + 1}}, {{x, y}, {x + 1, y + 1}, {x, y + 1}}};
            for (const auto& triangle : cells) {
                text += "  facet normal 0.000000e+00 0.000000e+00 1.000000e+00\n    outer loop\n";
                for (const auto& c : triangle) corner(c[0], c[1]);
                text += "    endloop\n  endfacet\n";
            }
        }
    text += "endsolid grid\n";
    return text;
}

const std::string& AsciiModel()
{
    static const std::string model = AsciiStl(Bench::GRID_SIDE);
    return model;
}

void BM_StlParseAscii(benchmark::State& state)
{
    const std::string& model = AsciiModel();
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(model.data()), model.size());
    {
        StlFile warmUp;
        STLParser(false).Parse(bytes, warmUp);
    }
    std::size_t facets = 0;
    for (auto _ : state) {
        StlFile file;
        if (!STLParser(false).Parse(bytes, file) || file.solids.empty()) state.SkipWithError("parse failed");
        else facets = file.solids[0].positions.size() / 3;
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * model.size()));
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(facets), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StlParseAscii)->Unit(benchmark::kMillisecond)->UseRealTime();

// Our reading, assimp's and the floor, in turns within each iteration, so that a loaded machine weighs
// on all of them alike. The floor is what any reader must at least do: read the file's bytes (in blocks,
// as ours reads them) and fill fresh arrays as large as ours, first touch of their memory included; of
// a binary file it copies each facet's normal and corners into them. Each is timed up to its result and
// not its freeing. The time is ours; "assimp_ms" and "floor_ms" are theirs, "vs_assimp" and "vs_floor"
// ours over theirs.
#ifdef KELO_HAVE_ASSIMP
std::size_t ReadAssimp(Assimp::Importer& importer, const std::string& model)
{
    const aiScene* scene = importer.ReadFileFromMemory(model.data(), model.size(), 0, "stl");
    std::size_t triangles = 0;
    for (unsigned m = 0; scene && m < scene->mNumMeshes; ++m) triangles += scene->mMeshes[m]->mNumFaces;
    return triangles;
}
#endif

struct FloorArrays {
    std::vector<Vector3> positions, normals;
    std::vector<std::uint32_t> indices;
};

FloorArrays ReadFloor(std::span<const std::byte> bytes, std::size_t triangles, bool binary)
{
    // Blocks of whole facets after the header, about a megabyte each.
    constexpr std::size_t BLOCK = ((1 << 20) / STLParser::FACET_BYTES) * STLParser::FACET_BYTES;
    FloorArrays out{std::vector<Vector3>(3 * triangles), std::vector<Vector3>(3 * triangles),
                    std::vector<std::uint32_t>(3 * triangles)};
    std::vector<char> block(BLOCK);
    std::size_t at = std::min<std::size_t>(STLParser::HEADER_BYTES, bytes.size());
    std::memcpy(block.data(), bytes.data(), at);
    benchmark::DoNotOptimize(block.data());
    std::size_t facet = 0;
    while (at < bytes.size()) {
        const std::size_t n = std::min(BLOCK, bytes.size() - at);
        std::memcpy(block.data(), bytes.data() + at, n);
        benchmark::DoNotOptimize(block.data());
        at += n;
        if (!binary) continue;
        for (const char* record = block.data(); record + STLParser::FACET_BYTES <= block.data() + n && facet < triangles;
             record += STLParser::FACET_BYTES, ++facet) {
            Vector3 values[4];
            std::memcpy(values, record, sizeof values);
            for (std::size_t k = 0; k < 3; ++k) {
                out.positions[3 * facet + k] = values[1 + k];
                out.normals[3 * facet + k] = values[0];
                out.indices[3 * facet + k] = static_cast<std::uint32_t>(3 * facet + k);
            }
        }
    }
    return out;
}

void CompareReaders(benchmark::State& state, const std::string& model)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(model.data()), model.size());
    bool binary = false;
    {
        StlFile warmUp;
        STLParser(false).Parse(bytes, warmUp);
        binary = warmUp.binary;
    }
    double ours = 0, floor = 0;
    [[maybe_unused]] double assimp = 0;
    std::size_t triangles = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::optional<StlFile> file(std::in_place);
        if (!STLParser(false).Parse(bytes, *file)) state.SkipWithError("parse failed");
        const Clock::time_point parsed = Clock::now();
        triangles = 0;
        for (const StlSolid& solid : file->solids) triangles += solid.positions.size() / 3;
        benchmark::DoNotOptimize(*file);
        file.reset();

        const Clock::time_point floorStart = Clock::now();
        std::optional<FloorArrays> copy(ReadFloor(bytes, triangles, binary));
        const Clock::time_point copied = Clock::now();
        benchmark::DoNotOptimize(copy->positions.data());
        copy.reset();
#ifdef KELO_HAVE_ASSIMP
        {
            Assimp::Importer importer;
            const Clock::time_point assimpStart = Clock::now();
            if (ReadAssimp(importer, model) != triangles) state.SkipWithError("assimp read another number of triangles");
            assimp += seconds(Clock::now() - assimpStart);
        }
#endif
        state.SetIterationTime(seconds(parsed - start));
        ours += seconds(parsed - start);
        floor += seconds(copied - floorStart);
    }
    Bench::ReportModelThroughput(state, model.size(), triangles);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = 1e3 * floor / iterations;
    state.counters["vs_floor"] = ours / floor;
#ifdef KELO_HAVE_ASSIMP
    state.counters["assimp_ms"] = 1e3 * assimp / iterations;
    state.counters["vs_assimp"] = ours / assimp;
#endif
}

void BM_StlAsciiCompared(benchmark::State& state) { CompareReaders(state, AsciiModel()); }
BENCHMARK(BM_StlAsciiCompared)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_StlBinaryCompared(benchmark::State& state) { CompareReaders(state, Model()); }
BENCHMARK(BM_StlBinaryCompared)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A real model: the file KELO_BENCH_STL names.
void BM_StlFileCompared(benchmark::State& state)
{
    const std::string path = Bench::ModelPathFromEnvironment("KELO_BENCH_STL");
    const std::string model = Bench::ReadModelFile(path);
    if (model.empty()) {
        state.SkipWithError(path.empty() ? "KELO_BENCH_STL names no model file" : ("no model at '" + path + "'").c_str());
        return;
    }
    CompareReaders(state, model);
}
BENCHMARK(BM_StlFileCompared)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The parser logs through wxWidgets' base library, which must be up.
Bench::WxBase wxBase;

}  // namespace
