/*
 * Builds small scene trees and checks how inserting, removing, moving and reordering nodes change
 * the parent and child links, and how switch and LOD parents react. Typically a test inserts its
 * nodes, calls Take() to drop the notifications of the setup, does one operation, and then
 * compares the links and the notifications it caused, order included. Nodes inserted without an ID
 * are numbered upwards from 0, so the IDs in the expectations depend on the order of the Insert
 * calls. Refused or corrupt operations are checked through the captured log as well, along with
 * the fact that the tree stayed as it was.
 */
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/switchnode.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::NewScene;
using Testing::Node;
using Strings = std::vector<std::string>;
using IDs = std::vector<std::uint32_t>;

// Take() can only show the event types listed here, so an empty result says nothing about other
// events such as name or matrix changes.
const std::vector<Event::EVENT_TYPE> TREE_EVENTS = {
    Event::SCENE_NODE_ADDED,          Event::SCENE_NODE_REMOVED,        Event::SCENE_NODE_MOVED,
    Event::SCENE_NODE_CHILD_INDEX_CHANGED, Event::SCENE_NODE_ACTIVE_CHANGED, Event::SCENE_NODE_SWITCH_CHILD_CHANGED,
    Event::SCENE_CARPET_REMOVED,
};

// Wraps the out parameter, so that a whole child list, sibling order included, can be compared in
// one expectation.
IDs Children(const Scene& scene, std::uint32_t id)
{
    IDs out;
    scene.GetChildIDs(id, out);
    return out;
}

// A scene with a listener of the tree's notifications.
class SceneTree : public Testing::ListenedSceneTest {
protected:
    // The 4 is the scene's ID and comes back as the first number of the expected notification
    // strings; a scene made by hand in a test needs the same ID to match them.
    SceneTree() : ListenedSceneTest(TREE_EVENTS, 4, "tree") {}
};

TEST_F(SceneTree, FirstNodeBecomesTheRootAndTheNextGoesUnderIt)
{
    // Held in a variable because its parentID is read from the node itself after the insertion.
    CountedPtr<SceneNode> root = Assembly("root");
    EXPECT_EQ(scene->Insert(root, NODE_ID_NONE), 0u);
    EXPECT_EQ(scene->Insert(Assembly("child"), 0), 1u);
    EXPECT_EQ(scene->GetRootID(), 0u);
    EXPECT_EQ(Children(*scene, 0), IDs{1});
    EXPECT_EQ(scene->GetNode(1)->parentID.load(), 0u);
    EXPECT_EQ(root->parentID.load(), NODE_ID_NONE);
    // The numbers are scene, node and parent. The root's parent is NODE_ID_NONE, which prints as
    // 4294967295 because IDs are unsigned.
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_ADDED 4 0 4294967295", "SCENE_NODE_ADDED 4 1 0"}));
}

TEST_F(SceneTree, AnIDInUseReplacesThatNodeAndItsSubtreeFirst)
{
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Assembly("old"), 0);         // 1
    scene->Insert(Assembly("below"), 1);       // 2
    Take();
    // The second argument of Assembly asks for ID 1, which "old" still holds. Insert therefore
    // removes 1 with everything below it before it links the new node, and the root must end up
    // listing 1 once, not twice.
    EXPECT_EQ(scene->Insert(Assembly("new", 1), 0), 1u);
    EXPECT_EQ(scene->GetNode(1)->name, "new");
    EXPECT_FALSE(scene->GetNode(2));
    EXPECT_EQ(Children(*scene, 0), IDs{1});
    // The child 2 goes before its parent 1, and the new node is announced after both are gone.
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_REMOVED 4 2", "SCENE_NODE_REMOVED 4 1", "SCENE_NODE_ADDED 4 1 0"}));
}

TEST_F(SceneTree, NodesUnderASwitchFollowItsActiveChild)
{
    struct Case {
        std::int64_t activeChild;
        bool active;   // of a third child, index 2
    };
    // The third child has index 2, so activeChild 2 selects it and 0 does not; ACTIVE_CHILD_NONE
    // turns it off and ACTIVE_CHILD_ALL turns it on.
    const Case cases[] = {{2, true}, {0, false}, {SwitchNode::ACTIVE_CHILD_NONE, false}, {SwitchNode::ACTIVE_CHILD_ALL, true}};
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    for (const Case& c : cases) {
        auto switchNode = Node<SwitchNode>("switch");
        switchNode->activeChild = c.activeChild;
        // The switches of earlier rounds stay under the root, so the ID differs from round to
        // round and has to be taken from the return value.
        const std::uint32_t switchID = scene->Insert(switchNode, 0);
        scene->Insert(Assembly("a"), switchID);
        scene->Insert(Assembly("b"), switchID);
        auto third = Assembly("c");
        // The flag starts as the opposite of the expected value, so the check passes only if the
        // insertion overwrites it.
        third->active = c.active ? 0 : 1;   // the switch decides, not the node
        scene->Insert(third, switchID);
        EXPECT_EQ(third->active.load() != 0, c.active) << c.activeChild;
    }
}

