/*
 * Turns an image position into a world-space primary ray, with one GenerateRay per camera kind.
 * Positions are in pixels with y growing downwards, so y = 0 is the upper edge. Each kind derives
 * plane coordinates or angles, forms a direction of any length and hands it to MakeRayRecord,
 * which normalises it. The methods only read the camera, whose matrices, eye and fields must be
 * set beforehand.
 */
#include "raytracer/core/render/cameras.h"

#include "raytracer/core/bvh/bvhbottom.h"

#include <cfloat>
#include <cmath>
#include <numbers>

namespace KELO {

namespace {

Ray MakeRayRecord(const Vector3& origin, const Vector3& direction)
{
    Ray ray;
    ray.origin = origin;
    ray.w = 0;
    ray.direction = Normalise(direction);
    ray.maxDistance = FLT_MAX;
    return ray;
}

}  // namespace

// Dividing v by aspect gives both axes the same unit, half the image width. Each pass scales the
// starting point, not the last estimate: with k1 = 0.1, k2 = 0, u = 1 and v = 0, x goes 1, 0.909,
// 0.924 and settles near 0.922. Ten passes run without a convergence test.
void UndistortRadial(float& u, float& v, float aspect, float k1, float k2)
{
    const double x0 = u, y0 = double(v) / aspect;
    double x = x0, y = y0;
    for (int i = 0; i < 10; ++i) {
        const double r2 = x * x + y * y;
        const double f = 1.0 / (1.0 + k1 * r2 + k2 * r2 * r2);
        x = x0 * f;
        y = y0 * f;
    }
    u = float(x);
    v = float(y * aspect);
}

// The same iteration with the horizontal part left out of the radius.
float UndistortRadial1D(float v, float aspect, float k1, float k2)
{
    const double y0 = double(v) / aspect;
    double y = y0;
    for (int i = 0; i < 10; ++i) {
        const double y2 = y * y;
        y = y0 / (1.0 + k1 * y2 + k2 * y2 * y2);
    }
    return float(y * aspect);
}

PinholeCamera::PinholeCamera(const Matrix4& newWorld, const Matrix4& newProjection, const Vector3& eyeAxis,
                             float newK1, float newK2, bool newDistortion)
    : RayTracerCamera(newWorld, newProjection, eyeAxis), k1(newK1), k2(newK2), distortion(newDistortion)
{
}

Ray PinholeCamera::GenerateRay(float x, float y, float width, float height) const
{
    float u = (x / width - 0.5f) * 2;
    float v = (0.5f - y / height) * 2;
    if (distortion) UndistortRadial(u, v, width / height, k1, k2);
    // Unprojects (u, v, 1, 1). UnprojectSamples must match this bit for bit when there is no
    // distortion, so change the order of operations in both or in neither.
    const Matrix4& m = inverseViewProjection;
    const float qx = u * m[0] + v * m[4] + m[8] + m[12];
    const float qy = u * m[1] + v * m[5] + m[9] + m[13];
    const float qz = u * m[2] + v * m[6] + m[10] + m[14];
    const float qw = u * m[3] + v * m[7] + m[11] + m[15];
    const float inverseW = (qw != 0 && std::isfinite(qw)) ? 1.0f / qw : 1.0f;
    return MakeRayRecord(eye, Vector3{qx * inverseW, qy * inverseW, qz * inverseW} - eye);
}

CylindricalCamera::CylindricalCamera(const Matrix4& newWorld, const Matrix4& newProjection, const Vector3& eyeAxis,
                                     float newHorizontalFov, bool newDistortion, float newK1, float newK2)
    : RayTracerCamera(newWorld, newProjection, eyeAxis), k1(newK1), k2(newK2), horizontalFov(newHorizontalFov),
      distortion(newDistortion)
{
}

Ray CylindricalCamera::GenerateRay(float x, float y, float width, float height) const
{
    float v = (0.5f - y / height) * 2;
    if (distortion) v = UndistortRadial1D(v, width / height, k1, k2);
    // The middle column looks along -z. The horizontal part of the direction has length 1, so v /
    // scale below is the tangent of the elevation.
    const float theta = (x / width - 0.5f) * horizontalFov;
    // A projection without a vertical scale gives a flat band rather than an infinite slope.
    const float scale = projection[5] != 0 ? projection[5] : 1.0f;
    return MakeRayRecord(eye, ToWorld(Vector3{std::sin(theta), v / scale, -std::cos(theta)}));
}

SphericalCamera::SphericalCamera(const Matrix4& newWorld, const Matrix4& newProjection, const Vector3& eyeAxis,
                                 float newHorizontalFov, float newVerticalFov)
    : RayTracerCamera(newWorld, newProjection, eyeAxis), horizontalFov(newHorizontalFov), verticalFov(newVerticalFov)
{
}

Ray SphericalCamera::GenerateRay(float x, float y, float width, float height) const
{
    const float theta = (x / width - 0.5f) * horizontalFov;
    const float phi = (0.5f - y / height) * verticalFov;
    const Vector3 d{std::sin(theta) * std::cos(phi), std::sin(phi), -std::cos(theta) * std::cos(phi)};
    return MakeRayRecord(eye, ToWorld(d));
}

Ray OmniOrthoSphereCamera::GenerateRay(float x, float y, float width, float height) const
{
    const float u = (x / width - 0.5f) * 2;
    const float v = (0.5f - y / height) * 2;
    float a, b;
    // Scaling by the shorter side keeps the disc round: at 200 x 100, x = 150 gives a = (1.5 - 1)
    // * 2 = 1, the disc's edge, while u is 0.5.
    if (width > height) {
        a = (x / height - width / (2 * height)) * 2;
        b = v;
    } else {
        a = u;
        b = (height / (2 * width) - y / width) * 2;
    }
    const float r2 = a * a + b * b;
    if (r2 > 1) {
        const Vector3 origin = ToWorld(Vector3{u, v, 0}) + Vector3{world[12], world[13], world[14]};
        return MakeRayRecord(origin, ToWorld(Vector3{u, v, -1}));
    }
    // On a unit sphere around the origin the normal is also the surface point, so n serves as both
    // below.
    const Vector3 n{a, b, std::sqrt(1 - r2)};
    const Vector3 d = Normalise(ToWorld(Vector3{a, b, -1}));
    const Vector3 r = Normalise(d - n * (2 * Dot(d, n)));
    return MakeRayRecord(n + r * 0.005f, r);
}

Spherical3DPanoramaCamera::Spherical3DPanoramaCamera(const Matrix4& newWorld, const Matrix4& newProjection,
                                                     const Vector3& eyeAxis, float sceneUnits)
    : RayTracerCamera(newWorld, newProjection, eyeAxis)
{
    // A refused scale keeps the defaults, which equal the results for 1000 units per metre: 32.5
    // and 1950.
    if (sceneUnits > 0 && std::isfinite(sceneUnits)) {
        halfEyeDistance = 0.0325f * sceneUnits;
        convergenceDistance = 1.95f * sceneUnits;
    }
}

Ray Spherical3DPanoramaCamera::GenerateRay(float x, float y, float width, float height) const
{
    const float half = height / 2;
    const bool upper = y < half;
    // Both halves cover the same sphere: the lower half's rows count from its own top edge.
    const float row = upper ? y : y - half;
    const float phi = (0.5f - row / half) * std::numbers::pi_v<float>;
    const float theta = (x / width - 0.5f) * 2 * std::numbers::pi_v<float>;
    const Vector3 d{std::sin(theta) * std::cos(phi), std::sin(phi), -std::cos(theta) * std::cos(phi)};
    // Horizontal and perpendicular to d: for d = (0, 0, -1) it is (-1, 0, 0), so the upper half's
    // eye moves left.
    const Vector3 side = Normalise(Vector3{d.z, 0, -d.x});
    const Vector3 origin = upper ? eye + side * halfEyeDistance : eye - side * halfEyeDistance;
    // Aims at a point on d rather than along d, so that both eyes' rays for one d meet at the
    // convergence distance.
    return MakeRayRecord(origin, eye + d * convergenceDistance - origin);
}

}  // namespace KELO
