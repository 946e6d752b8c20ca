#include "raytracer/core/render/workerbuffers.h"

#include <cstring>

namespace KELO {

// Here rather than beside the kernels, which are compiled for AVX2: buffers are made before anyone
// asks whether the processor has it.
ShadedLanes::ShadedLanes()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

WorkerBuffers::WorkerBuffers()
    : current(std::make_unique<RayBatch>()), next(std::make_unique<RayBatch>()), shadow(std::make_unique<RayBatch>())
{
    for (int i = 0; i < STREAM_RAYS; ++i) {
        sampleColours[i] = features0[i] = features1[i] = directColours[i] = surfaceColours[i] = texels[i] =
            lightColours[i] = transmitted[i] = Vector4{0, 0, 0, 1};
        texelFlags[i] = 0;
        litFlags[i] = 0;
        shadingNormals[i] = lightDirections[i] = cameraDirections[i] = Vector3{0, 0, 0};
        shadedMaterials[i] = nullptr;
        shadedRays[i] = 0;
        shadowSlots[i] = 0;
        lightDistances[i] = 0;
    }
}

}  // namespace KELO