TEST_F(SceneTree, RemovalGoesBottomUpAndSubtreeBySubtree)
{
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Assembly("n1"), 0);   // 1
    scene->Insert(Assembly("n2"), 1);   // 2
    scene->Insert(Assembly("n3"), 2);   // 3
    scene->Insert(Assembly("n4"), 1);   // 4
    Take();
    scene->Remove(1);
    // Node 1 has the children 2 and 4, and 2 has the child 3. The branch of 2 is finished first
    // (3, then 2), then comes 4, and 1 goes last, so a listener hears of a child's removal before
    // that of its parent.
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_REMOVED 4 3", "SCENE_NODE_REMOVED 4 2", "SCENE_NODE_REMOVED 4 4",
                               "SCENE_NODE_REMOVED 4 1"}));
    EXPECT_TRUE(Children(*scene, 0).empty());
    for (std::uint32_t id : {1u, 2u, 3u, 4u}) EXPECT_FALSE(scene->GetNode(id));
}

TEST_F(SceneTree, RemovedNodesLeaveTheirIndexesAndKeepLivingWhileHeld)
{
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    // The test keeps its own pointer, so the node outlives its removal and its fields can still be
    // read afterwards.
    auto geometryNode = Node<GeometryNode>("g");
    geometryNode->geometryID = 3;
    geometryNode->materialID = 2;
    scene->Insert(geometryNode, 0);   // 1
    auto background = Node<BackgroundNode>("bg");
    background->materialID = 2;
    scene->Insert(background, 0);   // 2
    auto camera = Node<Camera>("camera");
    scene->Insert(camera, 0);   // 3
    // Both carpets belong to node 3, the camera, and must go away together with it.
    scene->AddCarpet(3, 0, 0.1f, 1);
    scene->AddCarpet(3, 1, 0.1f, 2);
    Take();

    for (std::uint32_t id : {1u, 2u, 3u}) scene->Remove(id);
    IDs users;
    scene->GetGeometryUsers(users, 3);
    scene->GetMaterialUsers(users, 2);
    EXPECT_TRUE(users.empty());
    std::vector<CountedPtr<SceneNode>> backgrounds;
    scene->GetNodesByType(SceneNode::BACKGROUND, backgrounds);
    EXPECT_TRUE(backgrounds.empty());
    // Removal clears the ID and the parent in the node itself, so a holder can tell that it is no
    // longer linked.
    EXPECT_EQ(geometryNode->id.load(), NODE_ID_NONE);
    EXPECT_EQ(geometryNode->parentID.load(), NODE_ID_NONE);
    // The carpets of the camera are reported before the camera. Both notices carry 0, although the
    // carpets were added with 0 and 1 as second argument.
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_REMOVED 4 1", "SCENE_NODE_REMOVED 4 2", "SCENE_CARPET_REMOVED 4 0",
                               "SCENE_CARPET_REMOVED 4 0", "SCENE_NODE_REMOVED 4 3"}));
}

TEST_F(SceneTree, RemovingAChildOfASwitchReappliesItsActiveChild)
{
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    auto switchNode = Node<SwitchNode>("switch");
    // Index 1 is node 3 at first. Once 3 is removed the children are 2 and 4, so the same index
    // now means node 4, which has to be switched on.
    switchNode->activeChild = 1;
    scene->Insert(switchNode, 0);   // 1
    for (const char* name : {"a", "b", "c"}) scene->Insert(Assembly(name), 1);   // 2, 3, 4
    Take();
    scene->Remove(3);
    EXPECT_EQ(scene->GetNode(4)->active.load(), 1);
    EXPECT_EQ(scene->GetNode(2)->active.load(), 0);
    // The switch is reapplied before the removal is announced. The last 1 of the active notice
    // marks a change made by a switch; a direct SetActive(1, 0, 0) ends in 0. Node 2 was off
    // already and therefore causes no notice.
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_ACTIVE_CHANGED 4 4 1 1", "SCENE_NODE_SWITCH_CHILD_CHANGED 4 1 1",
                               "SCENE_NODE_REMOVED 4 3"}));
}

