#pragma once
// The mapping between the integer positions of a slider (0..steps) and a range of doubles, on a
// linear, a logarithmic or a quadratic scale. The quadratic scale moves slowly near -1 and +1 and fast
// near 0 and at the ends, so its range always reaches at least [-2, 2].

#include <cstdint>

namespace KELO {

struct SliderScale {
    enum SCALE_TYPE : std::int32_t {
        SCALE_LOGARITHMIC = 0,
        SCALE_LINEAR = 1,   // also any value other than 0 and 2
        SCALE_QUADRATIC = 2,
    };

    double minimum = 0.0;   // value at position 0
    double maximum = 1.0;   // value at position steps
    std::int32_t steps = 100;
    std::int32_t scale = SCALE_LINEAR;

    // The value shown at an integer position. A logarithmic scale over a range that is not positive
    // gives NaN; callers that cannot take NaN test for it.
    double ValueAt(std::int32_t position) const;
    // The nearest integer position of a value inside the range (rounded half up, 0 for anything below
    // 0 or not a number, at most steps).
    std::int32_t PositionOf(double value) const;
};

}  // namespace KELO
