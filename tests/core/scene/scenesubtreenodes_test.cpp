// Scene::GetSubtreeNodes and Scene::GetSubtreeNodeIDs: the nodes below a node, breadth-first.
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "support/lockcheckrecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;

std::vector<std::string> Names(const std::vector<CountedPtr<SceneNode>>& nodes)
{
    std::vector<std::string> names;
    for (const CountedPtr<SceneNode>& node : nodes) names.push_back(node->name.ToStdString());
    return names;
}

// root 0 -> n 1 -> A 2 (-> C 4, E 6), B 3 (-> D 5); leaf 7 under root; 8 removed.
CountedPtr<Scene> Tree()
{
    CountedPtr<Scene> scene = Testing::NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Assembly("n"), 0);
    scene->Insert(Assembly("A"), 1);
    scene->Insert(Assembly("B"), 1);
    scene->Insert(Assembly("C"), 2);
    scene->Insert(Assembly("D"), 3);
    scene->Insert(Assembly("E"), 2);
    scene->Insert(Assembly("leaf"), 0);
    scene->Insert(Assembly("gone"), 0);
    scene->Remove(8);
    return scene;
}

TEST(SceneSubtreeNodes, ListsTheSubtreeBreadthFirst)
{
    struct Case {
        std::uint32_t node;
        bool include;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {1, false, {"A", "B", "C", "E", "D"}},
        {1, true, {"n", "A", "B", "C", "E", "D"}},
        {7, false, {}},
        {7, true, {"leaf"}},
        {3, true, {"B", "D"}},
        {8, true, {}},              // a free entry
        {99, true, {}},             // outside the table
        {NODE_ID_NONE, true, {}},
    };
    CountedPtr<Scene> scene = Tree();
    for (const Case& c : cases) {
        std::vector<CountedPtr<SceneNode>> out;
        scene->GetSubtreeNodes(out, c.node, c.include);
        EXPECT_EQ(Names(out), c.want) << "node " << c.node << (c.include ? " included" : "");
    }
}

TEST(SceneSubtreeNodes, AppendsAndLeavesEarlierEntriesUnvisited)
{
    CountedPtr<Scene> scene = Tree();
    // The caller puts the node in front itself, so it is not visited twice; B is there already, so
    // its child D is not looked for.
    std::vector<CountedPtr<SceneNode>> out{scene->GetNode(1), scene->GetNode(3)};
    scene->GetSubtreeNodes(out, 2, false);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"n", "B", "C", "E"}));
}

TEST(SceneSubtreeNodes, SkipsChildIDsThatNameNoNodeWithTheirSubtree)
{
    CountedPtr<Scene> scene = Tree();
    CountedPtr<SceneNode> a = scene->GetNode(2);
    {
        WriteLockGuard guard(*a);
        a->children.insert(a->children.begin(), {8, 1000});
    }
    std::vector<CountedPtr<SceneNode>> out;
    scene->GetSubtreeNodes(out, 1, false);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"A", "B", "C", "E", "D"}));
}

TEST(SceneSubtreeNodes, ACallerAsksBeforeItLocksANode)
{
    // The walk takes the node table's lock and then each node's own. A caller that asks while it holds
    // a node's lock takes them the other way round: a Move that holds the table's write lock and waits
    // for that node would wait for ever, and builds with lock checks say so. It still gets its answer
    // where nothing waits.
    const std::string violation = "<ReadWriteMutex>Lock order violated: rank 1 taken while holding rank 9";
    CountedPtr<Scene> scene = Tree();
    CountedPtr<SceneNode> n = scene->GetNode(1);
    {
        Testing::LockCheckRecorder checks;
        std::vector<CountedPtr<SceneNode>> out;
        scene->GetSubtreeNodes(out, 1, false);
        {
            WriteLockGuard guard(*n);
            EXPECT_EQ(Names(out), (std::vector<std::string>{"A", "B", "C", "E", "D"}));
        }
        EXPECT_TRUE(checks.Failures().empty());
    }
    Testing::LockCheckRecorder checks;
    std::vector<CountedPtr<SceneNode>> out;
    {
        WriteLockGuard guard(*n);
        scene->GetSubtreeNodes(out, 1, false);
    }
    {
        ReadLockGuard guard(*n);
        scene->GetSubtreeNodes(out, 3, false);
    }
    EXPECT_EQ(Names(out), (std::vector<std::string>{"A", "B", "C", "E", "D", "D"}));
    EXPECT_EQ(checks.Has(violation), LOCK_CHECKS);
}

TEST(SceneSubtreeNodes, ALoopBuiltBehindTheScenesBackEndsTheWalk)
{
    // The tree's operations never build a loop; one made by hand must not make the list grow forever.
    CountedPtr<Scene> scene = Tree();
    CountedPtr<SceneNode> c = scene->GetNode(4);
    {
        WriteLockGuard guard(*c);
        c->children.push_back(1);
    }
    std::vector<CountedPtr<SceneNode>> out;
    scene->GetSubtreeNodes(out, 1, false);
    EXPECT_LE(out.size(), 9u);
}

TEST(SceneSubtreeNodeIDs, ListsTheIDsBelowTheNodeBreadthFirst)
{
    struct Case {
        std::vector<std::uint32_t> before;
        std::uint32_t node;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {
        {{}, 1, {2, 3, 4, 6, 5}},
        {{}, 0, {1, 7, 2, 3, 4, 6, 5}},
        {{}, 7, {}},                        // a leaf
        {{9}, 8, {9}},                      // a free entry leaves the list as it was
        {{9}, 99, {9}},                     // so does an ID outside the table
        {{}, NODE_ID_NONE, {}},
        // Earlier entries stay in front and are not expanded: 3's child 5 is not looked for.
        {{1, 3}, 2, {1, 3, 4, 6}},
    };
    CountedPtr<Scene> scene = Tree();
    for (const Case& c : cases) {
        std::vector<std::uint32_t> out = c.before;
        scene->GetSubtreeNodeIDs(out, c.node);
        EXPECT_EQ(out, c.want) << "node " << c.node;
    }
}

TEST(SceneSubtreeNodeIDs, SkipsFreeChildEntriesAndEndsALoop)
{
    CountedPtr<Scene> scene = Tree();
    CountedPtr<SceneNode> a = scene->GetNode(2);
    CountedPtr<SceneNode> c = scene->GetNode(4);
    {
        WriteLockGuard guard(*a);
        a->children.insert(a->children.begin(), {8, 1000});
    }
    std::vector<std::uint32_t> out;
    {
        Testing::LockCheckRecorder checks;   // against the lock order, as in GetSubtreeNodes
        WriteLockGuard guard(*a);            // a caller that holds a node's lock breaks it
        scene->GetSubtreeNodeIDs(out, 1);
        EXPECT_EQ(checks.Has("<ReadWriteMutex>Lock order violated: rank 1 taken while holding rank 9"), LOCK_CHECKS);
    }
    EXPECT_EQ(out, (std::vector<std::uint32_t>{2, 3, 4, 6, 5}));

    // The tree's operations never build a loop; one made by hand must not make the list grow forever.
    {
        WriteLockGuard guard(*c);
        c->children.push_back(1);
    }
    out.clear();
    scene->GetSubtreeNodeIDs(out, 1);
    EXPECT_LE(out.size(), 9u);
}

}  // namespace
}  // namespace KELO
