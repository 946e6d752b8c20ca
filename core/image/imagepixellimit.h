#pragma once
// The most pixels an image file may decode to, checked against the size its header states before the
// decoder runs. It is the setting "kernel.maxImagePixels": a model whose textures need more raises it.

#include <wx/string.h>

#include <cstdint>
#include <span>

namespace KELO {

// 16384 x 16384, or any other shape of as many pixels: 1 GB of RGBA.
inline constexpr std::uint64_t IMAGE_PIXEL_LIMIT_DEFAULT = std::uint64_t(1) << 28;

std::uint64_t ImagePixelLimit();
// Values below 1 count as 1.
void SetImagePixelLimit(std::uint64_t pixels);

// Whether the file may be decoded: true when its header states a size within the limit, or no size this
// program reads (the decoder's own checks then apply). False, with one message naming the limit, the
// image and the file it came from, when it states more.
bool ImageWithinPixelLimit(std::span<const std::uint8_t> file, const wxString& imageName, const wxString& fromFile);

}  // namespace KELO
