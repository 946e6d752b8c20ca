#include "raytracer/core/render/sampler.h"

namespace KELO {

AbstractSampler::~AbstractSampler() = default;

UniformSampler::UniformSampler(std::uint32_t p) : pattern(p) {}
bool UniformSampler::NextSamples(SamplePoint*, RenderTile& tile) const { tile.batchCount = 0; return false; }
bool UniformSampler::CoveredPixels(CoveredPixelMap& map, const RenderTile& tile) const
{
    return CoveredGridPixels(map, tile);
}
bool UniformSampler::CoveredGridPixels(CoveredPixelMap& map, const RenderTile&) const { map.clear(); return false; }

InfiniteUniformSampler::InfiniteUniformSampler(std::int32_t s, bool h) : step(s), half(h) {}
bool InfiniteUniformSampler::NextSamples(SamplePoint*, RenderTile& tile) const { tile.batchCount = 0; return false; }
bool InfiniteUniformSampler::CoveredPixels(CoveredPixelMap& map, const RenderTile& tile) const
{
    return CoveredGridPixels(map, tile);
}
SamplePoint InfiniteUniformSampler::Jitter(std::int32_t) const { return {}; }

HaltonSampler::HaltonSampler(const std::vector<std::int32_t>&, const std::vector<std::int32_t>&, bool) {}
bool HaltonSampler::NextSamples(SamplePoint*, RenderTile& tile) const { tile.batchCount = 0; return false; }
bool HaltonSampler::CoveredPixels(CoveredPixelMap& map, const RenderTile&) const { map.clear(); return false; }
void HaltonSampler::GeneratePattern(const std::vector<std::int32_t>&, int, bool) {}
void HaltonSampler::DistributePoints(const std::vector<SamplePoint>&, const std::vector<std::int32_t>&, int, bool) {}

FPSSampler::FPSSampler(const std::vector<std::int32_t>&, const std::vector<std::int32_t>&, bool) {}
void FPSSampler::GeneratePattern(const std::vector<std::int32_t>&, int, bool) {}

std::uint32_t HilbertIndex32(std::int32_t, std::int32_t) { return 0; }
void HilbertCell32(std::uint32_t, std::int32_t& x, std::int32_t& y) { x = y = 0; }
double RadicalInverse(std::uint32_t, std::uint32_t) { return 0; }

}  // namespace KELO
