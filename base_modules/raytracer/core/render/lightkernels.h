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
#include "raytracer/core/bvh/raybatch.h"

#include <cstddef>
#include <cstdint>

namespace KELO {

// What the point light kernels read of the shaded hits of a batch, as lanes by shaded-hit position h
// (not by ray), so that eight hits come in with plain loads instead of gathers. The shading fills the
// first count entries; the kernels also compute the lanes up to the next multiple of eight, and what
// they find there is never written out. The direct light is summed here too, per hit, and handed to
// the ray's colour once every light has added its share.
struct alignas(32) ShadedLanes {
    // Each array a cache line longer than the stream: arrays of a whole number of pages would put
    // entry h of every one of them into the same cache set, and eighteen of them do not fit its ways.
    static constexpr std::size_t ROOM = std::size_t(STREAM_RAYS) + 16;

    alignas(32) float pointX[ROOM], pointY[ROOM], pointZ[ROOM];
    alignas(32) float normalX[ROOM], normalY[ROOM], normalZ[ROOM];   // unit, facing the eye
    alignas(32) float viewX[ROOM], viewY[ROOM], viewZ[ROOM];         // unit, from the eye
    alignas(32) float diffuseX[ROOM], diffuseY[ROOM], diffuseZ[ROOM];
    alignas(32) float opacity[ROOM];
    alignas(32) float specularX[ROOM], specularY[ROOM], specularZ[ROOM];
    alignas(32) float shininess[ROOM];
    // 1 when the material has a specular colour (any of its four values nonzero), else 0.
    alignas(32) std::uint8_t glossy[ROOM];
    alignas(32) float directX[ROOM], directY[ROOM], directZ[ROOM];
    // Per light and hit (entry li * count + h) of the point lights: the unit direction from the light.
    alignas(32) float lightX[ROOM], lightY[ROOM], lightZ[ROOM];

    // Every lane zero.
    ShadedLanes();
};

struct PointLightTerms {
    Vector3 position;
    Vector3 attenuation;   // constant, linear, quadratic
    Vector4 colour;        // the same in every direction
    bool castsShadow = false;
    float shadowBlend = 1;   // how much of the colour the shadow ray's transmitted light replaces
};

// Per hit h below count: (x, y, z)[h] = the unit direction from the light to the surface,
// distances[h] = its distance, lit[h] = 1 when the light can reach the surface's front (an opaque
// surface facing away is not lit), else 0. Writes those entries only.
void PointLightDirections(const ShadedLanes& lanes, std::uint32_t count, const Vector3& position, float* x, float* y,
                          float* z, float* distances, std::uint8_t* lit);

// Per hit h below count: (viewX, viewY, viewZ)[h] = the unit direction from the eye to the hit's point,
// as UnitLength gives it.
void ViewDirections(ShadedLanes& lanes, std::uint32_t count, const Vector3& eye);

// Per light of a run of point lights: its terms, and its per-hit entries (direction from the light,
// distance, whether it can light the surface, the position of its shadow ray in transmitted), each
// indexed by hit h below the count that AddPointLights is given.
struct PointLightLanes {
    PointLightTerms terms;
    const float* x;
    const float* y;
    const float* z;
    const float* distances;
    const std::uint8_t* lit;
    const std::uint32_t* shadowSlots;
};

// Adds each light's diffuse and highlight terms to the lanes' direct light of every hit below count
// that it lights, the lights one after the other as they are listed, with the light that its shadow
// ray carried (transmitted[shadowSlots[h]]) when the light casts shadows. The lanes of a hit are read
// once for the whole run.
void AddPointLights(ShadedLanes& lanes, std::uint32_t count, const PointLightLanes* lights, std::size_t lightCount,
                    const Vector4* transmitted);

}  // namespace KELO
