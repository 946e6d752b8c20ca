#pragma once
// One view of the renderer: where its rays start and which way they go. The renderer reads the inverse
// view-projection matrix (row vectors, as Matrix4 takes them), the eye and the viewing axis, and asks
// for the ray through an image position. The module keeps these in step with its camera node; tests
// and benchmarks make them with LookAt.

#include "base/math/matrix4.h"
#include "base/math/ray.h"
#include "base/math/vector3.h"

namespace KELO {

// The plain camera is a pinhole without lens distortion; the module's other kinds (cameras.h) replace
// GenerateRay. Cameras are immutable once made, so any number of workers may ask them at once.
struct RayTracerCamera {
    Matrix4 world;                   // camera to world, row vectors
    Matrix4 projection;
    Matrix4 inverseViewProjection;   // clip coordinates to world
    Vector3 eye;
    Vector3 axis{0, 0, -1};   // unit length

    RayTracerCamera() = default;
    // From the camera's world matrix, its projection and its viewing axis in camera space. A singular
    // projection leaves the unprojection at the world matrix, so that rays stay finite.
    RayTracerCamera(const Matrix4& world, const Matrix4& projection, const Vector3& eyeAxis);
    RayTracerCamera(const RayTracerCamera&) = default;
    RayTracerCamera& operator=(const RayTracerCamera&) = default;
    virtual ~RayTracerCamera();

    // The primary ray through pixel position (x, y) of a width x height view; y = 0 is the top edge.
    virtual Ray GenerateRay(float x, float y, float width, float height) const;

    // A perspective view from eye towards target; verticalFov in degrees, aspect = width / height.
    // The clip planes only shape the matrix: rays run without a distance limit.
    static RayTracerCamera LookAt(const Vector3& eye, const Vector3& target, const Vector3& up, float verticalFov,
                                  float aspect, float nearPlane = 0.1f, float farPlane = 1000.0f);

    // The renderer's call: GenerateRay of the camera's own kind.
    Ray MakeRay(float x, float y, std::uint32_t width, std::uint32_t height) const
    {
        return GenerateRay(x, y, float(width), float(height));
    }
    // Turns a camera-space direction into world space by the rotation part of the world matrix.
    Vector3 ToWorld(const Vector3& d) const;
    // The unit direction through normalised device coordinates (a, b) (b = 1 at the top).
    Vector3 DirectionAt(float a, float b) const;
};

}  // namespace KELO
