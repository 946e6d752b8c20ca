#pragma once
// A rotation as four single-precision floats (x, y, z, w); a fresh one is the identity (0, 0, 0, 1).
// Products are Hamilton products, left * right: rotating by the product rotates by right first, then
// by left (for column vectors).

#include "base/math/vector4.h"

namespace KELO {

struct Quaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;

    bool operator==(const Quaternion&) const = default;

    Quaternion operator*(const Quaternion& r) const
    {
        return {w * r.x + x * r.w + y * r.z - z * r.y,  //
                w * r.y + y * r.w + z * r.x - x * r.z,  //
                w * r.z + z * r.w + x * r.y - y * r.x,  //
                w * r.w - x * r.x - y * r.y - z * r.z};
    }

    Quaternion Conjugate() const { return {-x, -y, -z, w}; }

    // The rotation's axis (x, y, z) and its angle in radians (w), from 0 to 2 pi. The quaternion is
    // normalised first; a zero one counts as the identity. When the rotation is (almost) none, so that
    // the axis is not defined, the axis is (0, 0, 0).
    Vector4 ToAxisAngle() const;
};

}  // namespace KELO
