#include "base/math/matrix4.h"

#include "base/math/affinedecomposition.h"
#include "base/text/floattostring.h"

#include <cmath>
#include <utility>

namespace KELO {

Matrix4 Matrix4::operator*(const Matrix4& b) const
{
    Matrix4 c;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            c.m[4 * i + j] = m[4 * i + 0] * b.m[0 + j] + m[4 * i + 1] * b.m[4 + j] + m[4 * i + 2] * b.m[8 + j] +
                             m[4 * i + 3] * b.m[12 + j];
    return c;
}

bool Matrix4::Invert()
{
    // The elimination works on our columns as its rows. The inverse of a transpose is the transpose of
    // the inverse, so writing it back the same way gives the ordinary inverse; the order of the pivot
    // search (and so which of several equal pivots wins) follows this layout.
    float a[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a[r][c] = m[4 * c + r];

    int pivotUse[4] = {0, 0, 0, 0};
    int pivotRows[4];
    int pivotCols[4];
    for (int step = 0; step < 4; ++step) {
        int row = -1;
        int col = -1;
        float largest = 0;
        for (int r = 0; r < 4; ++r) {
            if (pivotUse[r] == 1) continue;
            for (int c = 0; c < 4; ++c) {
                if (pivotUse[c] == 0) {
                    // ">=": of equal candidates the last one found wins.
                    if (std::fabs(a[r][c]) >= largest) {
                        largest = std::fabs(a[r][c]);
                        row = r;
                        col = c;
                    }
                } else if (pivotUse[c] > 1) {
                    return false;
                }
            }
        }
        // Only NaNs were left to choose from: there is no pivot, and no row or column to work on.
        if (row < 0) return false;

        ++pivotUse[col];
        if (row != col)
            for (int c = 0; c < 4; ++c) std::swap(a[row][c], a[col][c]);
        pivotRows[step] = row;
        pivotCols[step] = col;
        const float pivot = a[col][col];
        if (pivot == 0) return false;

        a[col][col] = 1;
        for (int c = 0; c < 4; ++c) a[col][c] /= pivot;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const float factor = a[r][col];
            a[r][col] = 0;
            for (int c = 0; c < 4; ++c) a[r][c] -= a[col][c] * factor;
        }
    }
    for (int step = 3; step >= 0; --step) {
        if (pivotRows[step] == pivotCols[step]) continue;
        for (int r = 0; r < 4; ++r) std::swap(a[r][pivotRows[step]], a[r][pivotCols[step]]);
    }

    // Written back only now: a singular matrix stays as it was instead of half eliminated.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[4 * c + r] = a[r][c];
    return true;
}

Matrix4 Matrix4::InvertRigid() const
{
    Matrix4 inverse;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inverse.m[4 * i + j] = m[4 * j + i];
    for (int i = 0; i < 3; ++i)
        inverse.m[12 + i] = -(m[12] * m[4 * i + 0] + m[13] * m[4 * i + 1] + m[14] * m[4 * i + 2]);
    return inverse;
}

bool Matrix4::IsIdentity() const
{
    for (int i = 0; i < 16; ++i)
        if (!(m[i] == Identity.m[i])) return false;
    return true;
}

Matrix4 Matrix4::Rotation(const Vector3& axis, float angle)
{
    Vector3 u = axis;
    if (u.x != 0 || u.y != 0 || u.z != 0) {
        float length = Length(u);
        // The squares of a very short or very long axis under- or overflow in single precision; its
        // direction is still well defined, so measure it in double then.
        if (length == 0 || std::isinf(length))
            length = float(std::sqrt(double(u.x) * u.x + double(u.y) * u.y + double(u.z) * u.z));
        u = {u.x / length, u.y / length, u.z / length};
    }
    const float x = u.x, y = u.y, z = u.z;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float e = 1 - c;

    Matrix4 r;
    r.m[0] = x * x + (1 - x * x) * c;
    r.m[1] = x * y * e + z * s;
    r.m[2] = x * z * e - y * s;
    r.m[4] = x * y * e - z * s;
    r.m[5] = y * y + (1 - y * y) * c;
    r.m[6] = y * z * e + x * s;
    r.m[8] = x * z * e + y * s;
    r.m[9] = y * z * e - x * s;
    r.m[10] = z * z + (1 - z * z) * c;
    return r;
}

Matrix4 Matrix4::RotationBetween(const Vector3& a, const Vector3& b)
{
    Vector3 axis = Cross(a, b);
    const float length = Length(axis);
    const float dot = Dot(a, b);
    if (length > 1e-6f) {
        // For almost opposite directions the cross product is the difference of nearly equal products,
        // and its direction is off by up to a few percent. A half turn about an axis that is not
        // perpendicular to a misses a by as much, so the part along a is taken out.
        if (dot < 0) axis = axis - a * (Dot(axis, a) / Dot(a, a));
        // atan2 rather than acos(dot): the same angle for unit vectors, but accurate near 0 and pi, and
        // never NaN, which acos gives when rounding makes dot a hair larger than 1.
        return Rotation(axis, -std::atan2(length, dot));
    }
    if (!(dot < 0)) return Identity;

    // Opposite directions: any axis perpendicular to a will do. The part of y perpendicular to a keeps
    // the half turn about y for directions in the XZ plane; for a along y that part vanishes, and the
    // part of x takes its place.
    const float aa = Dot(a, a);
    if (!(aa > 0) || !std::isfinite(aa)) {
        // No direction to be perpendicular to (a underflows or is not finite): the half turn about y.
        Matrix4 r;
        r.m[0] = r.m[10] = -1;
        return r;
    }
    Vector3 p = Vector3{0, 1, 0} - a * (a.y / aa);
    if (Dot(p, p) < 0.5f) p = Vector3{1, 0, 0} - a * (a.x / aa);
    p = p * (1 / Length(p));
    // The half turn about unit p: 2 p p^T - I.
    Matrix4 r;
    const float u[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[4 * i + j] = 2 * u[i] * u[j] - (i == j ? 1.0f : 0.0f);
    return r;
}

Matrix4& Matrix4::Translate(const Vector3& v)
{
    Matrix4 t;
    t.m[12] = v.x;
    t.m[13] = v.y;
    t.m[14] = v.z;
    *this = *this * t;
    return *this;
}

float Matrix4::Decompose(Vector3& translation, Vector4& rotation, Vector3& scale, Vector4& scaleOrientation) const
{
    // The decomposition works on column vectors: our transpose.
    float columnForm[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) columnForm[4 * i + j] = m[4 * j + i];
    const AffineDecomposition parts = DecomposeAffine(columnForm);
    translation = {parts.t.x, parts.t.y, parts.t.z};
    rotation = parts.q.ToAxisAngle();
    scale = {parts.k.x, parts.k.y, parts.k.z};
    scaleOrientation = parts.u.ToAxisAngle();
    return parts.f;
}

Vector3 Matrix4::TransformPoint(const Vector3& p) const
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],  //
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],  //
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

Vector3 Matrix4::TransformVector(const Vector3& v) const
{
    return {v.x * m[0] + v.y * m[4] + v.z * m[8],  //
            v.x * m[1] + v.y * m[5] + v.z * m[9],  //
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

wxString Matrix4::ToString() const
{
    wxString text;
    for (int row = 0; row < 4; ++row) text += FloatsToString(m + 4 * row, 4, " ") + "\n";
    return text;
}

}  // namespace KELO
