#pragma once
// The directions of a tile's camera rays, eight samples at a time, for the two camera kinds whose ray
// is a plain unprojection of the image position: the base camera and the pinhole camera without lens
// distortion. The results are their GenerateRay's bit for bit: the same operations in the same order,
// without fused multiply-adds, and the scalar Normalise for lanes the inline division cannot normalise.
//
// Compiled for AVX2 and FMA (callers check RayTracerCoreSupported() before the first trace), so the
// interface is plain records and counts.

#include "base/math/matrix4.h"
#include "base/math/vector3.h"
#include "raytracer/core/render/sampler.h"

#include <cstdint>

namespace KELO {

// How an image position becomes normalised device coordinates and the unprojected point a direction.
// (The two ways to the coordinates round alike, as scaling by 2 is exact; the kinds differ in w.)
enum class Unprojection {
    BASE,      // RayTracerCamera: 2 x / width - 1, 1 - 2 y / height; w = 0 taken as 1
    PINHOLE,   // PinholeCamera without distortion: (x / width - 0.5) 2, (0.5 - y / height) 2; w = 0 or not
               // finite taken as 1
};

// directions[i] = the unit direction from eye through sample i of a width x height image, for i below
// count.
void UnprojectSamples(Unprojection kind, const Matrix4& inverseViewProjection, const Vector3& eye,
                      const SamplePoint* samples, std::uint32_t count, float width, float height, Vector3* directions);

}  // namespace KELO
