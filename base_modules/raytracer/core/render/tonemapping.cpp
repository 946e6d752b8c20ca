/*
 * Turns sums of linear colour into display bytes. ToneMapBuffer averages each pixel by the sample
 * count in its fourth word and passes the result to Map, which compresses the luminance, keeps the
 * chromaticity and clamps through ToByte. MakeToneMapping refuses white points of 0 or less, since
 * Map divides by the square of that value.
 */
#include "raytracer/core/render/tonemapping.h"

#include "base/loghelper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace KELO {

namespace {

std::uint8_t ToByte(float value)
{
    if (!(value > 0)) return 0;   // NaN too
    // Clamped before the cast, since converting a float beyond the byte's range is undefined; the
    // cast cuts off the fraction, so 0.5 gives 127.
    return std::uint8_t(std::min(value, 1.0f) * 255.0f);
}

}  // namespace

std::optional<ToneMapping> MakeToneMapping(std::int32_t keyValue, std::int32_t whitePoint)
{
    if (whitePoint <= 0) {
        LogHelper(wxString::Format("<WhittedRenderer::RenderImage> whitePoint %d refused: it must be above 0", whitePoint),
                  LOG_ERROR);
        return std::nullopt;
    }
    return ToneMapping{keyValue, whitePoint};
}

void ToneMapping::Map(float r, float g, float b, std::uint8_t out[3]) const
{
    out[0] = out[1] = out[2] = 0;
    const float X = 0.5141364f * r + 0.3238786f * g + 0.16036376f * b;
    const float Y = 0.265068f * r + 0.67023426f * g + 0.06409157f * b;
    const float Z = 0.0241188f * r + 0.1228178f * g + 0.84442663f * b;
    const float S = X + Y + Z;
    // Without luminance the chromaticity below is 0/0: such a pixel is black.
    if (!(S > 0) || !(Y > 0) || !std::isfinite(S)) return;
    const float x = X / S;
    const float y = Y / S;
    const float Lp = 2 * Y * (float(keyValue) * 0.01f);
    const float W = float(whitePoint) * 0.01f;
    // A luminance equal to the white point comes out as 1: with Lp = W = 2, 2 * (1 + 2 / 4) / 3 =
    // 1. At the default white point of 100, W is 1 and L equals Lp.
    const float L = Lp * (1 + Lp / (W * W)) / (1 + Lp);
    const float Xp = x * L / y;
    const float Zp = (1 - x - y) * L / y;
    out[0] = ToByte(2.5651f * Xp - 1.1665f * L - 0.3986f * Zp);
    out[1] = ToByte(1.9777f * L - 1.0217f * Xp + 0.0439f * Zp);
    out[2] = ToByte(0.0753f * Xp - 0.2543f * L + 1.1892f * Zp);
}

std::vector<std::uint8_t> ToneMapBuffer(const Vector4* buffer, std::uint32_t width, std::uint32_t height,
                                        const ToneMapping& mapping)
{
    std::vector<std::uint8_t> rgb;
    try {
        rgb.resize(std::size_t(width) * height * 3);
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const Vector4* row = buffer + std::size_t(height - 1 - y) * width;
        std::uint8_t* out = rgb.data() + std::size_t(y) * width * 3;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t word;
            std::memcpy(&word, &row[x].w, 4);
            // The upper half of the word can hold a frame stamp, so only the low half is the
            // divisor.
            const std::uint32_t samples = word & 0xFFFF;
            if (samples == 0) {
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = 0;
                continue;
            }
            const float scale = 1.0f / float(samples);
            mapping.Map(row[x].x * scale, row[x].y * scale, row[x].z * scale, out + 3 * x);
        }
    }
    return rgb;
}

}  // namespace KELO
