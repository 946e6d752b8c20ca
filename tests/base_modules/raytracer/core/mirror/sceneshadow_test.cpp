// The ray tracer's mirror of a scene's node tree, kept in step by the scene's notifications.
#include "raytracer/core/mirror/sceneshadow.h"

#include "kernel/events/event.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/nodes/lightnode.h"
#include "scene/scene.h"
#include "scene/nodes/switchnode.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

// Used both for the scene itself and in the notifications, since the mirror ignores those that
// name another scene.
constexpr std::uint16_t SCENE = 3;

// A SceneShadow copies the scene's tree when it is constructed. After that it changes only through
// the events a test hands it or through direct calls, because nothing here forwards the scene's
// own notifications. This lets the tests deliver events late, twice, in the wrong order or without
// any matching change in the scene.
class SceneShadowTest : public ::testing::Test {
protected:
    SceneShadowTest()
    {
        root = scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ROOT)), NODE_ID_NONE);
    }

    // Takes over a freshly allocated node: the CountedPtr made here holds the first reference, so
    // callers must not delete it.
    std::uint32_t Add(SceneNode* node, std::uint32_t parent)
    {
        return scene->Insert(CountedPtr<SceneNode>(node), parent);
    }
    std::uint32_t Light(std::uint32_t parent) { return Add(new LightNode("l"), parent); }
    std::uint32_t Group(std::uint32_t parent) { return Add(new SceneNode("g", SceneNode::ASSEMBLY), parent); }

    // Builds the event and has it processed before returning, so the mirror can be checked on the
    // next line. The last argument of ProcessEvent stays SCENE even when the event's own data name
    // a different scene.
    template <std::int32_t Type, class... Args>
    void Notify(SceneShadow& shadow, Args&&... args)
    {
        EventPtr event(NewEvent<Type>(std::forward<Args>(args)...));
        shadow.ProcessEvent(*event, SCENE);
    }

    // Keeps the order in which GetActiveNodes delivers the nodes, since several tests compare that
    // order.
    std::vector<std::uint32_t> ActiveIDs(SceneShadow& shadow, std::uint32_t type)
    {
        std::vector<CountedPtr<SceneNode>> nodes;
        shadow.GetActiveNodes(nodes, type);
        std::vector<std::uint32_t> ids;
        for (const auto& n : nodes) ids.push_back(n->id);
        return ids;
    }

    CountedPtr<Scene> scene{new Scene(SCENE, nullptr)};
    std::uint32_t root;
};

TEST_F(SceneShadowTest, ARootOnlySceneHasNothingActiveOfOtherKinds)
{
    SceneShadow shadow(scene);
    ASSERT_NE(shadow.GetNode(root), nullptr);
    std::vector<CountedPtr<SceneNode>> out{scene->GetNode(root)};   // stale content from an earlier call
    shadow.GetActiveNodes(out, SceneNode::LIGHT);
    EXPECT_TRUE(out.empty());
}

TEST_F(SceneShadowTest, ActiveNodesComeInWalkOrderAndHideUnderInactiveNodes)
{
    const std::uint32_t a = Light(root), b = Light(root), c = Light(root);
    SceneShadow shadow(scene);
    // The walk goes straight on to a node's first child and stacks the others, taking the last one
    // off first. From the root it visits a, and b and c wait on the stack, so c comes before b.
    EXPECT_EQ(ActiveIDs(shadow, SceneNode::LIGHT), (std::vector<std::uint32_t>{a, c, b}));
    const std::uint32_t a1 = Light(a), a2 = Light(a);
    SceneShadow deeper(scene);
    // Below a the walk continues with a1 and stacks a2 on top of b and c, which gives a, a1, a2,
    // c, b.
    EXPECT_EQ(ActiveIDs(deeper, SceneNode::LIGHT), (std::vector<std::uint32_t>{a, a1, a2, c, b}));

    const std::uint32_t group = Group(root);
    const std::uint32_t hidden = Light(group);
    // Only the group is switched off. The light below it keeps its own active flag and is left out
    // because of its ancestor. The mirror is built after this call and so starts with the inactive
    // group.
    scene->SetActive(group, 0, 0);
    SceneShadow withGroup(scene);
    const std::vector<std::uint32_t> before = ActiveIDs(withGroup, SceneNode::LIGHT);
    EXPECT_EQ(std::count(before.begin(), before.end(), hidden), 0);
    // The last two values are the new state and whether a switch caused the change. The scene
    // still has the group inactive, so the mirror takes the state from the event; the light
    // appears again without an event of its own.
    Notify<Event::SCENE_NODE_ACTIVE_CHANGED>(withGroup, SCENE, group, std::uint8_t(1), std::uint8_t(0));
    const std::vector<std::uint32_t> ids = ActiveIDs(withGroup, SceneNode::LIGHT);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), hidden), 1);
    // A switch's own changes to its children are its notification's to apply, not this one's.
    Notify<Event::SCENE_NODE_ACTIVE_CHANGED>(withGroup, SCENE, group, std::uint8_t(0), std::uint8_t(1));
    EXPECT_TRUE(withGroup.GetNode(group)->active);
    // Records of another scene change nothing.
    Notify<Event::SCENE_NODE_ACTIVE_CHANGED>(withGroup, std::uint16_t(SCENE + 1), group, std::uint8_t(0), std::uint8_t(0));
    EXPECT_TRUE(withGroup.GetNode(group)->active);
}

