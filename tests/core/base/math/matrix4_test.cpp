/*
 * Checks the 4x4 matrix on exact small cases, awkward ones and random transforms. Vectors are rows
 * that stand to the left of the matrix, elements are stored row by row with the translation in 12
 * to 14, and a product therefore applies its left operand first. The random tests check that one
 * operation undoes or matches another, such as Invert() against InvertRigid() or Decompose()
 * against Rebuild(). Each of them builds its own RandomTransforms, so its numbers do not depend on
 * the tests run before.
 */
#include "base/math/matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>

namespace KELO {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

Matrix4 Translation(const Vector3& t)
{
    Matrix4 m;
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    return m;
}

Matrix4 Scale(const Vector3& s)
{
    Matrix4 m;
    m[0] = s.x;
    m[5] = s.y;
    m[10] = s.z;
    return m;
}

void ExpectNear(const Matrix4& got, const Matrix4& want, float tolerance)
{
    // Element i is row i / 4, column i % 4, so 6 means row 1, column 2. A NaN fails, as its
    // difference is within no tolerance.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "element " << i;
}

void ExpectNear(const Vector3& got, const Vector3& want, float tolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Random affine transforms: scale (0.2 .. 5 per axis), a rotation about a random axis, a translation
// within +-100, in that order.
struct RandomTransforms {
    std::mt19937 random{7031};
    std::uniform_real_distribution<float> unit{-1.0f, 1.0f};
    // Drawn in logarithms so that shrinking and stretching are equally likely: log(0.2) = -log(5),
    // and exp() turns the draw back into a factor. A plain range of 0.2 to 5 would shrink in only
    // a sixth of the draws.
    std::uniform_real_distribution<float> logScale{std::log(0.2f), std::log(5.0f)};

    // Not normalised: the length varies up to about 1.73. Rotation() normalises its axis itself,
    // and scaled up the same vectors serve as points and translations.
    Vector3 Direction() { return {unit(random), unit(random), unit(random)}; }
    Matrix4 Rigid() { return Matrix4::Rotation(Direction(), PI * unit(random)) * Translation(Direction() * 100.0f); }
    Matrix4 Affine()
    {
        const Vector3 s{std::exp(logScale(random)), std::exp(logScale(random)), std::exp(logScale(random))};
        // Scaling first stretches the rows of the rotation and leaves them at right angles to each
        // other; a sheared matrix needs a further rotation in front, as the decomposition test
        // adds.
        return Scale(s) * Rigid();
    }
};

TEST(Matrix4, DefaultsToIdentity)
{
    const Matrix4 m;
    EXPECT_TRUE(m.IsIdentity());
    EXPECT_EQ(m, Matrix4::Identity);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Matrix4::Identity[i], i % 5 == 0 ? 1.0f : 0.0f);
}

TEST(Matrix4, ProductFollowsTheElementFormula)
{
    Matrix4 a, b;
    for (int i = 0; i < 16; ++i) {
        a[i] = float(i + 1);
        // 7 and 16 share no factor, so b holds the whole numbers -8 to 7 once each in mixed order.
        // Products and sums of such small integers are exact in float, which allows EXPECT_EQ.
        b[i] = float((i * 7) % 16 - 8);
    }
    const Matrix4 c = a * b;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float want = 0;
            for (int k = 0; k < 4; ++k) want += a[4 * i + k] * b[4 * k + j];
            EXPECT_EQ(c[4 * i + j], want) << "row " << i << " column " << j;
        }
    EXPECT_NE(a * b, b * a);
}

TEST(Matrix4, ProductAppliesTheLeftOperandFirst)
{
    // Move out along x, then turn a quarter about z: the origin ends on the y axis.
    const Matrix4 moveThenTurn = Translation({1, 0, 0}) * Matrix4::Rotation({0, 0, 1}, PI / 2);
    ExpectNear(moveThenTurn.TransformPoint({0, 0, 0}), {0, 1, 0}, 1e-6f);
    const Matrix4 turnThenMove = Matrix4::Rotation({0, 0, 1}, PI / 2) * Translation({1, 0, 0});
    ExpectNear(turnThenMove.TransformPoint({0, 0, 0}), {1, 0, 0}, 1e-6f);
    ExpectNear(turnThenMove.TransformPoint({1, 0, 0}), {1, 1, 0}, 1e-6f);
}

