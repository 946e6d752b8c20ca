#include "raytracer/core/render/tonemapping.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace KELO {
namespace {

Vector4 Pixel(float r, float g, float b, std::uint32_t count)
{
    Vector4 p{r, g, b, 0};
    std::memcpy(&p.w, &count, 4);
    return p;
}

TEST(ToneMapping, BlackAndColoursWithoutLuminanceGiveBlack)
{
    const ToneMapping mapping{18, 100};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float cases[][3] = {{0, 0, 0}, {-1, -1, -1}, {nan, 0, 0}, {inf, inf, inf}};
    for (const auto& c : cases) {
        std::uint8_t out[3] = {9, 9, 9};
        mapping.Map(c[0], c[1], c[2], out);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], 0);
    }
}

TEST(ToneMapping, GreyFollowsTheOperator)
{
    // Grey keeps its chromaticity (x = 0.3309, y = 0.3333...) so the output is grey: with k = 100 and
    // p = 100, Y = 0.99939 r, Lp = 2 Y, L = Lp (1 + Lp) / (1 + Lp) = Lp.
    const ToneMapping mapping{100, 100};
    std::uint8_t out[3];
    mapping.Map(0.25f, 0.25f, 0.25f, out);
    EXPECT_NEAR(out[0], 127, 1);
    EXPECT_NEAR(out[1], 127, 1);
    EXPECT_NEAR(out[2], 127, 1);
    mapping.Map(4, 4, 4, out);
    EXPECT_EQ(out[1], 255);   // clamped
}

TEST(ToneMapping, WhitePointOfZeroOrLessIsRefused)
{
    Testing::LogCapture log;
    EXPECT_FALSE(MakeToneMapping(18, 0));
    EXPECT_FALSE(MakeToneMapping(18, -5));
    EXPECT_TRUE(log.Contains("whitePoint 0 refused"));
    ASSERT_TRUE(MakeToneMapping(18, 1));
}

TEST(ToneMapping, BufferIsAveragedFlippedAndUnsampledPixelsAreBlack)
{
    // 2 x 2, row 0 at the bottom: bottom-left four samples summing to grey 1, bottom-right unsampled,
    // top row one sample each.
    const Vector4 buffer[4] = {Pixel(1, 1, 1, (1u << 30) | 4), Pixel(5, 5, 5, 1u << 30), Pixel(0.25f, 0.25f, 0.25f, 1),
                               Pixel(0, 0, 0, 1)};
    const std::vector<std::uint8_t> rgb = ToneMapBuffer(buffer, 2, 2, ToneMapping{100, 100});
    ASSERT_EQ(rgb.size(), 12u);
    EXPECT_NEAR(rgb[0], 127, 1);   // top-left: buffer row 1
    EXPECT_EQ(rgb[3], 0);          // top-right: black sample
    EXPECT_NEAR(rgb[6], 127, 1);   // bottom-left: 1 / 4
    EXPECT_EQ(rgb[9], 0);          // bottom-right: no sample, whatever its sums
}

}  // namespace
}  // namespace KELO
