// The renderer's light lists: scene lights in world space, headlights per view, and the light that
// reaches a surface (intensity once, attenuation, profiles).
#include "raytracer/core/render/lights.h"

#include "raytracer/core/mirror/sceneshadow.h"
#include "raytracer/core/render/iesprofile.h"
#include "scene/nodes/lightnode.h"
#include "scene/scene.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace KELO {
namespace {

// Tests build a small scene graph, mirror it in a SceneShadow and derive the light list from that.
// The shadow is constructed after the last change to the scene.
class LightsTest : public ::testing::Test {
protected:
    // The root goes in first because AddLight and AddGroup need the ID of an existing parent.
    LightsTest()
    {
        root = scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ROOT)), NODE_ID_NONE);
    }

    std::uint32_t AddLight(std::uint32_t parent, Light::LIGHT_TYPE type, const Vector4& colour,
                           const Matrix4& matrix = Matrix4(), const wxString& profile = wxString())
    {
        // The node is filled in completely before Insert, and the CountedPtr made there takes over
        // the raw pointer.
        auto* node = new LightNode("light");
        node->light.type = type;
        node->light.diffuse = colour;
        // The light's name doubles as the path of its profile; an empty one means no profile.
        node->light.name = profile;
        node->localMatrix = matrix;
        return scene->Insert(CountedPtr<SceneNode>(node), parent);
    }
    std::uint32_t AddGroup(std::uint32_t parent, const Matrix4& matrix = Matrix4())
    {
        auto* node = new SceneNode("group", SceneNode::ASSEMBLY);
        node->localMatrix = matrix;
        return scene->Insert(CountedPtr<SceneNode>(node), parent);
    }
    static Matrix4 Translation(float x, float y, float z)
    {
        // Only the position is set; the remaining elements keep the identity of the default
        // matrix.
        Matrix4 m;
        m.m[12] = x;
        m.m[13] = y;
        m.m[14] = z;
        return m;
    }

    CountedPtr<Scene> scene{new Scene(4, nullptr)};
    std::uint32_t root;
    // Light records point into this cache, so it has to live longer than the lists that the tests
    // fill.
    IESProfileCache profiles;
};

TEST_F(LightsTest, SceneLightsAreCopiedIntoWorldSpaceWithTheirIntensityInTheColour)
{
    const std::uint32_t group = AddGroup(root, Translation(10, 0, 0));
    const std::uint32_t point = AddLight(group, Light::POINT, {1, 0.5f, 0, 2}, Translation(1, 2, 3));
    // A spot light turned to shine down: its local -z is world -y (third row (0, 1, 0)).
    Matrix4 down = Translation(0, 5, 0);
    down.m[5] = 0;
    down.m[6] = -1;
    down.m[9] = 1;
    down.m[10] = 0;
    const std::uint32_t spot = AddLight(root, Light::SPOT, {1, 1, 1, 1}, down);
    Matrix4 slanted;
    slanted.m[8] = 0;
    // The direction is the negated third column: (0, 0, 2) must give (0, 0, -1), not (0, 0, -2).
    slanted.m[10] = 2;   // a scaled axis is normalised
    const std::uint32_t sun = AddLight(root, Light::DIRECTIONAL, {0.5f, 0.5f, 0.5f, 1}, slanted);
    // The translation is there to be ignored: this type has neither a position nor a direction,
    // and both must stay zero.
    const std::uint32_t ambient = AddLight(root, Light::ENVIRONMENT_LIGHT, {1, 1, 1, 1}, Translation(7, 7, 7));

    SceneShadow shadow(scene);
    LightList lights;
    // BuildSceneLights has to clear the list first; otherwise there would be five entries.
    lights.push_back(LightRecord());   // stale
    BuildSceneLights(shadow, profiles, lights);
    ASSERT_EQ(lights.size(), 4u);
    const LightRecord* byID[64] = {};
    // The order of the list is not relied on, so the records are found by node ID. The IDs must
    // stay below the array size of 64.
    for (const LightRecord& record : lights) byID[record.nodeID] = &record;

    const LightRecord& p = *byID[point];
    // Red, green and blue are multiplied by the fourth component, 2, which is itself kept. The
    // group's shift of 10 is added to the light's own x of 1 in the position.
    EXPECT_EQ(p.light.diffuse, (Vector4{2, 1, 0, 2}));
    EXPECT_EQ(p.position, (Vector3{11, 2, 3}));
    EXPECT_EQ(p.direction, (Vector3{0, 0, 0}));
    EXPECT_EQ(p.inverseWorld.TransformPoint({11, 2, 3}), (Vector3{0, 0, 0}));
    EXPECT_EQ(p.profile, nullptr);

    const LightRecord& s = *byID[spot];
    EXPECT_EQ(s.position, (Vector3{0, 5, 0}));
    EXPECT_EQ(s.direction, (Vector3{0, -1, 0}));

    const LightRecord& d = *byID[sun];
    EXPECT_EQ(d.position, (Vector3{0, 0, 0}));
    EXPECT_EQ(d.direction, (Vector3{0, 0, -1}));

    const LightRecord& a = *byID[ambient];
    EXPECT_EQ(a.position, (Vector3{0, 0, 0}));
    EXPECT_EQ(a.direction, (Vector3{0, 0, 0}));

    EXPECT_TRUE(HasLightNode(lights, spot));
    EXPECT_FALSE(HasLightNode(lights, root));
}

