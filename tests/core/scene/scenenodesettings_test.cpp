/*
 * Checks the calls that change a single node's settings, such as activity, name, matrix, geometry,
 * material, light and camera eye, and the queries that depend on them: world matrices, inherited
 * activity and the sets of nodes using a geometry or material. The fixture inserts the root as
 * node 0, so the nodes of a test start at 1. Accepted changes are compared both in the node and,
 * for the event types listened to, in the notifications from Take(); refused ones are recognised
 * by their log message. Matrix changes first pass through a query that listeners can veto, which
 * has tests of its own here.
 */
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/nodes/switchnode.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::NewScene;
using Testing::Node;
using Testing::Scale;
using Testing::Translation;
using Strings = std::vector<std::string>;
using IDs = std::vector<std::uint32_t>;

// Returns the set as a list in the order the scene delivers it, so the expectations check the
// ascending order too.
IDs GeometryUsers(const Scene& scene, std::uint32_t id)
{
    IDs out;
    scene.GetGeometryUsers(out, id);
    return out;
}

IDs MaterialUsers(const Scene& scene, std::uint32_t id)
{
    IDs out;
    scene.GetMaterialUsers(out, id);
    return out;
}

class NodeSettings : public Testing::ListenedSceneTest {
protected:
    // Additions are not among the events, so inserting plain nodes leaves nothing for Take(). The
    // 6 is the scene's ID, the first number in the expected strings.
    NodeSettings()
        : ListenedSceneTest({Event::SCENE_NODE_ACTIVE_CHANGED, Event::SCENE_NODE_SWITCH_CHILD_CHANGED,
                             Event::SCENE_NODE_NAME_CHANGED, Event::SCENE_NODE_MATRIX_CHANGED,
                             Event::SCENE_NODE_GEOMETRY_CHANGED, Event::SCENE_NODE_MATERIAL_CHANGED,
                             Event::SCENE_NODE_LIGHT_CHANGED, Event::SCENE_CAMERA_CHANGED},
                            6, "s")
    {
        scene->Insert(Assembly("root"), NODE_ID_NONE);
    }
};

TEST_F(NodeSettings, ActiveFlagNotifiesOnlyAChange)
{
    scene->Insert(Assembly("a"), 0);
    // A new node is already active, so of these three calls only the second changes the flag and
    // is announced.
    scene->SetActive(1, 1, 0);
    scene->SetActive(1, 0, 0);
    scene->SetActive(1, 0, 0);
    EXPECT_EQ(scene->GetNode(1)->active.load(), 0);
    EXPECT_EQ(Take(), Strings{"SCENE_NODE_ACTIVE_CHANGED 6 1 0 0"});
    Testing::LogCapture log;
    scene->SetActive(9, 1, 0);
    EXPECT_TRUE(log.Has("<Scene>SetActive: nodeID 9 not found", 1));
}

TEST_F(NodeSettings, SwitchChildBeyondTheChildrenIsKeptAndTurnsAllOff)
{
    Testing::LogCapture log;
    auto switchNode = Node<SwitchNode>("switch");
    // Starts with all three children on, so that an index without a child has something to turn
    // off in each of them.
    switchNode->activeChild = SwitchNode::ACTIVE_CHILD_ALL;
    scene->Insert(switchNode, 0);   // 1
    for (const char* name : {"a", "b", "c"}) scene->Insert(Assembly(name), 1);
    Take();
    scene->SetActiveChild(1, 5);
    EXPECT_TRUE(log.Has("<Scene>Not existing activeChild 5 in switch node with ID 1", 2));
    // The index is stored although no child has it; the log entry does not mean that the call was
    // refused.
    EXPECT_EQ(switchNode->activeChild.load(), 5);
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_ACTIVE_CHANGED 6 2 0 1", "SCENE_NODE_ACTIVE_CHANGED 6 3 0 1",
                               "SCENE_NODE_ACTIVE_CHANGED 6 4 0 1", "SCENE_NODE_SWITCH_CHILD_CHANGED 6 1 5"}));
    scene->SetActiveChild(1, 1);
    // All children were off, so only node 3 at index 1 changes; 2 and 4 stay off and are not
    // announced.
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_ACTIVE_CHANGED 6 3 1 1", "SCENE_NODE_SWITCH_CHILD_CHANGED 6 1 1"}));

    // Node 2 is a plain child of the switch, not a switch itself, so it is refused like a missing
    // node.
    scene->SetActiveChild(2, 0);
    EXPECT_TRUE(log.Has("<Scene>Cannot set activeChild to switch node with ID 2, node not found in scene or is not of "
                        "switch type",
                        1));
}

