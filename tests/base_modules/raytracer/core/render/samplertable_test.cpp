// The renderer's table of sampling strategies: names, refusal of unknown strategies, pass counts for a
// samples-per-pixel target, and the adaptive choice per tile.
#include "raytracer/core/render/samplertable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace KELO {
namespace {

TEST(SamplerTable, StrategiesOutsideTheTableAreNoStrategies)
{
    for (std::int32_t s = 0; s < SAMPLING_STRATEGY_COUNT; ++s) EXPECT_TRUE(IsSamplingStrategy(s)) << s;
    for (std::int32_t s : {-1, 15, 16, 1000, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_FALSE(IsSamplingStrategy(s)) << s;
        EXPECT_EQ(std::string(SamplingStrategyName(s)), "");
    }
    EXPECT_EQ(std::string(SamplingStrategyName(SAMPLING_UNIFORM_8X8)), "Uniform 8x8");
    EXPECT_EQ(std::string(SamplingStrategyName(SAMPLING_UNIFORM_QUARTER)), "Uniform 0.25x0.25");
    EXPECT_EQ(std::string(SamplingStrategyName(SAMPLING_INFINITE_4X4_HALF)), "Infinite Uniform 4x4 half");
    EXPECT_EQ(std::string(SamplingStrategyName(SAMPLING_ADAPTIVE)), "Adaptive Uniform");
}

TEST(SamplerTable, PassCountsReachTheSamplesPerPixelTarget)
{
    SamplerTable table;
    struct Case {
        std::int32_t strategy, samplesPerPixel, passes;
    };
    const Case cases[] = {
        {SAMPLING_UNIFORM_1X1, 0, 1},      // 1,024 positions in one pass
        {SAMPLING_INFINITE_1SPP, 0, 1},
        {SAMPLING_UNIFORM_8X8, -4, 3},     // 256 per tile: 16 + 48 + 192
        {SAMPLING_UNIFORM_8X8, -64, 1},    // 16 per tile
        {SAMPLING_UNIFORM_8X8, -1, 4},
        {SAMPLING_UNIFORM_8X8, 1, 4},
        {SAMPLING_UNIFORM_8X8, 4, 5},      // then 3 offsets in each pixel
        {SAMPLING_UNIFORM_8X8, 64, 7},     // 1 + 3 + 12 + 48 per pixel
        {SAMPLING_UNIFORM_8X8, 1024, 9},   // both lists
        {SAMPLING_UNIFORM_HALF, 4, 1},
        {SAMPLING_UNIFORM_QUARTER, 64, 2},
        {SAMPLING_HALTON, 1, 4},
        {SAMPLING_FPS32, 2, 33},
        {SAMPLING_INFINITE_2X2, 64, 1},    // never reached: the one pass
        {SAMPLING_ADAPTIVE, 1, 4},         // counts with entry 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.PassCount(c.strategy, c.samplesPerPixel), c.passes)
            << SamplingStrategyName(c.strategy) << " at " << c.samplesPerPixel;
}

TEST(SamplerTable, AdaptiveTilesAllGetASampler)
{
    SamplerTable table;
    const std::vector<float> defaults = ConeCosines({80, 40, 10});
    ASSERT_EQ(defaults.size(), 3u);
    EXPECT_NEAR(defaults[0], std::cos(80 * 3.14159265 / 180), 1e-6);
    // Between the outer two cones (60 degrees off the axis) a tile used to get no sampler at all.
    for (float degrees : {0.0f, 5.0f, 25.0f, 60.0f, 85.0f, 120.0f}) {
        const float c = std::cos(degrees * 3.14159265f / 180);
        EXPECT_EQ(table.ForCone(c, defaults), table.Get(0)) << degrees;
    }
    // With more cones the inner rings pick later entries.
    const std::vector<float> four = ConeCosines({80, 60, 40, 10});
    EXPECT_EQ(table.ForCone(std::cos(50 * 3.14159265f / 180), four), table.Get(0));
    EXPECT_EQ(table.ForCone(std::cos(20 * 3.14159265f / 180), four), table.Get(1));
    EXPECT_EQ(table.ForCone(0.3f, {0.9f}), table.Get(0));
    EXPECT_EQ(table.ForCone(0.3f, {}), table.Get(0));
}

TEST(SamplerTable, TileSamplerFollowsTheStrategyOrTheTileCentresAngle)
{
    SamplerTable table;
    // A view whose inverse view-projection maps (a, b, 1, 1) to (2a, b, 1) from an eye at the origin
    // looking along +z: the tile centre at pixel column 933 of 1000 lies 60 degrees off the axis.
    Matrix4 inverse;
    inverse.m[0] = 2;
    const Vector3 eye{0, 0, 0}, axis{0, 0, 1};
    RenderTile tile;
    tile.x0 = 928;
    tile.x1 = 938;
    tile.y0 = 496;
    tile.y1 = 504;
    EXPECT_NEAR(TileCentreCosine(tile, 1000, 1000, inverse, eye, axis), 0.5f, 1e-3f);
    const std::vector<float> cones = ConeCosines({80, 40, 10});
    const AbstractSampler* adaptive = table.ForTile(SAMPLING_ADAPTIVE, tile, 1000, 1000, inverse, eye, axis, cones);
    ASSERT_NE(adaptive, nullptr);
    EXPECT_EQ(adaptive, table.Get(0));
    std::vector<SamplePoint> out(SAMPLER_BATCH);
    tile.passesDone = 0;
    EXPECT_TRUE(adaptive->NextSamples(out.data(), tile));

    EXPECT_EQ(table.ForTile(SAMPLING_HALTON, tile, 1000, 1000, inverse, eye, axis, cones), table.Get(SAMPLING_HALTON));
    EXPECT_EQ(table.ForTile(15, tile, 1000, 1000, inverse, eye, axis, cones), nullptr);
    EXPECT_EQ(table.ForTile(-1, tile, 1000, 1000, inverse, eye, axis, cones), nullptr);
}

}  // namespace
}  // namespace KELO
