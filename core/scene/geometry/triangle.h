#pragma once
// One triangle of a mesh as bare corner positions, in the order the primitive walk gives them.

#include "base/math/vector3.h"

namespace KELO {

struct Triangle {
    Vector3 corners[3];

    bool operator==(const Triangle&) const = default;
};

}  // namespace KELO
