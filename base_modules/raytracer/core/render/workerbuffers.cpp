#include "raytracer/core/render/workerbuffers.h"

namespace KELO {

WorkerBuffers::WorkerBuffers()
    : current(std::make_unique<RayBatch>()), next(std::make_unique<RayBatch>()), shadow(std::make_unique<RayBatch>())
{
    for (int i = 0; i < STREAM_RAYS; ++i) {
        sampleColours[i] = features0[i] = features1[i] = directColours[i] = surfaceColours[i] = texels[i] =
            lightColours[i] = transmitted[i] = Vector4{0, 0, 0, 1};
        texelFlags[i] = 0;
        litFlags[i] = 0;
        shadingNormals[i] = lightDirections[i] = viewDirections[i] = Vector3{0, 0, 0};
        shadedMaterials[i] = nullptr;
        shadedRays[i] = 0;
        shadowSlots[i] = 0;
        lightDistances[i] = 0;
    }
}

}  // namespace KELO