TEST_F(LightsTest, LightsUnderAnInactiveGroupAreLeftOut)
{
    const std::uint32_t group = AddGroup(root);
    const std::uint32_t inner = AddGroup(group);
    const std::uint32_t hidden = AddLight(inner, Light::POINT, {1, 1, 1, 1});
    const std::uint32_t shown = AddLight(root, Light::POINT, {1, 1, 1, 1});
    // The light is two levels below this group, so the inactive state has to be passed down
    // through the inner group, which is active itself.
    scene->SetActive(group, 0, 0);
    SceneShadow shadow(scene);
    LightList lights;
    BuildSceneLights(shadow, profiles, lights);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].nodeID, shown);
    EXPECT_FALSE(HasLightNode(lights, hidden));
}

TEST_F(LightsTest, ProfilesAreSharedThroughTheCache)
{
    Testing::LogCapture log;
    Testing::TempDir dir;
    // The multiplier is 3, so the candela values become 30 at 0 degrees and 90 at 90 degrees, for
    // horizontal angle 0 only.
    const std::string file = dir.Write("spot.ies", "TILT=NONE\n1 1 3 2 1 1 1 0 0 0\n1 1 1\n0 90\n0\n10 30\n");
    AddLight(root, Light::SPOT, {1, 0.5f, 0.25f, 4}, Matrix4(), file);
    AddLight(root, Light::POINT, {1, 1, 1, 1}, Matrix4(), file);
    SceneShadow shadow(scene);
    LightList lights;
    BuildSceneLights(shadow, profiles, lights);
    ASSERT_EQ(lights.size(), 2u);
    ASSERT_NE(lights[0].profile, nullptr);
    // Both lights name the same file and so share one profile object.
    EXPECT_EQ(lights[0].profile, lights[1].profile);
    EXPECT_EQ(profiles.Size(), 1u);

    // The profile replaces the intensity: colour as stored (times 4) times candela (x 3), fourth 1.
    const LightRecord& spot = lights[0].light.type == Light::SPOT ? lights[0] : lights[1];
    // The stored red is 1 x 4 and the profile gives 30 along the axis, so 120. The fourth
    // component is 1 because the intensity has been used up.
    const Vector4 straight = LightColour(spot, {0, 0, -1});
    EXPECT_NEAR(straight.x, 4 * 30, 1e-3f);
    EXPECT_NEAR(straight.y, 2 * 30, 1e-3f);
    EXPECT_EQ(straight.w, 1.0f);
    // Halfway between the two vertical angles the profile gives (30 + 90) / 2 = 60.
    const Vector4 sideways = LightColour(spot, {0, 1, -1});   // 45 degrees
    EXPECT_NEAR(sideways.x, 4 * 60, 1e-2f);
    EXPECT_EQ(LightColour(spot, {0, -1, -1}).x, 0.0f);   // -45: outside the profile
}

