/*
 * Checks x, y, z, w quaternions against rotations and products worked by hand. A table drives the
 * conversion to axis and angle, whose result spans 0 to 2 * PI. The product test ends by feeding a
 * product back through that conversion.
 */
#include "base/math/quaternion.h"

#include <gtest/gtest.h>

#include <numbers>

namespace KELO {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

struct AxisAngleCase {
    const char* name;
    Quaternion q;
    Vector4 want;   // axis x, y, z, angle
};

// Scale drops out: {0, 0, 2, 2} has a half angle of 45 degrees, so PI / 2. A negative w puts the
// half angle past 90 degrees: 135 gives 3 * PI / 2.
const AxisAngleCase AXIS_ANGLE_CASES[] = {
    {"identity", {0, 0, 0, 1}, {0, 0, 0, 0}},
    {"zero counts as the identity", {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"quarter turn about z", {0, 0, 0.7071068f, 0.7071068f}, {0, 0, 1, PI / 2}},
    {"not normalised", {0, 0, 2, 2}, {0, 0, 1, PI / 2}},
    {"half turn about x", {1, 0, 0, 0}, {1, 0, 0, PI}},
    {"negative w: the long way round", {0, 0, 0.7071068f, -0.7071068f}, {0, 0, 1, 3 * PI / 2}},
    {"the whole turn", {0, 0, 0, -1}, {0, 0, 0, 2 * PI}},
    {"a third turn about the diagonal", {0.5f, 0.5f, 0.5f, 0.5f}, {0.57735026f, 0.57735026f, 0.57735026f, 2 * PI / 3}},
    {"too small an angle for an axis", {1e-7f, 0, 0, 1}, {0, 0, 0, 0}},
};

TEST(Quaternion, ToAxisAngleGivesTheAxisAndTheFullAngle)
{
    for (const AxisAngleCase& c : AXIS_ANGLE_CASES) {
        const Vector4 got = c.q.ToAxisAngle();
        EXPECT_NEAR(got.x, c.want.x, 1e-6f) << c.name;
        EXPECT_NEAR(got.y, c.want.y, 1e-6f) << c.name;
        EXPECT_NEAR(got.z, c.want.z, 1e-6f) << c.name;
        // Looser than for the axis, as neighbouring floats near 2 * PI are about 4.8e-7 apart.
        EXPECT_NEAR(got.w, c.want.w, 2e-6f) << c.name;
    }
}

TEST(Quaternion, ProductsAreHamiltonProducts)
{
    const Quaternion i{1, 0, 0, 0}, j{0, 1, 0, 0}, k{0, 0, 1, 0};
    EXPECT_EQ(i * j, k);
    EXPECT_EQ(j * i, (Quaternion{0, 0, -1, 0}));
    EXPECT_EQ(j * k, i);
    EXPECT_EQ(i * i, (Quaternion{0, 0, 0, -1}));
    const Quaternion q{0.5f, -0.5f, 0.5f, 0.5f};
    // Exact comparison works here: the squares are four times 0.25, which sum to 1 without
    // rounding.
    EXPECT_EQ(q * q.Conjugate(), Quaternion{});
    // Two quarter turns about z make a half turn.
    const Quaternion quarter{0, 0, 0.70710677f, 0.70710677f};
    const Vector4 half = (quarter * quarter).ToAxisAngle();
    EXPECT_NEAR(half.z, 1, 1e-6f);
    EXPECT_NEAR(half.w, PI, 1e-6f);
}

}  // namespace
}  // namespace KELO
