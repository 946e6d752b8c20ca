#pragma once
// An 8-bit RGBA picture made in code for the CPU renderer (the glyph atlas of a text's font), rows in GL
// order. It is neither loaded from a file nor uploaded.

#include "image/image.h"

#include <cstdint>
#include <vector>

namespace KELO {

class RTImage : public Image {
public:
    // width x height pixels, all (0, 0, 0, 0); negative sizes give an empty picture.
    RTImage(int width, int height);

    bool IsOk() const override { return width > 0 && height > 0; }
    bool HasAlpha(bool) override { return true; }
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    PixelView8 GetPixels8() const override;

    // x and y inside the picture.
    void SetPixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

private:
    int width;
    int height;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> alpha;
};

}  // namespace KELO