TEST_F(NodeSettings, RenameNotifiesOnlyANewName)
{
    Testing::LogCapture log;
    scene->Insert(Assembly("old"), 0);
    scene->Rename(1, "old");
    scene->Rename(1, "new");
    scene->Rename(7, "x");
    EXPECT_EQ(scene->GetNode(1)->name, "new");
    EXPECT_EQ(Take(), Strings{"SCENE_NODE_NAME_CHANGED 6 1"});
    EXPECT_TRUE(log.Has("<Scene>Cannot rename node with ID 7, node not found in scene", 1));
}

TEST_F(NodeSettings, MatrixSettersComputeTheNewLocalMatrix)
{
    const Matrix4 turn = Matrix4::Rotation({0, 0, 1}, 0.5f);
    scene->Insert(Assembly("a"), 0);
    scene->SetLocalMatrix(1, turn * Scale(2, 2, 2));
    scene->SetTranslation(1, {1, 2, 3});
    Matrix4 want = turn * Scale(2, 2, 2);
    // Elements 12 to 14 hold the translation. SetTranslation replaces just these three, where
    // Transform multiplies the whole matrix.
    want[12] = 1;
    want[13] = 2;
    want[14] = 3;
    EXPECT_EQ(scene->GetNode(1)->localMatrix, want);   // rotation and scale kept
    // Transform puts the new matrix on the right of the old one. With this product the shift is
    // added as it is, neither turned nor scaled by the node: 1 + 10 = 11 for x, while y and z stay
    // 2 and 3.
    scene->Transform(1, Translation(10, 0, 0));
    EXPECT_EQ(scene->GetNode(1)->localMatrix, want * Translation(10, 0, 0));
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_MATRIX_CHANGED 6 1 0.000000 0.000000 0.000000",
                               "SCENE_NODE_MATRIX_CHANGED 6 1 1.000000 2.000000 3.000000",
                               "SCENE_NODE_MATRIX_CHANGED 6 1 11.000000 2.000000 3.000000"}));
    Testing::LogCapture log;
    scene->SetTranslation(8, {1, 1, 1});
    EXPECT_TRUE(log.Has("<Scene>Cannot transform node with ID 8, node not found in scene", 1));
}

TEST_F(NodeSettings, TheFirstListenerThatVetoesStopsTheMatrixChange)
{
    // Listeners are asked in the order in which they were registered, so the one that vetoes has
    // one before it and one after it.
    auto watcher = events.Listen({Event::SCENE_NODE_MATRIX_QUERY});
    auto vetoer = events.Listen({Event::SCENE_NODE_MATRIX_QUERY});
    auto never = events.Listen({Event::SCENE_NODE_MATRIX_QUERY});
    scene->Insert(Assembly("a"), 0);
    BoundingBox seenBounds{{1, 1, 1}, {0, 0, 0}};
    watcher->onSync = [&](int type, void* data) {
        auto* query = static_cast<SceneNodeMatrixQueryPayload*>(data);
        EXPECT_EQ(type, Event::SCENE_NODE_MATRIX_QUERY);
        EXPECT_EQ(query->scene, scene.Get());
        EXPECT_EQ(query->node->id.load(), 1u);
        // The query carries the proposed matrix, while the node still has its old one.
        EXPECT_EQ((*query->matrix)[12], 5);
        seenBounds = query->scene->GetBoundingBox(NODE_ID_NONE);   // a listener may read the scene
        return 0;
    };
    // Any listener returning 0 lets the query go on to the next; the 1 here ends it and drops the
    // change.
    vetoer->onSync = [](int, void*) { return 1; };
    scene->SetTranslation(1, {5, 0, 0});
    EXPECT_EQ(scene->GetNode(1)->localMatrix, Matrix4::Identity);
    EXPECT_TRUE(seenBounds.IsEmpty());
    EXPECT_EQ(watcher->offers.load(), 1);
    EXPECT_EQ(vetoer->offers.load(), 1);
    // The third listener is not asked, because the veto has already settled the matter.
    EXPECT_EQ(never->offers.load(), 0);
    EXPECT_TRUE(Take().empty());
}

TEST(SceneWithoutHandler, AppliesMatricesWithoutAsking)
{
    // Made without an event handler, so there is nobody to ask and the matrix must be stored
    // directly.
    CountedPtr<Scene> scene = NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->SetLocalMatrix(0, Translation(1, 2, 3));
    EXPECT_EQ(scene->GetNode(0)->localMatrix, Translation(1, 2, 3));
}

TEST_F(NodeSettings, CamerasWithFixedUpKeepTheirXAxisLevel)
{
    auto camera = Node<Camera>("camera");
    camera->upFix = Camera::UP_FIX_FIXED;
    scene->Insert(camera, 0);
    // Element 2 is the z part of the camera's x axis. A turn of 0.7 about y alone would make it
    // about 0.64 in size, so a value near 0 shows that the setter has straightened the matrix.
    scene->SetLocalMatrix(1, Matrix4::Rotation({0, 1, 0}, 0.7f));
    EXPECT_NEAR(camera->localMatrix[2], 0, 1e-6f);
}

