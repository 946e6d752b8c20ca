#pragma once
// The per-hit arithmetic of a point light in Whitted shading, eight hits at a time: the light's
// direction and distance at each surface, and its diffuse and highlight terms added to the direct
// light. Lights with a profile, a cone or a fixed direction take the scalar shading. The results are
// the scalar shading's bit for bit: the same operations in the same order, without fused multiply-adds,
// and the highlight powers in double precision as ShininessPower takes them.
//
// Compiled for AVX2 and FMA (callers check RayTracerCoreSupported() before the first trace), so the
// interface is plain pointers and counts.

#include "base/math/vector3.h"
#include "base/math/vector4.h"

#include <cstdint>

namespace KELO {

struct RTMaterial;
struct StreamHit;

// The shaded hits of a batch: hit h of count is ray rays[h]; the other arrays are indexed by ray.
struct ShadedHits {
    const StreamHit* hits = nullptr;
    const std::uint32_t* rays = nullptr;
    std::uint32_t count = 0;
    const Vector3* normals = nullptr;          // unit shading normals, facing the eye
    const Vector4* surface = nullptr;          // diffuse colour; opacity in w
    const Vector3* viewDirections = nullptr;   // unit, from the eye
    const RTMaterial* const* materials = nullptr;
};

struct PointLightTerms {
    Vector3 position;
    Vector3 attenuation;   // constant, linear, quadratic
    Vector4 colour;        // the same in every direction
    bool castsShadow = false;
    float shadowBlend = 1;   // how much of the colour the shadow ray's transmitted light replaces
};

// Per hit h: directions[h] = the unit direction from the light to the surface, distances[h] = its
// distance, lit[h] = 1 when the light can reach the surface's front (an opaque surface facing away
// is not lit), else 0.
void PointLightDirections(const ShadedHits& shaded, const Vector3& position, Vector3* directions, float* distances,
                          std::uint8_t* lit);

// Adds the light's diffuse and highlight terms to direct[rays[h]] for every lit hit, with the light
// that its shadow ray carried (transmitted[shadowSlots[h]]) when the light casts shadows; then sets
// direct's fourth value to the surface's opacity for every hit.
void AddPointLight(const ShadedHits& shaded, const PointLightTerms& light, const Vector3* directions,
                   const float* distances, const std::uint8_t* lit, const Vector4* transmitted,
                   const std::uint32_t* shadowSlots, Vector4* direct);

}  // namespace KELO
