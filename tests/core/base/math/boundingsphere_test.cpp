/*
 * Pins the text ToString() produces: two labelled lines, each ended by a newline, with whole
 * numbers printed without decimals.
 */
#include "base/math/boundingsphere.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(BoundingSphere, DefaultsToZeroAndPrintsCentreAndRadius)
{
    EXPECT_EQ(BoundingSphere().ToString(), "Center: (0, 0, 0)\nRadius: 0\n");
    const BoundingSphere sphere{{1, 0.5f, -2}, 2.5f};
    EXPECT_EQ(sphere.ToString(), "Center: (1, 0.5, -2)\nRadius: 2.5\n");
}

}  // namespace
}  // namespace KELO
