#pragma once
// One rendered tile, shared between the producer that fills it and the render modules that merge it.
// A copy shares the pixel array.

#include "base/math/vector4.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace KELO {

struct RenderTileData {
    static constexpr std::int32_t MAX_PIXELS = 4095;

    std::int32_t frame = -1;
    std::int32_t tileIndex = -1;
    std::uint16_t LOD = 0;
    std::uint16_t claimCount = 0;
    std::int32_t cameraIndex = -1;
    std::uint8_t accumulate = 0;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint16_t imageWidth = 0, imageHeight = 0;
    std::int32_t workerIndex = -1;
    std::int32_t rank = 0;
    std::int32_t pixelCount = 0;
    // pixelCount RGBA values, row by row; the fourth component is the pixel's sample count.
    std::shared_ptr<std::vector<Vector4>> pixels;

    bool operator==(const RenderTileData&) const = default;
};

}  // namespace KELO
