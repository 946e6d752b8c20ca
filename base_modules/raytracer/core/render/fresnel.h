#pragma once
// Continuing a hit on a reflective or transparent surface: the mirror-reflected and the refracted ray
// with their Fresnel weights, pushed into the next bounce's batch, and what is left of the hit's own
// colour. Reflectance follows the Fresnel equations when the material gives an index of refraction,
// else the material's reflectivity. Stateless: workers call it for their own batches.

#include "base/math/ray.h"
#include "base/math/vector3.h"
#include "base/math/vector4.h"

#include <cstdint>

namespace KELO {

struct RTMaterial;
struct RayBatch;

struct SpecularSettings {
    std::int32_t maxRecursionDepth = 4;
    float rayOffset = 0.005f;
    bool fullPolarization = true;
};

struct SpawnedRay {
    Ray ray;
    Vector4 weight{0, 0, 0, 0};   // all zero: not spawned

    bool Spawned() const { return weight.x + weight.y + weight.z + weight.w != 0; }
};

// The signed reflectance F of a hit (only |F| matters) and the two rays it spawns. d: the ray's
// direction; point: the hit; w: the ray's weight; cosine: d . n with the normal before it was turned
// (> 0: the ray leaves the surface); alpha: the surface's opacity; n: the normal turned to face the ray.
float FresnelRays(const Vector3& d, const Vector3& point, const Vector4& w, const RTMaterial& material,
                  float cosine, float alpha, const Vector3& n, const SpecularSettings& settings,
                  SpawnedRay& reflected, SpawnedRay& refracted);

// Pushes the refracted and then the reflected ray of a hit into next (same sample slot) while the
// bounce is below the depth limit and the surface is see-through or reflective, and scales the direct
// colour S to the share that stays with the hit; otherwise S is only scaled by its opacity.
// reflectedWeight and refractedWeight receive the weights of the rays pushed (zero when none).
void ShadeSpecular(const Vector3& d, const Vector3& point, const Vector3& n, const RTMaterial& material,
                   std::int32_t bounce, const Vector4& w, std::int32_t sampleSlot, float cosine,
                   RayBatch& next, Vector4& S, const SpecularSettings& settings, Vector4& reflectedWeight,
                   Vector4& refractedWeight);

}  // namespace KELO
