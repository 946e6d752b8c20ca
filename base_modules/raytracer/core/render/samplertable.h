#pragma once
// The renderer's fifteen sampling strategies: fourteen sampler objects, built once, and the adaptive
// strategy that picks one of them per tile by how far the tile lies off its view's axis.

#include "base/math/matrix4.h"
#include "base/math/vector3.h"
#include "raytracer/core/render/rendertile.h"
#include "raytracer/core/render/sampler.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace KELO {

enum SamplingStrategy : std::int32_t {
    SAMPLING_UNIFORM_8X8 = 0,
    SAMPLING_UNIFORM_4X4 = 1,
    SAMPLING_UNIFORM_2X2 = 2,
    SAMPLING_UNIFORM_1X1 = 3,
    SAMPLING_UNIFORM_HALF = 4,
    SAMPLING_UNIFORM_QUARTER = 5,
    SAMPLING_HALTON = 6,
    SAMPLING_FPS = 7,
    SAMPLING_FPS32 = 8,
    SAMPLING_INFINITE_2X2 = 9,
    SAMPLING_INFINITE_4X4_HALF = 10,
    SAMPLING_INFINITE_4X4 = 11,
    SAMPLING_INFINITE_8X8 = 12,
    SAMPLING_INFINITE_1SPP = 13,
    SAMPLING_ADAPTIVE = 14,
};
inline constexpr std::int32_t SAMPLING_STRATEGY_COUNT = 15;
// Strategies with a sampler object of their own: all but the adaptive one.
inline constexpr std::int32_t SAMPLER_TABLE_SIZE = 14;

// True for 0 to 14: the strategies there are. A setter refuses anything else.
bool IsSamplingStrategy(std::int32_t strategy);
// "Uniform 8x8" ... "Adaptive Uniform", as the "samplingStrategy" list names them; "" outside the table.
const char* SamplingStrategyName(std::int32_t strategy);

class SamplerTable {
public:
    SamplerTable();
    SamplerTable(const SamplerTable&) = delete;
    SamplerTable& operator=(const SamplerTable&) = delete;
    ~SamplerTable();

    // The sampler of a table entry (0 to 13); null otherwise.
    const AbstractSampler* Get(std::int32_t index) const;

    // Passes the strategy needs for a samples-per-pixel value (0 counts as 1; -n is one sample per n
    // pixels): passes of the first list, then of the second, until their positions reach the target
    // per tile; both lists' length when they never do. The adaptive strategy counts with entry 0.
    std::int32_t PassCount(std::int32_t strategy, std::int32_t samplesPerPixel) const;

    // The sampler of an adaptive tile from the cosine between the tile centre's direction and the view
    // axis and the cosines of the view cone angles (rising along the list): the interval i the cosine
    // falls in picks entry i - 1, the innermost ring and everything outside the cones entry 0. Never
    // null: every tile is rendered.
    const AbstractSampler* ForCone(float cosine, const std::vector<float>& coneCosines) const;

    // The sampler of a tile: the strategy's entry, or for the adaptive strategy the one ForCone picks
    // for the tile centre. Null only for a strategy outside the table.
    const AbstractSampler* ForTile(std::int32_t strategy, const RenderTile& tile, std::uint32_t width,
                                   std::uint32_t height, const Matrix4& inverseViewProjection,
                                   const Vector3& eye, const Vector3& axis,
                                   const std::vector<float>& coneCosines) const;

private:
    std::vector<std::unique_ptr<AbstractSampler>> samplers;
};

// The cosine between the view axis and the direction from the eye through the tile's centre (integer
// centre pixel, mapped to normalised device coordinates at depth 1 and back through the inverse
// view-projection, row vector times matrix).
float TileCentreCosine(const RenderTile& tile, std::uint32_t width, std::uint32_t height,
                       const Matrix4& inverseViewProjection, const Vector3& eye, const Vector3& axis);

// Cone angles in whole degrees to the cosines the adaptive strategy compares with, in the given order.
std::vector<float> ConeCosines(const std::vector<std::int32_t>& anglesInDegrees);

}  // namespace KELO
