#include "raytracer/core/render/samplertable.h"

namespace KELO {

bool IsSamplingStrategy(std::int32_t strategy) { return strategy >= 0 && strategy < SAMPLING_STRATEGY_COUNT; }
const char* SamplingStrategyName(std::int32_t) { return ""; }
SamplerTable::SamplerTable() = default;
SamplerTable::~SamplerTable() = default;
const AbstractSampler* SamplerTable::Get(std::int32_t) const { return nullptr; }
std::int32_t SamplerTable::PassCount(std::int32_t, std::int32_t) const { return 0; }
const AbstractSampler* SamplerTable::ForCone(float, const std::vector<float>&) const { return nullptr; }
const AbstractSampler* SamplerTable::ForTile(std::int32_t, const RenderTile&, std::uint32_t, std::uint32_t,
                                             const Matrix4&, const Vector3&, const Vector3&,
                                             const std::vector<float>&) const
{
    return nullptr;
}
float TileCentreCosine(const RenderTile&, std::uint32_t, std::uint32_t, const Matrix4&, const Vector3&,
                       const Vector3&)
{
    return 1;
}
std::vector<float> ConeCosines(const std::vector<std::int32_t>&) { return {}; }

}  // namespace KELO
