#pragma once
// Everything one render worker writes while it renders a tile: its ray batches, traversal stacks,
// sample positions and the per-ray shading arrays, allocated once when the worker is made (no tile
// allocates). Tests and benchmarks make one to shade a batch without a thread.

#include "base/math/vector3.h"
#include "base/math/vector4.h"
#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/bvh/traversal.h"
#include "raytracer/core/render/lightkernels.h"
#include "raytracer/core/render/sampler.h"

#include <cstdint>
#include <memory>
#include <random>

namespace KELO {

struct RTMaterial;

struct WorkerBuffers {
    // Allocate with make_unique: the batches ask for 32-byte alignment and the whole is large.
    WorkerBuffers();

    SamplePoint samples[STREAM_RAYS];
    // Room for a batch's samples while they are put into another order.
    SamplePoint orderedSamples[STREAM_RAYS];
    // The unit directions of the camera rays through them, where the camera kernel makes them.
    Vector3 cameraDirections[STREAM_RAYS];
    Vector4 sampleColours[STREAM_RAYS];
    // Feature vectors of each sample for the display's temporal filter (normal and depth, albedo).
    Vector4 features1[STREAM_RAYS];
    Vector4 features0[STREAM_RAYS];
    Vector4 directColours[STREAM_RAYS];
    Vector4 surfaceColours[STREAM_RAYS];
    Vector4 texels[STREAM_RAYS];
    std::uint8_t texelFlags[STREAM_RAYS];
    Vector3 shadingNormals[STREAM_RAYS];
    // Per ray, the material it is shaded with (null: none); and the positions of the rays that have a
    // material, in order.
    const RTMaterial* shadedMaterials[STREAM_RAYS];
    std::uint32_t shadedRays[STREAM_RAYS];
    // The shaded hits as the light kernels read them, by position in shadedRays.
    ShadedLanes lanes;
    // Per light and shaded ray of the lights being applied together: the direction (from the light;
    // the point lights' are in lanes), distance and colour of the light, and whether it can reach the
    // surface.
    Vector3 lightDirections[STREAM_RAYS];
    float lightDistances[STREAM_RAYS];
    Vector4 lightColours[STREAM_RAYS];
    std::uint8_t litFlags[STREAM_RAYS];
    // Per shadow ray, in push order: the light that reaches the surface past what lies between.
    Vector4 transmitted[STREAM_RAYS];
    // Per light and shaded ray that casts a shadow ray: that ray's position in transmitted.
    std::uint32_t shadowSlots[STREAM_RAYS];

    TraversalStacks stacks;
    std::unique_ptr<RayBatch> current;
    std::unique_ptr<RayBatch> next;
    std::unique_ptr<RayBatch> shadow;

    // Path tracing's random source; every worker starts from the same seed.
    std::mt19937 random{5489u};
    // One draw: a 32-bit output over 2^32 in single precision (rounding may give exactly 1).
    float Uniform() { return float(random()) * (1.0f / 4294967296.0f); }
};

}  // namespace KELO
