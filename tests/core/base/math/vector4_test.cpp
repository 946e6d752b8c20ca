/*
 * Checks the default value, inequality and text form of a Vector4, whose w is 1 unless given.
 */
#include "base/math/vector4.h"

#include <gtest/gtest.h>

#include <limits>

namespace KELO {
namespace {

TEST(Vector4, DefaultsToTheHomogeneousOriginAndComparesComponentWise)
{
    const Vector4 v;
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.w, 1.0f);
    EXPECT_EQ((Vector4{1, 2, 3}).w, 1.0f);
    for (int i = 0; i < 4; ++i) {
        // 0.5 differs from both defaults, 0 and 1, so each pass changes exactly one component.
        Vector4 other;
        (&other.x)[i] = 0.5f;
        EXPECT_TRUE(other != v) << "component " << i;
    }
    // Components compare as floats, not as bits: -0 equals 0, and NaN differs even from itself.
    EXPECT_FALSE((Vector4{-0.0f, 0, 0, 1}) != v);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE((Vector4{nan, 0, 0, 1}) != (Vector4{nan, 0, 0, 1}));
}

TEST(Vector4, PrintsItsFourComponentsInTheShortFloatText)
{
    EXPECT_EQ((Vector4{}).ToString(), "(0, 0, 0, 1)");
    EXPECT_EQ((Vector4{0.5f, -2, 1e9f, 0.0005f}).ToString(), "(0.5, -2, 1e9, 5e-4)");
}

}  // namespace
}  // namespace KELO