TEST_F(SceneShadowTest, AddedNodesStandOnceAndLastInTheirParentsList)
{
    const std::uint32_t a = Light(root), b = Light(root), c = Light(root);
    SceneShadow shadow(scene);
    Notify<Event::SCENE_NODE_ADDED>(shadow, SCENE, a, root);
    // An addition takes the id out of the list before appending it: a, b, c becomes b, c, a.
    // Repeating it leaves the list as it is, because a is already last.
    EXPECT_EQ(shadow.GetNode(root)->children, (std::vector<std::uint32_t>{b, c, a}));
    Notify<Event::SCENE_NODE_ADDED>(shadow, SCENE, a, root);
    EXPECT_EQ(shadow.GetNode(root)->children, (std::vector<std::uint32_t>{b, c, a}));
    // Additions sent in a given order produce that order whatever the list was before: b, c, a
    // stays so for a, turns into c, a, b for b and into a, b, c for c.
    for (std::uint32_t id : {a, b, c}) Notify<Event::SCENE_NODE_ADDED>(shadow, SCENE, id, root);
    EXPECT_EQ(shadow.GetNode(root)->children, (std::vector<std::uint32_t>{a, b, c}));
    // A new node of the scene is mirrored when its notification comes.
    const std::uint32_t d = Light(root);
    EXPECT_EQ(shadow.GetNode(d), nullptr);
    Notify<Event::SCENE_NODE_ADDED>(shadow, SCENE, d, root);
    ASSERT_NE(shadow.GetNode(d), nullptr);
    EXPECT_EQ(shadow.GetNode(d)->type, std::uint32_t(SceneNode::LIGHT));
    EXPECT_EQ(shadow.GetNode(root)->children.back(), d);
}

TEST_F(SceneShadowTest, IDsFarBeyondTheScenesTableAreRefused)
{
    SceneShadow shadow(scene);
    Testing::LogCapture log;
    LightNode stray("stray");
    // The node is not part of the scene and gets its id by hand. A table grown to hold this id
    // would need more than four billion entries, so the table's size must stay equal to the
    // scene's.
    stray.id = 0xFFFFFFF0u;
    shadow.UpdateNode(stray);
    EXPECT_EQ(shadow.GetTableSize(), scene->GetNodeTableSize());
    EXPECT_TRUE(log.Has("<SceneShadow>bad nodeID"));
    shadow.AddNode(NODE_ID_NONE);
    // NODE_ID_NONE is refused in the same way: one line in the log for each of the two calls.
    EXPECT_EQ(log.Count(), 2u);
}

