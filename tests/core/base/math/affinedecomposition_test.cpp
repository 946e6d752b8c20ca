/*
 * Checks the split of an affine matrix into translation t, sign f, rotation q, stretch rotation u
 * and factors k, mainly by multiplying the parts back together. Inputs are built in double,
 * rounded to 16 floats by Affine, decomposed, and compared in ExpectRebuilds with the rounded
 * linear part. Known cases also pin each part, random matrices cover shears, mirrors and equal
 * factors, and singular or non-finite input has tests of its own. Several u can fit one matrix, so
 * rebuilding alone does not settle which one is chosen.
 */
#include "base/math/affinedecomposition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace KELO {
namespace {

// 3 x 3 matrices in column-vector form, e[row][column], as the decomposition reads them.
struct Mat3 {
    // Starts as the identity, so code that sets only some elements, such as Diagonal, leaves the
    // rest valid.
    double e[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

Mat3 operator*(const Mat3& a, const Mat3& b)
{
    Mat3 c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c.e[i][j] = a.e[i][0] * b.e[0][j] + a.e[i][1] * b.e[1][j] + a.e[i][2] * b.e[2][j];
    return c;
}

Mat3 Transposed(const Mat3& m)
{
    Mat3 t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.e[i][j] = m.e[j][i];
    return t;
}

Mat3 Diagonal(double x, double y, double z)
{
    Mat3 d;
    d.e[0][0] = x;
    d.e[1][1] = y;
    d.e[2][2] = z;
    return d;
}

// The rotation of a unit quaternion, acting on column vectors.
Mat3 RotationOf(const Quaternion& q)
{
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    Mat3 r;
    r.e[0][0] = 1 - 2 * (y * y + z * z);
    r.e[0][1] = 2 * (x * y - z * w);
    r.e[0][2] = 2 * (x * z + y * w);
    r.e[1][0] = 2 * (x * y + z * w);
    r.e[1][1] = 1 - 2 * (x * x + z * z);
    r.e[1][2] = 2 * (y * z - x * w);
    r.e[2][0] = 2 * (x * z - y * w);
    r.e[2][1] = 2 * (y * z + x * w);
    r.e[2][2] = 1 - 2 * (x * x + y * y);
    return r;
}

double Determinant(const Mat3& m)
{
    return m.e[0][0] * (m.e[1][1] * m.e[2][2] - m.e[1][2] * m.e[2][1]) -
           m.e[0][1] * (m.e[1][0] * m.e[2][2] - m.e[1][2] * m.e[2][0]) +
           m.e[0][2] * (m.e[1][0] * m.e[2][1] - m.e[1][1] * m.e[2][0]);
}

// The 16 floats of the decomposition's input: the linear part and a translation.
struct Input {
    // Row by row: element (i, j) is a[4 * i + j], and the translation sits at 3, 7 and 11.
    float a[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

Input Affine(const Mat3& m, double tx = 0, double ty = 0, double tz = 0)
{
    Input in;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) in.a[4 * i + j] = float(m.e[i][j]);
    in.a[3] = float(tx);
    in.a[7] = float(ty);
    in.a[11] = float(tz);
    return in;
}

// Reads the floats back instead of reusing the double matrix, so results are judged against what
// the decomposition was really given.
Mat3 LinearPart(const Input& in)
{
    Mat3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.e[i][j] = in.a[4 * i + j];
    return m;
}

// F R U K U^T.
Mat3 Rebuild(const AffineDecomposition& parts)
{
    // u is a unit quaternion, so its transposed matrix is its inverse: U K U^T scales by k along
    // the axes that u turns to.
    const Mat3 u = RotationOf(parts.u);
    const Mat3 f = Diagonal(parts.f, parts.f, parts.f);
    return f * RotationOf(parts.q) * u * Diagonal(parts.k.x, parts.k.y, parts.k.z) * Transposed(u);
}

double Norm(const Quaternion& q) { return std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w); }

// Compares rotations, not raw components: got (0, 0, 0, -1) against want (0, 0, 0, 1) has the dot
// product -1, so the wanted signs are flipped and the test passes.
void ExpectNear(const Quaternion& got, const Quaternion& want, const std::string& label)
{
    // q and -q are the same rotation.
    const double sign = double(got.x) * want.x + double(got.y) * want.y + double(got.z) * want.z + double(got.w) * want.w < 0 ? -1 : 1;
    EXPECT_NEAR(got.x, sign * want.x, 1e-6) << label;
    EXPECT_NEAR(got.y, sign * want.y, 1e-6) << label;
    EXPECT_NEAR(got.z, sign * want.z, 1e-6) << label;
    EXPECT_NEAR(got.w, sign * want.w, 1e-6) << label;
}

void ExpectRebuilds(const Input& in, const AffineDecomposition& parts, const std::string& label)
{
    const Mat3 m = LinearPart(in);
    const Mat3 rebuilt = Rebuild(parts);
    // Starting at 1 keeps the tolerance from vanishing for small or zero matrices; with a largest
    // entry of 4 it is 4e-4.
    double largest = 1;
    for (const auto& row : m.e)
        for (double v : row) largest = std::max(largest, std::fabs(v));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(rebuilt.e[i][j], m.e[i][j], 1e-4 * largest) << label << ", element " << i << ", " << j;
    EXPECT_EQ(parts.t.x, in.a[3]) << label;
    EXPECT_EQ(parts.t.y, in.a[7]) << label;
    EXPECT_EQ(parts.t.z, in.a[11]) << label;
    EXPECT_EQ(parts.t.w, 0) << label;
    EXPECT_EQ(parts.k.w, 1) << label;
    EXPECT_NEAR(Norm(parts.q), 1, 1e-5) << label;
    EXPECT_NEAR(Norm(parts.u), 1, 1e-5) << label;
}

// Sine and cosine of 45 degrees, the half angle a quaternion holds for a quarter turn.
const float H = 0.70710677f;

struct KnownCase {
    const char* name;
    Input input;
    Vector4 t;
    Quaternion q;
    Quaternion u;
    Vector4 k;
    float f;
};

Input ScaleAndTranslate()
{
    return Affine(Diagonal(2, 2, 2), 1, 2, 3);
}

// A quarter turn about z after the scale diag(1, 2, 3).
Input TurnedScale()
{
    // The third row and column stay those of the identity, and the first column (0, 1, 0) sends x
    // to y.
    Mat3 rz;
    rz.e[0][0] = 0;
    rz.e[0][1] = -1;
    rz.e[1][0] = 1;
    rz.e[1][1] = 0;
    return Affine(rz * Diagonal(1, 2, 3));
}

// The mirror has f = -1 and a half turn about x: -1 * diag(1, -1, -1) gives diag(-1, 1, 1). Any
// rotation would rebuild the zero matrix, so the table fixes the identity as the expected answer.
const KnownCase KNOWN_CASES[] = {
    {"identity", Input{}, {0, 0, 0, 0}, {}, {}, {1, 1, 1, 1}, 1},
    {"uniform scale and translation", ScaleAndTranslate(), {1, 2, 3, 0}, {}, {}, {2, 2, 2, 1}, 1},
    {"mirror in x", Affine(Diagonal(-1, 1, 1)), {0, 0, 0, 0}, {1, 0, 0, 0}, {}, {1, 1, 1, 1}, -1},
    {"quarter turn after a scale", TurnedScale(), {0, 0, 0, 0}, {0, 0, H, H}, {}, {1, 2, 3, 1}, 1},
    {"zero linear part", Affine(Diagonal(0, 0, 0), 4, 5, 6), {4, 5, 6, 0}, {}, {}, {0, 0, 0, 1}, 1},
};

TEST(DecomposeAffine, GivesTheKnownParts)
{
    for (const KnownCase& c : KNOWN_CASES) {
        const AffineDecomposition parts = DecomposeAffine(c.input.a);
        EXPECT_EQ(parts.t, c.t) << c.name;
        ExpectNear(parts.q, c.q, std::string(c.name) + ": q");
        ExpectNear(parts.u, c.u, std::string(c.name) + ": u");
        EXPECT_NEAR(parts.k.x, c.k.x, 1e-6f) << c.name;
        EXPECT_NEAR(parts.k.y, c.k.y, 1e-6f) << c.name;
        EXPECT_NEAR(parts.k.z, c.k.z, 1e-6f) << c.name;
        EXPECT_EQ(parts.k.w, 1) << c.name;
        EXPECT_EQ(parts.f, c.f) << c.name;
    }
}

// The 24 rotations that permute the axes (with signs): stretch rotations u and u * g describe the same
// stretch, with the factors permuted.
std::vector<Quaternion> AxisPermutations()
{
    // 4 + 12 + 8 entries make the 24; q and -q are one rotation, so only one of each pair is
    // listed.
    std::vector<Quaternion> group{{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (float s : {H, -H}) {
        group.push_back({s, 0, 0, H});
        group.push_back({0, s, 0, H});
        group.push_back({0, 0, s, H});
        group.push_back({H, s, 0, 0});
        group.push_back({H, 0, s, 0});
        group.push_back({0, H, s, 0});
    }
    for (float x : {0.5f, -0.5f})
        for (float y : {0.5f, -0.5f})
            for (float z : {0.5f, -0.5f}) group.push_back({x, y, z, 0.5f});
    return group;
}

// The fixed seed repeats the sequence on each run. All draws share one generator, so adding or
// reordering a draw changes the later matrices.
struct RandomMatrices {
    std::mt19937 random{20240611};
    std::uniform_real_distribution<double> unit{-1, 1};

    Quaternion Rotation()
    {
        Quaternion q;
        double n = 0;
        // Keeping only points inside the unit ball makes all directions equally likely, and the
        // lower bound avoids dividing by a length near 0.
        do {
            q = {float(unit(random)), float(unit(random)), float(unit(random)), float(unit(random))};
            n = Norm(q);
        } while (n < 0.1 || n > 1);
        return {float(q.x / n), float(q.y / n), float(q.z / n), float(q.w / n)};
    }
    double Scale() { return std::exp(1.5 * unit(random)); }   // 0.22 .. 4.5
    double Sign() { return unit(random) < 0 ? -1 : 1; }
};

TEST(DecomposeAffine, RandomAffineMatricesRebuildFromTheirParts)
{
    RandomMatrices random;
    const std::vector<Quaternion> permutations = AxisPermutations();
    for (int n = 0; n < 400; ++n) {
        Mat3 m;
        switch (n % 4) {
        case 0:   // arbitrary entries, shears included
            // Draws again until the matrix is clearly invertible, since the checks below need a
            // definite sign and factors above 0.
            do {
                for (auto& row : m.e)
                    for (double& v : row) v = 2 * random.unit(random.random);
            } while (std::fabs(Determinant(m)) < 0.2);
            break;
        case 1:   // three different scale factors between two rotations, maybe mirrored
            m = RotationOf(random.Rotation()) * Diagonal(random.Sign() * random.Scale(), random.Scale(), random.Scale()) *
                RotationOf(random.Rotation());
            break;
        case 2: {   // two equal factors: the scale axes may turn freely in their plane
            const double s = random.Scale();
            const Mat3 u = RotationOf(random.Rotation());
            m = RotationOf(random.Rotation()) * u * Diagonal(s, random.Scale(), s) * Transposed(u) *
                Diagonal(random.Sign(), 1, 1);
            break;
        }
        default:   // uniform scale
            m = RotationOf(random.Rotation()) * Diagonal(random.Sign() * 1.5, 1.5, 1.5);
            break;
        }
        const Input in = Affine(m, 100 * random.unit(random.random), 100 * random.unit(random.random), 7);
        const AffineDecomposition parts = DecomposeAffine(in.a);
        const std::string label = "matrix " + std::to_string(n);
        ExpectRebuilds(in, parts, label);
        // The sign is taken from the rounded matrix. f alone carries the mirror, which is why the
        // factors below must be positive.
        EXPECT_EQ(parts.f, Determinant(LinearPart(in)) < 0 ? -1 : 1) << label;
        EXPECT_GT(std::min({parts.k.x, parts.k.y, parts.k.z}), 0) << label;
        // Of the stretch rotations that permute the axes, the one closest to the identity is chosen.
        if (n % 4 == 1) {
            // |w| is the cosine of half the rotation angle, so no permuted u * g may have a larger
            // one beyond rounding. With equal factors these 24 would not be the only choices.
            for (const Quaternion& g : permutations)
                EXPECT_GE(std::fabs(parts.u.w) + 1e-5f, std::fabs((parts.u * g).w)) << label;
        }
    }
}

// Needs nine values, row by row; a shorter list would be read past its end.
Mat3 Rows(std::initializer_list<double> values)
{
    Mat3 m;
    auto v = values.begin();
    for (auto& row : m.e)
        for (double& e : row) e = *v++;
    return m;
}

struct SingularCase {
    const char* name;
    Mat3 m;
};

// Exactly singular in single precision, so that the iteration's determinant is exactly 0.
const SingularCase SINGULAR_CASES[] = {
    {"rank 2, integer rows", Rows({1, 2, 3, 4, 5, 6, 7, 8, 9})},
    {"rank 2, flat diagonal", Diagonal(2, 3, 0)},
    {"rank 2, mirrored flat diagonal", Diagonal(-2, 3, 0)},
    {"rank 2, turned in its plane", Rows({0, -2, 0, 3, 0, 0, 0, 0, 0})},
    {"rank 2, axes exchanged", Rows({0, 1, 0, 1, 0, 0, 0, 0, 0})},
    {"rank 1, multiples of one row", Rows({1, 2, 3, 2, 4, 6, -1, -2, -3})},
    {"rank 1, on the z axis", Diagonal(0, 0, 5)},
    {"rank 1, negative on y", Diagonal(0, -5, 0)},
};

TEST(DecomposeAffine, SingularMatricesTakeTheClosedFinish)
{
    for (const SingularCase& c : SINGULAR_CASES) {
        const AffineDecomposition parts = DecomposeAffine(Affine(c.m).a);
        // A determinant of 0 has no sign, so f is 1 even for diag(-2, 3, 0), which equals the half
        // turn diag(-1, 1, -1) times diag(2, 3, 0).
        EXPECT_EQ(parts.f, 1) << c.name;
        ExpectRebuilds(Affine(c.m), parts, c.name);
    }
    // Flat transforms after rounding to single precision: the determinant is tiny, or exactly 0 when
    // rounding happens to make it so. Either path must give a rotation.
    RandomMatrices random;
    // f is not checked here, as rounding may give the tiny determinant either sign.
    for (int n = 0; n < 100; ++n) {
        const Mat3 m = RotationOf(random.Rotation()) * Diagonal(random.Scale(), random.Scale(), 0) *
                       RotationOf(random.Rotation());
        ExpectRebuilds(Affine(m), DecomposeAffine(Affine(m).a), "flat matrix " + std::to_string(n));
    }
}

TEST(DecomposeAffine, InputThatIsNotFiniteEndsWithoutHanging)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // 1e30 is finite, but its square is beyond the range of float, about 3.4e38.
    for (const float bad : {nan, inf, -inf, 1e30f}) {
        Input in = Affine(Diagonal(1, 2, 3));
        in.a[5] = bad;
        const AffineDecomposition parts = DecomposeAffine(in.a);
        // No particular parts can be expected for such input; getting here at all shows that the
        // iteration stopped.
        EXPECT_TRUE(parts.f == 1 || parts.f == -1);
    }
}

}  // namespace
}  // namespace KELO
