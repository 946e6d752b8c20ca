/*
 * Checks how a scene manages materials, geometries and environment probes, and the links that
 * nodes hold to them. Each test starts from the same small scene, changes it through the scene's
 * own calls, and then compares both sides of a link: the ID stored in the node and the user list
 * of the resource. Where notifications matter, a listener is registered before the change and its
 * queue is drained afterwards, so that missing, extra or misplaced records fail. The expected IDs
 * rest on the order in which the fixture adds things.
 */
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/variants/variantmaterial.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::Node;
using Testing::SceneEvents;

// The alpha is a parameter because a flat mirror takes its reflectivity from it.
CountedPtr<Material> MakeMaterial(const wxString& name, float alpha = 1)
{
    CountedPtr<Material> material(new Material(name));
    material->diffuse = {0.5f, 0.5f, 0.5f, alpha};
    return material;
}

// Turns a getter that fills a list into one that returns it, so that a user list can stand inside
// an expectation.
std::vector<std::uint32_t> Users(std::function<void(std::vector<std::uint32_t>&)> get)
{
    std::vector<std::uint32_t> out;
    get(out);
    return out;
}

// root 0 with geometry nodes shape 1, 2, 3 (geometry 0, material 0) and background node sky 4
// (material 1); materials steel 0, sky 1, spare 2; geometries 0 (used), 1 (unused), 2 (unused).
class SceneResources : public ::testing::Test {
protected:
    SceneResources()
    {
        scene = Testing::NewScene(5, "resources", events.Handler());
        // The root comes first to get ID 0, which the later insertions name as their parent.
        // Changing the order of any insertion here shifts the IDs that the tests write out as
        // numbers.
        scene->Insert(Assembly("root"), NODE_ID_NONE);
        for (const char* name : {"steel", "sky", "spare"}) scene->AddMaterial(MakeMaterial(name));
        for (int i = 0; i < 3; ++i) scene->AddGeometry(Testing::Cube());
        for (int i = 0; i < 3; ++i) {
            // A new node in each pass, as each needs its own ID; they share only geometry 0 and
            // material 0.
            auto shape = Node<GeometryNode>("shape");
            shape->geometryID = 0;
            shape->materialID = 0;
            scene->Insert(shape, 0);
        }
        auto sky = Node<BackgroundNode>("sky");
        sky->materialID = 1;
        scene->Insert(sky, 0);
    }

    // The cast is unchecked, so the ID must name a geometry node, 1 to 3 here. The value is read
    // before the temporary pointer from GetNode is released.
    std::uint32_t GeometryOf(std::uint32_t nodeID) const
    {
        return static_cast<const GeometryNode&>(*scene->GetNode(nodeID)).geometryID.load();
    }
    std::uint32_t MaterialOf(std::uint32_t nodeID) const
    {
        return static_cast<const GeometryNode&>(*scene->GetNode(nodeID)).materialID.load();
    }

    // Must stay ahead of the scene: members are destroyed in reverse order, and the scene reports
    // to this handler.
    SceneEvents events;
    CountedPtr<Scene> scene;
};

