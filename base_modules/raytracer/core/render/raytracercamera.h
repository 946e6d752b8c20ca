#pragma once
// One view of the renderer: where its rays start and which way they go. The renderer reads the inverse
// view-projection matrix (row vectors, as Matrix4 takes them), the eye and the viewing axis, and asks
// for the ray through an image position. The module keeps these in step with its camera node; tests
// and benchmarks make them with LookAt.

#include "base/matrix4.h"
#include "base/ray.h"
#include "base/vector3.h"

namespace KELO {

struct RayTracerCamera {
    Matrix4 inverseViewProjection;
    Vector3 eye;
    Vector3 axis{0, 0, -1};   // unit length

    // A perspective view from eye towards target; verticalFov in degrees, aspect = width / height.
    // The clip planes only shape the matrix: rays run without a distance limit.
    static RayTracerCamera LookAt(const Vector3& eye, const Vector3& target, const Vector3& up, float verticalFov,
                                  float aspect, float nearPlane = 0.1f, float farPlane = 1000.0f);

    // The ray through image position (x, y) in pixels, y counted from the top row: from the eye through
    // the point of the far plane there, direction of unit length, no distance limit.
    Ray MakeRay(float x, float y, std::uint32_t width, std::uint32_t height) const;
    // The unit direction through normalised device coordinates (a, b) (b = 1 at the top).
    Vector3 DirectionAt(float a, float b) const;
};

}  // namespace KELO