TEST_F(LightsTest, HeadlightsComeOnePerViewAtItsEye)
{
    LightList lights;
    const std::vector<Vector3> eyes = {{1, 2, 3}, {-4, 5, 6}};
    BuildHeadlights(true, {0.5f, 0.5f, 0.5f, 2}, eyes, lights);
    ASSERT_EQ(lights.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const LightRecord& h = lights[i];
        EXPECT_TRUE(h.IsHeadlight());
        EXPECT_EQ(h.light.type, Light::UNKNOWN);
        // Unlike scene lights, headlights keep the raw colour, and LightColour applies the
        // intensity when it is asked.
        EXPECT_EQ(h.light.diffuse, (Vector4{0.5f, 0.5f, 0.5f, 2}));   // not multiplied
        EXPECT_EQ(h.light.exponent, 1.0f);
        EXPECT_EQ(h.light.attenuation, (Vector3{1, 0, 0}));
        EXPECT_EQ(h.position, eyes[i]);
        EXPECT_EQ(h.direction, (Vector3{0, 0, 0}));
        EXPECT_TRUE(h.inverseWorld.IsIdentity());
        EXPECT_EQ(h.profile, nullptr);
    }
    // Headlights belong to no node, and looking for the "none" ID must not find them.
    EXPECT_FALSE(HasLightNode(lights, NODE_ID_NONE));
    // The list still holds the two headlights from before, so switching them off also has to empty
    // it.
    BuildHeadlights(false, {1, 1, 1, 1}, eyes, lights);
    EXPECT_TRUE(lights.empty());
}

TEST_F(LightsTest, IntensityReachesTheSurfaceOnce)
{
    AddLight(root, Light::POINT, {1, 0.5f, 0, 2});
    SceneShadow shadow(scene);
    LightList lights;
    BuildSceneLights(shadow, profiles, lights);
    ASSERT_EQ(lights.size(), 1u);
    // The build already multiplied by 2, so LightColour must not do it again, which would give (4,
    // 2, 0, 1).
    EXPECT_EQ(LightColour(lights[0], {0, -1, 0}), (Vector4{2, 1, 0, 1}));

    LightList heads;
    BuildHeadlights(true, {1, 0.5f, 0, 2}, {{0, 0, 0}}, heads);
    // Here the factor 2 is still outstanding and is applied now, so both kinds of light give the
    // same result for the same colour.
    EXPECT_EQ(LightColour(heads[0], {0, 0, -1}), (Vector4{2, 1, 0, 1}));
}

TEST_F(LightsTest, AttenuationByDistanceAndWithoutFactors)
{
    struct Case {
        Vector3 factors;
        float distance;
        float want;
    };
    // The result is 1 / (a + b d + c d^2): factors (0, 0, 1) at distance 2 give 1 / 4. When the
    // sum is zero or negative the result is 0, which keeps infinite and negative light out of the
    // image.
    const Case cases[] = {
        {{1, 0, 0}, 5, 1},      {{0, 1, 0}, 2, 0.5f},   {{0, 0, 1}, 2, 0.25f}, {{1, 1, 1}, 1, 1.0f / 3},
        {{0, 0, 0}, 2, 0},      {{0, 0, 0}, 0, 0},      {{0, 1, 0}, 0, 0},     {{-1, 0, 0}, 3, 0},
    };
    for (const Case& c : cases) {
        LightRecord light;
        light.light.type = Light::POINT;
        light.light.attenuation = c.factors;
        const float got = LightAttenuation(light, c.distance);
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_NEAR(got, c.want, 1e-6f) << c.factors.x << " " << c.factors.y << " " << c.factors.z;
    }
    LightRecord sun;
    sun.light.type = Light::DIRECTIONAL;
    sun.light.attenuation = {0, 0, 0};
    // A directional light has no distance to its source, so its factors are not used; with them
    // the zero sum would give 0.
    EXPECT_EQ(LightAttenuation(sun, 100), 1.0f);
}

}  // namespace
}  // namespace KELO
