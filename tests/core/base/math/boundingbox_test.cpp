/*
 * Checks the axis-aligned box against values worked out by hand and against its own corners. A box
 * counts as empty as soon as min exceeds max on one axis; the transform, ray, area and union
 * checks all return to that state, because plain arithmetic on inverted corners would give wrong
 * results. The randomised test needs no expected values: it compares Transform() with
 * TransformPoint() on the corners and on points inside.
 */
#include "base/math/boundingbox.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace KELO {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

bool Contains(const BoundingBox& box, const Vector3& p, float slack)
{
    // The slack widens the box on all six sides; 0 asks for exact containment. A NaN coordinate
    // fails its comparisons, so it counts as outside.
    return p.x >= box.min.x - slack && p.y >= box.min.y - slack && p.z >= box.min.z - slack &&
           p.x <= box.max.x + slack && p.y <= box.max.y + slack && p.z <= box.max.z + slack;
}

TEST(BoundingBox, DefaultsToEmpty)
{
    const BoundingBox box;
    EXPECT_TRUE(box.IsEmpty());
    EXPECT_EQ(box.min, (Vector3{FLT_MAX, FLT_MAX, FLT_MAX}));
    EXPECT_EQ(box.max, (Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX}));
    EXPECT_FALSE((BoundingBox{{1, 1, 1}, {1, 1, 1}}).IsEmpty());       // a single point is a box
    EXPECT_TRUE((BoundingBox{{0, 0, 2}, {1, 1, 1}}).IsEmpty());        // inverted on one axis
}

TEST(BoundingBox, EmptyBoxesComeBackUnchanged)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Matrix4 move;
    move[12] = 5;
    Matrix4 broken;
    for (int i = 0; i < 16; ++i) broken[i] = nan;
    // Inverted on y alone (3 above 2). With the NaN matrix the comparison holds only if no NaN
    // reaches a corner, since NaN equals nothing.
    const BoundingBox inverted{{0, 3, 0}, {1, 2, 1}};
    for (const Matrix4& m : {Matrix4::Identity, move, broken, Matrix4::Rotation({1, 2, 3}, 1)}) {
        EXPECT_EQ(BoundingBox().Transform(m), BoundingBox());
        EXPECT_EQ(inverted.Transform(m), inverted);
    }
}

TEST(BoundingBox, TransformGivesTheBoxOfTheTurnedCorners)
{
    const BoundingBox cube{{0, 0, 0}, {1, 1, 1}};
    Matrix4 move;
    move[12] = 1;
    move[13] = -2;
    move[14] = 0.5f;
    EXPECT_EQ(cube.Transform(move), (BoundingBox{{1, -2, 0.5f}, {2, -1, 1.5f}}));

    // An eighth of a turn about z stands the cube on an edge.
    const BoundingBox turned = cube.Transform(Matrix4::Rotation({0, 0, 1}, PI / 4));
    // The corner (1, 0) lands on (h, h), (0, 1) on (-h, h) and (1, 1) on (0, 2h), which gives x
    // from -h to h and y from 0 to 2h.
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(turned.min.x, -h, 1e-6f);
    EXPECT_NEAR(turned.max.x, h, 1e-6f);
    EXPECT_NEAR(turned.min.y, 0, 1e-6f);
    EXPECT_NEAR(turned.max.y, 2 * h, 1e-6f);
    EXPECT_NEAR(turned.min.z, 0, 1e-6f);
    EXPECT_NEAR(turned.max.z, 1, 1e-6f);

    // A mirror swaps the sides.
    Matrix4 mirror;
    // x = 1 goes to -1 and x = 0 stays, so the old max supplies the new min; without sorting the
    // sides again the box would come out inverted.
    mirror[0] = -1;
    EXPECT_EQ(cube.Transform(mirror), (BoundingBox{{-1, 0, 0}, {0, 1, 1}}));
}

TEST(BoundingBox, TransformedBoxHoldsEveryTransformedPointAndTouchesItsCorners)
{
    std::mt19937 random(4451);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> share(0.0f, 1.0f);
    for (int k = 0; k < 500; ++k) {
        Matrix4 m = Matrix4::Rotation({unit(random), unit(random), unit(random)}, PI * unit(random));
        for (int i : {0, 5, 10}) m[i] *= 1 + 3 * share(random);   // stretched rows: the frame gets sheared
        for (int i : {12, 13, 14}) m[i] = 50 * unit(random);
        Vector3 a{10 * unit(random), 10 * unit(random), 10 * unit(random)};
        const Vector3 d{5 * share(random), 5 * share(random), 5 * share(random)};
        const BoundingBox box{a, a + d};
        const BoundingBox out = box.Transform(m);
        ASSERT_FALSE(out.IsEmpty());

        int touching = 0;
        for (int corner = 0; corner < 8; ++corner) {
            // The bits of corner choose the sides: 5 is binary 101 and takes max.x, min.y and
            // max.z.
            const Vector3 p{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                            corner & 4 ? box.max.z : box.min.z};
            const Vector3 t = m.TransformPoint(p);
            // With a slack of 0 a side of out may not lie even one rounding step inside what
            // TransformPoint() returns.
            EXPECT_TRUE(Contains(out, t, 0));
            touching += t.x == out.min.x || t.x == out.max.x || t.y == out.min.y || t.y == out.max.y ||
                        t.z == out.min.z || t.z == out.max.z;
        }
        EXPECT_GE(touching, 2);   // tight: no larger than the corners need
        for (int j = 0; j < 20; ++j) {
            const Vector3 p{box.min.x + d.x * share(random), box.min.y + d.y * share(random),
                            box.min.z + d.z * share(random)};
            EXPECT_TRUE(Contains(out, m.TransformPoint(p), 1e-4f));
        }
    }
}

