#include "base/math/sliderscale.h"

#include <cmath>

namespace KELO {

namespace {

// The quadratic track is cut into four pieces: a (below -1), 1 (-1..0), 1 (0..1) and b (above 1).
struct QuadraticTrack {
    double a;
    double b;
    double Length() const { return a + 2.0 + b; }
};

QuadraticTrack TrackOf(double lo, double hi) { return {std::sqrt(std::fabs(lo + 1.0)), std::sqrt(std::fabs(hi - 1.0))}; }

}  // namespace

double SliderScale::ValueAt(std::int32_t position) const
{
    const double span = steps;
    const double p = position;
    const double lo = minimum;
    const double hi = maximum;
    if (scale == SCALE_LOGARITHMIC) {
        const double logLo = std::log10(lo);
        return std::pow(10.0, (std::log10(hi) - logLo) * p / span + logLo);
    }
    if (scale == SCALE_QUADRATIC) {
        const QuadraticTrack track = TrackOf(lo, hi);
        const double u = track.Length() * p / span;
        const double a = track.a;
        if (u < a) return -1.0 - (a - u) * (a - u);
        if (u < a + 1.0) return (u - a) * (u - a) - 1.0;
        if (u < a + 2.0) return 1.0 - (2.0 - (u - a)) * (2.0 - (u - a));
        return (u - a - 2.0) * (u - a - 2.0) + 1.0;
    }
    // Mixed from both ends rather than lo + (hi - lo) * t: the difference of a range as wide as the
    // doubles go overflows to infinity and would turn every position into NaN.
    const double t = p / span;
    return lo * (1.0 - t) + hi * t;
}

std::int32_t SliderScale::PositionOf(double x) const
{
    const double span = steps;
    const double lo = minimum;
    const double hi = maximum;
    double position = 0.0;
    if (scale == SCALE_LOGARITHMIC) {
        position = (std::log10(x) - std::log10(lo)) * span / (std::log10(hi) - std::log10(lo));
    } else if (scale == SCALE_QUADRATIC) {
        const QuadraticTrack track = TrackOf(lo, hi);
        double u = 0.0;
        if (x <= -1.0) u = track.a - std::sqrt(std::fabs(x + 1.0));
        else if (x < 0.0) u = track.a + std::sqrt(std::fabs(x + 1.0));
        else if (x < 1.0) u = track.a + 2.0 - std::sqrt(std::fabs(x - 1.0));
        else u = track.a + 2.0 + std::sqrt(std::fabs(x - 1.0));
        position = span * u / track.Length();
    } else {
        // Halved first, for the same reason as in ValueAt.
        position = (x / 2.0 - lo / 2.0) / (hi / 2.0 - lo / 2.0) * span;
    }
    const double rounded = std::trunc(position + 0.5);
    if (!(rounded >= 0.0)) return 0;   // negative or NaN (an empty range)
    if (rounded > span) return steps;
    return static_cast<std::int32_t>(rounded);
}

}  // namespace KELO