// Ranges are keyed by the child's ID, so a range left behind would apply to a later node inserted
// with that ID.
TEST_F(SceneTree, RemovingAnLODChildDropsItsRange)
{
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    auto lod = Node<LODNode>("lod");
    scene->Insert(lod, 0);   // 1
    scene->Insert(Assembly("near"), 1);   // 2
    scene->SetLODRange(1, 2, 10);
    EXPECT_EQ(lod->ranges.count(2), 1u);
    scene->Remove(2);
    EXPECT_EQ(lod->ranges.count(2), 0u);
}

TEST_F(SceneTree, RemovalOfAChildEntryWithoutANodeEnds)
{
    // A children list that names a node the table does not hold (a corrupt scene) used to keep the
    // removal asking for the same child forever.
    Testing::LogCapture log;
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    CountedPtr<SceneNode> parent = Assembly("parent");
    scene->Insert(parent, 0);   // 1
    scene->Insert(Assembly("child"), 1);   // 2
    {
        // The children list is shared state of the node, so even the test changes it under the
        // node's write lock.
        WriteLockGuard guard(*parent);
        // The bad entry stands in front of 2, so the removal meets it first and must still get on
        // to the real child.
        parent->children.insert(parent->children.begin(), 40);
    }
    Take();
    scene->Remove(1);
    EXPECT_TRUE(log.Has("<Scene>Cannot remove node with ID 40, node not found in scene", 1));
    // The entry 40 is logged but not announced, since no node was removed for it; 2 and 1 go in
    // the usual order.
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_REMOVED 4 2", "SCENE_NODE_REMOVED 4 1"}));
}

TEST_F(SceneTree, ParentsThatDoNotListTheirChildAreReportedAndLeftAlone)
{
    Testing::LogCapture log;
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    CountedPtr<SceneNode> a = Assembly("a");
    scene->Insert(a, 0);                  // 1
    scene->Insert(Assembly("b"), 1);      // 2
    scene->Insert(Assembly("c"), 0);      // 3
    scene->Insert(Assembly("d"), 0);      // 4
    // b still names a as its parent, but a no longer lists it; a lists c, whose parent is the root.
    {
        WriteLockGuard guard(*a);
        // Replaces the list {2}, which gives two contradictions at once: 2 has a parent that does
        // not list it, and 3 is listed by a node that is not its parent.
        a->children = {3};
    }
    Take();

    struct Case {
        const char* what;
        std::function<void()> attempt;
        std::string message;
    };
    // Each operation has to find 2 in the list of its parent 1 before it can unlink it. The search
    // fails, so it logs the ID and stops before changing anything.
    const Case cases[] = {
        {"move", [&] { scene->Move(2, 3); }, "<Scene>Move: Detected scene corruption (id=2)"},
        {"child index", [&] { scene->ChangeChildIndex(2, 0); }, "<Scene>ChangeChildIndex: Detected scene corruption (id=2)"},
        {"remove", [&] { scene->Remove(2); }, "<Scene>Remove: Detected scene corruption (id=2)"},
    };
    for (const Case& c : cases) {
        log.Clear();
        c.attempt();
        EXPECT_TRUE(log.Has(c.message, 1)) << c.what;
    }
    EXPECT_TRUE(scene->GetNode(2));
    EXPECT_EQ(scene->GetNode(2)->parentID.load(), 1u);
    EXPECT_TRUE(Children(*scene, 3).empty());
    EXPECT_TRUE(Take().empty());

    // Removing a takes its listed child c only if c is a's: it is not, so c stays under the root.
    log.Clear();
    scene->Remove(1);
    EXPECT_TRUE(log.Has("<Scene>Remove: Detected scene corruption (id=3)", 1));
    EXPECT_EQ(Take(), Strings{"SCENE_NODE_REMOVED 4 1"});
    // The root loses 1 and keeps 3 and 4 in their old order.
    EXPECT_EQ(Children(*scene, 0), (IDs{3, 4}));

    // A node whose parent is gone from the table cannot be moved.
    scene->GetNode(4)->parentID = 40;
    log.Clear();
    scene->Move(4, 3);
    EXPECT_TRUE(log.Has("<Scene>Source node must have parents when moving", 1));
    EXPECT_TRUE(Children(*scene, 3).empty());
    EXPECT_TRUE(Take().empty());
}

