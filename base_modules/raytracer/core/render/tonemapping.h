#pragma once
// Off-line images: the colour buffer of a finished frame, averaged per pixel and tone-mapped into 8-bit
// RGB by a photographic operator in CIE xyY space.

#include "base/math/vector4.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace KELO {

// keyValue and whitePoint in hundredths, as the module's parameters give them.
struct ToneMapping {
    std::int32_t keyValue = 18;
    std::int32_t whitePoint = 100;

    // The tone-mapped bytes of one linear colour. Black, and colours without luminance or of no finite
    // value, give black.
    void Map(float r, float g, float b, std::uint8_t out[3]) const;
};

// A ToneMapping of these values; none (logged) when the white point is 0 or less, which the operator
// divides by.
std::optional<ToneMapping> MakeToneMapping(std::int32_t keyValue, std::int32_t whitePoint);

// The 8-bit image of a colour buffer (row 0 at the bottom) with its top row first: each pixel's sums
// divided by its sample count (the low 16 bits of the fourth word), black where it has no sample.
// Empty when the memory cannot be had.
std::vector<std::uint8_t> ToneMapBuffer(const Vector4* buffer, std::uint32_t width, std::uint32_t height,
                                        const ToneMapping& mapping);

}  // namespace KELO
