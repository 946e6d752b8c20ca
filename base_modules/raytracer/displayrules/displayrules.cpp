/*
 * Computes the image size, the placing of stereo views, the decision to start a frame and the
 * values for the display programs, each from the arguments alone with no state kept between calls.
 */
#include "raytracer/displayrules/displayrules.h"

#include <algorithm>
#include <cmath>

namespace KELO {

ViewLayout LayOutViews(std::uint32_t width, std::uint32_t height, std::uint32_t ratio, std::int32_t stereoIndex)
{
    ViewLayout layout;
    // A ratio of 0 counts as 1, so the divisions below are defined; they drop the remainder.
    const std::uint32_t r = std::max<std::uint32_t>(ratio, 1);
    const std::uint32_t w = width / r, h = height / r;
    layout.viewWidth = w;
    const bool stereo = stereoIndex >= STEREO_LEFT_ON_TOP && stereoIndex <= STEREO_VRHERO;
    if (!stereo) {
        layout.viewHeight = h;
        layout.imageHeight = h;
        layout.bufferPixels = std::uint64_t(w) * h;
        return layout;
    }
    layout.viewCount = 2;
    // Rounding up keeps both views equal: 541 rows give 271 each and 542 in all, so at width 960
    // the upper view starts at pixel 260160.
    layout.viewHeight = (h + 1) / 2;
    layout.imageHeight = 2 * layout.viewHeight;
    layout.bufferPixels = std::uint64_t(w) * layout.imageHeight;
    const std::uint64_t half = std::uint64_t(w) * layout.viewHeight;
    // Row 0 is the bottom: the view "on top" starts half way into the buffer.
    const bool leftOnTop = stereoIndex == STEREO_LEFT_ON_TOP || stereoIndex == STEREO_VRHERO;
    layout.viewOffset[0] = leftOnTop ? half : 0;
    layout.viewOffset[1] = leftOnTop ? 0 : half;
    return layout;
}

bool ShouldStartFrame(bool redraw, bool trackingEnable, std::int32_t stereoIndex)
{
    if (!redraw) return false;
    const bool headMounted = stereoIndex == STEREO_OPENVR || stereoIndex == STEREO_VRHERO;
    return trackingEnable || !headMounted;
}

float DisplayRadius(std::int32_t filterRadius, std::uint64_t samplesTraced, std::uint32_t frameWidth,
                    std::uint32_t frameHeight, bool& logRadius)
{
    logRadius = false;
    if (filterRadius >= 0) return float(filterRadius);
    const std::uint64_t pixels = std::uint64_t(frameWidth) * frameHeight;
    if (pixels == 0) return 3.0f;
    const double perPixel = double(samplesTraced) / double(pixels);
    if (perPixel < 1) return 3.0f;
    logRadius = true;
    // Radius -2 with 8 samples per pixel gives 2 x 8 + 2 = 18. Converting to double before abs
    // keeps the lowest 32-bit value from overflowing.
    return float(std::abs(double(filterRadius)) * perPixel + 2);
}

// Frames 6 and 7 share id 3; the id wraps to 0 at frame 131072.
std::uint32_t FrameId(std::int32_t frameNumber) { return std::uint32_t(frameNumber >> 1) & 0xFFFFu; }

float SmoothU(float temporalSmoothness)
{
    const float t = temporalSmoothness / 100.0f;
    // 150 percent gives 1.5 and so 2.25, while 50 stays at 0.5.
    return t > 1 ? t * t : t;
}

std::int32_t Accumulate(std::int32_t samplingStrategy) { return samplingStrategy >= 9 && samplingStrategy <= 13 ? 0 : 1; }

std::int32_t PyramidSize(std::int32_t size, std::int32_t divisor)
{
    return divisor > 0 ? std::max(size / divisor, 1) : std::max(size, 1);
}

}  // namespace KELO
