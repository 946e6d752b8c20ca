#pragma once
// The parts of an affine transform: translation, rotation, the orientation of the scale axes and the
// scale factors along them, and whether the transform mirrors. Exporters write transforms in these
// terms (translation, rotation, scale, scale orientation), and editors show them.
//
// The split is Shoemake and Duff's polar decomposition as published in Graphics Gems IV: the linear
// part M is factored as M = Q S with Q orthogonal and S symmetric positive semi-definite (Higham's
// scaled Newton iteration, with a closed finish for singular M), S is diagonalised by Jacobi rotations,
// S = U K U^T, and U is "snuggled": of the rotations that give the same S (axes permuted, turned within
// a plane of equal factors) the one closest to the identity is taken, with K permuted to match.
//
// The input is in column-vector form: element 4 * row + column, the translation in elements 3, 7 and
// 11, row 3 not read. A Matrix4 (row vectors) is its transpose. In that form the parts rebuild the input
// as A = T * F * R * U * K * U^T, with T the translation t, F = f * I, R the rotation q, U the rotation u
// and K = diag(k.x, k.y, k.z).

#include "base/math/quaternion.h"
#include "base/math/vector4.h"

namespace KELO {

struct AffineDecomposition {
    Vector4 t{0, 0, 0, 0};   // translation, w = 0
    Quaternion q;            // the essential rotation
    Quaternion u;            // the stretch rotation: the orientation of the scale axes
    Vector4 k;               // the stretch factors along u's axes, w = 1
    float f = 1;             // the sign of the linear part's determinant: +1, or -1 when it mirrors
};

// Pure and allocation-free; never fails. A singular linear part takes the closed finish, and a zero one
// gives q = identity, f = +1 and k = (0, 0, 0, 1). Input that is not finite gives parts that are not.
AffineDecomposition DecomposeAffine(const float (&a)[16]);

}  // namespace KELO
