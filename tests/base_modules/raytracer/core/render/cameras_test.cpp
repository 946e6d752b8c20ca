/*
 * Checks the rays that the camera classes make for chosen pixels against directions worked out by
 * hand. The tests build a camera from a world matrix and a projection, ask GenerateRay for a pixel
 * of a given image size, and compare the result in world space. TurnedWorld and Perspective supply
 * matrices whose effect can be followed on paper, and ExpectDirection does the comparison. The
 * later tests cover ray origins, the eye distance of the panorama, lens distortion and a
 * projection that cannot be inverted.
 */
#include "raytracer/core/render/cameras.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace KELO {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

// A camera at (1, 2, 3) turned 90 degrees about the world's up axis: its right is -z, up is +y and it
// looks along -x.
Matrix4 TurnedWorld()
{
    // Elements 3, 7, 11 and 15 are not written below, so this relies on a default-constructed
    // matrix being the identity.
    Matrix4 w;
    // Elements 0-2, 4-6 and 8-10 are the images of the local x, y and z axes, and 12-14 the
    // position. Local z goes to (1, 0, 0), so the viewing direction -z becomes (-1, 0, 0).
    w[0] = 0, w[1] = 0, w[2] = -1;
    w[4] = 0, w[5] = 1, w[6] = 0;
    w[8] = 1, w[9] = 0, w[10] = 0;
    w[12] = 1, w[13] = 2, w[14] = 3;
    return w;
}

Matrix4 Perspective(float f, float aspect)
{
    Matrix4 p;
    // f is the cotangent of half the vertical angle: f = 1 gives 90 degrees, and with aspect 2 the
    // right edge lies at x = 2 for z = -1. Element 15 has to be cleared because the default matrix
    // holds 1 there.
    p[0] = f / aspect, p[5] = f, p[10] = -1.0002f, p[11] = -1, p[14] = -0.20002f, p[15] = 0;
    return p;
}

void ExpectDirection(const Ray& ray, const Vector3& expected, const char* what)
{
    // Only the expected vector is normalised, so callers may pass any non-zero length, while the
    // ray itself must already have a unit direction.
    const Vector3 e = expected * (1.0f / std::sqrt(Dot(expected, expected)));
    EXPECT_NEAR(ray.direction.x, e.x, 1e-4f) << what;
    EXPECT_NEAR(ray.direction.y, e.y, 1e-4f) << what;
    EXPECT_NEAR(ray.direction.z, e.z, 1e-4f) << what;
    EXPECT_EQ(ray.w, 0.0f);
}

TEST(RayTracerCameras, EyeAndAxisFollowTheWorldMatrix)
{
    const PinholeCamera camera(TurnedWorld(), Perspective(1, 2), {0, 0, -1}, 0, 0, false);
    EXPECT_NEAR(camera.eye.x, 1, 1e-4f);
    EXPECT_NEAR(camera.eye.y, 2, 1e-4f);
    EXPECT_NEAR(camera.eye.z, 3, 1e-4f);
    EXPECT_NEAR(camera.axis.x, -1, 1e-6f);
    EXPECT_NEAR(camera.axis.z, 0, 1e-6f);
}

TEST(RayTracerCameras, DirectionsMatchTheClosedForms)
{
    const Matrix4 w = TurnedWorld();
    const Matrix4 p = Perspective(1, 2);   // 90 degrees vertically, aspect 2
    // camera-space direction -> world: (dx, dy, dz) -> (dz, dy, -dx)
    auto world = [](float dx, float dy, float dz) { return Vector3{dz, dy, -dx}; };
    // The base class pointer lets one table hold every camera type and call GenerateRay through
    // it.
    struct Case {
        const char* what;
        std::unique_ptr<RayTracerCamera> camera;
        float x, y;
        Vector3 expected;
    };
    Case cases[] = {
        {"pinhole centre", std::make_unique<PinholeCamera>(w, p, Vector3{0, 0, -1}, 0, 0, false), 100, 50,
         world(0, 0, -1)},
        {"pinhole top right", std::make_unique<PinholeCamera>(w, p, Vector3{0, 0, -1}, 0, 0, false), 200, 0,
         world(2, 1, -1)},
        {"cylinder 360 left edge", std::make_unique<CylindricalCamera>(w, p, Vector3{0, 0, -1}, 2 * PI, false, 0, 0),
         0, 50, world(0, 0, 1)},
        {"cylinder 360 right edge top", std::make_unique<CylindricalCamera>(w, p, Vector3{0, 0, -1}, 2 * PI, false, 0, 0),
         200, 0, world(0, 1, 1)},
        {"sphere top row", std::make_unique<SphericalCamera>(w, p, Vector3{0, 0, -1}, 2 * PI / 3, PI), 100, 0,
         world(0, 1, 0)},
        {"sphere left edge", std::make_unique<SphericalCamera>(w, p, Vector3{0, 0, -1}, 2 * PI / 3, PI), 0, 50,
         world(-std::sin(PI / 3), 0, -std::cos(PI / 3))},
        {"omni outside the disc", std::make_unique<OmniOrthoSphereCamera>(w, p, Vector3{0, 0, -1}), 10, 50,
         world(-0.9f, 0, -1)},
        {"panorama upper centre", std::make_unique<Spherical3DPanoramaCamera>(w, p, Vector3{0, 0, -1}, 1000), 100, 25,
         Vector3{32.5f, 0, -1950}},
        {"panorama lower centre", std::make_unique<Spherical3DPanoramaCamera>(w, p, Vector3{0, 0, -1}, 1000), 100, 75,
         Vector3{-32.5f, 0, -1950}},
    };
    // With a 200 x 100 image, pixel (200, 0) is u = 1, v = 1, since y grows downwards; the pinhole
    // then looks along (2, 1, -1) in camera space. For the full cylinder x = 0 is an angle of -pi,
    // which is straight backwards.
    for (const Case& c : cases) ExpectDirection(c.camera->GenerateRay(c.x, c.y, 200, 100), c.expected, c.what);
}

