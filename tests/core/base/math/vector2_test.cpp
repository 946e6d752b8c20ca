/*
 * Checks that a Vector2 prints its components without trailing zeros, separated by comma and
 * space.
 */
#include "base/math/vector2.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(Vector2, ToStringJoinsTheComponentsInParentheses)
{
    EXPECT_EQ((Vector2{0.25f, -1}).ToString(), "(0.25, -1)");
    EXPECT_EQ(Vector2().ToString(), "(0, 0)");
}

}  // namespace
}  // namespace KELO
