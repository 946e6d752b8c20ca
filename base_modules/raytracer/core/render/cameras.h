#pragma once
// The module's camera kinds, one per "cameraType" item, in item order. Each turns a pixel position into
// a primary ray; the base (raytracercamera.h) carries the matrices, the eye and the viewing axis.

#include "raytracer/core/render/raytracercamera.h"

namespace KELO {

// Inverts a radial lens distortion of (u, v) in [-1, 1]^2 by fixed-point iteration; aspect = width / height.
void UndistortRadial(float& u, float& v, float aspect, float k1, float k2);
float UndistortRadial1D(float v, float aspect, float k1, float k2);

struct PinholeCamera : RayTracerCamera {
    float k1 = 0, k2 = 0;
    bool distortion = false;
    float tangential[2] = {0, 0};

    PinholeCamera(const Matrix4& world, const Matrix4& projection, const Vector3& eyeAxis, float k1, float k2,
                  bool distortion);
    Ray GenerateRay(float x, float y, float width, float height) const override;
};

// A horizon panorama: the columns sweep the horizontal field of view around the camera's up axis.
struct CylindricalCamera : RayTracerCamera {
    float k1 = 0, k2 = 0;
    float horizontalFov = 0;   // radians
    bool distortion = false;
    float tangential = 0;

    CylindricalCamera(const Matrix4& world, const Matrix4& projection, const Vector3& eyeAxis, float horizontalFov,
                      bool distortion, float k1, float k2);
    Ray GenerateRay(float x, float y, float width, float height) const override;
};

struct SphericalCamera : RayTracerCamera {
    float horizontalFov = 0, verticalFov = 0;   // radians

    SphericalCamera(const Matrix4& world, const Matrix4& projection, const Vector3& eyeAxis, float horizontalFov,
                    float verticalFov);
    Ray GenerateRay(float x, float y, float width, float height) const override;
};

// A mirror ball of radius 1 around the world origin, seen orthographically; outside the ball's disc the
// view is a plain orthographic one.
struct OmniOrthoSphereCamera : RayTracerCamera {
    using RayTracerCamera::RayTracerCamera;
    Ray GenerateRay(float x, float y, float width, float height) const override;
};

// An over-under stereo panorama: the upper half of the image is the left eye, the lower half the right,
// both covering the full sphere in world axes. sceneUnits is the scene's units per metre (1000 for mm):
// the eyes sit 65 mm apart and converge 1.95 m away.
struct Spherical3DPanoramaCamera : RayTracerCamera {
    float halfEyeDistance = 32.5f;
    float convergenceDistance = 1950.0f;

    Spherical3DPanoramaCamera(const Matrix4& world, const Matrix4& projection, const Vector3& eyeAxis,
                              float sceneUnits);
    Ray GenerateRay(float x, float y, float width, float height) const override;
};

}  // namespace KELO
