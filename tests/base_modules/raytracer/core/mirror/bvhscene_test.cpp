// The scene BVH over the mirror's geometry nodes: top-down build, insertion, removal, refit, report and
// refinement.
#include "raytracer/core/mirror/bvhscene.h"

#include "../meshes.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace KELO {
namespace {

using namespace Testing;

// The tests fill the scene, call Mirror() to copy it into a SceneShadow and then build a SceneBVH
// over that copy. The scene does not pass later changes on by itself, so a test that changes
// something afterwards has to tell the mirror first and then the tree.
class SceneBVHTest : public ::testing::Test {
protected:
    SceneBVHTest() { root = scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ROOT)), NODE_ID_NONE); }

    // A unit cube's triangles around (x, y, z).
    std::uint32_t Cube(float x, float y = 0, float z = 0, float size = 1)
    {
        CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
        // The first two vertices are opposite corners, so this one triangle's box already reaches
        // size to each side of the centre on every axis: Cube(7, 1) spans x 6 to 8 and y 0 to 2.
        mesh->vertices = {{x - size, y - size, z - size}, {x + size, y + size, z + size}, {x + size, y - size, z}};
        mesh->indices = {0, 1, 2};
        mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
        return scene->AddGeometry(mesh);
    }
    // Hangs a geometry node directly under the root. The geometry's id goes in before the
    // insertion, and it need not belong to a geometry the scene has.
    std::uint32_t Node(std::uint32_t geometry)
    {
        CountedPtr<GeometryNode> node(new GeometryNode("g"));
        node->geometryID = geometry;
        return scene->Insert(node, root);
    }
    // Replaces any earlier mirror. Trees receive the address of shadowPointer, not its value, so
    // the pointer has to be set again whenever the mirror is remade.
    void Mirror() { shadow = std::make_unique<SceneShadow>(scene); shadowPointer = shadow.get(); }

    // Every inner box holds its children's, every leaf box is its local box moved by its matrix.
    static void ExpectConsistent(const SceneBVHNode* node)
    {
        if (!node) return;
        if (!node->left) {
            // Exact equality is intended: the box must be the result of this very transformation,
            // not merely enclose it.
            EXPECT_EQ(node->box, node->localBounds.Transform(node->worldMatrix));
            return;
        }
        for (const SceneBVHNode* child : {node->left, node->right}) {
            EXPECT_EQ(child->parent, node);
            // An empty box adds nothing to the one above it, so there is nothing to compare.
            if (child->box.IsEmpty()) continue;
            EXPECT_LE(node->box.min.x, child->box.min.x);
            EXPECT_GE(node->box.max.x, child->box.max.x);
            EXPECT_LE(node->box.min.y, child->box.min.y);
            EXPECT_GE(node->box.max.z, child->box.max.z);
            ExpectConsistent(child);
        }
    }

    // Declared before the mirror, and therefore destroyed after it.
    CountedPtr<Scene> scene{new Scene(0, nullptr)};
    std::uint32_t root;
    std::unique_ptr<SceneShadow> shadow;
    SceneShadow* shadowPointer = nullptr;
};

TEST_F(SceneBVHTest, EmptyAndSingleLeafTreesReportThemselves)
{
    Mirror();
    LogCapture log;
    SceneBVH empty(&shadowPointer, false);
    EXPECT_EQ(empty.GetRoot(), nullptr);
    empty.Report();
    EXPECT_TRUE(log.Has("<BVH> leaf nodes 0, depth 0, cost 0.000000", 3));
    empty.Optimize(1, 1, 1, 0);
    EXPECT_EQ(empty.GetNodeCount(), 0);

    const std::uint32_t only = Node(Cube(0));
    Mirror();
    // No Report() follows for the second tree: its line comes from the build in the constructor,
    // and clearing the log keeps the first tree's line out of the check.
    log.Clear();
    SceneBVH one(&shadowPointer, false);
    ASSERT_NE(one.GetRoot(), nullptr);
    EXPECT_EQ(one.GetRoot()->sceneNode->id.load(), only);
    EXPECT_EQ(bTree::SAHCost(one.GetRoot()), 2.0f);
    EXPECT_TRUE(log.Has("<BVH> leaf nodes 1, depth 1, cost 2.000000", 3));
}

