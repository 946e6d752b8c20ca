#include "raytracer/core/render/lights.h"

#include "raytracer/core/render/iesprofile.h"

namespace KELO {

void BuildSceneLights(SceneShadow&, IESProfileCache&, LightList& out) { out.clear(); }
void BuildHeadlights(bool, const Vector4&, const std::vector<Vector3>&, LightList& out) { out.clear(); }
bool HasLightNode(const LightList&, std::uint32_t) { return false; }
Vector4 LightColour(const LightRecord& light, const Vector3&) { return light.light.diffuse; }
float LightAttenuation(const LightRecord&, float) { return 1; }

}  // namespace KELO
