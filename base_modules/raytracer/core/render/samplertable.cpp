/*
 * Builds the samplers once and only reads them afterwards. A strategy number is the index into the
 * table; the adaptive strategy has no entry and is resolved per tile. For that, ForTile takes the
 * cosine between the tile centre's direction and the view axis, and ForCone turns it into an entry
 * using the list that ConeCosines makes. The table keeps ownership, so a returned sampler lives
 * only as long as the table.
 */
#include "raytracer/core/render/samplertable.h"

#include <cmath>

namespace KELO {

namespace {

// Indexed directly by strategy number, so the order must follow SamplingStrategy.
const char* const STRATEGY_NAMES[SAMPLING_STRATEGY_COUNT] = {
    "Uniform 8x8",          "Uniform 4x4",           "Uniform 2x2",
    "Uniform 1x1",          "Uniform 0.5x0.5",       "Uniform 0.25x0.25",
    "Halton",               "FPS",                   "FPS32",
    "Infinite Uniform 2x2", "Infinite Uniform 4x4 half", "Infinite Uniform 4x4",
    "Infinite Uniform 8x8", "Infinite Uniform 1spp", "Adaptive Uniform",
};

}  // namespace

bool IsSamplingStrategy(std::int32_t strategy) { return strategy >= 0 && strategy < SAMPLING_STRATEGY_COUNT; }

const char* SamplingStrategyName(std::int32_t strategy)
{
    return IsSamplingStrategy(strategy) ? STRATEGY_NAMES[strategy] : "";
}

SamplerTable::SamplerTable()
{
    // The sizes add up to 1024, one 32 x 32 tile, so the four passes together hand out the whole
    // pattern.
    const std::vector<std::int32_t> quarters = {64, 128, 256, 576};
    samplers.reserve(SAMPLER_TABLE_SIZE);
    // Push order is the strategy number: inserting a sampler shifts what Get returns for all later
    // ones.
    for (std::uint32_t pattern = 0; pattern < 6; ++pattern)
        samplers.push_back(std::make_unique<UniformSampler>(pattern));
    samplers.push_back(std::make_unique<HaltonSampler>(quarters, quarters, true));
    samplers.push_back(std::make_unique<FPSSampler>(quarters, quarters, true));
    samplers.push_back(std::make_unique<FPSSampler>(std::vector<std::int32_t>(32, 32),
                                                    std::vector<std::int32_t>(1024, 1), true));
    // These strategies are named by grid points per tile, not by pixel spacing: step 16 puts 2 x 2
    // points in a 32-pixel tile, step 4 puts 8 x 8.
    samplers.push_back(std::make_unique<InfiniteUniformSampler>(16, false));
    samplers.push_back(std::make_unique<InfiniteUniformSampler>(8, true));
    samplers.push_back(std::make_unique<InfiniteUniformSampler>(8, false));
    samplers.push_back(std::make_unique<InfiniteUniformSampler>(4, false));
    samplers.push_back(std::make_unique<InfiniteUniformSampler>(1, false));
}

SamplerTable::~SamplerTable() = default;

const AbstractSampler* SamplerTable::Get(std::int32_t index) const
{
    return index >= 0 && index < std::int32_t(samplers.size()) ? samplers[std::size_t(index)].get() : nullptr;
}

std::int32_t SamplerTable::PassCount(std::int32_t strategy, std::int32_t samplesPerPixel) const
{
    const AbstractSampler* sampler = Get(strategy);
    if (!sampler) sampler = Get(0);
    std::int64_t target;
    if (samplesPerPixel == 0)
        target = TILE_PIXELS;
    else if (samplesPerPixel > 0)
        target = std::int64_t(samplesPerPixel) * TILE_PIXELS;
    else {
        const std::int64_t n = -std::int64_t(samplesPerPixel);
        // Rounds up: -3 needs (1023 + 3) / 3 = 342 positions. The Halton totals run 64, 192, 448,
        // so three passes are returned.
        target = (TILE_PIXELS - 1 + n) / n;
    }
    std::int64_t total = 0;
    std::int32_t passes = 0;
    for (const auto& pass : sampler->FirstList()) {
        total += std::int64_t(pass.size());
        ++passes;
        if (total >= target) return passes;
    }
    // A pass of the second list takes each of its offsets in every pixel of the tile.
    for (const auto& pass : sampler->SecondList()) {
        total += std::int64_t(pass.size()) * TILE_PIXELS;
        ++passes;
        if (total >= target) return passes;
    }
    return passes;
}

// With cone cosines 0.5, 0.7, 0.9, 0.95, a cosine of 0.92 falls in interval 2 and gets entry 1,
// the 4-pixel grid.
const AbstractSampler* SamplerTable::ForCone(float cosine, const std::vector<float>& coneCosines) const
{
    // The outermost ring between the first two cones would have index -1: it takes entry 0 like the
    // rest, so that no tile is left without samples.
    for (std::size_t i = 0; i + 1 < coneCosines.size(); ++i)
        if (coneCosines[i] < cosine && cosine < coneCosines[i + 1]) return Get(i == 0 ? 0 : std::int32_t(i) - 1);
    // Also reached when the cosine equals a bound, as both comparisons are strict, or when the
    // list has fewer than two cones.
    return Get(0);
}

const AbstractSampler* SamplerTable::ForTile(std::int32_t strategy, const RenderTile& tile, std::uint32_t width,
                                             std::uint32_t height, const Matrix4& inverseViewProjection,
                                             const Vector3& eye, const Vector3& axis,
                                             const std::vector<float>& coneCosines) const
{
    if (strategy != SAMPLING_ADAPTIVE) return Get(strategy);
    return ForCone(TileCentreCosine(tile, width, height, inverseViewProjection, eye, axis), coneCosines);
}

float TileCentreCosine(const RenderTile& tile, std::uint32_t width, std::uint32_t height,
                       const Matrix4& inverseViewProjection, const Vector3& eye, const Vector3& axis)
{
    // No cone cosine exceeds 1, so this fallback value makes ForCone pick entry 0.
    if (width == 0 || height == 0) return 1;
    const std::int32_t cx = (tile.x0 + tile.x1) >> 1;
    const std::int32_t cy = (tile.y0 + tile.y1) >> 1;
    const float a = 2.0f * float(cx) / float(width) - 1.0f;
    const float b = 1.0f - 2.0f * float(cy) / float(height);
    const float* m = inverseViewProjection.m;
    const float x = a * m[0] + b * m[4] + m[8] + m[12];
    const float y = a * m[1] + b * m[5] + m[9] + m[13];
    const float z = a * m[2] + b * m[6] + m[10] + m[14];
    const float w = a * m[3] + b * m[7] + m[11] + m[15];
    if (w == 0) return 1;
    Vector3 direction = Vector3{x / w, y / w, z / w} - eye;
    const float length = Length(direction);
    // Negated so that a NaN length returns here too.
    if (!(length > 0)) return 1;
    direction = direction * (1.0f / length);
    // This is a cosine only if axis has unit length; it is not normalised here.
    return Dot(direction, axis);
}

std::vector<float> ConeCosines(const std::vector<std::int32_t>& anglesInDegrees)
{
    std::vector<float> cosines(anglesInDegrees.size());
    // ForCone needs rising cosines, so the angles must fall: 60, 30, 10 degrees give about 0.5,
    // 0.87, 0.98.
    for (std::size_t i = 0; i < anglesInDegrees.size(); ++i)
        cosines[i] = std::cos(float(anglesInDegrees[i]) * 3.14159265f / 180.0f);
    return cosines;
}

}  // namespace KELO
