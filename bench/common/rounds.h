#pragma once
// What the benchmarks that time interleaved rounds by hand report: milliseconds, the median of the
// rounds, and the machine's load while they ran.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace KELO::Bench {

using RoundClock = std::chrono::steady_clock;

inline double Milliseconds(RoundClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The one-minute load average, or -1 when the system does not tell.
inline double LoadAverage()
{
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

}  // namespace KELO::Bench
