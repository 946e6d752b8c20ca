#include "raytracer/core/render/camerakernels.h"

#include "raytracer/core/cpusupport.h"
#include "raytracer/core/render/cameras.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace KELO {
namespace {

std::uint32_t Bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

Matrix4 Perspective(float f, float aspect)
{
    Matrix4 p;
    p[0] = f / aspect, p[5] = f, p[10] = -1.0002f, p[11] = -1, p[14] = -0.20002f, p[15] = 0;
    return p;
}

// A camera at an uneven place, turned about two axes, so that every matrix entry takes part.
Matrix4 TiltedWorld()
{
    // Turned by a about the up axis, then by b about the new right axis (row vectors).
    const float ca = std::cos(0.7f), sa = std::sin(0.7f), cb = std::cos(-0.3f), sb = std::sin(-0.3f);
    Matrix4 w;
    w[0] = ca, w[1] = 0, w[2] = -sa;
    w[4] = sa * sb, w[5] = cb, w[6] = ca * sb;
    w[8] = sa * cb, w[9] = -sb, w[10] = ca * cb;
    w[12] = 1.25f, w[13] = -2.5f, w[14] = 3.75f;
    return w;
}

// Sample positions across a 37 x 23 image (a count that is no multiple of eight): the corners, then
// positions at uneven fractions of a pixel spread over the image and a pixel beyond its edges.
std::vector<SamplePoint> Samples()
{
    std::vector<SamplePoint> samples{{0, 0}, {37, 23}, {0, 23}, {37, 0}};
    for (int k = 1; k <= 997; ++k) {
        const double u = std::fmod(k * 0.6180339887498949, 1.0), v = std::fmod(k * 0.7548776662466927, 1.0);
        samples.push_back({float(-1 + 39 * u), float(-1 + 25 * v)});
    }
    return samples;
}

// Every sample's direction from the kernel is the camera's own GenerateRay direction, to the bit: the
// plain camera, the pinhole without distortion, and unprojections whose w is 0, not finite or tiny
// (where the kernel falls back to the scalar normalisation).
TEST(CameraKernels, DirectionsAreTheCamerasOwnBitForBit)
{
    if (!RayTracerCoreSupported()) GTEST_SKIP() << "this processor has no AVX2 and FMA for the kernels";
    Matrix4 flat;   // w = 0 everywhere: the scalar code takes 1 instead of 1 / w
    flat[3] = flat[7] = flat[11] = flat[15] = 0;
    Matrix4 huge;   // w is infinite: the pinhole takes 1, the base camera divides
    huge[15] = std::numeric_limits<float>::infinity();
    Matrix4 nearEye;   // points next to the eye: directions too short for the inline division
    nearEye[0] = nearEye[5] = nearEye[10] = 1e-20f;
    struct Case {
        const char* what;
        Unprojection kind;
        std::unique_ptr<RayTracerCamera> camera;
    };
    Case cases[] = {
        {"plain", Unprojection::BASE, std::make_unique<RayTracerCamera>(RayTracerCamera::LookAt({1, 2, 3}, {0, 0.5f, -1}, {0, 1, 0}, 45, 37.0f / 23))},
        {"pinhole", Unprojection::PINHOLE,
         std::make_unique<PinholeCamera>(TiltedWorld(), Perspective(1.3f, 37.0f / 23), Vector3{0, 0, -1}, 0, 0, false)},
        {"plain, w = 0", Unprojection::BASE, std::make_unique<RayTracerCamera>()},
        {"pinhole, w = 0", Unprojection::PINHOLE,
         std::make_unique<PinholeCamera>(Matrix4(), Perspective(1, 1), Vector3{0, 0, -1}, 0, 0, false)},
        {"plain, infinite w", Unprojection::BASE, std::make_unique<RayTracerCamera>()},
        {"pinhole, infinite w", Unprojection::PINHOLE,
         std::make_unique<PinholeCamera>(Matrix4(), Perspective(1, 1), Vector3{0, 0, -1}, 0, 0, false)},
        {"plain, next to the eye", Unprojection::BASE, std::make_unique<RayTracerCamera>()},
    };
    cases[2].camera->inverseViewProjection = flat;
    cases[3].camera->inverseViewProjection = flat;
    cases[4].camera->inverseViewProjection = huge;
    cases[5].camera->inverseViewProjection = huge;
    cases[6].camera->inverseViewProjection = nearEye;
    cases[6].camera->eye = {0, 0, 0};
    const std::vector<SamplePoint> samples = Samples();
    for (const Case& c : cases) {
        std::vector<Vector3> directions(samples.size());
        UnprojectSamples(c.kind, c.camera->inverseViewProjection, c.camera->eye, samples.data(),
                         std::uint32_t(samples.size()), 37, 23, directions.data());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const Vector3 expected = c.camera->GenerateRay(samples[i].x, samples[i].y, 37, 23).direction;
            ASSERT_TRUE(Bits(directions[i].x) == Bits(expected.x) && Bits(directions[i].y) == Bits(expected.y) &&
                        Bits(directions[i].z) == Bits(expected.z))
                << c.what << ", sample " << i << " (" << samples[i].x << ", " << samples[i].y << "): ("
                << directions[i].x << ", " << directions[i].y << ", " << directions[i].z << ") instead of ("
                << expected.x << ", " << expected.y << ", " << expected.z << ")";
        }
    }
}

// The kernel writes the count it is given and nothing past it.
TEST(CameraKernels, WritesOnlyTheSamplesItIsGiven)
{
    if (!RayTracerCoreSupported()) GTEST_SKIP() << "this processor has no AVX2 and FMA for the kernels";
    const RayTracerCamera camera = RayTracerCamera::LookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 60, 1);
    const std::vector<SamplePoint> samples = Samples();
    for (std::uint32_t count : {0u, 1u, 7u, 8u, 9u}) {
        std::vector<Vector3> directions(samples.size(), Vector3{7, 7, 7});
        UnprojectSamples(Unprojection::BASE, camera.inverseViewProjection, camera.eye, samples.data(), count, 37, 23,
                         directions.data());
        for (std::size_t i = 0; i < directions.size(); ++i) {
            if (i < count)
                EXPECT_NE(directions[i].x, 7.0f) << "count " << count << ", sample " << i;
            else
                EXPECT_TRUE(directions[i] == (Vector3{7, 7, 7})) << "count " << count << ", sample " << i;
        }
    }
}

}  // namespace
}  // namespace KELO