TEST_F(SceneTree, InsertionsThatWouldBreakTheTreeAreRefused)
{
    Testing::LogCapture log;
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Assembly("a"), 0);   // 1
    scene->Insert(Assembly("b"), 1);   // 2
    // Fetched from the table, so this node is still linked under 1 when it is offered for
    // insertion again.
    CountedPtr<SceneNode> linked = scene->GetNode(2);
    Take();

    struct Case {
        const char* what;
        CountedPtr<SceneNode> node;
        std::uint32_t parent;
        std::string message;
    };
    // A node without a wish for an ID is logged with 4294967295. In the third case the new node
    // would replace 1, and removing 1 takes 2 along, which is the very parent it is to be put
    // under.
    const Case cases[] = {
        {"a parent that names no node", Assembly("x"), 77,
         "<Scene>Cannot insert node with ID 4294967295, parent node with ID 77 not found in scene"},
        {"no parent while the scene has a root", Assembly("x"), NODE_ID_NONE,
         "<Scene>Cannot insert node with ID 4294967295, parent node with ID 4294967295 not found in scene"},
        {"a parent below the node it replaces", Assembly("x", 1), 2,
         "<Scene>Cannot insert node with ID 1 under node with ID 2, which the node would replace"},
        {"a node that is in a scene", linked, 0, "<Scene>Inserting node that is probably already part of a scene"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(scene->Insert(c.node, c.parent), NODE_ID_NONE) << c.what;
        EXPECT_TRUE(log.Has(c.message, 1)) << c.what;
    }
    // The refusals must come before any removal: the replacement of 1 that was turned down has
    // left both 1 and 2 in place.
    EXPECT_EQ(scene->GetRootID(), 0u);
    EXPECT_EQ(Children(*scene, 0), IDs{1});
    EXPECT_EQ(Children(*scene, 1), IDs{2});
    EXPECT_TRUE(Take().empty());
}

TEST_F(SceneTree, AfterTheRootIsRemovedTheNextParentlessNodeIsTheRoot)
{
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Remove(0);
    EXPECT_EQ(scene->GetRootID(), 0u);   // kept, though the slot is empty
    CountedPtr<SceneNode> root = Assembly("new root");
    // A dangling parent ID is not kept in the root: a later node with that ID would close a loop.
    EXPECT_EQ(scene->Insert(root, 5), 1u);
    EXPECT_EQ(scene->GetRootID(), 1u);
    EXPECT_EQ(root->parentID.load(), NODE_ID_NONE);
    // Had the root kept 5 as its parent, 5 and 1 would now be each other's parent, and the walk up
    // for the world matrix below would not end.
    EXPECT_EQ(scene->Insert(Assembly("five", 5), 1), 5u);
    EXPECT_EQ(scene->GetNodeWorldMatrix(5), Matrix4::Identity);
}

TEST_F(SceneTree, ANodeCarriesNoChildrenIntoTheScene)
{
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Assembly("a"), 0);   // 1
    CountedPtr<SceneNode> clone(scene->GetNode(0)->Clone());   // lists 1 as its child
    // ID and parent are cleared so that Insert takes the clone for a new node. Its children list
    // stays filled: if it were kept, 1 would hold the clone and the clone would hold 1.
    clone->id = NODE_ID_NONE;
    clone->parentID = NODE_ID_NONE;
    const std::uint32_t id = scene->Insert(clone, 1);
    EXPECT_TRUE(Children(*scene, id).empty());
    EXPECT_TRUE(scene->GetBoundingBox(NODE_ID_NONE).IsEmpty());   // the walk ends
}

TEST_F(SceneTree, MovesRelinkAndNotify)
{
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Assembly("a"), 0);   // 1
    scene->Insert(Assembly("b"), 0);   // 2
    scene->Insert(Assembly("c"), 1);   // 3
    Take();
    scene->Move(3, 2);
    EXPECT_TRUE(Children(*scene, 1).empty());
    EXPECT_EQ(Children(*scene, 2), IDs{3});
    EXPECT_EQ(scene->GetNode(3)->parentID.load(), 2u);
    // A move is one notice with the node and its new parent, not a removal followed by an
    // addition.
    EXPECT_EQ(Take(), Strings{"SCENE_NODE_MOVED 4 3 2"});
}

