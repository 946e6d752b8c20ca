/*
 * Tests Scene::Copy, both inside one scene and from one scene into another. Inside a scene the
 * copied nodes keep using the same geometries and materials; between scenes each node gets its own
 * copies, with new material names where a name is taken. The fixture builds a source with a
 * subtree of several node kinds and a target that already holds a root and one material. The tests
 * find copied nodes by number: Copy returns the ID of the copied top node, and the nodes below it
 * take the IDs that follow.
 */
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/switchnode.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::Node;
using Testing::SceneEvents;
using Testing::Translation;

// Each node of the subtree as "<name>(<child>, ...)", breadth-first from the node.
std::string Shape(const Scene& scene, std::uint32_t nodeID)
{
    std::vector<CountedPtr<SceneNode>> nodes;
    scene.GetSubtreeNodes(nodes, nodeID, true);
    std::string text;
    for (const CountedPtr<SceneNode>& node : nodes) {
        std::vector<CountedPtr<SceneNode>> children;
        scene.GetChildren(node->id, children);
        // Children keep their order, which a switch's child index relies on. A node without
        // children gives "name()", so the text shows both the tree and where it ends.
        text += (text.empty() ? "" : " ") + node->name.ToStdString() + "(";
        for (std::size_t i = 0; i < children.size(); ++i) text += (i ? "," : "") + children[i]->name.ToStdString();
        text += ")";
    }
    return text;
}

// The cast is unchecked, so callers must pass a node they know to be a geometry node. The argument
// types tell this overload from the text one above.
const GeometryNode& Shape(const CountedPtr<SceneNode>& node) { return static_cast<const GeometryNode&>(*node); }

// Source scene 1:
//   root 0
//     car 1 (translated by (1, 2, 3))
//       body 2 (geometry 0, material steel 0), wheel 3 (geometry 1, material steel 0), sw 4 (switch, child 1)
//         off 5, on 6 (lights)
//     sky 7 (background, material sky 1)
class SceneCopy : public ::testing::Test {
protected:
    SceneCopy()
    {
        // Both scenes report to the same recorder; the scene ID, 1 or 2, comes first in each
        // event.
        source = Testing::NewScene(1, "source", events.Handler());
        source->Insert(Assembly("root"), NODE_ID_NONE);
        source->Insert(Assembly("car"), 0);
        source->SetLocalMatrix(1, Translation(1, 2, 3));
        // IDs follow the order of adding, so steel is material 0 and sky is material 1, as the
        // nodes below assume.
        source->AddMaterial(CountedPtr<Material>(new Material("steel")));
        source->AddMaterial(CountedPtr<Material>(new Material("sky")));
        source->AddGeometry(Testing::Cube());
        source->AddGeometry(Testing::Cube());
        for (std::uint32_t geometry : {0u, 1u}) {
            auto shape = Node<GeometryNode>(geometry ? "wheel" : "body");
            shape->geometryID = geometry;
            shape->materialID = 0;
            source->Insert(shape, 1);
        }
        auto sw = Node<SwitchNode>("sw");
        // An index into the children, not a node ID: it selects "on", the second light inserted
        // below.
        sw->activeChild = 1;
        source->Insert(sw, 1);
        source->Insert(Node<LightNode>("off"), 4);
        source->Insert(Node<LightNode>("on"), 4);
        auto sky = Node<BackgroundNode>("sky");
        sky->materialID = 1;
        source->Insert(sky, 0);

        target = Testing::NewScene(2, "target", events.Handler());
        target->Insert(Assembly("top"), NODE_ID_NONE);
        // Takes the name "steel" in the target, so that copying the source's steel has to find
        // another name.
        target->AddMaterial(CountedPtr<Material>(new Material("steel")));
    }

    SceneEvents events;
    CountedPtr<Scene> source;
    CountedPtr<Scene> target;
};

