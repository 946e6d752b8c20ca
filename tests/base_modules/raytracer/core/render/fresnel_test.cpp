// Reflected and refracted rays of a hit and the share of its own colour that is left.
#include "raytracer/core/render/fresnel.h"

#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/material/rtmaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace KELO {
namespace {

// The one number has two readings: with HAS_IOR set it is the index of refraction, such as 1.5 for
// glass, and without it the mirrored share, such as 0.3. UP_TO_DATE is set by hand because the
// material is filled in directly.
RTMaterial Material(float reflectivity, bool ior)
{
    RTMaterial m;
    m.reflectivity = reflectivity;
    m.flags = RTMaterial::UP_TO_DATE | (ior ? RTMaterial::HAS_IOR : 0);
    return m;
}

void ExpectNear(const Vector4& got, const Vector4& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
    EXPECT_NEAR(got.w, want.w, 1e-5f);
}

// Fixed geometry and fresh settings for each test. The cosine handed to the functions is negative
// when the ray comes from outside and positive when it leaves the material, so its sign selects
// the side.
class FresnelTest : public ::testing::Test {
protected:
    // A ray straight down onto the plane y = 0 (normal up), entering from outside (cosine -1).
    const Vector3 down{0, -1, 0};
    const Vector3 up{0, 1, 0};
    const Vector3 point{1, 0, 2};
    // Unequal x, y and z make a swapped or skipped channel visible in the expected weights.
    const Vector4 w{0.5f, 1, 0.25f, 1};
    SpecularSettings settings;
    // Collects the spawned rays. It is new for each test, so primary.count starts at zero and can
    // be compared directly.
    std::unique_ptr<RayBatch> next{new RayBatch()};
};

TEST_F(FresnelTest, NormalIncidenceGivesTheSameReflectanceWithAndWithoutFullPolarization)
{
    for (bool full : {true, false}) {
        settings.fullPolarization = full;
        SpawnedRay reflected, refracted;
        // The argument after the cosine is the opacity: 1 here, so nothing passes through, and 0
        // in the glass test below.
        const float F = FresnelRays(down, point, w, Material(1.5f, true), -1, 1, up, settings, reflected, refracted);
        EXPECT_NEAR(std::fabs(F), 0.04f, 1e-6f) << full;   // ((1 - 1.5) / (1 + 1.5))^2
        EXPECT_TRUE(reflected.Spawned());
        EXPECT_FALSE(refracted.Spawned());   // opaque
    }
    // At 60 degrees off the normal the two differ: s-polarised only versus the mean with p.
    const Vector3 oblique{std::sin(1.0471976f), -std::cos(1.0471976f), 0};
    SpawnedRay a, b;
    settings.fullPolarization = false;
    // The cosine of 60 degrees is 0.5, negative because the ray enters.
    const float rs2 = FresnelRays(oblique, point, w, Material(1.5f, true), -0.5f, 1, up, settings, a, b);
    settings.fullPolarization = true;
    const float mean = FresnelRays(oblique, point, w, Material(1.5f, true), -0.5f, 1, up, settings, a, b);
    // The cosine inside the material by Snell's law: sin^2 of 60 degrees is 0.75 and the index
    // squared 2.25, giving about 0.816. Then rs^2 is about 0.177 and rp^2 about 0.002, so the mean
    // of about 0.089 is half the s-only value.
    const float ct = std::sqrt(1 - 0.75f / 2.25f);
    const float rs = (0.5f - ct * 1.5f) / (ct * 1.5f + 0.5f);
    const float rp = (0.5f * 1.5f - ct) / (ct + 0.5f * 1.5f);
    EXPECT_NEAR(rs2, rs * rs, 1e-6f);
    EXPECT_NEAR(mean, (rs * rs + rp * rp) / 2, 1e-6f);
    EXPECT_NE(rs2, mean);
}

TEST_F(FresnelTest, OpaqueMirrorSpawnsOneReflectedRayAndKeepsTheRestOfItsColour)
{
    Vector4 S{1, 0.5f, 0.2f, 1};
    Vector4 reflectedWeight, refractedWeight;
    const Vector3 d{1, -1, 0};
    // The direction has length sqrt(2) and the cosine is its plain dot product with the normal,
    // -1. Reflectivity 0.3 sends 0.3 of the weight into the reflected ray and leaves 0.7 of S,
    // fourth component included.
    ShadeSpecular(d, point, up, Material(0.3f, false), 0, w, 17, -1, *next, S, settings, reflectedWeight,
                  refractedWeight);
    ExpectNear(reflectedWeight, {0.15f, 0.3f, 0.075f, 0.3f});
    ExpectNear(refractedWeight, {0, 0, 0, 0});
    ExpectNear(S, {0.7f, 0.35f, 0.14f, 0.7f});
    ASSERT_EQ(next->primary.count, 1u);
    // d + 2 |c| n with the cosine as given, started rayOffset along itself.
    const StreamRay& ray = next->primary.rays[0];
    // The direction is not normalised on the way: (1, -1, 0) + 2 (0, 1, 0) = (1, 1, 0). The offset
    // of 0.005 is taken along this longer vector, so x and y both move by the full 0.005.
    EXPECT_EQ(ray.direction, (Vector3{1, 1, 0}));
    EXPECT_NEAR(ray.origin.x, 1.005f, 1e-6f);
    EXPECT_NEAR(ray.origin.y, 0.005f, 1e-6f);
    EXPECT_EQ(ray.origin.z, 2.0f);
    EXPECT_EQ(ray.tMax, FLT_MAX);
    // The slot passed in travels with the ray, so that its result can be added to the right sample
    // later.
    EXPECT_EQ(next->sampleSlots[0], 17);
}

TEST_F(FresnelTest, HalfTransparentSurfaceWithoutReflectivityLetsTheRayStraightThrough)
{
    Vector4 S{1, 1, 1, 0.5f};
    Vector4 reflectedWeight, refractedWeight;
    ShadeSpecular(down, point, up, Material(0, false), 1, w, 3, -1, *next, S, settings, reflectedWeight,
                  refractedWeight);
    // The opacity in S.w is 0.5, so the other half of the weight goes on with the ray.
    ExpectNear(refractedWeight, {0.25f, 0.5f, 0.125f, 0.5f});
    ExpectNear(reflectedWeight, {0, 0, 0, 0});
    ExpectNear(S, {0.5f, 0.5f, 0.5f, 0.25f});   // fourth set to 0.5, then all scaled by 0.5
    ASSERT_EQ(next->primary.count, 1u);
    // Without HAS_IOR there is no bending, and the direction must come through exactly unchanged.
    EXPECT_EQ(next->primary.rays[0].direction, down);
}

TEST_F(FresnelTest, GlassRefractsByTheIndexAndSplitsTheWeight)
{
    // Entering glass of index 1.5 at 45 degrees: sin t = sin 45 / 1.5.
    const float h = std::sqrt(0.5f);
    const Vector3 d{h, -h, 0};
    SpawnedRay reflected, refracted;
    const float F = FresnelRays(d, point, w, Material(1.5f, true), -h, 0, up, settings, reflected, refracted);
    ASSERT_TRUE(refracted.Spawned());
    const Vector3 T = refracted.ray.direction;
    // Snell's law in one component: the normal is y, so x over the length is the sine inside,
    // 0.7071 / 1.5 = 0.471.
    EXPECT_NEAR(T.x / Length(T), h / 1.5f, 1e-5f);
    EXPECT_LT(T.y, 0);
    EXPECT_NEAR(Length(T), 1, 1e-5f);
    // The two weights add up to w, so the split neither gains nor loses light.
    ExpectNear(refracted.weight, {w.x * (1 - F), w.y * (1 - F), w.z * (1 - F), w.w * (1 - F)});
    ExpectNear(reflected.weight, {w.x * F, w.y * F, w.z * F, w.w * F});
    // The bounds hold in both polarization modes: at 45 degrees the s-only value is about 0.092
    // and the mean about 0.050.
    EXPECT_GT(F, 0.04f);
    EXPECT_LT(F, 0.1f);
}

TEST_F(FresnelTest, InsideGlassBeyondTheCriticalAngleEverythingIsReflected)
{
    // Leaving glass of index 1.5 at 60 degrees from the normal (cosine 0.5 > 0): s = 0.75 x 2.25 > 1.
    const Vector3 d{std::sin(1.0471976f), -0.5f, 0};
    Vector4 S{0.8f, 0.8f, 0.8f, 0.5f};
    Vector4 reflectedWeight, refractedWeight;
    // s is 1.6875 here, so no refracted direction exists. The reflected ray takes the whole weight
    // even though the opacity is only 0.5, and nothing of the surface's own colour is left.
    ShadeSpecular(d, point, up, Material(1.5f, true), 0, w, 0, 0.5f, *next, S, settings, reflectedWeight,
                  refractedWeight);
    ExpectNear(reflectedWeight, w);
    ExpectNear(refractedWeight, {0, 0, 0, 0});
    ExpectNear(S, {0, 0, 0, 0});
    EXPECT_EQ(next->primary.count, 1u);
}

TEST_F(FresnelTest, AtTheDepthLimitNothingIsSpawnedAndTheColourTakesItsOpacity)
{
    settings.maxRecursionDepth = 2;
    Vector4 S{1, 0.5f, 0.25f, 0.5f};
    // The nines show that both weights are written even when no ray is spawned; a caller may pass
    // in old values.
    Vector4 reflectedWeight{9, 9, 9, 9}, refractedWeight{9, 9, 9, 9};
    // Depth 2 already equals the limit, so the check includes the limit itself. S is scaled by its
    // opacity 0.5 alone; the reflectivity of 0.9 takes no share, since no ray would bring it back.
    ShadeSpecular(down, point, up, Material(0.9f, false), 2, w, 0, -1, *next, S, settings, reflectedWeight,
                  refractedWeight);
    ExpectNear(S, {0.5f, 0.25f, 0.125f, 0.25f});
    ExpectNear(reflectedWeight, {0, 0, 0, 0});
    ExpectNear(refractedWeight, {0, 0, 0, 0});
    EXPECT_EQ(next->primary.count, 0u);
    // A plain opaque, unreflective surface is the same below the limit.
    Vector4 plain{1, 1, 1, 1};
    ShadeSpecular(down, point, up, Material(0, false), 0, w, 0, -1, *next, plain, settings, reflectedWeight,
                  refractedWeight);
    ExpectNear(plain, {1, 1, 1, 1});
    EXPECT_EQ(next->primary.count, 0u);
}

}  // namespace
}  // namespace KELO
