/*
 * Checks the factories that turn a scene request into an event record. The first test walks a
 * table in which each row builds one record and checks its payload fields against the arguments.
 * The second covers requests that carry a counted object, and follows the reference counts while
 * the records live and after they are released. No handler or queue takes part, so nothing here is
 * applied to a scene.
 */
#include "kernel/events/scenerequests.h"

#include "core/scene/scenetesting.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/variants/variantgeometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::Translation;

// Each factory's record: its type, a null link, and the payload in the order given.
TEST(SceneRequests, FactoriesFillTheirRecordsInPayloadOrder)
{
    // One row: a label for failure messages, the record to examine, its expected type, and a check
    // that knows the payload of that type.
    struct Case {
        const char* what;
        EventPtr record;
        std::int32_t type;
        std::function<void(const Event&)> check;
    };
    Case cases[] = {
        {"copy", EventPtr(Event::CreateSceneNodeCopy(2, 5, 7, 9)), Event::SCENE_NODE_COPY,
         [](const Event& e) {
             const auto& p = PayloadOf<Event::SCENE_NODE_COPY>(e);
             // The arguments are all different, so two swapped ids would show. The target scene
             // comes first and the source scene second.
             EXPECT_EQ(std::vector<std::uint32_t>({p.targetSceneID, p.sourceSceneID, p.nodeID, p.targetParentID}),
                       std::vector<std::uint32_t>({2, 5, 7, 9}));
         }},
        {"move", EventPtr(Event::CreateSceneNodeMove(3, 4, 5)), Event::SCENE_NODE_MOVE,
         [](const Event& e) {
             const auto& p = PayloadOf<Event::SCENE_NODE_MOVE>(e);
             // Scene, node and new parent, again with distinct values so that an exchange is
             // noticed.
             EXPECT_EQ(std::vector<std::uint32_t>({p.sceneID, p.nodeID, p.parentID}), std::vector<std::uint32_t>({3, 4, 5}));
         }},
        {"name", EventPtr(Event::CreateSceneNodeNameSet(1, 6, "bolt")), Event::SCENE_NODE_NAME_SET,
         [](const Event& e) {
             const auto& p = PayloadOf<Event::SCENE_NODE_NAME_SET>(e);
             EXPECT_EQ(p.sceneID, 1);
             EXPECT_EQ(p.nodeID, 6u);
             EXPECT_EQ(p.text, "bolt");
         }},
        {"transform", EventPtr(Event::CreateSceneNodeTransform(1, 2, Translation(1, 2, 3))), Event::SCENE_NODE_TRANSFORM,
         [](const Event& e) {
             const auto& p = PayloadOf<Event::SCENE_NODE_TRANSFORM>(e);
             EXPECT_EQ(p.nodeID, 2u);
             // The matrix must arrive unchanged, so it is compared with a second one built from
             // the same translation.
             EXPECT_EQ(p.matrix, Translation(1, 2, 3));
         }},
        {"geometry", EventPtr(Event::CreateSceneNodeGeometrySet(1, 2, 11)), Event::SCENE_NODE_GEOMETRY_SET,
         [](const Event& e) {
             const auto& p = PayloadOf<Event::SCENE_NODE_GEOMETRY_SET>(e);
             EXPECT_EQ(std::vector<std::uint32_t>({p.sceneID, p.nodeID, p.objectID}), std::vector<std::uint32_t>({1, 2, 11}));
         }},
        {"material", EventPtr(Event::CreateSceneNodeMaterialSet(1, 2, "steel")), Event::SCENE_NODE_MATERIAL_SET,
         [](const Event& e) { EXPECT_EQ(PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(e).text, "steel"); }},
        {"switch", EventPtr(Event::CreateSceneNodeSwitchChildSet(1, 2, -2)), Event::SCENE_NODE_SWITCH_CHILD_SET,
         [](const Event& e) { EXPECT_EQ(PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_SET>(e).activeChild, -2); }},
        {"active", EventPtr(Event::CreateSceneNodeActiveSet(1, 2, 0)), Event::SCENE_NODE_ACTIVE_SET,
         [](const Event& e) {
             const auto& p = PayloadOf<Event::SCENE_NODE_ACTIVE_SET>(e);
             EXPECT_EQ(p.nodeID, 2u);
             // 0 has to be stored as given; the node id next to it shows that the two numbers were
             // not exchanged.
             EXPECT_EQ(p.flag, 0);
         }},
        {"mirror", EventPtr(NewSceneMaterialFlatMirrorSetEvent(4, "glass")), Event::SCENE_MATERIAL_FLAT_MIRROR_SET,
         [](const Event& e) {
             const auto& p = PayloadOf<Event::SCENE_MATERIAL_FLAT_MIRROR_SET>(e);
             EXPECT_EQ(p.sceneID, 4);
             EXPECT_EQ(p.text, "glass");
         }},
        // A scene value beyond 16 bits names no scene, not the one of its low bits.
        {"mirror, wide scene value", EventPtr(NewSceneMaterialFlatMirrorSetEvent(0x10004, "glass")),
         Event::SCENE_MATERIAL_FLAT_MIRROR_SET,
         [](const Event& e) { EXPECT_EQ(PayloadOf<Event::SCENE_MATERIAL_FLAT_MIRROR_SET>(e).sceneID, 0xFFFF); }},
        {"detail", EventPtr(NewSceneVariantDetailStateSetEvent(3, "doors", "open", "S:sw", "2")),
         Event::SCENE_VARIANT_DETAIL_STATE_SET,
         [](const Event& e) {
             const auto& p = PayloadOf<Event::SCENE_VARIANT_DETAIL_STATE_SET>(e);
             EXPECT_EQ(p.sceneID, 3);
             // Four strings in a row are easily mixed up, so each has its own text and they are
             // compared together in argument order.
             EXPECT_EQ(std::vector<wxString>({p.variantName, p.stateName, p.target, p.value}),
                       std::vector<wxString>({"doors", "open", "S:sw", "2"}));
         }},
        {"image", EventPtr(NewSceneImageAddEvent("tex/wood.png", nullptr, -1, "", 1, 2)), Event::SCENE_IMAGE_ADD,
         [](const Event& e) {
             const auto& p = PayloadOf<Event::SCENE_IMAGE_ADD>(e);
             EXPECT_EQ(p.path, "tex/wood.png");
             EXPECT_FALSE(p.image);   // loaded from the path by whoever applies it
             // The -1 is passed on as it is and not turned into a real index here.
             EXPECT_EQ(p.index, -1);
             EXPECT_TRUE(p.name.IsEmpty());
             // The last two arguments, 1 and 2, land in flag and value in that order.
             EXPECT_EQ(p.flag, 1);
             EXPECT_EQ(p.value, 2);
         }},
        {"sound",
         EventPtr(NewSceneNodeSoundSourceSetEvent(1, 8, 0.5f, 1, 2, 0.1f, 0.9f, 3, 4, 50, 1.5f, {0, 0, -1}, 90, 180,
                                                  0.25f, 7, "bell.wav")),
         Event::SCENE_NODE_SOUND_SOURCE_SET,
         [](const Event& e) {
             const auto& p = PayloadOf<Event::SCENE_NODE_SOUND_SOURCE_SET>(e);
             EXPECT_EQ(p.nodeID, 8u);
             // Gathers the float fields in the order of the factory's float arguments. Exact
             // comparison works because both sides come from the same literals and the values are
             // merely stored.
             EXPECT_EQ(std::vector<float>({p.gain, p.minGain, p.maxGain, p.referenceDistance, p.rollOffFactor,
                                           p.maxDistance, p.pitch, p.coneInnerAngle, p.coneOuterAngle, p.coneOuterGain,
                                           p.offsetSeconds}),
                       std::vector<float>({0.5f, 0.1f, 0.9f, 3, 4, 50, 1.5f, 90, 180, 0.25f, 7}));
             // looping and state stand between gain and minGain in the argument list, so the 1 and
             // 2 there must not slip into a neighbouring float field.
             EXPECT_EQ(p.looping, 1);
             EXPECT_EQ(p.state, 2);
             EXPECT_EQ(p.direction, (Vector3{0, 0, -1}));
             EXPECT_EQ(p.dataSource, "bell.wav");
         }},
    };
    for (Case& c : cases) {
        // Stops the test on a null record, since the lines below dereference it.
        ASSERT_TRUE(c.record) << c.what;
        EXPECT_EQ(c.record->type, c.type) << c.what;
        // A new record belongs to no chain yet, so its link must be null.
        EXPECT_EQ(c.record->next, nullptr) << c.what;
        // The checks run inside lambdas that do not know their row; the trace adds its label to
        // any failure they report.
        SCOPED_TRACE(c.what);
        c.check(*c.record);
    }
}