TEST_F(SceneCopy, WithinASceneTheCopySharesGeometryAndMaterialAndSaysSo)
{
    // Registered after the fixture has built the scenes, so the record starts with the copy.
    // Changes of the active state are listened for too, and the expected list has none.
    auto listener = events.Listen({Event::SCENE_NODE_ADDED, Event::SCENE_NODE_GEOMETRY_CHANGED,
                                   Event::SCENE_NODE_MATERIAL_CHANGED, Event::SCENE_NODE_LIGHT_CHANGED,
                                   Event::SCENE_NODE_SWITCH_CHILD_CHANGED, Event::SCENE_NODE_MATRIX_CHANGED,
                                   Event::SCENE_NODE_ACTIVE_CHANGED});
    // A null source means the scene itself. IDs 0 to 7 are in use, so the six copies get 8 to 13.
    // A node is announced before its own properties, and a parent before its children, so a
    // listener knows the node each event names.
    EXPECT_EQ(source->Copy(nullptr, 1, 0), 8u);
    EXPECT_EQ(Shape(*source, 8), "car(body,wheel,sw) body() wheel() sw(off,on) off() on()");
    EXPECT_EQ(SceneEvents::Take(*listener),
              (std::vector<std::string>{
                  "SCENE_NODE_ADDED 1 8 0", "SCENE_NODE_MATRIX_CHANGED 1 8 1.000000 2.000000 3.000000",
                  "SCENE_NODE_ADDED 1 9 8", "SCENE_NODE_GEOMETRY_CHANGED 1 9 0", "SCENE_NODE_MATERIAL_CHANGED 1 9 0",
                  "SCENE_NODE_ADDED 1 10 8", "SCENE_NODE_GEOMETRY_CHANGED 1 10 1", "SCENE_NODE_MATERIAL_CHANGED 1 10 0",
                  "SCENE_NODE_ADDED 1 11 8", "SCENE_NODE_SWITCH_CHILD_CHANGED 1 11 1",
                  "SCENE_NODE_ADDED 1 12 11", "SCENE_NODE_LIGHT_CHANGED 1 12",
                  "SCENE_NODE_ADDED 1 13 11", "SCENE_NODE_LIGHT_CHANGED 1 13"}));
    EXPECT_EQ(source->GetNode(8)->localMatrix, Translation(1, 2, 3));
    std::vector<std::uint32_t> users;
    // Originals and copies all use material 0, and the scene's record of its users must include
    // the copies.
    source->GetMaterialUsers(users, 0);
    EXPECT_EQ(users, (std::vector<std::uint32_t>{2, 3, 9, 10}));
    // The switch's copy shows the same child as the switch.
    EXPECT_FALSE(source->GetNode(12)->active.load());
    // The copied switch keeps index 1, which is now node 13.
    EXPECT_TRUE(source->GetNode(13)->active.load());
}

// The target, switch 4, lies inside the copied car. The inner car's switch must hold just the two
// lights: if the copy also followed the nodes it adds, it would meet its own result.
TEST_F(SceneCopy, ACopyIntoItsOwnSubtreeCopiesTheSubtreeAsItWasOnce)
{
    EXPECT_EQ(source->Copy(nullptr, 1, 4), 8u);
    EXPECT_EQ(Shape(*source, 1),
              "car(body,wheel,sw) body() wheel() sw(off,on,car) off() on() car(body,wheel,sw) body() wheel() sw(off,on) "
              "off() on()");
    // Six new nodes on top of 0 to 7; a larger number would mean that something was copied twice.
    EXPECT_EQ(source->GetNextNodeID(), 14u);
}