TEST_F(SceneTree, MovesUnderASwitchReapplyBothSwitches)
{
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    auto from = Node<SwitchNode>("from");
    from->activeChild = 0;
    auto to = Node<SwitchNode>("to");
    to->activeChild = SwitchNode::ACTIVE_CHILD_NONE;
    scene->Insert(from, 0);   // 1
    scene->Insert(to, 0);     // 2
    scene->Insert(Assembly("first"), 1);    // 3, active
    scene->Insert(Assembly("second"), 1);   // 4, inactive
    Take();
    scene->Move(3, 2);
    // Taking 3 out leaves 4 at index 0 of the first switch, so 4 is turned on. Then the move is
    // announced, and last the second switch turns 3 off, as its ACTIVE_CHILD_NONE, printed as -1,
    // allows no active child.
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_ACTIVE_CHANGED 4 4 1 1", "SCENE_NODE_SWITCH_CHILD_CHANGED 4 1 0",
                               "SCENE_NODE_MOVED 4 3 2", "SCENE_NODE_ACTIVE_CHANGED 4 3 0 1",
                               "SCENE_NODE_SWITCH_CHILD_CHANGED 4 2 -1"}));
}

TEST_F(SceneTree, MovesThatWouldBreakTheTreeAreRefused)
{
    Testing::LogCapture log;
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Assembly("a"), 0);   // 1
    scene->Insert(Assembly("b"), 1);   // 2
    Take();
    struct Case {
        std::uint32_t node, target;
        std::string message;
    };
    // A node counts as lying inside itself, so 1 to 1 gives the same message as 1 to 2. For 0 to 1
    // both rules would apply, since 1 is below 0; the message shows that the root check comes
    // first.
    const Case cases[] = {
        {1, 2, "<Scene>Cannot move node into it's children"},
        {1, 1, "<Scene>Cannot move node into it's children"},
        {0, 1, "<Scene>Source cannot be root when moving nodes"},
        {9, 1, "<Scene>Source not defined properly when moving nodes (id=9)"},
        {1, 9, "<Scene>Target not defined properly when moving nodes (id=9)"},
    };
    for (const Case& c : cases) {
        log.Clear();
        scene->Move(c.node, c.target);
        EXPECT_TRUE(log.Has(c.message, 1)) << c.node << " to " << c.target;
    }
    EXPECT_EQ(Children(*scene, 0), IDs{1});
    EXPECT_EQ(Children(*scene, 1), IDs{2});
    EXPECT_TRUE(Take().empty());
}

TEST_F(SceneTree, ChildIndexChangesReorderSiblings)
{
    struct Case {
        std::int64_t index;
        IDs order;
    };
    // The index counts in the list after the node was taken out: 3 leaves {1, 2}, and index 1 then
    // gives {1, 3, 2}. An index beyond the end, or a negative one, puts the node last.
    const Case cases[] = {{0, {3, 1, 2}}, {1, {1, 3, 2}}, {2, {1, 2, 3}}, {9, {1, 2, 3}}, {-1, {1, 2, 3}}};
    for (const Case& c : cases) {
        // A fresh scene per case, so that the order starts as {1, 2, 3}. It uses the fixture's
        // event handler, otherwise Take() would see none of its notices.
        CountedPtr<Scene> s = NewScene(4, "t", events.Handler());
        s->Insert(Assembly("root"), NODE_ID_NONE);
        for (const char* name : {"a", "b", "c"}) s->Insert(Assembly(name), 0);
        Take();
        s->ChangeChildIndex(3, c.index);
        EXPECT_EQ(Children(*s, 0), c.order) << c.index;
        // The notice carries the index as requested, 9 or -1 included, and is sent even if the
        // order stays the same.
        EXPECT_EQ(Take(), Strings{"SCENE_NODE_CHILD_INDEX_CHANGED 4 3 " + std::to_string(c.index)});
    }
}

TEST_F(SceneTree, ChildIndexChangesOfNodesWithoutParentAreRefused)
{
    Testing::LogCapture log;
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->ChangeChildIndex(5, 0);
    // The root exists but has no sibling list to be reordered in, hence a message of its own,
    // different from that for the missing node 5.
    scene->ChangeChildIndex(0, 0);
    EXPECT_TRUE(log.Has("<Scene>ChangeChildIndex: Node not exists (id=5)", 1));
    EXPECT_TRUE(log.Has("<Scene>ChangeChildIndex: Node parent not exists (id=0)", 1));
}

TEST_F(SceneTree, RemovingAMissingNodeIsLogged)
{
    Testing::LogCapture log;
    scene->Remove(3);
    EXPECT_TRUE(log.Has("<Scene>Cannot remove node with ID 3, node not found in scene", 1));
}

}  // namespace
}  // namespace KELO
