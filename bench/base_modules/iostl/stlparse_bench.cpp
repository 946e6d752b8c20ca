// STL import speed: two million binary facets generated in memory, read with the normals the file
// states and with normals recomputed from the corners; and the benchmark grid as an ASCII file, whose
// time goes mostly into reading numbers.
#include "iostl/stlparser.h"
#include "common/gridmodel.h"
#include "common/wxbase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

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

void BM_StlParseAscii(benchmark::State& state)
{
    static const std::string model = AsciiStl(Bench::GRID_SIDE);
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

// The parser logs through wxWidgets' base library, which must be up.
Bench::WxBase wxBase;

}  // namespace