TEST_F(SceneCopy, NothingIsCopiedForTheWholeSceneIntoItselfOrAMissingNode)
{
    Testing::LogCapture log;
    EXPECT_EQ(source->Copy(nullptr, NODE_ID_NONE, 0), NODE_ID_NONE);
    EXPECT_TRUE(log.Has("<Scene>Cannot copy entire scene into the same scene root...", 1));
    // Passing the scene's own pointer counts as null, so the refusal holds here as well, even
    // under a parent other than the root.
    EXPECT_EQ(source->Copy(source.Get(), NODE_ID_NONE, 1), NODE_ID_NONE);   // the same scene, named
    EXPECT_EQ(source->Copy(nullptr, 42, 0), NODE_ID_NONE);
    EXPECT_EQ(target->Copy(source.Get(), 42, 0), NODE_ID_NONE);
    // No ID was used up, so the refused calls added no node.
    EXPECT_EQ(source->GetNextNodeID(), 8u);
}

TEST_F(SceneCopy, ACopyUnderAParentThatDoesNotExistIsRefused)
{
    Testing::LogCapture log;
    EXPECT_EQ(target->Copy(source.Get(), 1, 77), NODE_ID_NONE);
    EXPECT_TRUE(log.Contains("parent node with ID 77 not found"));
    // The refused copy must not become the root, nor hang below it.
    EXPECT_EQ(target->GetRootID(), 0u);
    EXPECT_EQ(Shape(*target, 0), "top()");
}

TEST_F(SceneCopy, BetweenScenesEachNodeGetsItsOwnMaterialAndGeometry)
{
    // The target has "steel" already: the copies take the next free names.
    EXPECT_EQ(target->Copy(source.Get(), 1, NODE_ID_NONE), 1u);
    // Without a parent ID the copy goes under the target's root.
    EXPECT_EQ(Shape(*target, 0), "top(car) car(body,wheel,sw) body() wheel() sw(off,on) off() on()");
    const auto body = target->GetNode(2);
    const auto wheel = target->GetNode(3);
    // Body and wheel share steel in the source, yet each gets a material of its own: "steel" is
    // taken, so the first becomes "steel_" and the second "steel__".
    EXPECT_EQ(target->GetMaterial(Shape(body).materialID)->name, "steel_");
    EXPECT_EQ(target->GetMaterial(Shape(wheel).materialID)->name, "steel__");
    EXPECT_EQ(target->GetMaterialID("steel"), 0u);
    EXPECT_NE(target->GetMaterial(Shape(body).materialID), source->GetMaterial(0));
    EXPECT_EQ(Shape(body).geometryID, 0u);
    EXPECT_EQ(Shape(wheel).geometryID, 1u);
    // A different object with the same bounds, so the geometry was copied and is not shared
    // between the scenes.
    EXPECT_NE(target->GetGeometry(0), source->GetGeometry(0));
    EXPECT_EQ(target->GetGeometry(0)->boundingBox, source->GetGeometry(0)->boundingBox);
    EXPECT_EQ(target->GetNode(1)->localMatrix, Translation(1, 2, 3));
    // The source is as it was.
    EXPECT_EQ(source->GetMaterial(0)->name, "steel");
    EXPECT_EQ(Shape(*source, 0), "root(car,sky) car(body,wheel,sw) sky() body() wheel() sw(off,on) off() on()");

    // Two nodes sharing one source geometry get one copy each.
    source->SetGeometry(3, 0);
    // Copies are numbered in order, so the body follows the returned ID by 1 and the wheel by 2.
    const std::uint32_t second = target->Copy(source.Get(), 1, 0);
    EXPECT_NE(Shape(target->GetNode(second + 1)).geometryID, Shape(target->GetNode(second + 2)).geometryID);
}

