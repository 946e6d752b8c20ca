/*
 * Checks the text form of a Vector3, with short exponents for large and small values, and its
 * arithmetic on inputs that floats hold exactly.
 */
#include "base/math/vector3.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(Vector3, ToStringJoinsTheComponentsInParentheses)
{
    EXPECT_EQ((Vector3{1, 0.5f, -2}).ToString(), "(1, 0.5, -2)");
    EXPECT_EQ(Vector3().ToString(), "(0, 0, 0)");
    EXPECT_EQ((Vector3{1e8f, 0.0005f, 0.3f}).ToString(), "(1e8, 5e-4, 0.3)");
}

TEST(Vector3, Algebra)
{
    const Vector3 a{1, 2, 3}, b{-4, 0.5f, 2};
    EXPECT_EQ(a + b, (Vector3{-3, 2.5f, 5}));
    EXPECT_EQ(a - b, (Vector3{5, 1.5f, 1}));
    EXPECT_EQ(-a, (Vector3{-1, -2, -3}));
    EXPECT_EQ(a * 2, (Vector3{2, 4, 6}));
    // 1 * -4 + 2 * 0.5 + 3 * 2 = 3.
    EXPECT_EQ(Dot(a, b), 3.0f);
    EXPECT_EQ(Cross(Vector3{1, 0, 0}, Vector3{0, 1, 0}), (Vector3{0, 0, 1}));   // right-handed
    // The cross product is (2.5, -14, 8.5), perpendicular to a: 2.5 - 28 + 25.5 = 0.
    EXPECT_EQ(Dot(Cross(a, b), a), 0.0f);
    EXPECT_EQ(Length(Vector3{2, 3, 6}), 7.0f);
}

}  // namespace
}  // namespace KELO
