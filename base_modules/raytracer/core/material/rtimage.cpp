/*
 * Keeps colour and opacity in two separate row-major arrays, written pixel by pixel and lent out
 * together as one view.
 */
#include "raytracer/core/material/rtimage.h"

namespace KELO {

RTImage::RTImage(int w, int h)
    : width(w > 0 && h > 0 ? w : 0), height(w > 0 && h > 0 ? h : 0),
      rgb(std::size_t(width) * std::size_t(height) * 3), alpha(std::size_t(width) * std::size_t(height))
{
}

PixelView8 RTImage::GetPixels8() const
{
    if (!IsOk()) return {};
    return {rgb.data(), alpha.data(), width, height};
}

void RTImage::SetPixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    // The position is not checked here. At width 4, pixel (1, 2) has index 9 and colour bytes 27
    // to 29.
    const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
    rgb[3 * at] = r;
    rgb[3 * at + 1] = g;
    rgb[3 * at + 2] = b;
    alpha[at] = a;
}

}  // namespace KELO
