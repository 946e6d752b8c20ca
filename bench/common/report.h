#pragma once
// The counters every model benchmark reports: bytes per second over the model file, triangles per second
// (the triangles of one iteration), and the model's size in MB.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace KELO::Bench {

inline void ReportModelThroughput(benchmark::State& state, std::size_t modelBytes, std::size_t triangles)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * modelBytes));
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB"] = static_cast<double>(modelBytes) / 1e6;
}

}  // namespace KELO::Bench