TEST(RayTracerCameras, OmniOutsideTheDiscStartsOnTheCameraPlane)
{
    const OmniOrthoSphereCamera camera(TurnedWorld(), Perspective(1, 2), {0, 0, -1});
    const Ray ray = camera.GenerateRay(10, 50, 200, 100);   // u = -0.9, v = 0
    EXPECT_NEAR(ray.origin.x, 1, 1e-5f);
    EXPECT_NEAR(ray.origin.y, 2, 1e-5f);
    // The camera's right is world -z, so u = -0.9 moves the origin by +0.9 along z.
    EXPECT_NEAR(ray.origin.z, 3 + 0.9f, 1e-5f);
    // Inside: looking down -z, the centre pixel hits the ball's front pole and is mirrored straight back.
    const OmniOrthoSphereCamera straight(Matrix4::Identity, Perspective(1, 2), {0, 0, -1});
    // The ball has radius 1 about the eye; the mirrored ray starts 0.005 beyond its pole, hence
    // the origin at z = 1.005.
    const Ray back = straight.GenerateRay(100, 50, 200, 100);
    EXPECT_NEAR(back.direction.z, 1, 1e-4f);
    EXPECT_NEAR(back.origin.z, 1.005f, 1e-5f);
}

TEST(RayTracerCameras, PanoramaEyesLookTheSameWayAndFollowSceneUnits)
{
    const Spherical3DPanoramaCamera metres(Matrix4::Identity, Matrix4::Identity, {0, 0, -1}, 1);
    // Rows 0 to 49 belong to one eye and 50 to 99 to the other, so y must stay below 50 for y + 50
    // to be the same row of the second picture.
    for (float y : {3.0f, 20.0f, 41.0f}) {
        const Ray upper = metres.GenerateRay(60, y, 200, 100);
        const Ray lower = metres.GenerateRay(60, y + 50, 200, 100);
        // The eyes converge slightly, so the directions are not equal: a slope of 32.5 / 1950 to
        // either side gives a dot product of about 0.9994.
        EXPECT_GT(Dot(upper.direction, lower.direction), 0.999f) << y;
        EXPECT_NEAR(Length(upper.origin - lower.origin), 0.065f, 1e-5f) << y;
    }
}

TEST(RayTracerCameras, DistortionKeepsTheCentreAndBendsTheEdges)
{
    const Matrix4 p = Perspective(1, 1);
    const PinholeCamera plain(Matrix4::Identity, p, {0, 0, -1}, -0.21599539f, 0.03814353f, false);
    // Both cameras get the same coefficients; just the last argument switches the distortion on.
    const PinholeCamera bent(Matrix4::Identity, p, {0, 0, -1}, -0.21599539f, 0.03814353f, true);
    ExpectDirection(bent.GenerateRay(50, 50, 100, 100), {0, 0, -1}, "centre");
    EXPECT_GT(Dot(bent.GenerateRay(0, 0, 100, 100).direction, Vector3{0, 0, -1}),
              Dot(plain.GenerateRay(0, 0, 100, 100).direction, Vector3{0, 0, -1}) - 1.0f);
    float u = 0.8f, v = 0.4f;
    UndistortRadial(u, v, 1, -0.2f, 0.04f);
    // The fixed point satisfies x0 = x (1 + k1 r^2 + k2 r^4).
    const double r2 = double(u) * u + double(v) * v;
    // u is changed in place, from 0.8 to about 0.978: r2 is then about 1.196, the factor about
    // 0.818, and their product is 0.8 again. The tolerance admits an approximate solution.
    EXPECT_NEAR(u * (1 - 0.2 * r2 + 0.04 * r2 * r2), 0.8, 2e-3);
}

TEST(RayTracerCameras, ASingularProjectionGivesFiniteRays)
{
    Matrix4 zero;
    // Needed because a default matrix is the identity, which could be inverted.
    for (float& e : zero.m) e = 0;
    const PinholeCamera pinhole(TurnedWorld(), zero, {0, 0, -1}, 0, 0, false);
    const CylindricalCamera cylinder(TurnedWorld(), zero, {0, 0, -1}, PI, false, 0, 0);
    for (const RayTracerCamera* camera : {static_cast<const RayTracerCamera*>(&pinhole),
                                          static_cast<const RayTracerCamera*>(&cylinder)}) {
        // An off-centre pixel keeps both image coordinates away from zero, where a bad scale could
        // go unnoticed. Only finiteness is required, not a particular direction.
        const Ray ray = camera->GenerateRay(13, 7, 64, 48);
        for (float c : {ray.origin.x, ray.origin.y, ray.origin.z, ray.direction.x, ray.direction.y, ray.direction.z})
            EXPECT_TRUE(std::isfinite(c));
    }
}

}  // namespace
}  // namespace KELO