TEST(Matrix4, ProductOfRandomTransformsActsInTurn)
{
    RandomTransforms gen;
    for (int k = 0; k < 500; ++k) {
        const Matrix4 a = gen.Affine(), b = gen.Affine(), c = gen.Affine();
        const Vector3 p = gen.Direction() * 50.0f;
        // Coordinates can pass 3000 here: a point up to 87 long is stretched by up to 5, moved by
        // up to 173 and stretched again. A float step at that size is 2.4e-4, so 2e-3 leaves room
        // for about eight.
        ExpectNear((a * b).TransformPoint(p), b.TransformPoint(a.TransformPoint(p)), 2e-3f);
        ExpectNear((a * b) * c, a * (b * c), 2e-3f);
        const Matrix4 product = a * b;
        EXPECT_EQ(product[3], 0.0f);
        EXPECT_EQ(product[7], 0.0f);
        EXPECT_EQ(product[11], 0.0f);
        EXPECT_EQ(product[15], 1.0f);
    }
}

TEST(Matrix4, InvertsTheIdentityExactly)
{
    Matrix4 m;
    ASSERT_TRUE(m.Invert());
    EXPECT_EQ(m, Matrix4::Identity);
}

TEST(Matrix4, InvertsMatricesWithTiedPivots)
{
    // Every element has magnitude 1 or 0, so each pivot search ends in a tie; the inverse is exact.
    Matrix4 m{{1, 1, 0, 0,  //
               1, -1, 0, 0,  //
               0, 0, 1, 1,  //
               0, 0, 1, -1}};
    const Matrix4 original = m;
    ASSERT_TRUE(m.Invert());
    // m times itself is twice the identity (1*1 + 1*1 = 2, 1*1 + 1*-1 = 0), so its inverse is m /
    // 2, and halves are exact in float.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], original[i] / 2) << "element " << i;
    EXPECT_TRUE((original * m).IsIdentity());

    // A permutation with a sign: its inverse is its transpose.
    Matrix4 p{{0, 0, 1, 0,  //
               -1, 0, 0, 0,  //
               0, 0, 0, 1,  //
               0, 1, 0, 0}};
    const Matrix4 permutation = p;
    // The first diagonal element is 0, so rows must be exchanged before the first division.
    ASSERT_TRUE(p.Invert());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(p[4 * r + c], permutation[4 * c + r]);
}

TEST(Matrix4, InvertsAGeneralMatrix)
{
    Matrix4 m{{2, 0, 0, 1,  //
               0, 4, 0, 0,  //
               0, 0, 8, 0,  //
               1, 0, 0, 1}};
    const Matrix4 original = m;
    ASSERT_TRUE(m.Invert());
    // x and w form the block (2 1; 1 1) with determinant 1 and inverse (1 -1; -1 2). Element 3 is
    // not 0, so a shortcut for affine matrices would give a wrong result here.
    const Matrix4 want{{1, 0, 0, -1,  //
                        0, 0.25f, 0, 0,  //
                        0, 0, 0.125f, 0,  //
                        -1, 0, 0, 2}};
    ExpectNear(m, want, 1e-6f);
    ExpectNear(original * m, Matrix4::Identity, 1e-6f);
}

