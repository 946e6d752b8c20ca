#pragma once
// The picture size an image file states in its header, read without decoding it, so that a file that
// would decode to gigabytes (a few hundred kilobytes of PNG can hold 20000 x 20000 pixels) is refused
// before the decoder allocates anything. Knows the formats the toolkit decodes most: PNG, JPEG, GIF,
// BMP, TIFF, PNM, PCX and TGA.

#include <cstdint>
#include <optional>
#include <span>

namespace KELO {

struct ImageFileSize {
    std::uint32_t width = 0;    // of the largest picture
    std::uint32_t height = 0;
    std::uint64_t pixels = 0;   // of every picture the decoder keeps (a GIF keeps all its frames)
};

// The size the header states; none when the format is not one of the above or the header is cut short.
std::optional<ImageFileSize> ReadImageFileSize(std::span<const std::uint8_t> file);

}  // namespace KELO
