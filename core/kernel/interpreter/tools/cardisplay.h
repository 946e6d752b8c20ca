#pragma once
// The picture of a low-resolution display: every source pixel becomes a block of ratioX × ratioY
// pixels, with a one-pixel grid line after each block column and row, and the grid shaded so that it
// reads as the gap between lit cells.

#include "image/rgbimage.h"

#include <cstdint>
#include <optional>

namespace KELO {

// Above this many pixels the enlarged picture is refused rather than allocated.
constexpr std::uint64_t CAR_DISPLAY_MAX_PIXELS = std::uint64_t(1) << 26;

// The enlarged, gridded copy of source, or nothing when it would exceed CAR_DISPLAY_MAX_PIXELS or
// the toolkit's int sizes.
std::optional<RGBImage> MakeCarDisplay(const RGBImage& source, std::uint32_t ratioX, std::uint32_t ratioY);

}  // namespace KELO