TEST(Matrix4, RefusesSingularMatricesAndLeavesThemUnchanged)
{
    struct SingularCase {
        const char* what;
        Matrix4 m;
    };
    // Matrix4{{}} fills the elements with zeros, unlike a default Matrix4, which is the identity.
    // In the repeated row 2 4 6 8 is twice 1 2 3 4, so elimination leaves an exact 0. NaN fails
    // ordered comparisons, so the pivot test must treat a failed comparison as singular.
    const SingularCase cases[] = {
        {"zero row", Matrix4{{1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 13}}},
        {"zero column", Matrix4{{1, 0, 3, 4, 2, 0, 7, 8, 5, 0, 7, 9, 9, 0, 11, 13}}},
        {"repeated row", Matrix4{{1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0}}},
        {"all zero", Matrix4{{}}},
        {"flattened", Scale({1, 0, 1})},
        {"all NaN", Matrix4{{NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN}}},
    };
    for (const SingularCase& c : cases) {
        Matrix4 m = c.m;
        EXPECT_FALSE(m.Invert()) << c.what;
        for (int i = 0; i < 16; ++i) {
            // NaN does not equal itself, so unchanged NaN elements need their own check.
            if (std::isnan(c.m[i]))
                EXPECT_TRUE(std::isnan(m[i])) << c.what << ", element " << i;
            else
                EXPECT_EQ(m[i], c.m[i]) << c.what << ", element " << i;
        }
    }
}

TEST(Matrix4, InverseOfRandomAffineTransformsUndoesThem)
{
    RandomTransforms gen;
    for (int k = 0; k < 1000; ++k) {
        const Matrix4 m = gen.Affine();
        Matrix4 inverse = m;
        ASSERT_TRUE(inverse.Invert());
        ExpectNear(m * inverse, Matrix4::Identity, 1e-4f);
        ExpectNear(inverse * m, Matrix4::Identity, 1e-4f);
        const Vector3 p = gen.Direction() * 100.0f;
        ExpectNear(inverse.TransformPoint(m.TransformPoint(p)), p, 1e-3f);
    }
}

TEST(Matrix4, RigidInverseMatchesElimination)
{
    RandomTransforms gen;
    for (int k = 0; k < 500; ++k) {
        const Matrix4 m = gen.Rigid();
        // InvertRigid() returns a new matrix and reports no failure, as a rotation with a
        // translation can be inverted in every case. The elimination in Invert() serves as the
        // reference.
        const Matrix4 rigid = m.InvertRigid();
        Matrix4 general = m;
        ASSERT_TRUE(general.Invert());
        ExpectNear(rigid, general, 1e-4f);
        ExpectNear(m * rigid, Matrix4::Identity, 1e-4f);
        EXPECT_EQ(rigid[3], 0.0f);
        EXPECT_EQ(rigid[7], 0.0f);
        EXPECT_EQ(rigid[11], 0.0f);
        EXPECT_EQ(rigid[15], 1.0f);
    }
    // The translation comes back rotated: turn a quarter about z, then move by (1, 2, 3).
    const Matrix4 m = Matrix4::Rotation({0, 0, 1}, PI / 2) * Translation({1, 2, 3});
    // m sends the origin to (1, 2, 3), and (1, 0, 0) by way of (0, 1, 0) to (1, 3, 3); the inverse
    // must take both back. Negating the translation without turning it would miss.
    const Matrix4 inverse = m.InvertRigid();
    ExpectNear(inverse.TransformPoint({1, 2, 3}), {0, 0, 0}, 1e-6f);
    ExpectNear(inverse.TransformPoint({1, 3, 3}), {1, 0, 0}, 1e-6f);
}

TEST(Matrix4, IsIdentityComparesExactly)
{
    Matrix4 m;
    m[1] = -0.0f;
    m[12] = -0.0f;
    EXPECT_TRUE(m.IsIdentity());   // -0 equals 0
    m[12] = 1e-30f;
    EXPECT_FALSE(m.IsIdentity());
    // Two places on the diagonal and one off it, as the two kinds are compared with different
    // values.
    for (int i : {0, 6, 15}) {
        Matrix4 n;
        n[i] = NaN;
        EXPECT_FALSE(n.IsIdentity()) << "NaN at " << i;
    }
    Matrix4 almost;
    almost[15] = std::nextafter(1.0f, 2.0f);
    EXPECT_FALSE(almost.IsIdentity());
}