TEST_F(NodeSettings, WorldMatricesChainTheAncestors)
{
    scene->SetLocalMatrix(0, Translation(0, 0, -10));
    scene->Insert(Assembly("scaled"), 0);   // 1
    scene->SetLocalMatrix(1, Scale(2, 2, 2));
    scene->Insert(Assembly("leaf"), 1);     // 2
    scene->SetLocalMatrix(2, Translation(1, 0, 0));
    EXPECT_EQ(scene->GetNodeWorldMatrix(0), Translation(0, 0, -10));   // the root's own
    EXPECT_EQ(scene->GetNodeWorldMatrix(NODE_ID_NONE), Matrix4::Identity);
    // The leaf's own shift gives (1, 0, 0), its parent's scale makes that (2, 0, 0), and the root
    // moves it to (2, 0, -10). In the opposite order the scale would affect the -10 as well.
    const Vector3 origin = scene->GetNodeWorldMatrix(2).TransformPoint({0, 0, 0});
    EXPECT_EQ(origin, (Vector3{2, 0, -10}));
}

TEST_F(NodeSettings, ActivityIsInherited)
{
    scene->Insert(Assembly("grandparent"), 0);   // 1
    scene->Insert(Assembly("parent"), 1);        // 2
    scene->Insert(Assembly("node"), 2);          // 3
    EXPECT_TRUE(scene->IsNodeActive(3));
    // Only the flag of node 1 changes. Nodes 2 and 3 keep theirs, so the answer for 3 has to come
    // from looking at its ancestors.
    scene->SetActive(1, 0, 0);
    EXPECT_FALSE(scene->IsNodeActive(3));
    EXPECT_FALSE(scene->IsNodeActive(1));
    EXPECT_TRUE(scene->IsNodeActive(0));   // the root: its parent lies outside the table
    // A missing node counts as inactive and is not an error.
    EXPECT_FALSE(scene->IsNodeActive(9));
}

TEST(SceneUserSets, HoldEachNodeOnceInAscendingOrder)
{
    // The scene stays empty: the sets store bare IDs and do not ask whether a node with that ID
    // exists.
    CountedPtr<Scene> scene = NewScene();
    EXPECT_TRUE(scene->AddGeometryUser(0, 7));
    // Adding a node again succeeds but leaves a single entry.
    EXPECT_TRUE(scene->AddGeometryUser(0, 7));
    EXPECT_EQ(GeometryUsers(*scene, 0), IDs{7});
    for (std::uint32_t node : {12u, 3u, 40u}) scene->AddMaterialUser(4, node);
    EXPECT_EQ(MaterialUsers(*scene, 4), (IDs{3, 12, 40}));
    EXPECT_TRUE(GeometryUsers(*scene, 500).empty());
    // NODE_ID_NONE is refused on either side, as the resource or as the user.
    EXPECT_FALSE(scene->AddGeometryUser(NODE_ID_NONE, 1));
    EXPECT_FALSE(scene->AddMaterialUser(1, NODE_ID_NONE));
    Testing::LogCapture log;
    // This is 4294967280, a value other than NODE_ID_NONE that is still too large to be accepted
    // as a geometry ID.
    EXPECT_FALSE(scene->AddGeometryUser(0xFFFFFFF0u, 1));
    EXPECT_TRUE(log.Has("<Scene>Cannot add node with ID 1 to the users of geometry 4294967280, the ID is out of range", 1));
}

TEST_F(NodeSettings, GeometryAndMaterialChangesMoveTheNodeBetweenUserSets)
{
    auto geometryNode = Node<GeometryNode>("g");
    geometryNode->geometryID = 2;
    geometryNode->materialID = 0;
    scene->Insert(geometryNode, 0);                    // 1
    scene->Insert(Node<BackgroundNode>("bg"), 0);      // 2
    // The node has to leave the set of 2 as it enters that of 5, otherwise it would be listed as a
    // user of both.
    scene->SetGeometry(1, 5);
    scene->SetMaterial(1, 3);
    scene->SetMaterial(2, 3);
    EXPECT_TRUE(GeometryUsers(*scene, 2).empty());
    EXPECT_EQ(GeometryUsers(*scene, 5), IDs{1});
    EXPECT_TRUE(MaterialUsers(*scene, 0).empty());
    EXPECT_EQ(MaterialUsers(*scene, 3), (IDs{1, 2}));
    // NODE_ID_NONE is a valid setting that means no geometry: the node leaves its set, enters no
    // other, and the change is still announced.
    scene->SetGeometry(1, NODE_ID_NONE);
    EXPECT_TRUE(GeometryUsers(*scene, 5).empty());
    EXPECT_EQ(geometryNode->geometryID.load(), NODE_ID_NONE);
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_GEOMETRY_CHANGED 6 1 5", "SCENE_NODE_MATERIAL_CHANGED 6 1 3",
                               "SCENE_NODE_MATERIAL_CHANGED 6 2 3", "SCENE_NODE_GEOMETRY_CHANGED 6 1 4294967295"}));
}

