#pragma once
// Radiance RGBE images (".hdr"). Loading turns the file into RGB floats from 0 to 1: the values are
// scaled by the file's exposure, divided by the brightest channel and put through a gamma curve, so the
// texture and the ray tracer's samples hold the same tone-mapped values. Scanlines are new-style
// run-length data or flat; the old run-length scheme is not read. An image laid out as a vertical cross (3 faces wide, 4 high, the empty cells one flat whole-number
// colour) is a cube map, and goes up as one.

#include "base/math/vector4.h"
#include "image/image.h"
#include "image/textureupload.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace KELO {

class TextParser;

class ImageHDR : public Image {
public:
    static constexpr float DEFAULT_GAMMA = 7.0f;
    static constexpr float DEFAULT_EXPOSURE = 1.0f;

    ImageHDR();
    // An embedded image: the bytes of a whole file.
    explicit ImageHDR(std::span<const std::uint8_t> bytes);

    bool IsOk() const override { return !pixels.empty(); }
    // The whole file, never flipped: a side index or flip flags are logged and otherwise ignored. False
    // when the file cannot be opened or decoded; the image then keeps what it had.
    bool Load(const wxString& path, int side, std::uint32_t flags) override;
    void BuildOglTexture(std::uint32_t textureName, int cubeRequest, bool mipmaps) override;
    // RGB only: never see-through.
    bool HasAlpha(bool rescan) override;
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    // Writing Radiance files is not supported: logged, false.
    bool Save(const wxString& path) override;

    // Reads a whole file from parser; on success replaces the pixels and settings, else (logged) leaves
    // the image unchanged. The picture may hold at most maxPixels pixels.
    bool Read(TextParser& parser, std::uint64_t maxPixels = IMAGE_MAX_PIXELS);

    // (r, g, b, 1) of pixel x in row y, rows in file order; (0, 0, 0, 1) outside the image.
    Vector4 GetPixel(int x, int y) const;
    // width x height x 3 floats, row by row in file order.
    std::span<const float> GetPixels() const { return pixels; }
    int GetFaceWidth() const { return width / 3; }
    int GetFaceHeight() const { return height / 4; }
    float GetGamma() const { return gamma; }
    float GetExposure() const { return exposure; }

    // Whether the picture is a vertical cross: square faces, and the empty cells sampled one flat colour
    // whose channels are whole numbers. Samples from a fixed sequence, so the answer is repeatable.
    bool DetectCubeCross() const;
    // One face of the cross (0-5: +X, -X, +Y, -Y, +Z, -Z) as face width x face height RGB floats, rows in
    // file order; -Z is turned by 180 degrees, as the cross stores it upside down. Empty without pixels.
    std::vector<float> CopyFace(int face) const;
    // The texture calls of BuildOglTexture. None, after a logged message, when there are no pixels, or
    // when a cube map is asked of a picture that is no cross.
    std::optional<TextureUpload> PlanUpload(int cubeRequest, bool mipmaps) const;

private:
    std::vector<float> pixels;
    int width = 0;
    int height = 0;
    float gamma = DEFAULT_GAMMA;
    float exposure = DEFAULT_EXPOSURE;
    bool xPositive = false;   // the resolution line's X key was "+X"
    bool yPositive = false;   // its Y key was "+Y"
    bool xFirst = false;      // the X key came before the Y key
};

}  // namespace KELO