TEST(Matrix4, RotationTurnsCounterClockwiseAboutTheAxis)
{
    struct RotationCase {
        Vector3 axis;
        float angle;
        Vector3 from, to;
    };
    // The two extreme lengths cannot be squared in float: (1e-30)^2 = 1e-60 falls to 0 and
    // (3e30)^2 = 9e60 overflows. A third of a turn about (1, 1, 1) sends x to y, y to z and z to
    // x.
    const RotationCase cases[] = {
        {{0, 0, 1}, PI / 2, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 1}, PI / 2, {0, 1, 0}, {-1, 0, 0}},
        {{1, 0, 0}, PI / 2, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, PI / 2, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 5}, PI / 2, {1, 0, 0}, {0, 1, 0}},        // the axis is normalised
        {{0, 0, -1}, PI / 2, {1, 0, 0}, {0, -1, 0}},
        {{1, 1, 1}, 2 * PI / 3, {1, 0, 0}, {0, 1, 0}},    // a third of a turn about the diagonal
        {{1e-30f, 0, 0}, PI / 2, {0, 1, 0}, {0, 0, 1}},   // too short to square in single precision
        {{0, 3e30f, 0}, PI / 2, {0, 0, 1}, {1, 0, 0}},    // too long to square in single precision
    };
    for (const RotationCase& c : cases) {
        const Matrix4 r = Matrix4::Rotation(c.axis, c.angle);
        ExpectNear(r.TransformPoint(c.from), c.to, 1e-6f);
        EXPECT_EQ(r[3], 0.0f);
        EXPECT_EQ(r[12], 0.0f);
        EXPECT_EQ(r[15], 1.0f);
    }
}

TEST(Matrix4, RotationAboutAZeroAxisScalesByTheCosine)
{
    EXPECT_TRUE(Matrix4::Rotation({0, 0, 0}, 0).IsIdentity());
    // Without an axis the terms that contain it vanish and the cosine is left on the diagonal: 1
    // for angle 0, -1 for PI. The last element stays 1, and no NaN may come from dividing by a
    // zero length.
    const Matrix4 halfTurn = Matrix4::Rotation({0, 0, 0}, PI);
    const Matrix4 want{{-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}};
    EXPECT_EQ(halfTurn, want);
}

TEST(Matrix4, RotationsKeepLengthsAndAngles)
{
    RandomTransforms gen;
    for (int k = 0; k < 1000; ++k) {
        const Matrix4 r = Matrix4::Rotation(gen.Direction() * 10.0f, 4 * PI * gen.unit(gen.random));
        const Vector3 a = gen.Direction() * 10.0f, b = gen.Direction();
        const Vector3 ra = r.TransformVector(a), rb = r.TransformVector(b);
        EXPECT_NEAR(Length(ra), Length(a), 1e-5f * Length(a));
        EXPECT_NEAR(Dot(ra, rb), Dot(a, b), 1e-4f);
        ExpectNear(r.TransformPoint(a), ra, 0.0f);   // nothing to translate
        ExpectNear(r * r.InvertRigid(), Matrix4::Identity, 1e-5f);
        // Orientation is kept: the rotated frame is still right-handed.
        ExpectNear(Cross(r.TransformVector({1, 0, 0}), r.TransformVector({0, 1, 0})), r.TransformVector({0, 0, 1}),
                   1e-5f);
    }
}

TEST(Matrix4, ToStringWritesOneLinePerRow)
{
    EXPECT_EQ(Matrix4::Identity.ToString(), "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n");
    // The translation comes last and is not scaled, so it stands unchanged in the last row.
    // Numbers print in a short form: 0.1f as 0.1, and 1e8 without the plus sign and leading zero
    // that printf would write.
    const Matrix4 m = Scale({0.5f, -2, 0.1f}) * Translation({1.5f, 0, 1e8f});
    EXPECT_EQ(m.ToString(), "0.5 0 0 0\n0 -2 0 0\n0 0 0.1 0\n1.5 0 1e8 1\n");
}

// RotationBetween(a, b) turns the row vector b into a.
struct BetweenCase {
    const char* name;
    Vector3 a, b;
};

