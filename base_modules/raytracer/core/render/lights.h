#pragma once
// The renderer's flat lists of lights in world space, rebuilt before a frame so that shading never
// walks the scene graph: one record per active scene light, and one headlight record per view.

#include "base/math/matrix4.h"
#include "base/math/vector3.h"
#include "base/math/vector4.h"
#include "scene/materials/light.h"
#include "scene/nodeid.h"

#include <cstdint>
#include <vector>

namespace KELO {

class IESProfile;
class IESProfileCache;
class SceneShadow;

struct LightRecord {
    std::uint32_t nodeID = NODE_ID_NONE;   // NODE_ID_NONE for a headlight
    // The scene's record; for a scene light the colour's red, green and blue are already multiplied by
    // its fourth value, the intensity.
    Light light;
    Matrix4 inverseWorld;                   // identity for a headlight
    Vector3 position{0, 0, 0};              // point and spot lights; the eye for a headlight
    Vector3 direction{0, 0, 0};             // unit; directional and spot lights
    const IESProfile* profile = nullptr;    // owned by the cache

    bool IsHeadlight() const { return nodeID == NODE_ID_NONE; }
};
using LightList = std::vector<LightRecord>;

// out becomes one record per light node whose shadow and ancestors are active, in the mirror's walk
// order; profiles are read into the cache on first use.
void BuildSceneLights(SceneShadow& shadow, IESProfileCache& profiles, LightList& out);
// out becomes one headlight record per eye position, in view order, when on; empty when off.
void BuildHeadlights(bool on, const Vector4& colour, const std::vector<Vector3>& eyes, LightList& out);
// True when a record of the list carries the node ID (headlights carry none).
bool HasLightNode(const LightList& lights, std::uint32_t nodeID);

// The light's colour arriving along the direction L (from the light towards the surface), with the
// intensity applied exactly once and the fourth value 1: a scene light's colour as stored (its
// intensity is in it already), a headlight's times its fourth value; with a profile, times the
// profile's candela value at L (the profile replaces the intensity).
Vector4 LightColour(const LightRecord& light, const Vector3& L);
// 1 / (constant + linear d + quadratic d^2) for a light at distance d; 0 (no light) when that sum is not
// positive, as it is when all three factors are 0.
float LightAttenuation(const LightRecord& light, float distance);

}  // namespace KELO
