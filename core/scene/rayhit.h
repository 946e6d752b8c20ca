#pragma once
// The result of a pick: the nearest active geometry node a ray hits.

#include "base/math/vector3.h"

#include <cfloat>
#include <cstdint>

namespace KELO {

struct RayHit {
    std::uint32_t nodeID = 0xFFFFFFFFu;   // none
    float distance = FLT_MAX;             // none
    Vector3 point;
    Vector3 normal;
    std::uint64_t geometryID = 0xFFFFFFFFu;
    std::uint64_t primitiveIndex = 0;
    std::uint64_t triangleIndex = 0;
};

// One clipping plane of a scene: the plane's coefficients, a flag the renderers read, its own ID.
struct ClippingPlane {
    float plane[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::uint8_t flag = 0;
    std::uint32_t planeID = 0xFFFFFFFFu;
};

}  // namespace KELO
