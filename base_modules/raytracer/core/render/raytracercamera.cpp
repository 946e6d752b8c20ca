/*
 * Turns a camera's matrices into ray origins and directions. Both LookAt and the matrix
 * constructor leave the inverse view-projection, the eye and the axis ready, and the ray methods
 * only read them. GenerateRay maps an image position to normalised device coordinates; DirectionAt
 * unprojects that point and aims at it from the eye. Vectors are rows, so in a product the
 * transform applied first stands on the left.
 */
#include "raytracer/core/render/raytracercamera.h"

#include "raytracer/core/bvh/bvhbottom.h"
#include "raytracer/core/render/shadingmath.h"

#include <cfloat>
#include <cmath>
#include <numbers>

namespace KELO {

RayTracerCamera RayTracerCamera::LookAt(const Vector3& eye, const Vector3& target, const Vector3& up, float verticalFov,
                                        float aspect, float nearPlane, float farPlane)
{
    const Vector3 forward = Normalise(target - eye);
    // up must not be parallel to the viewing direction, or the cross product is zero and right has
    // no direction.
    const Vector3 right = Normalise(Cross(forward, up));
    const Vector3 trueUp = Cross(right, forward);
    const Vector3 back = -forward;

    Matrix4 view;
    view[0] = right.x, view[1] = trueUp.x, view[2] = back.x;
    view[4] = right.y, view[5] = trueUp.y, view[6] = back.y;
    view[8] = right.z, view[9] = trueUp.z, view[10] = back.z;
    view[12] = -Dot(right, eye), view[13] = -Dot(trueUp, eye), view[14] = -Dot(back, eye);

    // Half the angle in radians: 90 degrees gives tan 45 = 1 and f = 1.
    const float f = 1.0f / std::tan(verticalFov * std::numbers::pi_v<float> / 360.0f);
    Matrix4 projection;
    projection[0] = f / aspect;
    projection[5] = f;
    projection[10] = (farPlane + nearPlane) / (nearPlane - farPlane);
    projection[11] = -1;
    projection[14] = 2 * farPlane * nearPlane / (nearPlane - farPlane);
    projection[15] = 0;

    RayTracerCamera camera;
    camera.inverseViewProjection = view * projection;
    camera.inverseViewProjection.Invert();
    camera.world = view;
    camera.world.Invert();
    camera.projection = projection;
    camera.eye = eye;
    camera.axis = forward;
    return camera;
}

RayTracerCamera::RayTracerCamera(const Matrix4& newWorld, const Matrix4& newProjection, const Vector3& eyeAxis)
    : world(newWorld), projection(newProjection)
{
    Matrix4 inverse = projection;
    if (!inverse.Invert()) inverse = Matrix4::Identity;
    inverseViewProjection = inverse * world;
    // A perspective projection sends the eye to a clip point whose x, y and w are 0, hence row 2
    // here. An orthographic one leaves u[11] at 0 and takes the fallback.
    const Matrix4& u = inverseViewProjection;
    // The eye is the unprojected (0, 0, -1, 0); a projection without one falls back to the world origin.
    eye = (u[11] != 0 && std::isfinite(u[11])) ? Vector3{u[8] / u[11], u[9] / u[11], u[10] / u[11]}
                                              : Vector3{world[12], world[13], world[14]};
    axis = ToWorld(eyeAxis);
}

RayTracerCamera::~RayTracerCamera() = default;

Vector3 RayTracerCamera::ToWorld(const Vector3& d) const
{
    const Matrix4& w = world;
    return Vector3{d.x * w[0] + d.y * w[4] + d.z * w[8], d.x * w[1] + d.y * w[5] + d.z * w[9],
                   d.x * w[2] + d.y * w[6] + d.z * w[10]};
}

Vector3 RayTracerCamera::DirectionAt(float a, float b) const
{
    // Unprojects (a, b, 1, 1), a point on the far plane.
    const Matrix4& m = inverseViewProjection;
    const float x = a * m[0] + b * m[4] + m[8] + m[12];
    const float y = a * m[1] + b * m[5] + m[9] + m[13];
    const float z = a * m[2] + b * m[6] + m[10] + m[14];
    const float w = a * m[3] + b * m[7] + m[11] + m[15];
    const float inverseW = w != 0 ? 1.0f / w : 1.0f;
    return UnitLength(Vector3{x * inverseW, y * inverseW, z * inverseW} - eye);
}

Ray RayTracerCamera::GenerateRay(float x, float y, float width, float height) const
{
    Ray ray;
    ray.origin = eye;
    // In a 200 x 100 view, (100, 50) gives (0, 0) and (0, 0) gives (-1, 1), the top left corner.
    ray.direction = DirectionAt(2 * x / width - 1, 1 - 2 * y / height);
    ray.maxDistance = FLT_MAX;
    return ray;
}

}  // namespace KELO
