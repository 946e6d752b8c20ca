#include "base/math/sliderscale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace KELO {
namespace {

SliderScale Scale(double lo, double hi, int steps, int type) { return SliderScale{lo, hi, steps, type}; }

TEST(SliderScale, MapsPositionsToValuesOnEachScale)
{
    struct Case {
        SliderScale scale;
        int position;
        double value;
    };
    const Case cases[] = {
        {Scale(0, 10, 100, SliderScale::SCALE_LINEAR), 0, 0},
        {Scale(0, 10, 100, SliderScale::SCALE_LINEAR), 25, 2.5},
        {Scale(0, 10, 100, SliderScale::SCALE_LINEAR), 100, 10},
        {Scale(-4, 4, 8, 7), 2, -2},   // an unknown scale maps linearly
        {Scale(1, 1000, 3, SliderScale::SCALE_LOGARITHMIC), 0, 1},
        {Scale(1, 1000, 3, SliderScale::SCALE_LOGARITHMIC), 1, 10},
        {Scale(1, 1000, 3, SliderScale::SCALE_LOGARITHMIC), 2, 100},
        // Quadratic over [-5, 10]: a = 2, b = 3, length 7; the pieces meet at -1, 0 and 1.
        {Scale(-5, 10, 7, SliderScale::SCALE_QUADRATIC), 0, -5},
        {Scale(-5, 10, 7, SliderScale::SCALE_QUADRATIC), 2, -1},
        {Scale(-5, 10, 7, SliderScale::SCALE_QUADRATIC), 3, 0},
        {Scale(-5, 10, 7, SliderScale::SCALE_QUADRATIC), 4, 1},
        {Scale(-5, 10, 7, SliderScale::SCALE_QUADRATIC), 7, 10},
        {Scale(-5, 10, 14, SliderScale::SCALE_QUADRATIC), 5, -0.75},   // u = 2.5: slow near -1
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.scale.ValueAt(c.position), c.value, 1e-9) << "scale " << c.scale.scale << " position " << c.position;
        EXPECT_EQ(c.scale.PositionOf(c.value), c.position) << "scale " << c.scale.scale << " value " << c.value;
    }
}

TEST(SliderScale, PositionsRoundHalfUpAndNeverGoNegative)
{
    const SliderScale linear = Scale(0, 10, 100, SliderScale::SCALE_LINEAR);
    EXPECT_EQ(linear.PositionOf(0.049), 0);
    EXPECT_EQ(linear.PositionOf(0.05), 1);
    EXPECT_EQ(linear.PositionOf(-3), 0);
    // An empty range has no position but the first.
    EXPECT_EQ(Scale(2, 2, 100, SliderScale::SCALE_LINEAR).PositionOf(2), 0);
}

TEST(SliderScale, TheWidestRangeMapsWithoutOverflow)
{
    // The full double range, as a number input without bounds has it: hi - lo is infinite, yet every
    // position names a finite value and back.
    const SliderScale wide = Scale(-DBL_MAX, DBL_MAX, 200, SliderScale::SCALE_LINEAR);
    EXPECT_EQ(wide.ValueAt(0), -DBL_MAX);
    EXPECT_EQ(wide.ValueAt(100), 0.0);
    EXPECT_EQ(wide.ValueAt(200), DBL_MAX);
    EXPECT_TRUE(std::isfinite(wide.ValueAt(150)));
    EXPECT_EQ(wide.PositionOf(0.0), 100);
    EXPECT_EQ(wide.PositionOf(DBL_MAX), 200);
    EXPECT_EQ(wide.PositionOf(-DBL_MAX), 0);
    EXPECT_EQ(wide.PositionOf(wide.ValueAt(150)), 150);
}

}  // namespace
}  // namespace KELO