// Opposite directions are the hard cases: their cross product is 0 and names no axis, though a
// half turn about any perpendicular one would do. The almost opposite and almost parallel pairs
// have a cross product so short that rounding can spoil its direction.
const BetweenCase BETWEEN_CASES[] = {
    {"a quarter turn about z", {1, 0, 0}, {0, 1, 0}},
    {"light direction down to x", {1, 0, 0}, {0, 0, -1}},
    {"opposite along z: the half turn about y", {0, 0, 1}, {0, 0, -1}},
    {"opposite along x", {-1, 0, 0}, {1, 0, 0}},
    {"opposite along y", {0, 1, 0}, {0, -1, 0}},
    {"opposite along -y", {0, -1, 0}, {0, 1, 0}},
    {"opposite, tilted out of the XZ plane", {0.6f, 0.8f, 0}, {-0.6f, -0.8f, 0}},
    {"almost opposite along y", {0, 1, 0}, {1e-7f, -1, 0}},
    {"almost parallel", {0, 0, 1}, {0, 2e-6f, 1}},
    // Directions normalised in single precision can come out a hair long; their dot product then
    // exceeds 1, where acos has no value.
    {"close, dot above 1", {1.0000001f, 0, 0}, {1.0000001f, 1e-5f, 0}},
};

void ExpectRotation(const Matrix4& r, const std::string& label)
{
    for (const float v : r.m) ASSERT_TRUE(std::isfinite(v)) << label;
    ExpectNear(r * r.InvertRigid(), Matrix4::Identity, 1e-5f);
    // A mirror also passes the check above, so the cross product of the first two turned axes has
    // to give the third and not its negative.
    ExpectNear(Cross(r.TransformVector({1, 0, 0}), r.TransformVector({0, 1, 0})), r.TransformVector({0, 0, 1}), 1e-5f);
    EXPECT_EQ(r[3], 0.0f) << label;
    EXPECT_EQ(r[12], 0.0f) << label;
    EXPECT_EQ(r[15], 1.0f) << label;
}

TEST(Matrix4, RotationBetweenTurnsTheSecondDirectionIntoTheFirst)
{
    for (const BetweenCase& c : BETWEEN_CASES) {
        const Matrix4 r = Matrix4::RotationBetween(c.a, c.b);
        ExpectRotation(r, c.name);
        SCOPED_TRACE(c.name);
        ExpectNear(r.TransformVector(c.b), c.a, 2e-6f);
    }
    EXPECT_TRUE(Matrix4::RotationBetween({0, 0, 1}, {0, 0, 1}).IsIdentity());
    const Matrix4 halfTurnY{{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}};
    EXPECT_EQ(Matrix4::RotationBetween({0, 0, 1}, {0, 0, -1}), halfTurnY);
    // The quarter turn about z by -pi/2 also takes (1, 0, 0) to (0, -1, 0).
    ExpectNear(Matrix4::RotationBetween({1, 0, 0}, {0, 1, 0}).TransformVector({1, 0, 0}), {0, -1, 0}, 1e-6f);
}

TEST(Matrix4, RotationBetweenRandomDirectionsTurnsOneIntoTheOther)
{
    RandomTransforms gen;
    auto unitDirection = [&] {
        Vector3 d;
        do d = gen.Direction();
        while (Length(d) < 0.1f);
        return d * (1 / Length(d));
    };
    for (int k = 0; k < 3000; ++k) {
        const Vector3 a = unitDirection();
        Vector3 b;
        // The pairs take turns: unrelated, exactly opposite, equal, nearly opposite, so 3000
        // rounds give 750 of each kind.
        switch (k % 4) {
        case 0: b = unitDirection(); break;
        case 1: b = -a; break;
        case 2: b = a; break;
        default: b = -a + unitDirection() * 1e-6f; break;   // within rounding of opposite
        }
        const Matrix4 r = Matrix4::RotationBetween(a, b);
        const std::string label = "pair " + std::to_string(k);
        ExpectRotation(r, label);
        SCOPED_TRACE(label);
        ExpectNear(r.TransformVector(b), a, 1e-5f);
    }
}

