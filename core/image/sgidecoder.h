#pragma once
// Decodes SGI RGB image files: 8 bits per channel, verbatim or run-length encoded, one to four
// channels. It knows bytes and pictures only; the GUI's wxRGBHandler wraps it for wxWidgets, and tests
// and the fuzz target drive it directly.

#include "image/image.h"

#include <cstdint>
#include <span>
#include <vector>

namespace KELO {

// A decoded picture, top row first.
struct SgiPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;     // width x height x 3
    std::vector<std::uint8_t> alpha;   // width x height, or empty: two channels give grey with alpha,
                                       // four or more give RGBA
};

class SgiDecoder {
public:
    static constexpr std::size_t HEADER_BYTES = 512;   // rows, or the row tables, start here

    // Whether bytes start with the format's magic number 474 (the bytes 1 and 218).
    static bool CanRead(std::span<const std::uint8_t> bytes);
    // Decodes a whole file. False, after logging why, for anything the file cannot back up: a wrong
    // magic number or sample size, an empty or oversized picture (more than maxPixels), rows or row
    // tables beyond the end of the file, or a run-length row that overruns its width. Every row the file
    // stores must be present; a run-length row that ends early leaves its remaining pixels 0.
    static bool Decode(std::span<const std::uint8_t> bytes, SgiPicture& out,
                       std::uint64_t maxPixels = IMAGE_MAX_PIXELS);
};

}  // namespace KELO