TEST_F(SceneShadowTest, SwitchesShowOneChildAllOrNone)
{
    auto* s = new SwitchNode("s");
    const std::uint32_t sw = Add(s, root);
    // Braced initialisers are evaluated from left to right, so kids[k] really is the switch's
    // child number k.
    const std::uint32_t kids[] = {Light(sw), Light(sw), Light(sw)};
    SceneShadow shadow(scene);
    // The child is an index from 0, with -2 for all children and -1 for none; want lists the
    // active flags expected of the three children.
    struct Case {
        std::int64_t child;
        bool switchActive;
        bool want[3];
    };
    // Index 3 is one past the last child and shows none, and an inactive switch shows none
    // whatever it selects. The mirror is kept from case to case, so each one must also overwrite
    // what the last one left: -1 has to switch off the three children that -2 switched on.
    const Case cases[] = {{1, true, {false, true, false}}, {-2, true, {true, true, true}}, {-1, true, {false, false, false}},
                          {3, true, {false, false, false}}, {1, false, {false, false, false}}, {-2, false, {false, false, false}}};
    for (const Case& c : cases) {
        // Set directly in the mirror, because that is where the handling of the event looks up the
        // switch's state.
        shadow.GetNode(sw)->active = c.switchActive;
        Notify<Event::SCENE_NODE_SWITCH_CHILD_CHANGED>(shadow, SCENE, sw, c.child);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(shadow.GetNode(kids[k])->active, c.want[k]) << c.child << " " << k;
    }
}

// Two threads that set one node's matrix may notify in the other order than they wrote: the mirror
// ends at the matrix the scene holds, whichever notification comes last.
TEST_F(SceneShadowTest, MatrixNotificationsThatArriveOutOfOrderEndAtTheScenesMatrix)
{
    const std::uint32_t node = Light(root);
    SceneShadow shadow(scene);
    Matrix4 first, second;
    // Element 12 is the translation along x, which makes the two matrices easy to tell apart.
    first[12] = 1;
    second[12] = 2;
    scene->SetLocalMatrix(node, first);
    scene->SetLocalMatrix(node, second);
    // The newer matrix is announced first and the older one last. Copying the matrix out of the
    // event would leave the mirror at first; reading it from the scene gives second both times.
    Notify<Event::SCENE_NODE_MATRIX_CHANGED>(shadow, SCENE, node, second);
    Notify<Event::SCENE_NODE_MATRIX_CHANGED>(shadow, SCENE, node, first);
    EXPECT_EQ(shadow.GetNode(node)->localMatrix, second);
    // A node the scene no longer has takes the notified matrix.
    const std::uint32_t gone = Light(root);
    // This mirror has to be built before the removal, or it would not contain the node. With
    // nothing left to read in the scene, the event's matrix is the only source.
    SceneShadow withGone(scene);
    scene->Remove(gone);
    Notify<Event::SCENE_NODE_MATRIX_CHANGED>(withGone, SCENE, gone, first);
    EXPECT_EQ(withGone.GetNode(gone)->localMatrix, first);
}

TEST_F(SceneShadowTest, WorldMatricesMultiplyFromTheNodeUp)
{
    const std::uint32_t group = Group(root);
    const std::uint32_t leaf = Light(group);
    Matrix4 move;
    move[12] = 2;
    Matrix4 scale;
    scale[0] = 3;
    scene->SetLocalMatrix(group, scale);
    scene->SetLocalMatrix(leaf, move);
    SceneShadow shadow(scene);
    // The leaf's own matrix first: (x + 2) * 3.
    EXPECT_EQ(shadow.GetWorldMatrix(leaf)[12], 6.0f);
    // The group's own scale is unchanged by what lies below it. An unknown id gives the identity.
    EXPECT_EQ(shadow.GetWorldMatrix(group)[0], 3.0f);
    EXPECT_EQ(shadow.GetWorldMatrix(12345), Matrix4());
    Matrix4 back;
    back[12] = -1;
    scene->SetLocalMatrix(group, back);
    Notify<Event::SCENE_NODE_MATRIX_CHANGED>(shadow, SCENE, group, back);
    // Only the group was notified, yet the leaf below it must follow: its own 2 plus the group's
    // new -1 is 1.
    EXPECT_EQ(shadow.GetWorldMatrix(leaf)[12], 1.0f);
    EXPECT_FALSE(shadow.GetNode(root)->hasTransform);

    std::vector<Matrix4> out(5, scale);   // longer and stale: resized, every entry written
    // A null node gets the identity and keeps its place, so out[i] belongs to the i-th node of the
    // input.
    shadow.GetWorldMatrices({scene->GetNode(leaf), CountedPtr<SceneNode>()}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0][12], 1.0f);
    EXPECT_EQ(out[1], Matrix4());
}

