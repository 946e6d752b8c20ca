#include "base/math/affinedecomposition.h"

#include <cmath>
#include <utility>

namespace KELO {
namespace {

// A 3 x 3 matrix in column-vector form, e[row][column]. The fourth row and column of the published
// routine's 4 x 4 arrays are always those of the identity here, so they are left out.
struct Mat3 {
    float e[3][3];
};

constexpr Mat3 IDENTITY3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr float SQRT_HALF = 0.70710677f;
// The Newton iteration converges quadratically; it needs a handful of steps even for badly conditioned
// matrices. The cap only guards against input on which rounding keeps it from settling.
constexpr int MAX_POLAR_STEPS = 100;

Mat3 Transposed(const Mat3& m)
{
    Mat3 t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.e[i][j] = m.e[j][i];
    return t;
}

Mat3 Product(const Mat3& a, const Mat3& b)
{
    Mat3 c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c.e[i][j] = a.e[i][0] * b.e[0][j] + a.e[i][1] * b.e[1][j] + a.e[i][2] * b.e[2][j];
    return c;
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross3(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The transpose of the adjoint: the rows are the cross products of the other two rows, so that
// row 0 of m dotted with row 0 of the result is the determinant.
Mat3 AdjointTransposed(const Mat3& m)
{
    Mat3 adj;
    Cross3(m.e[1], m.e[2], adj.e[0]);
    Cross3(m.e[2], m.e[0], adj.e[1]);
    Cross3(m.e[0], m.e[1], adj.e[2]);
    return adj;
}

// The largest absolute column sum (one-norm) or row sum (infinity-norm).
float NormOne(const Mat3& m)
{
    float largest = 0;
    for (int j = 0; j < 3; ++j) {
        const float sum = std::fabs(m.e[0][j]) + std::fabs(m.e[1][j]) + std::fabs(m.e[2][j]);
        if (largest < sum) largest = sum;
    }
    return largest;
}

float NormInf(const Mat3& m)
{
    float largest = 0;
    for (int i = 0; i < 3; ++i) {
        const float sum = std::fabs(m.e[i][0]) + std::fabs(m.e[i][1]) + std::fabs(m.e[i][2]);
        if (largest < sum) largest = sum;
    }
    return largest;
}

// The column holding the entry of largest magnitude (the first in row-major order on ties), or -1 when
// every entry is 0.
int MaxColumn(const Mat3& m)
{
    float largest = 0;
    int column = -1;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(m.e[i][j]) > largest) {
                largest = std::fabs(m.e[i][j]);
                column = j;
            }
    return column;
}

// The Householder vector that reflects v onto the z axis, scaled so that reflecting by it is
// x - u (u . x).
void MakeReflector(const float* v, float* u)
{
    const float length = std::sqrt(Dot3(v, v));
    u[0] = v[0];
    u[1] = v[1];
    u[2] = v[2] + (v[2] < 0 ? -length : length);
    const float scale = std::sqrt(2 / Dot3(u, u));
    for (int i = 0; i < 3; ++i) u[i] *= scale;
}

void ReflectColumns(Mat3& m, const float* u)
{
    for (int j = 0; j < 3; ++j) {
        const float s = u[0] * m.e[0][j] + u[1] * m.e[1][j] + u[2] * m.e[2][j];
        for (int i = 0; i < 3; ++i) m.e[i][j] -= u[i] * s;
    }
}

void ReflectRows(Mat3& m, const float* u)
{
    for (int i = 0; i < 3; ++i) {
        const float s = Dot3(u, m.e[i]);
        for (int j = 0; j < 3; ++j) m.e[i][j] -= u[j] * s;
    }
}

// The orthogonal factor of a matrix of rank 1 or 0: a rotation.
Mat3 OrthogonalRank1(Mat3 m)
{
    Mat3 q = IDENTITY3;
    const int column = MaxColumn(m);
    if (column < 0) return q;   // rank 0
    float v1[3] = {m.e[0][column], m.e[1][column], m.e[2][column]};
    MakeReflector(v1, v1);
    ReflectColumns(m, v1);
    float v2[3] = {m.e[2][0], m.e[2][1], m.e[2][2]};
    MakeReflector(v2, v2);
    ReflectRows(m, v2);
    // What is left is the single entry m[2][2]; a negative one needs -1 there. The published routine
    // stops at that, a mirror, whose quaternion means nothing (the determinant is 0, so the sign f
    // stays +1). The other two axes have no stretch at all: turning one of them as well gives a
    // rotation with the same stretch.
    if (m.e[2][2] < 0) q.e[0][0] = q.e[2][2] = -1;
    ReflectColumns(q, v1);
    ReflectRows(q, v2);
    return q;
}

// The orthogonal factor of a singular matrix, from its adjoint (rank 2 when the adjoint is not zero):
// always a rotation, so that the quaternion of the result means something.
Mat3 OrthogonalRankDeficient(Mat3 m, const Mat3& adjT)
{
    const int column = MaxColumn(adjT);
    if (column < 0) return OrthogonalRank1(m);
    float v1[3] = {adjT.e[0][column], adjT.e[1][column], adjT.e[2][column]};
    MakeReflector(v1, v1);
    ReflectColumns(m, v1);
    float v2[3];
    Cross3(m.e[0], m.e[1], v2);
    MakeReflector(v2, v2);
    ReflectRows(m, v2);

    const float w = m.e[0][0], x = m.e[0][1], y = m.e[1][0], z = m.e[1][1];
    Mat3 q = IDENTITY3;
    if (w * z > x * y) {
        float c = z + w, s = y - x;
        const float d = std::sqrt(c * c + s * s);
        c /= d;
        s /= d;
        q.e[0][0] = q.e[1][1] = c;
        q.e[0][1] = -s;
        q.e[1][0] = s;
    } else {
        float c = z - w, s = y + x;
        const float d = std::sqrt(c * c + s * s);
        c /= d;
        s /= d;
        q.e[0][0] = -c;
        q.e[1][1] = c;
        q.e[0][1] = q.e[1][0] = s;
        // The block is a mirror. The published routine keeps 1 on the third axis, which leaves Q a
        // mirror with f = +1 and a meaningless quaternion; the third axis has no stretch, so -1 there
        // gives a rotation with the same stretch.
        q.e[2][2] = -1;
    }
    ReflectColumns(q, v1);
    ReflectRows(q, v2);
    return q;
}

// M = Q S. Returns the determinant of the last step (0 when M is singular).
float PolarDecomposition(const Mat3& m, Mat3& q, Mat3& s)
{
    // The iteration runs on the transpose; its orthogonal factor is the transpose of M's.
    Mat3 mk = Transposed(m);
    float mOne = NormOne(mk);
    float mInf = NormInf(mk);
    float det = 0;
    for (int step = 0; step < MAX_POLAR_STEPS; ++step) {
        const Mat3 adjT = AdjointTransposed(mk);
        det = Dot3(mk.e[0], adjT.e[0]);
        if (det == 0) {
            mk = OrthogonalRankDeficient(mk, adjT);
            break;
        }
        const float adjOne = NormOne(adjT);
        const float adjInf = NormInf(adjT);
        const float gamma = std::sqrt(std::sqrt((adjOne * adjInf) / (mOne * mInf)) / std::fabs(det));
        const float g1 = gamma * 0.5f;
        const float g2 = 0.5f / (gamma * det);
        Mat3 change = mk;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                mk.e[i][j] = g1 * mk.e[i][j] + g2 * adjT.e[i][j];
                change.e[i][j] -= mk.e[i][j];
            }
        const float changeOne = NormOne(change);
        mOne = NormOne(mk);
        mInf = NormInf(mk);
        // Written so that a NaN ends the loop too.
        if (!(changeOne > mOne * 1e-6f)) break;
    }
    q = Transposed(mk);
    s = Product(mk, m);
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) s.e[i][j] = s.e[j][i] = 0.5f * (s.e[i][j] + s.e[j][i]);
    return det;
}

// The unit quaternion of a rotation matrix (column-vector form), led by its largest component.
Quaternion FromMatrix(const Mat3& m)
{
    Quaternion q;
    const float trace = m.e[0][0] + m.e[1][1] + m.e[2][2];
    if (trace >= 0) {
        float s = std::sqrt(trace + 1);
        q.w = s * 0.5f;
        s = 0.5f / s;
        q.x = (m.e[2][1] - m.e[1][2]) * s;
        q.y = (m.e[0][2] - m.e[2][0]) * s;
        q.z = (m.e[1][0] - m.e[0][1]) * s;
        return q;
    }
    int h = 0;
    if (m.e[1][1] > m.e[0][0]) h = 1;
    if (m.e[2][2] > m.e[h][h]) h = 2;
    // The same formula for each leading axis, with the axes (i, j, k) cycled.
    const int i = h, j = (h + 1) % 3, k = (h + 2) % 3;
    float* parts[3] = {&q.x, &q.y, &q.z};
    float s = std::sqrt((m.e[i][i] - (m.e[j][j] + m.e[k][k])) + 1);
    *parts[i] = s * 0.5f;
    s = 0.5f / s;
    *parts[j] = (m.e[i][j] + m.e[j][i]) * s;
    *parts[k] = (m.e[k][i] + m.e[i][k]) * s;
    q.w = (m.e[k][j] - m.e[j][k]) * s;
    return q;
}

// S = U K U^T for a symmetric S, by cyclic Jacobi rotations. Returns K's diagonal (w = 1).
Vector4 SpectralDecomposition(const Mat3& s, Mat3& u)
{
    u = IDENTITY3;
    float diag[3] = {s.e[0][0], s.e[1][1], s.e[2][2]};
    // offDiag[i] is the entry that does not involve axis i.
    float offDiag[3] = {s.e[1][2], s.e[2][0], s.e[0][1]};
    constexpr int NEXT[3] = {1, 2, 0};
    for (int sweep = 0; sweep < 20; ++sweep) {
        const float sum = std::fabs(offDiag[0]) + std::fabs(offDiag[1]) + std::fabs(offDiag[2]);
        if (sum == 0) break;
        // The entries joining (0, 1), (2, 0) and (1, 2), in that order.
        for (int i = 2; i >= 0; --i) {
            const int p = NEXT[i];
            const int q = NEXT[p];
            const float absOff = std::fabs(offDiag[i]);
            if (!(absOff > 0)) continue;
            const float h = diag[q] - diag[p];
            const float absH = std::fabs(h);
            float t;
            if (absH + 100 * absOff == absH) {
                t = offDiag[i] / h;
            } else {
                const float theta = 0.5f * h / offDiag[i];
                t = 1 / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                if (theta < 0) t = -t;
            }
            const float c = 1 / std::sqrt(t * t + 1);
            const float sn = t * c;
            const float tau = sn / (c + 1);
            const float ta = t * offDiag[i];
            offDiag[i] = 0;
            diag[p] -= ta;
            diag[q] += ta;
            const float oldQ = offDiag[q];
            offDiag[q] -= sn * (offDiag[p] + tau * offDiag[q]);
            offDiag[p] += sn * (oldQ - tau * offDiag[p]);
            for (int row = 2; row >= 0; --row) {
                const float a = u.e[row][p];
                const float b = u.e[row][q];
                u.e[row][p] -= sn * (b + tau * a);
                u.e[row][q] += sn * (a - tau * b);
            }
        }
    }
    return {diag[0], diag[1], diag[2], 1};
}

// Cycles the three factors: forward moves each one place down (k0 takes k1), backward up.
void Cycle(float (&k)[3], bool forward)
{
    if (forward) {
        const float first = k[0];
        k[0] = k[1];
        k[1] = k[2];
        k[2] = first;
    } else {
        const float last = k[2];
        k[2] = k[1];
        k[1] = k[0];
        k[0] = last;
    }
}

// Of the stretch rotations equivalent to u (axes permuted, or turned freely within a plane of equal
// factors), finds the correction p for which u * p has the largest w, and permutes k to go with it.
Quaternion Snuggle(Quaternion u, Vector4& kv)
{
    float k[3] = {kv.x, kv.y, kv.z};
    Quaternion p;
    int turn = -1;   // the axis whose factor differs from the two equal ones; 3 when all are equal
    if (k[0] == k[1])
        turn = k[0] == k[2] ? 3 : 2;
    else if (k[0] == k[2])
        turn = 1;
    else if (k[1] == k[2])
        turn = 0;

    if (turn == 3) {
        p = u.Conjugate();
    } else if (turn >= 0) {
        // Turn the distinct axis onto z; then any rotation about z keeps S, and the best one is found
        // among the candidate quarter and half turns.
        Quaternion toZ;
        if (turn == 0) {
            toZ = {0, SQRT_HALF, 0, SQRT_HALF};
            u = u * toZ;
            std::swap(k[0], k[2]);
        } else if (turn == 1) {
            toZ = {SQRT_HALF, 0, 0, SQRT_HALF};
            u = u * toZ;
            std::swap(k[1], k[2]);
        }
        const Quaternion c = u.Conjugate();
        float magnitude[3] = {c.z * c.z + c.w * c.w - 0.5f, c.x * c.z - c.y * c.w, c.y * c.z + c.x * c.w};
        bool negative[3];
        for (int i = 0; i < 3; ++i) {
            negative[i] = magnitude[i] < 0;
            if (negative[i]) magnitude[i] = -magnitude[i];
        }
        int win;
        if (magnitude[0] > magnitude[1])
            win = magnitude[0] > magnitude[2] ? 0 : 2;
        else
            win = magnitude[1] > magnitude[2] ? 1 : 2;
        switch (win) {
        case 0:
            p = negative[0] ? Quaternion{1, 0, 0, 0} : Quaternion{0, 0, 0, 1};
            break;
        case 1:
            p = negative[1] ? Quaternion{0.5f, 0.5f, -0.5f, -0.5f} : Quaternion{0.5f, 0.5f, 0.5f, 0.5f};
            Cycle(k, false);
            break;
        default:
            p = negative[2] ? Quaternion{-0.5f, 0.5f, -0.5f, -0.5f} : Quaternion{0.5f, 0.5f, 0.5f, -0.5f};
            Cycle(k, true);
            break;
        }
        const Quaternion r = c * p;
        const float t = std::sqrt(magnitude[win] + 0.5f);
        p = p * Quaternion{0, 0, -r.z / t, r.w / t};
        p = toZ * p.Conjugate();
    } else {
        // All factors differ: only the 24 axis permutations (with signs) keep S. The best is one of the
        // quaternions with +-1/2 in every component, +-sqrt(1/2) in two, or +-1 in one.
        float a[4] = {u.x, u.y, u.z, u.w};
        bool negative[4];
        bool parity = false;
        for (int i = 0; i < 4; ++i) {
            negative[i] = a[i] < 0;
            if (negative[i]) a[i] = -a[i];
            parity ^= negative[i];
        }
        // The indices of the two largest magnitudes: hi the largest, lo the second.
        int lo = a[0] > a[1] ? 0 : 1;
        int hi = a[2] > a[3] ? 2 : 3;
        if (a[lo] > a[hi]) {
            if (a[lo ^ 1] > a[hi]) {
                hi = lo;
                lo ^= 1;
            } else {
                std::swap(hi, lo);
            }
        } else if (a[hi ^ 1] > a[lo]) {
            lo = hi ^ 1;
        }
        const float all = (a[0] + a[1] + a[2] + a[3]) * 0.5f;
        const float two = (a[hi] + a[lo]) * SQRT_HALF;
        const float big = a[hi];
        float pa[4] = {0, 0, 0, 0};
        auto sign = [&](int i, float v) { return negative[i] ? -v : v; };
        if (all > two && all > big) {
            for (int i = 0; i < 4; ++i) pa[i] = sign(i, 0.5f);
            Cycle(k, parity);
        } else if (!(all > two) && two > big) {
            pa[hi] = sign(hi, SQRT_HALF);
            pa[lo] = sign(lo, SQRT_HALF);
            if (lo > hi) std::swap(hi, lo);
            if (hi == 3) {
                // A half turn about one axis exchanges the other two.
                constexpr int OTHER[3] = {1, 2, 0};
                hi = OTHER[lo];
                lo = 3 - hi - lo;
            }
            std::swap(k[hi], k[lo]);
        } else {
            pa[hi] = sign(hi, 1);
        }
        p = {-pa[0], -pa[1], -pa[2], pa[3]};
    }
    kv = {k[0], k[1], k[2], kv.w};
    return p;
}

}  // namespace

AffineDecomposition DecomposeAffine(const float (&a)[16])
{
    AffineDecomposition parts;
    parts.t = {a[3], a[7], a[11], 0};
    Mat3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.e[i][j] = a[4 * i + j];

    Mat3 q, s;
    const float det = PolarDecomposition(m, q, s);
    if (det < 0) {
        for (auto& row : q.e)
            for (float& v : row) v = -v;
        parts.f = -1;
    } else {
        parts.f = 1;
    }
    parts.q = FromMatrix(q);

    Mat3 u;
    parts.k = SpectralDecomposition(s, u);
    parts.u = FromMatrix(u);
    const Quaternion p = Snuggle(parts.u, parts.k);
    parts.u = parts.u * p;
    return parts;
}

}  // namespace KELO
