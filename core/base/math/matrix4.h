#pragma once
// A 4 x 4 single-precision transform. Element i sits at row i / 4, column i % 4.
//
// Points are row vectors multiplied on the left, p' = p * M, so x' = x*m[0] + y*m[4] + z*m[8] + m[12]:
// the translation is in elements 12, 13 and 14, and every affine matrix the scene stores has 0 in
// elements 3, 7 and 11 and 1 in element 15. A * B therefore applies A first, then B, and a node's world
// matrix is its local matrix times its parent's world matrix.

#include "base/math/vector3.h"
#include "base/math/vector4.h"

#include <wx/string.h>

namespace KELO {

struct Matrix4 {
    float m[16] = {1, 0, 0, 0,  //
                   0, 1, 0, 0,  //
                   0, 0, 1, 0,  //
                   0, 0, 0, 1};

    // The identity, constant-initialised, so it is ready before any code of ours runs.
    static const Matrix4 Identity;

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }

    // C = this * b, C[4i + j] = sum over k of this[4i + k] * b[4k + j]: this transform, then b.
    Matrix4 operator*(const Matrix4& b) const;

    // Inverts in place by Gauss-Jordan elimination with full pivoting. Returns false when the matrix is
    // singular (or holds nothing but NaNs where a pivot is needed); the matrix is then left unchanged.
    bool Invert();

    // The inverse of a rotation-plus-translation matrix, without elimination: the transposed rotation
    // and the translation -(t * R^T). Any scale or shear in the upper 3 x 3 is not undone.
    Matrix4 InvertRigid() const;

    // Exact comparison with the identity: -0 counts as 0, a NaN anywhere makes it false.
    bool IsIdentity() const;

    // The rotation by angle (radians) about axis, counter-clockwise as seen from the axis' tip. The axis
    // is normalised unless it is exactly zero; a zero axis gives cos(angle) on the first three diagonal
    // places and zeros elsewhere in the upper 3 x 3.
    static Matrix4 Rotation(const Vector3& axis, float angle);

    // The rotation that turns the row vector b into a (directions of unit length), about the axis
    // a x b. Equal directions give the identity, opposite ones a half turn about an axis perpendicular
    // to them: about y when they are perpendicular to y, as a light's or a camera's (0, 0, -1) is.
    static Matrix4 RotationBetween(const Vector3& a, const Vector3& b);

    // this * T(v), T(v) the translation by v: for an affine matrix, v is added to the translation.
    Matrix4& Translate(const Vector3& v);

    // Splits an affine matrix into translation, rotation, scale factors and the orientation of the scale
    // axes (rotations as axis x, y, z and angle in radians, see Quaternion::ToAxisAngle), as transform
    // nodes of exchange formats describe it: the matrix is Rotation(scaleOrientation)^T * diag(scale) *
    // Rotation(scaleOrientation) * Rotation(rotation) * (sign * I) with the translation after it.
    // Returns the sign of the determinant: +1, or -1 when the matrix mirrors.
    float Decompose(Vector3& translation, Vector4& rotation, Vector3& scale, Vector4& scaleOrientation) const;

    // p * M with the translation: p as the point (x, y, z, 1), the result's w dropped.
    Vector3 TransformPoint(const Vector3& p) const;
    // v * M without the translation: only the upper 3 x 3 acts, as on a direction.
    Vector3 TransformVector(const Vector3& v) const;

    // Four lines, each one row's four values in the short float text joined by " " and ended by "\n".
    wxString ToString() const;

    bool operator==(const Matrix4&) const = default;
};

inline constexpr Matrix4 Matrix4::Identity{};

}  // namespace KELO
