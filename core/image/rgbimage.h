#pragma once
// An 8-bit RGB picture as plain bytes, so headless code can work on images that the GUI library
// reads and writes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KELO {

struct RGBImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;   // row by row, three bytes per pixel

    // Offset of the pixel's red byte; the caller keeps x and y inside the picture.
    std::size_t At(int x, int y) const { return (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3; }
};

}  // namespace KELO
