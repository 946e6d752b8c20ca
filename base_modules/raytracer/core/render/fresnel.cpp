#include "raytracer/core/render/fresnel.h"

#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/material/rtmaterial.h"

namespace KELO {

float FresnelRays(const Vector3&, const Vector3&, const Vector4&, const RTMaterial&, float, float, const Vector3&,
                  const SpecularSettings&, SpawnedRay& reflected, SpawnedRay& refracted)
{
    reflected = SpawnedRay();
    refracted = SpawnedRay();
    return 0;
}

void ShadeSpecular(const Vector3&, const Vector3&, const Vector3&, const RTMaterial&, std::int32_t, const Vector4&,
                   std::int32_t, float, RayBatch&, Vector4&, const SpecularSettings&, Vector4& reflectedWeight,
                   Vector4& refractedWeight)
{
    reflectedWeight = Vector4{0, 0, 0, 0};
    refractedWeight = Vector4{0, 0, 0, 0};
}

}  // namespace KELO
