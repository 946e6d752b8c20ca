/*
 * Updates an image's two alpha flags from a run of alpha values; an empty run changes neither.
 */
#include "scene/image.h"

#include <algorithm>

namespace KELO {

bool Image::ScanAlpha(std::span<const std::uint8_t> alpha)
{
    const bool seeThrough = std::ranges::any_of(alpha, [](std::uint8_t a) { return a != 255; });
    // 255 counts as hard, so a fully opaque image clears the flag too.
    const bool hard = std::ranges::any_of(alpha, [](std::uint8_t a) { return a <= 10 || a >= 245; });
    if (seeThrough) hasAlpha = 1;
    if (hard) partialAlphaOnly = 0;
    return hasAlpha != 0;
}

}  // namespace KELO
