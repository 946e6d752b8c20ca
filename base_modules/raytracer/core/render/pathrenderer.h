#pragma once
// The renderer the ray tracer module creates: a WhittedRenderer whose samples, with path tracing on,
// also follow diffuse and glossy bounces chosen by Russian roulette and send a ray towards one of the
// scene's lights. Each bounce weights its path by the lobe's factor over the probability it was chosen
// with, so that a closed diffuse emitter of albedo a converges to E / (1 - a). With path tracing off it
// shades exactly as the Whitted renderer does.

#include "raytracer/core/render/whittedrenderer.h"

namespace KELO {

class PathRenderer : public WhittedRenderer {
public:
    using WhittedRenderer::WhittedRenderer;
    // The workers shade through this renderer's overrides: they stop before it goes.
    ~PathRenderer() override { StopWorkers(); }

    std::int32_t ShadePacket(WorkerBuffers& buffers, RayBatch& batch, Vector4* out, std::int32_t view) override;
    // Paths draw from the worker's random source in the order of their samples.
    bool SamplesInAnyOrder() const override { return !usePathTracing; }
    // One bounce: every ray of the batch adds its direct light and, where the path goes on, pushes its
    // bounce ray and its light ray into next.
    void ShadePath(WorkerBuffers& buffers, RayBatch& batch, RayBatch& next, Vector4* out, std::int32_t bounce);

    // Within this L1 distance of the direction towards a light's position a ray counts as aimed at it.
    // The light rays go to the scene's own lights, which are points: the cone a light fills as seen from
    // a ray's origin has no width, and this is its test up to the rounding of the directions.
    static constexpr float LIGHT_AIM_TOLERANCE = 1e-4f;

private:
    // The scene light the draw e picks among those shading uses; null when there is none.
    const LightRecord* PickLight(float e) const;
};

}  // namespace KELO
