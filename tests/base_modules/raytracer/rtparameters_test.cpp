/*
 * Checks the ray tracer's text parameters: a choice's text is looked up in a table of items, and
 * comma-separated numbers become view cone angles or optimization values. The inputs and expected
 * results stand side by side, and no renderer or scene is needed.
 */
#include "raytracer/rtparameters.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(RayTracerParameters, ChoicesPreferExactTextsThenTheLastPrefix)
{
    struct Case {
        const char* text;
        int stereo;
        int sampling;
    } cases[] = {
        {"Mono", 0, -1},
        {"Left", 2, -1},               // the last item starting with it
        {"Left on top", 1, -1},        // an exact text wins over a prefix
        {"Uniform 4x4", -1, 1},
        {"Infinite Uniform 4x4", -1, 11},
        {"Infinite", -1, 13},
        {"", 4, 14},                   // every item starts with the empty text
        {"mono", -1, -1},              // case-sensitive
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindChoiceIndex(RT_STEREO_MODES, c.text), c.stereo) << c.text;
        EXPECT_EQ(FindChoiceIndex(RT_SAMPLING_STRATEGIES, c.text), c.sampling) << c.text;
    }
}

TEST(RayTracerParameters, ViewConeAnglesDescendFrom180To0)
{
    EXPECT_EQ(ParseViewConeAngles("80,40,10"), (std::vector<std::int32_t>{180, 80, 40, 10, 0}));
    // 120 is left out because it would rise above the 90 before it, yet the 30 after it is still
    // taken.
    EXPECT_EQ(ParseViewConeAngles("90,120,30,-5"), (std::vector<std::int32_t>{180, 90, 30, 0}));
    EXPECT_EQ(ParseViewConeAngles("abc"), (std::vector<std::int32_t>{180, 0}));
    // 200 lies above the starting 180 and is dropped, an equal neighbour such as the second 45
    // stays, and the 10 behind the x is not kept.
    EXPECT_EQ(ParseViewConeAngles("200 , 45\t45,x,10"), (std::vector<std::int32_t>{180, 45, 45, 0}));
}

TEST(RayTracerParameters, OptimizationWithoutAPositiveRatioIsInvalid)
{
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"1,1,1,0", true}, {"0,5,5,5", false}, {"2,-1,0,0", false}, {"3", true}, {"4,0,0,0", true},
                 {"", false}};
    // The ratio alone decides: 4,0,0,0 is valid and 0,5,5,5 is not.
    for (const Case& c : cases) EXPECT_EQ(ParseOptimization(c.text).Valid(), c.valid) << c.text;
    const OptimizationValues v = ParseOptimization("3,7");
    EXPECT_EQ(v.ratio, 3);
    EXPECT_EQ(v.maxIterations, 7);
    // A number missing from the text reads as 0.
    EXPECT_EQ(v.threshold, 0);
}

}  // namespace
}  // namespace KELO
