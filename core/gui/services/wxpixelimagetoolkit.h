#pragma once
// The pixel images of the scene files, as ImageCommon: raw pixels and image files held in memory become
// wxImages, and a wxImage's pixels come back as bytes.

#include "image/pixelimagetoolkit.h"

namespace KELO {

class WxPixelImageToolkit : public PixelImageToolkit {
public:
    CountedPtr<Image> FromPixels(const PixelPicture& picture, int side, bool cubeMap) override;
    CountedPtr<Image> Decode(std::span<const std::uint8_t> file, int side) override;
    bool Pixels(const Image& image, int side, PixelPicture& out) override;
    bool Save(const PixelPicture& picture, const wxString& fileName) override;
};

}  // namespace KELO