TEST_F(SceneResources, AMaterialOfTheSameNameReplacesItForEveryUser)
{
    const CountedPtr<Material> red = MakeMaterial("steel");
    red->diffuse = {1, 0, 0, 1};
    EXPECT_EQ(scene->AddMaterial(red), 0u);
    // Compares pointers, not contents: the nodes keep material ID 0, and that ID now gives the new
    // object.
    for (std::uint32_t node : {1u, 2u, 3u}) EXPECT_EQ(scene->GetMaterial(MaterialOf(node)), red) << node;
    EXPECT_EQ(Users([&](auto& out) { scene->GetMaterialUsers(out, 0); }), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(SceneResources, RemovingAMaterialIsRefusedWhileNodesUseIt)
{
    Testing::LogCapture log;
    auto removed = events.Listen({Event::SCENE_MATERIAL_REMOVED});
    struct Case {
        std::uint32_t id;
        const char* why;
    };
    // IDs 0 to 2 exist, so 3 is the first one beyond the table.
    const Case refused[] = {{0, "geometry nodes use it"}, {1, "a background node uses it"}, {3, "beyond the table"},
                            {NODE_ID_NONE, "no ID"}};
    for (const Case& c : refused) EXPECT_FALSE(scene->RemoveMaterial(c.id)) << c.why;
    EXPECT_EQ(scene->GetMaterialID("steel"), 0u);
    EXPECT_EQ(scene->GetMaterialID("sky"), 1u);
    EXPECT_EQ(log.Count(), 0u);   // refusals are silent

    // Once the last user has moved on, the material goes; its slot stays empty for good.
    for (std::uint32_t node : {1u, 2u, 3u}) scene->SetMaterial(node, 2);
    EXPECT_TRUE(scene->RemoveMaterial(0));
    EXPECT_FALSE(scene->GetMaterial(0));
    EXPECT_EQ(scene->GetMaterialID("steel"), NODE_ID_NONE);
    EXPECT_FALSE(scene->RemoveMaterial(0));   // an empty slot
    // Six removals were tried and one succeeded, so exactly one record may wait.
    EXPECT_EQ(SceneEvents::Take(*removed), std::vector<std::string>{"SCENE_MATERIAL_REMOVED"});
    // Slot 0 is empty, yet the new material gets 3, the next ID after 0 to 2, and so an old ID
    // does not come to mean another material.
    EXPECT_EQ(scene->AddMaterial(MakeMaterial("steel")), 3u);
}

TEST_F(SceneResources, RemovingAMaterialRemovesItsVariantAndItsStates)
{
    // Variants are matched with materials by name: this one bears the name of material 2, while
    // paint only has a state of that name.
    const std::uint32_t spare = scene->AddVariant(CountedPtr<Variant>(new VariantMaterial(NODE_ID_NONE, "spare")));
    const std::uint32_t paint = scene->AddVariant(CountedPtr<Variant>(new VariantMaterial(NODE_ID_NONE, "paint")));
    CountedPtr<Variant> variant;
    scene->GetVariant(variant, paint);
    variant->AddState("spare");
    variant->AddState("steel");
    auto removed = events.Listen({Event::SCENE_VARIANT_REMOVED});

    EXPECT_TRUE(scene->RemoveMaterial(2));
    // The variable still holds paint from above, so a null here also shows that GetVariant clears
    // it for a removed ID.
    scene->GetVariant(variant, spare);
    EXPECT_FALSE(variant);
    scene->GetVariant(variant, paint);
    EXPECT_EQ(variant->stateNames, std::vector<wxString>{"steel"});
    // One record, for the variant that went; losing a state does not count as a removal.
    EXPECT_EQ(SceneEvents::Take(*removed), std::vector<std::string>{"SCENE_VARIANT_REMOVED"});
}

TEST_F(SceneResources, AFlatMirrorReplacesTheMaterialOnce)
{
    CountedPtr<Material> glass = MakeMaterial("glass", 0.25f);
    // One flag that the mirror must drop, blending, and one that it must keep, double-sidedness.
    glass->renderStateFlags = Material::RENDER_BLENDED | Material::RENDER_DOUBLE_SIDED;
    const std::uint32_t id = scene->AddMaterial(glass);

    EXPECT_TRUE(scene->MakeMaterialFlatMirror("glass"));
    const CountedPtr<Material> mirror = scene->GetMaterial(id);
    ASSERT_NE(mirror, glass);
    EXPECT_EQ(mirror->name, "glass");
    // One minus the alpha: 1 - 0.25 = 0.75. These values are exact in binary, so plain equality
    // works; the mirror itself becomes opaque.
    EXPECT_EQ(mirror->reflectivity, 0.75f);
    EXPECT_EQ(mirror->diffuse.w, 1.0f);
    EXPECT_EQ(mirror->renderStateFlags, Material::RENDER_FLAT_REFLECTION | Material::RENDER_DOUBLE_SIDED);
    EXPECT_EQ(glass->reflectivity, 0.0f);   // the source itself is left as it was

    // A second call finds a mirror already and changes nothing. Otherwise the alpha of 1 would
    // turn the reflectivity into 0.
    EXPECT_FALSE(scene->MakeMaterialFlatMirror("glass"));
    EXPECT_EQ(scene->GetMaterial(id), mirror);
    EXPECT_FALSE(scene->MakeMaterialFlatMirror("no such material"));
}

TEST_F(SceneResources, RemovingAGeometryIsRefusedWhileNodesUseItWithoutAReplacement)
{
    Testing::LogCapture log;
    // Empties slot 2 first, as two of the cases below need a removed geometry.
    ASSERT_TRUE(scene->RemoveGeometry(2, NODE_ID_NONE));
    struct Case {
        std::uint32_t id, replacement;
        const char* why;
    };
    // Each case has a single reason to be refused: for the ID 3, for example, the replacement 1 is
    // valid, so only the ID can be the cause.
    const Case refused[] = {
        {0, NODE_ID_NONE, "used, no replacement"}, {0, 0, "used, replaced by itself"},
        {0, 2, "used, the replacement was removed"}, {0, 9, "used, the replacement is beyond the table"},
        {2, NODE_ID_NONE, "an empty slot"},         {3, 1, "beyond the table"},
    };
    for (const Case& c : refused) EXPECT_FALSE(scene->RemoveGeometry(c.id, c.replacement)) << c.why;
    EXPECT_TRUE(scene->GetGeometry(0));
    EXPECT_EQ(GeometryOf(1), 0u);
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(SceneResources, RemovingAGeometryWithAReplacementMovesEveryUserFirst)
{
    // Both types go to one queue, which is what makes their relative order visible.
    auto changes = events.Listen({Event::SCENE_NODE_GEOMETRY_CHANGED, Event::SCENE_GEOMETRY_REMOVED});
    EXPECT_TRUE(scene->RemoveGeometry(0, 1));
    for (std::uint32_t node : {1u, 2u, 3u}) EXPECT_EQ(GeometryOf(node), 1u) << node;
    EXPECT_EQ(Users([&](auto& out) { scene->GetGeometryUsers(out, 1); }), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(Users([&](auto& out) { scene->GetGeometryUsers(out, 0); }).empty());
    EXPECT_FALSE(scene->GetGeometry(0));
    // The numbers are scene ID, node ID and new geometry ID. The removal comes last, so a listener
    // that hears of it finds no node still using the geometry.
    EXPECT_EQ(SceneEvents::Take(*changes),
              (std::vector<std::string>{"SCENE_NODE_GEOMETRY_CHANGED 5 1 1", "SCENE_NODE_GEOMETRY_CHANGED 5 2 1",
                                        "SCENE_NODE_GEOMETRY_CHANGED 5 3 1", "SCENE_GEOMETRY_REMOVED"}));
    EXPECT_TRUE(scene->RemoveGeometry(2, NODE_ID_NONE));   // unused: no replacement needed
}

TEST_F(SceneResources, ClonedGeometriesAreEqualCopiesUnderNewIDs)
{
    const std::uint32_t copyID = scene->CloneGeometry(0);
    EXPECT_EQ(copyID, 3u);
    const auto source = scene->GetGeometry(0);
    const auto copy = scene->GetGeometry(copyID);
    ASSERT_TRUE(copy);
    // Another object with equal contents; the casts below hold because the fixture's geometries
    // are all triangle meshes.
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->id, copyID);
    EXPECT_EQ(static_cast<const GeometryTriangles&>(*copy).vertices,
              static_cast<const GeometryTriangles&>(*source).vertices);
    EXPECT_EQ(copy->boundingBox, source->boundingBox);
    EXPECT_EQ(scene->CloneGeometry(7), NODE_ID_NONE);
}

TEST_F(SceneResources, NodesThatShareAGeometryGetCopiesUntilOneIsLeft)
{
    // The background node, an unknown node and the root are passed over.
    EXPECT_EQ(scene->MakeGeometriesUnique({0, 1, 4, 99, 2, 3}), 2u);
    // Geometry 0 starts with the users 1, 2 and 3. Node 1 gets copy 3 and node 2 copy 4; by then
    // node 3 is the only user left and keeps the original, hence two copies for three nodes.
    EXPECT_EQ(GeometryOf(1), 3u);
    EXPECT_EQ(GeometryOf(2), 4u);
    EXPECT_EQ(GeometryOf(3), 0u);
    EXPECT_EQ(Users([&](auto& out) { scene->GetGeometryUsers(out, 0); }), std::vector<std::uint32_t>{3});
    // Each node now has a geometry of its own, so a second pass copies nothing.
    EXPECT_EQ(scene->MakeGeometriesUnique({1, 2, 3}), 0u);
}

TEST_F(SceneResources, TogglingAProbeCreatesItAndThenSwitchesIt)
{
    // The name goes into the cube map's image name together with the node ID: Hood and 1 give
    // Hood_1_cubemap.
    scene->Rename(1, "Hood");
    scene->ToggleEnvironmentProbe(1, 0.5f, 200, 128.9f, 1);
    std::vector<CountedPtr<EnvironmentProbe>> probes;
    scene->GetEnvironmentProbes(probes);
    ASSERT_EQ(probes.size(), 1u);
    const EnvironmentProbe& probe = *probes[0];
    EXPECT_EQ(probe.probeID, 0u);
    EXPECT_EQ(probe.nodeID, 1u);
    EXPECT_EQ(probe.nearPlane, 0.5f);
    EXPECT_EQ(probe.farPlane, 200.0f);
    // The resolution is given as a float and loses its fraction: 128.9 becomes 128.
    EXPECT_EQ(probe.resolution, 128);
    EXPECT_EQ(probe.enabled, 1);
    EXPECT_EQ(probe.isStatic, 1);

    // The node's material now shows the cube map, under its name and ID, for every node that uses it.
    const CountedPtr<Material> material = scene->GetMaterial(0);
    EXPECT_EQ(material->name, "steel");
    EXPECT_EQ(material->imageName, "Hood_1_cubemap");
    // The mask clears bits 0, 2, 16 to 21 and 23 of the default flags, then bits 1, 3, 22 and 24
    // are set. The remaining bits must keep their default values.
    EXPECT_EQ(material->textureFlags, (Material::TEXTURE_FLAGS_DEFAULT & 0xFF40FFFAu) | 0x0140000Au);
    EXPECT_EQ(scene->GetMaterial(MaterialOf(2)), material);

    // Of these arguments only the static flag reaches an existing probe; the call also flips
    // enabled from 1 to 0, and the next one flips it back.
    scene->ToggleEnvironmentProbe(1, 9, 9, 9, 0);
    EXPECT_EQ(probe.enabled, 0);
    EXPECT_EQ(probe.isStatic, 0);
    EXPECT_EQ(probe.resolution, 128);   // an existing probe keeps its settings
    scene->ToggleEnvironmentProbe(1, 9, 9, 9, 0);
    EXPECT_EQ(probe.enabled, 1);
    probes.clear();
    scene->GetEnvironmentProbes(probes);
    EXPECT_EQ(probes.size(), 1u);
    EXPECT_EQ(scene->GetMaterial(0), material);   // made once, with the probe
}

TEST_F(SceneResources, ProbesOfOtherNodesLeaveMaterialsAlone)
{
    scene->ToggleEnvironmentProbe(4, 1, 10, 64, 0);   // a background node
    // A resolution that is not a number must end as 0. Converting it to an integer directly is
    // undefined in C++, so it cannot be left to the cast.
    scene->ToggleEnvironmentProbe(0, 1, 10, std::nanf(""), 0);
    std::vector<CountedPtr<EnvironmentProbe>> probes;
    scene->GetEnvironmentProbes(probes);
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[1]->resolution, 0);
    std::vector<CountedPtr<Material>> materials;
    scene->GetMaterials(materials);
    for (const auto& material : materials) EXPECT_TRUE(material->imageName.empty()) << material->name;
}

TEST_F(SceneResources, ProbeFlagsAreSetByProbeID)
{
    // The probe sits on node 2 but has probe ID 0, and the setters below take the probe ID. It
    // starts enabled and not static, so both calls change something.
    scene->ToggleEnvironmentProbe(2, 1, 10, 64, 0);
    std::vector<CountedPtr<EnvironmentProbe>> probes;
    scene->GetEnvironmentProbes(probes);
    scene->SetEnvironmentProbeEnabled(0, 0);
    scene->SetEnvironmentProbeStatic(0, 1);
    EXPECT_EQ(probes[0]->enabled, 0);
    EXPECT_EQ(probes[0]->isStatic, 1);
    // The values are the opposite of what probe 0 holds, so a call that reached it by mistake
    // would show.
    scene->SetEnvironmentProbeEnabled(1, 1);   // names no probe: nothing happens
    scene->SetEnvironmentProbeStatic(NODE_ID_NONE, 0);
    EXPECT_EQ(probes[0]->enabled, 0);
    EXPECT_EQ(probes[0]->isStatic, 1);
}

}  // namespace
}  // namespace KELO
