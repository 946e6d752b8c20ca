#pragma once
// A render target that belongs to a scene: a cube map rendered around a node, which materials can use
// for reflections. The scene reserves the probe's ID, sets its fields under its probes lock and keeps it
// in its probe table; the renderer reads the fields and draws into the target.

#include "scene/materials/rendertarget.h"

#include <atomic>
#include <cstdint>

namespace KELO {

class EnvironmentProbe : public RenderTarget {
public:
    // No graphics-library objects, IDs unassigned, everything else 0; the scene fills it in.
    EnvironmentProbe() = default;
    // The render target's copy (no graphics-library objects), then every probe field.
    EnvironmentProbe(const EnvironmentProbe& other);
    EnvironmentProbe& operator=(const EnvironmentProbe&) = delete;

    // A copy with count 0; the caller hands it to a CountedPtr at once.
    [[nodiscard]] EnvironmentProbe* Clone() const { return new EnvironmentProbe(*this); }

    std::uint32_t probeID = 0xFFFFFFFF;   // index in the scene's probe table
    std::uint32_t nodeID = 0xFFFFFFFF;    // the node around which the cube map is taken
    float nearPlane = 0;                  // planes of the cube map's views
    float farPlane = 0;
    std::int32_t resolution = 0;          // side of each cube face in pixels
    // The scene switches these under a shared lock while the renderer reads them, so they are atomic.
    std::atomic<std::uint8_t> enabled{0};    // 1: the probe is rendered
    std::atomic<std::uint8_t> isStatic{0};   // 1: rendered once, not every frame
};

}  // namespace KELO