TEST_F(SceneShadowTest, SubtreesAreCollectedBreadthFirstAndVisitedInWalkOrder)
{
    const std::uint32_t top = Group(root);
    const std::uint32_t left = Group(top), right = Group(top);
    const std::uint32_t leftChild = Light(left), rightChild = Light(right);
    SceneShadow shadow(scene);
    std::vector<SceneNodeShadow*> collected;
    // The last argument says whether the top node itself is included: true here, false for the
    // visit below. Collection goes level by level, so both groups come before either light.
    shadow.CollectSubtree(collected, top, true);
    std::vector<std::uint32_t> ids;
    for (const SceneNodeShadow* n : collected) ids.push_back(n->nodeID);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{top, left, right, leftChild, rightChild}));
    std::vector<std::uint32_t> visited;
    shadow.VisitSubtree([&](SceneNodeShadow* n) { visited.push_back(n->nodeID); }, top, false);
    // The visit finishes one branch before it starts the next, so leftChild comes ahead of right.
    EXPECT_EQ(visited, (std::vector<std::uint32_t>{left, leftChild, right, rightChild}));
}

TEST_F(SceneShadowTest, GeometryIDsFollowTheirGeometry)
{
    auto* node = new GeometryNode("g");
    node->geometryID = 7;   // not in the scene yet
    const std::uint32_t id = Add(node, root);
    SceneShadow shadow(scene);
    // The mirror takes over the id although no such geometry exists yet.
    EXPECT_EQ(shadow.GetNode(id)->geometryID, 7u);
    // The event clears the id in the mirror only; the scene's node still says 7.
    Notify<Event::SCENE_GEOMETRY_REMOVED>(shadow, SCENE, 7u);
    EXPECT_EQ(shadow.GetNode(id)->geometryID, NODE_ID_NONE);
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(7));
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->indices = {0, 1, 2};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    ASSERT_EQ(scene->AddGeometry(mesh), 7u);
    // The mirror's own id was cleared above, so the node can only be matched again through the
    // geometryID that the scene's node has kept.
    Notify<Event::SCENE_GEOMETRY_ADDED>(shadow, SCENE, 7u);
    EXPECT_EQ(shadow.GetNode(id)->geometryID, 7u);
}

TEST_F(SceneShadowTest, MovesAndIndexChangesRewireTheLists)
{
    const std::uint32_t a = Group(root), b = Group(root), c = Light(a);
    SceneShadow shadow(scene);
    // The scene itself is not changed, so there c stays under a. The mirror follows the event
    // alone: c leaves the list of a and joins the list of b.
    Notify<Event::SCENE_NODE_MOVED>(shadow, SCENE, c, b);
    EXPECT_TRUE(shadow.GetNode(a)->children.empty());
    EXPECT_EQ(shadow.GetNode(b)->children, (std::vector<std::uint32_t>{c}));
    // An index past the end means the last place: a, b becomes b, a. Index 0 then brings a back to
    // the front.
    Notify<Event::SCENE_NODE_CHILD_INDEX_CHANGED>(shadow, SCENE, a, std::int64_t(99));
    EXPECT_EQ(shadow.GetNode(root)->children, (std::vector<std::uint32_t>{b, a}));
    Notify<Event::SCENE_NODE_CHILD_INDEX_CHANGED>(shadow, SCENE, a, std::int64_t(0));
    EXPECT_EQ(shadow.GetNode(root)->children, (std::vector<std::uint32_t>{a, b}));
    Testing::LogCapture log;
    // Missing ids and unknown ones are told apart in the log, and in both cases the call returns
    // without touching a list.
    shadow.Move(NODE_ID_NONE, root);
    shadow.Move(4444, root);
    shadow.ChangeIndex(4444, 0);
    EXPECT_TRUE(log.Has("<SceneShadow>Move: bad nodeID", 3));
    EXPECT_TRUE(log.Has("<SceneShadow>Move: node not exist", 3));
    EXPECT_TRUE(log.Has("<SceneShadow>ChangeIndex node not exists", 1));
    // The removal must use the parent the mirror has recorded, which has been b since the move;
    // going by the scene would search the list of a and leave a dead id under b.
    Notify<Event::SCENE_NODE_REMOVED>(shadow, SCENE, c);
    EXPECT_EQ(shadow.GetNode(c), nullptr);
    EXPECT_TRUE(shadow.GetNode(b)->children.empty());
}

}  // namespace
}  // namespace KELO