TEST_F(SceneBVHTest, BuildsSplitAtTheMiddleAndFallBackToHalvesByPosition)
{
    for (int i = 0; i < 8; ++i) Node(Cube(10.0f * float(i)));
    // Both boxes have their centre at (100, 100, 100), so a split at the middle would put the two
    // on the same side again and again. Only the fallback to halves ends the recursion for them.
    const std::uint32_t same[] = {Node(Cube(100, 100, 100)), Node(Cube(100, 100, 100))};
    Mirror();
    SceneBVH tree(&shadowPointer, false);
    EXPECT_EQ(tree.GetLeafCount(), 10u);
    ExpectConsistent(tree.GetRoot());
    // The two with one centroid end up as the two halves of one node.
    const SceneBVHNode* a = tree.FindLeaf(same[0]);
    const SceneBVHNode* b = tree.FindLeaf(same[1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->parent, b->parent);
}

TEST_F(SceneBVHTest, InsertionPlacesNodesAndLogsTheOnesWithoutID)
{
    const std::uint32_t first = Node(Cube(0));
    Mirror();
    SceneBVH tree(&shadowPointer, false);
    LogCapture log;
    // A null node is logged and otherwise ignored; the leaf count of 1 checked below covers this
    // call as well as the repeated insertion.
    tree.Insert(CountedPtr<SceneNode>());
    EXPECT_TRUE(log.Has("<BVH::Insert> - Attempt to insert a node that does not exist or does not have its ID assigned", 3));
    tree.Insert(scene->GetNode(first));   // already there
    EXPECT_EQ(tree.GetLeafCount(), 1u);

    const std::uint32_t far = Node(Cube(50));
    // The mirror must know the node before the tree takes it in, because the leaf's matrix and
    // geometry come from there.
    shadow->AddNode(far);
    tree.Insert(scene->GetNode(far));
    EXPECT_EQ(tree.GetLeafCount(), 2u);
    ExpectConsistent(tree.GetRoot());

    // A node whose geometry has not arrived yet goes beside the shallowest leaf, with empty bounds: its
    // new parent's box is its sibling's.
    CountedPtr<GeometryNode> pending(new GeometryNode("later"));
    // No geometry of this scene has the id 40, which leaves the new leaf without bounds.
    pending->geometryID = 40;
    const std::uint32_t pendingID = scene->Insert(pending, root);
    shadow->AddNode(pendingID);
    tree.Insert(scene->GetNode(pendingID));
    SceneBVHNode* leaf = tree.FindLeaf(pendingID);
    ASSERT_NE(leaf, nullptr);
    EXPECT_TRUE(leaf->box.IsEmpty());
    // The tree already had two leaves, so the new one is sure to have a parent and a sibling.
    const SceneBVHNode* sibling = leaf->parent->left == leaf ? leaf->parent->right : leaf->parent->left;
    EXPECT_EQ(leaf->parent->box, sibling->box);
    // When it comes, new bounds and a refit give the leaf its place in the boxes above.
    BoundingBox bounds;
    bounds.min = {200, 0, 0};
    bounds.max = {201, 1, 1};
    tree.SetLeafBounds(leaf, bounds);
    tree.Refit(nullptr);
    // The other cubes end at x = 51, so 201 can only have come up from the new bounds. The node's
    // matrix is the identity, which leaves the local and the world box equal.
    EXPECT_EQ(tree.GetRoot()->box.max.x, 201.0f);
    ExpectConsistent(tree.GetRoot());
}

TEST_F(SceneBVHTest, RemovalsLeaveEveryBoxAroundItsChildren)
{
    std::vector<std::uint32_t> nodes;
    for (int i = 0; i < 12; ++i) nodes.push_back(Node(Cube(7.0f * float(i), float(i % 3), 0)));
    Mirror();
    SceneBVH tree(&shadowPointer, false);
    // A matrix change marks a leaf; removals leave their siblings' parents dirty above clean children.
    Matrix4 moved;
    // Element 13 is the translation along y.
    moved[13] = 30;
    scene->SetLocalMatrix(nodes[5], moved);
    // The order is scene, mirror, tree: MarkDirty only flags the leaf, and the later Refit
    // computes its box from the matrix the mirror holds by then.
    shadow->GetNode(nodes[5])->SetMatrix(moved);
    tree.MarkDirty(nodes[5]);
    // Remove takes the leaf out of the tree and returns it, and DeleteLeaf then disposes of it
    // under the same id. An unknown id gives null from Remove, as the next check shows.
    for (std::uint32_t id : {nodes[0], nodes[1], nodes[6], nodes[11]}) tree.DeleteLeaf(tree.Remove(id), id);
    EXPECT_EQ(tree.Remove(99999), nullptr);
    tree.Refit(nullptr);
    EXPECT_FALSE(tree.GetRoot()->dirty);
    EXPECT_EQ(tree.GetLeafCount(), 8u);
    EXPECT_EQ(tree.FindLeaf(nodes[5])->box.min.y, 31.0f);   // its cube spans y 1..3, moved by 30
    ExpectConsistent(tree.GetRoot());
    // A clean root refits nothing.
    const BoundingBox before = tree.GetRoot()->box;
    tree.Refit(nullptr);
    EXPECT_EQ(tree.GetRoot()->box, before);
}

TEST_F(SceneBVHTest, RemovingTheLastLeavesEmptiesTheTree)
{
    const std::uint32_t a = Node(Cube(0)), b = Node(Cube(10));
    Mirror();
    SceneBVH tree(&shadowPointer, false);
    // With one of two leaves gone, their common parent has no purpose: the remaining leaf moves up
    // to be the root, and its parent pointer must be cleared.
    tree.DeleteLeaf(tree.Remove(a), a);
    ASSERT_NE(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.GetRoot()->sceneNode->id.load(), b);
    EXPECT_EQ(tree.GetRoot()->parent, nullptr);
    tree.DeleteLeaf(tree.Remove(b), b);
    EXPECT_EQ(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.GetLeafCount(), 0u);
}

TEST_F(SceneBVHTest, ATreeOfZeroAreaCostsTheLargestFloat)
{
    // Two flat triangles in one plane: the root has children and no area.
    for (float x : {0.0f, 5.0f}) {
        CountedPtr<GeometryTriangles> line(new GeometryTriangles(NODE_ID_NONE));
        // All three corners lie on the x axis, so the box has length but neither height nor depth.
        // The root's box, x 0 to 7, has no area either: 7 * 0 + 0 * 0 + 0 * 7 = 0.
        line->vertices = {{x, 0, 0}, {x + 1, 0, 0}, {x + 2, 0, 0}};
        line->indices = {0, 1, 2};
        line->primitives = {{0, GeometryTriangles::TRI_LIST}};
        Node(scene->AddGeometry(line));
    }
    Mirror();
    SceneBVH tree(&shadowPointer, false);
    // The root's area is no use as a divisor here. FLT_MAX keeps the result finite and ranks such
    // a tree behind the others.
    EXPECT_EQ(bTree::SAHCost(tree.GetRoot()), FLT_MAX);
}

TEST_F(SceneBVHTest, OptimisationRenumbersInPreOrderAndReports)
{
    // 7 and 20 share no factor, so each of the 20 places along x is used once but in scattered
    // order: 0, 21, 42, 3, 24 and so on. Insertion in id order thus jumps back and forth.
    for (int i = 0; i < 20; ++i) Node(Cube(float((i * 7) % 20) * 3, float(i % 4) * 3));
    Mirror();
    SceneBVH tree(&shadowPointer, true);
    // Counts on the scene giving out ids in the order of insertion: the root has 0, the cubes 1 to
    // 20.
    for (std::uint32_t id = 1; id <= 20; ++id) tree.Insert(scene->GetNode(id));
    LogCapture log;
    tree.Optimize(1, 2, 1, 1);
    EXPECT_TRUE(log.Contains("<BVH> leaf nodes 20, depth "));
    // A binary tree whose inner nodes all have two children has one inner node fewer than leaves:
    // 20 + 19 = 39.
    EXPECT_EQ(tree.GetNodeCount(), 39);
    // Walks the tree in pre-order with an explicit stack. The right child is pushed first so that
    // the left one is popped first; the serials must then count up from 0 without a gap.
    std::vector<const SceneBVHNode*> stack{tree.GetRoot()};
    std::int32_t expected = 0;
    while (!stack.empty()) {
        const SceneBVHNode* n = stack.back();
        stack.pop_back();
        EXPECT_EQ(n->serial, expected++);
        if (n->left) {
            stack.push_back(n->right);
            stack.push_back(n->left);
        }
    }
    ExpectConsistent(tree.GetRoot());
    EXPECT_EQ(tree.GetLeafCount(), 20u);
}

TEST_F(SceneBVHTest, ReinsertionPassesLeaveSmallTreesAlone)
{
    for (int i = 0; i < 3; ++i) Node(Cube(float(i) * 5));
    Mirror();
    SceneBVH tree(&shadowPointer, false);
    // Comparing node addresses, not boxes, also catches a pass that relinks nodes and happens to
    // end in an equal tree.
    const SceneBVHNode* rootBefore = tree.GetRoot();
    const SceneBVHNode* leftBefore = rootBefore->left;
    // A ratio of 1 would take every inner node, so only the limit on the tree's size can hold
    // these passes back.
    tree.ReinsertWorstNodes(1);
    tree.ReinsertRandomNodes(1);
    EXPECT_EQ(tree.GetRoot(), rootBefore);
    EXPECT_EQ(tree.GetRoot()->left, leftBefore);
}

}  // namespace
}  // namespace KELO
