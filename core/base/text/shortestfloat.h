#pragma once
// The shortest decimal digits that read back as a given float, found as Ulf Adams' Ryu finds them (the
// method behind std::to_chars): the bounds of the interval of numbers that round to the float are put
// into decimal with 64-bit multiplications by tabled powers of five, and digits are dropped while the
// interval still holds a shorter number; the result is rounded to the nearest, a tie to even. The same
// digits as std::to_chars gives, without its text, for writers of millions of numbers.

#include <cstdint>

namespace KELO {

struct ShortestDecimal {
    std::uint32_t digits = 0;   // at most nine digits; may end in zeros
    std::int32_t exponent = 0;  // the value is digits * 10^exponent
    bool negative = false;      // the sign bit, also of -0
};

// For a finite x; zero gives digits 0.
ShortestDecimal ShortestFloatDecimal(float x);

}  // namespace KELO