TEST(SceneRequests, ObjectRequestsCarryTheObjectAndLeaveItToItsHolders)
{
    // Each object starts with one reference, held by the local pointer. All later counts are
    // measured against that.
    CountedPtr<Material> material(new Material("steel"));
    CountedPtr<Geometry> geometry(new GeometryTriangles(4));
    CountedPtr<Variant> variant(new VariantGeometry(NODE_ID_NONE, "doors"));
    CountedPtr<SceneNode> node(new SceneNode("part", SceneNode::ASSEMBLY));
    {
        // The array lives in its own block, so all four records are destroyed at its end and the
        // counts can be checked afterwards.
        EventPtr records[] = {EventPtr(Event::CreateSceneMaterialAdd(1, material)),
                              EventPtr(Event::CreateSceneGeometryAdd(1, geometry)),
                              EventPtr(Event::CreateSceneVariantAdd(1, variant)),
                              EventPtr(Event::CreateSceneNodeAdd(1, node, 3))};
        // Compares the pointers: the record must refer to the very object passed in, not to a
        // copy.
        EXPECT_EQ(PayloadOf<Event::SCENE_MATERIAL_ADD>(*records[0]).material, material);
        EXPECT_EQ(PayloadOf<Event::SCENE_GEOMETRY_ADD>(*records[1]).geometry, geometry);
        EXPECT_EQ(PayloadOf<Event::SCENE_VARIANT_ADD>(*records[2]).variant, variant);
        const auto& add = PayloadOf<Event::SCENE_NODE_ADD>(*records[3]);
        EXPECT_EQ(add.node, node);
        EXPECT_EQ(add.parentID, 3u);
        // One reference from the local pointer and one from the record.
        EXPECT_EQ(node->GetReferenceCount(), 2);
    }
    // Released unhandled: the caller's objects are as they were.
    for (int count : {material->GetReferenceCount(), geometry->GetReferenceCount(), variant->GetReferenceCount(),
                      node->GetReferenceCount()})
        EXPECT_EQ(count, 1);
    EXPECT_EQ(node->name, "part");
    // Making and releasing the request gives the node no id; it still has the value for none.
    EXPECT_EQ(node->id.load(), NODE_ID_NONE);
}

}  // namespace
}  // namespace KELO