TEST_F(SceneCopy, TheWholeSourceSceneCopiesItsRootAndBackground)
{
    const std::uint32_t copy = target->Copy(source.Get(), NODE_ID_NONE, NODE_ID_NONE);
    // The source's root becomes an ordinary child of "top", with the next free ID.
    EXPECT_EQ(copy, 1u);
    EXPECT_EQ(Shape(*target, 1), "root(car,sky) car(body,wheel,sw) sky() body() wheel() sw(off,on) off() on()");
    std::vector<CountedPtr<SceneNode>> backgrounds;
    target->GetNodesByType(SceneNode::BACKGROUND, backgrounds);
    ASSERT_EQ(backgrounds.size(), 1u);
    const std::uint32_t material = static_cast<const BackgroundNode&>(*backgrounds[0]).materialID.load();
    // The target has no "sky" yet, so the name stays as it was.
    EXPECT_EQ(target->GetMaterial(material)->name, "sky");
    std::vector<std::uint32_t> users;
    target->GetMaterialUsers(users, material);
    EXPECT_EQ(users, std::vector<std::uint32_t>{backgrounds[0]->id.load()});
}

TEST_F(SceneCopy, LinksMissingInTheSourceAreReportedAndNotCarriedOver)
{
    Testing::LogCapture log;
    source->SetMaterial(2, 7);   // names no material of the source
    source->SetGeometry(3, 9);   // names no geometry
    target->AddMaterial(CountedPtr<Material>(new Material("a")));
    target->AddMaterial(CountedPtr<Material>(new Material("b")));   // the target's material 7 would be wrong too
    // Fills the target's materials up to ID 8, so that ID 7 exists there. Carried over unchanged,
    // the body's broken link would bind it to an unrelated material.
    for (int i = 0; i < 6; ++i) target->AddMaterial(CountedPtr<Material>(new Material(wxString::Format("m%d", i))));

    EXPECT_EQ(target->Copy(source.Get(), 1, 0), 1u);
    EXPECT_TRUE(log.Has("<Scene>Invalid material defined in node 'body' from scene ID 1", 1));
    EXPECT_TRUE(log.Has("<Scene>Invalid geometry defined in node 'wheel' from scene ID 1", 1));
    // A broken link becomes NODE_ID_NONE, while the node's other link is still copied: the body
    // keeps its geometry and the wheel its material.
    EXPECT_EQ(Shape(target->GetNode(2)).materialID, NODE_ID_NONE);
    EXPECT_EQ(Shape(target->GetNode(2)).geometryID, 0u);
    EXPECT_EQ(Shape(target->GetNode(3)).geometryID, NODE_ID_NONE);
    EXPECT_EQ(target->GetMaterial(Shape(target->GetNode(3)).materialID)->name, "steel_");
    std::vector<std::uint32_t> users;
    target->GetMaterialUsers(users, 7);
    EXPECT_TRUE(users.empty());
}

// The ranges are keyed by child ID, so the copy must translate the keys. In the source the copy is
// node 11 and its ranges belong to 12 and 13; in the target it is node 1, with 2 and 3. With the
// old keys it would refer to nodes that are not its children.
TEST_F(SceneCopy, ALevelOfDetailCopySwitchesBetweenItsOwnChildren)
{
    source->Insert(Node<LODNode>("lod"), 0);   // 8
    source->Insert(Assembly("near"), 8);       // 9
    source->Insert(Assembly("far"), 8);        // 10
    source->SetLODRange(8, 9, 10);
    source->SetLODRange(8, 10, 100);
    for (Scene* into : {source.Get(), target.Get()}) {
        const std::uint32_t copy = into->Copy(source.Get(), 8, 0);
        ASSERT_NE(copy, NODE_ID_NONE);
        const auto& lod = static_cast<const LODNode&>(*into->GetNode(copy));
        EXPECT_EQ(lod.ranges, (std::unordered_map<std::uint32_t, float>{{copy + 1, 10.0f}, {copy + 2, 100.0f}}));
    }
    // The original's ranges must still name its own children after both copies.
    EXPECT_EQ(static_cast<const LODNode&>(*source->GetNode(8)).ranges,
              (std::unordered_map<std::uint32_t, float>{{9, 10.0f}, {10, 100.0f}}));
}

}  // namespace
}  // namespace KELO