TEST_F(NodeSettings, GeometryAndMaterialRefusals)
{
    Testing::LogCapture log;
    scene->Insert(Node<LightNode>("light"), 0);   // 1
    scene->Insert(Node<GeometryNode>("g"), 0);    // 2
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // The light node 1 exists, but SetGeometry reports it like the missing node 9. SetMaterial
    // tells the two apart and names the node's type instead. The last two cases have a fitting
    // node and fail on the resource ID alone.
    const Case cases[] = {
        {[&] { scene->SetGeometry(1, 0); }, "<Scene>Cannot set geometry to node with ID 1, node not found in scene"},
        {[&] { scene->SetGeometry(9, 0); }, "<Scene>Cannot set geometry to node with ID 9, node not found in scene"},
        {[&] { scene->SetMaterial(9, 0); }, "<Scene>Cannot set material to node with ID 9, node not found in scene"},
        {[&] { scene->SetMaterial(1, 0); }, "<Scene>Cannot set material to node with type 4 (ID 1)"},
        {[&] { scene->SetGeometry(2, 0xFFFFFFF0u); },
         "<Scene>Cannot set geometry 4294967280 to node with ID 2, the ID is out of range"},
        {[&] { scene->SetMaterial(2, 0xFFFFFFF0u); },
         "<Scene>Cannot set material 4294967280 to node with ID 2, the ID is out of range"},
    };
    for (const Case& c : cases) {
        log.Clear();
        c.call();
        EXPECT_TRUE(log.Has(c.message, 1)) << c.message;
    }
    EXPECT_TRUE(Take().empty());
}

TEST_F(NodeSettings, LightLODSoundAndCameraEye)
{
    Testing::LogCapture log;
    auto light = Node<LightNode>("light");
    auto lod = Node<LODNode>("lod");
    auto sound = Node<SoundSourceNode>("sound");
    auto camera = Node<Camera>("camera");
    // The four pointers have different types, so they are converted to one common type for the
    // list. Its order fixes the IDs: light 1, LOD 2, sound 3, camera 4.
    for (const CountedPtr<SceneNode>& node : {CountedPtr<SceneNode>(light), CountedPtr<SceneNode>(lod),
                                              CountedPtr<SceneNode>(sound), CountedPtr<SceneNode>(camera)})
        scene->Insert(node, 0);   // 1 to 4

    Light record;
    record.type = Light::SPOT;
    record.name = "profile.ies";
    scene->SetLight(1, record);
    scene->SetLight(2, record);
    EXPECT_EQ(light->light.type, Light::SPOT);
    EXPECT_EQ(light->light.name, "profile.ies");
    EXPECT_TRUE(log.Has("<Scene>Cannot set light to node with ID 2, node not found in scene or is not of light type", 1));

    // No node has ID 7, yet the range is kept; NODE_ID_NONE as child is dropped, which leaves one
    // entry.
    scene->SetLODRange(2, 7, 50);
    scene->SetLODRange(2, NODE_ID_NONE, 60);
    scene->SetLODRange(1, 7, 70);   // not an LOD node: ignored
    EXPECT_EQ(lod->ranges.size(), 1u);
    EXPECT_EQ(lod->ranges.at(7), 50);

    scene->SetSoundSourceState(3, static_cast<std::int32_t>(SoundState::STOP));
    EXPECT_EQ(sound->state.load(), static_cast<std::int32_t>(SoundState::STOP));

    scene->SetCameraEye(4, {1, 2, 3}, {1, 0, 0}, {1, -1, 0});   // axis components sum to 0: kept
    EXPECT_EQ(camera->offset, (Vector3{1, 2, 3}));
    // This is the cross product of the last two arguments: (1, 0, 0) x (1, -1, 0) = (0, 0, -1).
    EXPECT_EQ(camera->stereoAxis, (Vector3{0, 0, -1}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    scene->SetCameraEye(4, {1, 2, 3}, {1, 0, 0}, {nan, 0, 0});
    EXPECT_TRUE(std::isnan(camera->stereoAxis.x));
    scene->SetCameraEye(3, {9, 9, 9}, {1, 0, 0}, {0, 1, 0});   // not a camera: ignored
    // Both calls on the camera are announced, the one with the NaN axis too, while the calls on
    // nodes of the wrong type add nothing.
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_LIGHT_CHANGED 6 1", "SCENE_CAMERA_CHANGED 6 4", "SCENE_CAMERA_CHANGED 6 4"}));
}

}  // namespace
}  // namespace KELO
