/*
 * Splits a hit's weight between a mirror-reflected ray, a refracted ray and the hit's own colour.
 * ShadeSpecular checks the depth limit, lets FresnelRays compute the reflectance and both rays,
 * pushes those that carry weight into the next bounce's batch and then scales S. No state is kept
 * between calls.
 */
#include "raytracer/core/render/fresnel.h"

#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/material/rtmaterial.h"

#include <cfloat>
#include <cmath>

namespace KELO {

namespace {

Vector4 Scaled(const Vector4& v, float k) { return {v.x * k, v.y * k, v.z * k, v.w * k}; }

// The direction is stored as given, so it must have unit length for offset to be a distance.
void Spawn(SpawnedRay& out, const Vector3& point, const Vector3& direction, float offset, const Vector4& weight)
{
    out.ray.origin = point + direction * offset;
    out.ray.direction = direction;
    out.ray.maxDistance = FLT_MAX;
    out.weight = weight;
}

}  // namespace

float FresnelRays(const Vector3& d, const Vector3& point, const Vector4& w, const RTMaterial& material, float cosine,
                  float alpha, const Vector3& n, const SpecularSettings& settings, SpawnedRay& reflected,
                  SpawnedRay& refracted)
{
    reflected = SpawnedRay();
    refracted = SpawnedRay();
    const bool ior = (material.flags & RTMaterial::HAS_IOR) != 0;
    const float r = material.reflectivity;
    float n1 = 1, n2 = 1;
    if (ior) {
        // A positive cosine: the ray leaves the material.
        if (cosine > 0)
            n1 = r;
        else
            n2 = r;
    }
    const float h = std::fabs(cosine);
    const float eta = n1 / n2;
    // Leaving a material with r = 1.5 at h = 0.5 gives s = 0.75 * 2.25 = 1.69, so no refracted ray
    // exists.
    const float s = (1 - h * h) * eta * eta;   // squared sine of the refraction angle
    float F;
    if (s < 1) {
        const float root = std::sqrt(1 - s);
        if (ior) {
            // Head-on into r = 1.5, h and root are 1, rs is -0.5 / 2.5 = -0.2 and rp is 0.2, so F
            // = 0.04.
            const float rs = (h * n1 - root * n2) / (root * n2 + h * n1);
            if (settings.fullPolarization) {
                const float rp = (h * n2 - root * n1) / (root * n1 + h * n2);
                F = (rs * rs + rp * rp) / 2;
            } else {
                F = rs * rs;
            }
        } else {
            F = r;
        }
        if (alpha < 1) {
            // Without an index eta is 1 and root equals h, so T is d and the ray goes straight on.
            const Vector3 T = d * eta + n * (h * eta - root);
            Spawn(refracted, point, T, settings.rayOffset, Scaled(w, (1 - alpha) * (1 - std::fabs(F))));
        }
    } else {
        F = 1;   // total internal reflection
    }
    // n faces the ray, so d . n = -h and adding 2 h n mirrors d.
    if (std::fabs(F) > 0.00001f) Spawn(reflected, point, d + n * (2 * h), settings.rayOffset, Scaled(w, std::fabs(F)));
    return F;
}

void ShadeSpecular(const Vector3& d, const Vector3& point, const Vector3& n, const RTMaterial& material,
                   std::int32_t bounce, const Vector4& w, std::int32_t sampleSlot, float cosine, RayBatch& next,
                   Vector4& S, const SpecularSettings& settings, Vector4& reflectedWeight, Vector4& refractedWeight)
{
    reflectedWeight = Vector4{0, 0, 0, 0};
    refractedWeight = Vector4{0, 0, 0, 0};
    const float alpha = S.w;
    if (!(bounce < settings.maxRecursionDepth && (alpha < 1 || material.reflectivity > 0))) {
        S = Scaled(S, alpha);
        return;
    }
    SpawnedRay reflected, refracted;
    const float F = FresnelRays(d, point, w, material, cosine, alpha, n, settings, reflected, refracted);
    bool pushedRefracted = false;
    if (refracted.Spawned()) {
        next.PushRay(refracted.ray, sampleSlot, refracted.weight);
        refractedWeight = refracted.weight;
        pushedRefracted = true;
    }
    if (reflected.Spawned()) {
        next.PushRay(reflected.ray, sampleSlot, reflected.weight);
        reflectedWeight = reflected.weight;
    }
    // With alpha = 0.25 and F = 0.04 the refracted ray takes 0.75 * 0.96 = 0.72, the reflected one
    // 0.04, and the colour keeps 0.96 * 0.25 = 0.24, together 1.
    const float l = pushedRefracted ? alpha : 1;
    S.w = l;
    S = Scaled(S, (1 - std::fabs(F)) * l);
}

}  // namespace KELO