TEST(Matrix4, TranslateAppliesTheTranslationAfterTheMatrix)
{
    Matrix4 m = Matrix4::Rotation({0, 0, 1}, PI / 2) * Translation({1, 0, 0});
    EXPECT_EQ(&m.Translate({0, 2, 3}), &m);
    ExpectNear(m.TransformPoint({1, 0, 0}), {1, 3, 3}, 1e-6f);
    // The product with the translation, also for a matrix with a projective column.
    Matrix4 projective;
    // The last column is 1.5, 0.5, -0.5, -1.5, so the translation reaches every row: the first
    // element becomes -1.5 + 1.5 * 4 = 4.5. Adding it to the last row alone would be wrong here.
    for (int i = 0; i < 16; ++i) projective[i] = float(i % 5) - 1.5f;
    const Matrix4 want = projective * Translation({4, -5, 6});
    EXPECT_EQ(projective.Translate({4, -5, 6}), want);
}

// The parts rebuild the matrix: Rotation(so)^T * diag(scale) * Rotation(so) * Rotation(r) * sign, then
// the translation.
Matrix4 Rebuild(const Vector3& t, const Vector4& r, const Vector3& s, const Vector4& so, float sign)
{
    const Vector3 soAxis{so.x, so.y, so.z};
    // A point is turned so that the scale axes lie on the coordinate axes, stretched, turned back
    // and then rotated. sign multiplies all three coordinates, so -1 mirrors through the origin.
    Matrix4 m = Matrix4::Rotation(soAxis, -so.w) * Scale(s) * Matrix4::Rotation(soAxis, so.w) *
                Matrix4::Rotation({r.x, r.y, r.z}, r.w) * Scale({sign, sign, sign});
    return m.Translate(t);
}

TEST(Matrix4, DecomposeGivesTheKnownParts)
{
    Vector3 t, s;
    Vector4 r, so;
    EXPECT_EQ(Translation({1, 2, 3}).Decompose(t, r, s, so), 1);
    EXPECT_EQ(t, (Vector3{1, 2, 3}));
    EXPECT_EQ(r.w, 0);
    EXPECT_EQ(s, (Vector3{1, 1, 1}));
    EXPECT_EQ(so.w, 0);

    // A mirror in y equals a half turn about y followed by negating everything: (-1, 1, -1) times
    // -1 is (1, -1, 1). The scale therefore stays positive and the returned sign carries the
    // mirror.
    EXPECT_EQ(Scale({1, -1, 1}).Decompose(t, r, s, so), -1);
    EXPECT_EQ(s, (Vector3{1, 1, 1}));

    // A quarter turn about z after a scale, then a move.
    const Matrix4 m = Scale({1, 2, 3}) * Matrix4::Rotation({0, 0, 1}, PI / 2) * Translation({-4, 5, 0.5f});
    EXPECT_EQ(m.Decompose(t, r, s, so), 1);
    ExpectNear(t, Vector3{-4, 5, 0.5f}, 0);
    ExpectNear(Vector3{r.x, r.y, r.z}, {0, 0, 1}, 1e-6f);
    EXPECT_NEAR(r.w, PI / 2, 1e-6f);
    ExpectNear(s, {1, 2, 3}, 1e-6f);
    EXPECT_EQ(so.w, 0);
}

TEST(Matrix4, DecomposeOfRandomAffineMatricesRebuildsThem)
{
    RandomTransforms gen;
    for (int k = 0; k < 500; ++k) {
        // Scale along turned axes, a mirror now and then, a rotation and a translation.
        const Matrix4 axes = Matrix4::Rotation(gen.Direction(), PI * gen.unit(gen.random));
        const Matrix4 axesBack = axes.InvertRigid();
        const float mirror = k % 3 == 0 ? -1.0f : 1.0f;
        // axesBack in front makes the scale act along turned axes. Affine() scales by positive
        // factors, so the sign of the determinant, and with it the expected result, comes from
        // mirror alone.
        const Matrix4 m = axesBack * gen.Affine() * Scale({mirror, 1, 1});
        Vector3 t, s;
        Vector4 r, so;
        const float sign = m.Decompose(t, r, s, so);
        EXPECT_EQ(sign, mirror) << "matrix " << k;
        SCOPED_TRACE("matrix " + std::to_string(k));
        // The rebuilt matrix is compared because the parts are not unique: negating both an axis
        // and its angle gives the same rotation.
        ExpectNear(Rebuild(t, r, s, so, sign), m, 2e-4f);
    }
}

}  // namespace
}  // namespace KELO
