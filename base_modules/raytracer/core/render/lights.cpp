/*
 * Builds the renderer's light lists and evaluates a light's colour and distance falloff. Scene
 * lights are copied from the active light nodes with their world placement resolved; headlights
 * are made up, one per eye. The two kinds differ in one convention that LightColour depends on:
 * scene colours already contain their intensity, while headlight colours still carry it in w.
 */
#include "raytracer/core/render/lights.h"

#include "raytracer/core/mirror/sceneshadow.h"
#include "raytracer/core/render/iesprofile.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/scenenode.h"

#include <cmath>

namespace KELO {

void BuildSceneLights(SceneShadow& shadow, IESProfileCache& profiles, LightList& out)
{
    out.clear();
    std::vector<CountedPtr<SceneNode>> nodes;
    shadow.GetActiveNodes(nodes, SceneNode::LIGHT);
    for (const CountedPtr<SceneNode>& node : nodes) {
        if (!node || node->type != SceneNode::LIGHT) continue;
        const std::uint32_t id = node->id.load();
        if (!shadow.IsActiveChain(id)) continue;
        LightRecord record;
        record.nodeID = id;
        {
            const LightNode& lightNode = static_cast<const LightNode&>(*node);
            // The lock covers only this copy; everything after works on the record's own light.
            node->ReadLock();
            record.light = lightNode.light;
            node->ReadUnlock();
        }
        // Intensity is folded in once: (1, 0.5, 0) with w = 2 becomes (2, 1, 0). The w value
        // itself stays.
        Vector4& colour = record.light.diffuse;
        colour.x *= colour.w;
        colour.y *= colour.w;
        colour.z *= colour.w;

        const Matrix4 world = shadow.GetWorldMatrix(id);
        const Light::LIGHT_TYPE type = record.light.type;
        if (type == Light::POINT || type == Light::SPOT) record.position = {world.m[12], world.m[13], world.m[14]};
        if (type == Light::DIRECTIONAL || type == Light::SPOT) {
            // The light shines along its local -z, the negated third row of the world matrix.
            // Normalising removes any scale, and a collapsed axis gives a zero direction.
            const Vector3 axis{-world.m[8], -world.m[9], -world.m[10]};
            const float length = Length(axis);
            record.direction = length > 0 ? axis * (1.0f / length) : Vector3{0, 0, 0};
        }
        record.inverseWorld = world;
        record.inverseWorld.Invert();
        // The light's name serves as the profile's file name. The cache owns the profile, so it
        // must outlive the list.
        if (!record.light.name.empty()) record.profile = profiles.Get(record.light.name);
        out.push_back(std::move(record));
    }
}

void BuildHeadlights(bool on, const Vector4& colour, const std::vector<Vector3>& eyes, LightList& out)
{
    out.clear();
    if (!on) return;
    out.reserve(eyes.size());
    for (const Vector3& eye : eyes) {
        LightRecord record;
        record.nodeID = NODE_ID_NONE;
        record.light.type = Light::UNKNOWN;
        record.light.diffuse = colour;
        record.light.angle = 0;
        record.light.exponent = 1;
        // These factors make the attenuation sum 1 at every distance, so a headlight does not
        // fade.
        record.light.attenuation = {1, 0, 0};
        record.position = eye;
        out.push_back(std::move(record));
    }
}

bool HasLightNode(const LightList& lights, std::uint32_t nodeID)
{
    // Headlight records carry this same ID, so without the test they would match a search for no
    // node.
    if (nodeID == NODE_ID_NONE) return false;
    for (const LightRecord& light : lights)
        if (light.nodeID == nodeID) return true;
    return false;
}

// L is the world direction from the light. With a profile, the candela value scales the colour, so
// directions outside its angle ranges give black.
Vector4 LightColour(const LightRecord& light, const Vector3& L)
{
    const Vector4& c = light.light.diffuse;
    if (light.profile) {
        float horizontal, vertical;
        IESProfile::Angles(light.inverseWorld, L, horizontal, vertical);
        const float candela = light.profile->Sample(horizontal, vertical);
        const float k = light.IsHeadlight() ? candela * c.w : candela;
        return {c.x * k, c.y * k, c.z * k, 1};
    }
    // A scene light's intensity went into its colour when the list was built; a headlight's is still
    // its fourth value.
    if (light.IsHeadlight()) return {c.x * c.w, c.y * c.w, c.z * c.w, 1};
    return {c.x, c.y, c.z, 1};
}

// Attenuation (1, 0, 0.25) at distance 2 sums to 2 and returns 0.5. The result is not capped at 1:
// (0, 0, 1) at distance 0.5 returns 4.
float LightAttenuation(const LightRecord& light, float distance)
{
    if (light.light.type == Light::DIRECTIONAL) return 1;
    const Vector3& a = light.light.attenuation;
    const float sum = a.x + distance * a.y + distance * distance * a.z;
    // Without any factor (or with factors that cancel) the formula has no finite value: no light,
    // rather than an infinity or a NaN in the image.
    if (!(sum > 0) || !std::isfinite(sum)) return 0;
    return 1.0f / sum;
}

}  // namespace KELO
