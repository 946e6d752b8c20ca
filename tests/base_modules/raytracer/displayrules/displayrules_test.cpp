// The display's arithmetic: stereo layouts, the frame-start rule, the radius rule and the per-frame
// values of the filter programs.
#include "raytracer/displayrules/displayrules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace KELO {
namespace {

struct LayoutCase {
    std::uint32_t width, height, ratio;
    std::int32_t stereo;
    std::uint32_t views, viewWidth, viewHeight;
    std::uint64_t offset0, offset1, bufferPixels;
};

const LayoutCase LAYOUTS[] = {
    {800, 800, 1, STEREO_MONO, 1, 800, 800, 0, 0, 640000},
    {800, 800, 4, STEREO_MONO, 1, 200, 200, 0, 0, 40000},
    {1023, 1023, 4, STEREO_MONO, 1, 255, 255, 0, 0, 65025},
    {640, 480, 1, STEREO_NONE, 1, 640, 480, 0, 0, 307200},   // an unmatched "Stereo" text renders one view
    // Left on top: view 0 (left) in the upper half, from float 4 x 1280 x 512 on.
    {1280, 1024, 1, STEREO_LEFT_ON_TOP, 2, 1280, 512, 1280 * 512, 0, 1280 * 1024},
    {1280, 1024, 1, STEREO_LEFT_ON_BOTTOM, 2, 1280, 512, 0, 1280 * 512, 1280 * 1024},
    {1280, 1024, 1, STEREO_OPENVR, 2, 1280, 512, 0, 1280 * 512, 1280 * 1024},
    {1280, 1024, 1, STEREO_VRHERO, 2, 1280, 512, 1280 * 512, 0, 1280 * 1024},
    // Odd heights: both views get the larger half, so no row between them is left unwritten.
    {100, 201, 1, STEREO_LEFT_ON_TOP, 2, 100, 101, 100 * 101, 0, 100 * 202},
    {100, 201, 1, STEREO_LEFT_ON_BOTTOM, 2, 100, 101, 0, 100 * 101, 100 * 202},
    {100, 1023, 4, STEREO_LEFT_ON_TOP, 2, 25, 128, 25 * 128, 0, 25 * 256},
    {0, 0, 1, STEREO_MONO, 1, 0, 0, 0, 0, 0},
    {3, 3, 4, STEREO_LEFT_ON_TOP, 2, 0, 0, 0, 0, 0},
};

TEST(DisplayRules, LaysOutTheViewsOfEachStereoMethod)
{
    for (const LayoutCase& c : LAYOUTS) {
        const ViewLayout got = LayOutViews(c.width, c.height, c.ratio, c.stereo);
        const std::string at = std::to_string(c.width) + " x " + std::to_string(c.height) + " / " +
                               std::to_string(c.ratio) + " stereo " + std::to_string(c.stereo);
        EXPECT_EQ(got.viewCount, c.views) << at;
        EXPECT_EQ(got.viewWidth, c.viewWidth) << at;
        EXPECT_EQ(got.viewHeight, c.viewHeight) << at;
        EXPECT_EQ(got.viewOffset[0], c.offset0) << at;
        EXPECT_EQ(got.viewOffset[1], c.offset1) << at;
        EXPECT_EQ(got.bufferPixels, c.bufferPixels) << at;
        // Every view lies inside the buffer.
        for (std::uint32_t v = 0; v < got.viewCount; ++v)
            EXPECT_LE(got.viewOffset[v] + std::uint64_t(got.viewWidth) * got.viewHeight, got.bufferPixels) << at;
    }
}

TEST(DisplayRules, OnlyAHeadMountedDisplayFreezesWhenTrackingIsOff)
{
    struct Case {
        bool redraw, tracking;
        std::int32_t stereo;
        bool start;
    };
    const Case CASES[] = {
        {true, true, STEREO_MONO, true},        {true, false, STEREO_MONO, true},
        {true, false, STEREO_LEFT_ON_TOP, true}, {true, false, STEREO_NONE, true},
        {true, false, STEREO_OPENVR, false},     {true, false, STEREO_VRHERO, false},
        {true, true, STEREO_OPENVR, true},       {false, true, STEREO_MONO, false},
    };
    for (const Case& c : CASES)
        EXPECT_EQ(ShouldStartFrame(c.redraw, c.tracking, c.stereo), c.start)
            << c.redraw << " " << c.tracking << " " << c.stereo;
}

TEST(DisplayRules, RadiusRuleScalesWithSamplesPerPixelAndGuardsAnEmptyFrame)
{
    struct Case {
        std::int32_t radius;
        std::uint64_t samples;
        std::uint32_t width, height;
        float want;
        bool logged;
    };
    const Case CASES[] = {
        {3, 0, 100, 100, 3, false},
        {0, 5000, 100, 100, 0, false},
        {-2, 35000, 100, 100, 9, true},   // 3.5 samples per pixel
        {-2, 9999, 100, 100, 3, false},   // below one sample per pixel
        {-4, 10000, 100, 100, 6, true},
        {-2, 35000, 0, 100, 3, false},    // no frame yet: no division by its size
        {-2, 35000, 0, 0, 3, false},
    };
    for (const Case& c : CASES) {
        bool logged = true;
        EXPECT_FLOAT_EQ(DisplayRadius(c.radius, c.samples, c.width, c.height, logged), c.want) << c.radius << " " << c.samples;
        EXPECT_EQ(logged, c.logged) << c.radius << " " << c.samples;
    }
}

TEST(DisplayRules, PerFrameValuesOfTheFilterPrograms)
{
    EXPECT_EQ(FrameId(0), 0u);
    EXPECT_EQ(FrameId(7), 3u);
    EXPECT_EQ(FrameId(0x3FFFF), 0xFFFFu);
    EXPECT_EQ(FrameId(-2), 0xFFFFu);   // arithmetic shift, low 16 bits

    EXPECT_FLOAT_EQ(SmoothU(150), 2.25f);
    EXPECT_FLOAT_EQ(SmoothU(50), 0.5f);
    EXPECT_FLOAT_EQ(SmoothU(100), 1.0f);

    for (std::int32_t strategy = 0; strategy <= 14; ++strategy)
        EXPECT_EQ(Accumulate(strategy), strategy >= 9 && strategy <= 13 ? 0 : 1) << strategy;

    EXPECT_EQ(PyramidSize(100, 3), 33);
    EXPECT_EQ(PyramidSize(100, 9), 11);
    EXPECT_EQ(PyramidSize(100, 27), 3);
    EXPECT_EQ(PyramidSize(20, 27), 1);   // never a level of no pixels
    EXPECT_EQ(PyramidSize(0, 1), 1);
}

}  // namespace
}  // namespace KELO