TEST(BoundingBox, IntersectRayIsTheSlabTest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const BoundingBox box{{-1, -1, -1}, {1, 1, 1}};
    // entry is counted in lengths of the direction, which need not be 1 long: from (3, 3, 3) along
    // (-1, -1, -1) the box starts at 2. It is not cut off at minT, so a ray from the centre
    // reports -1. maxT itself is excluded: an entry at 4 with a maximum of 4 is a miss.
    struct Case {
        const char* what;
        Vector3 origin, direction;
        float minT, maxT;
        bool hit;
        float entry;   // when hit
    };
    const Case cases[] = {
        {"straight in", {0, 0, 5}, {0, 0, -1}, 0, FLT_MAX, true, 4},
        {"from the negative side", {-5, 0, 0}, {1, 0, 0}, 0, FLT_MAX, true, 4},
        {"diagonal", {3, 3, 3}, {-1, -1, -1}, 0, FLT_MAX, true, 2},
        {"from inside", {0, 0, 0}, {0, 1, 0}, 0, FLT_MAX, true, -1},
        {"beside it", {0, 2, 5}, {0, 0, -1}, 0, FLT_MAX, false, 0},
        {"parallel outside on x", {2, 0, 5}, {0, 0, -1}, 0, FLT_MAX, false, 0},
        {"pointing away", {0, 0, 5}, {0, 0, 1}, 0, FLT_MAX, false, 0},
        {"beyond the maximum", {0, 0, 5}, {0, 0, -1}, 0, 4, false, 0},
        {"minus zero counts as negative", {0.5f, 0, 5}, {-0.0f, 0, -1}, 0, FLT_MAX, true, 4},
        {"a NaN component is not 0", {0, 0, 5}, {nan, 0, -1}, 0, FLT_MAX, false, 0},
    };
    for (const Case& c : cases) {
        Ray ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        // A marker that no case expects: after a miss it must still be there, as the output is
        // written on a hit alone.
        float entry = 12345;
        EXPECT_EQ(box.IntersectRay(ray, c.minT, c.maxT, &entry), c.hit) << c.what;
        EXPECT_EQ(entry, c.hit ? c.entry : 12345) << c.what;
    }
    Ray ray;
    ray.origin = {0, 0, 5};
    ray.direction = {0, 0, -1};
    EXPECT_TRUE(box.IntersectRay(ray, 0, FLT_MAX));   // no output asked for
    EXPECT_FALSE(BoundingBox().IntersectRay(ray, 0, FLT_MAX));
}

TEST(BoundingBox, SurfaceAreaIsZeroForEmptyBoxes)
{
    struct AreaCase {
        BoundingBox box;
        float area;
    };
    // For sides 1, 2 and 3 the area is 2 * (1*2 + 2*3 + 3*1) = 22. The last box has sides 1, 1 and
    // -1, for which the same sum would give -2, so emptiness has to be tested first.
    const AreaCase cases[] = {
        {{{0, 0, 0}, {1, 2, 3}}, 22},
        {{{-1, -1, -1}, {1, 1, 1}}, 24},
        {{{0, 0, 0}, {1, 1, 0}}, 2},      // flat: one face, counted twice
        {{{0, 0, 0}, {0, 0, 5}}, 0},      // a segment
        {BoundingBox(), 0},               // empty: +FLT_MAX minus -FLT_MAX would overflow
        {{{0, 0, 2}, {1, 1, 1}}, 0},      // inverted on one axis
    };
    for (const AreaCase& c : cases) EXPECT_EQ(c.box.SurfaceArea(), c.area) << c.box.min.ToString() << c.box.max.ToString();
}

TEST(BoundingBox, ExtendMakesTheUnion)
{
    const BoundingBox a{{0, 0, 0}, {1, 2, 3}};
    const BoundingBox b{{-1, 1, 1}, {0.5f, 4, 2}};
    BoundingBox grown = a;
    EXPECT_EQ(&grown.Extend(b), &grown);
    EXPECT_EQ(grown, (BoundingBox{{-1, 0, 0}, {1, 4, 3}}));
    BoundingBox empty;
    EXPECT_EQ(empty.Extend(a), a);                  // an empty box takes the other
    BoundingBox unchanged = a;
    EXPECT_EQ(unchanged.Extend(BoundingBox()), a);  // an empty other changes nothing
    // A point is not empty, so it stays in the union: max is (2, 2, 3), with x and y from the
    // point and z from a.
    BoundingBox point{{2, 2, 2}, {2, 2, 2}};
    EXPECT_EQ(point.Extend(a), (BoundingBox{{0, 0, 0}, {2, 2, 3}}));
}

}  // namespace
}  // namespace KELO
