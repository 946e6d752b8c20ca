// The pointer-tree operations shared by the optimiser and the scene BVH.
#include "raytracer/core/mirror/btree.h"

#include "raytracer/core/bvh/bvhoptimizer.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace KELO {
namespace {

// A pool of nodes, linked by hand.
struct Forest {
    // The pool owns every node, while the links between nodes are plain pointers. The pointers
    // handed out stay valid as the vector grows, because only the unique_ptrs move.
    std::vector<std::unique_ptr<BVHTreeNode>> nodes;

    BVHTreeNode* Leaf(Vector3 lo, Vector3 hi)
    {
        nodes.push_back(std::make_unique<BVHTreeNode>());
        BVHTreeNode* n = nodes.back().get();
        n->box.min = lo;
        n->box.max = hi;
        n->dirty = false;
        n->count = 1;
        return n;
    }
    // Trees grow from the bottom up: both children must exist and have their boxes, since
    // UpdateBounds runs last, once they are linked. A child's earlier parent pointer is
    // overwritten.
    BVHTreeNode* Inner(BVHTreeNode* l, BVHTreeNode* r)
    {
        nodes.push_back(std::make_unique<BVHTreeNode>());
        BVHTreeNode* n = nodes.back().get();
        n->left = l;
        n->right = r;
        l->parent = r->parent = n;
        n->UpdateBounds();
        return n;
    }
};

// The leaves' boxes in tree order, as text.
std::string Shape(const BVHTreeNode* n)
{
    // A null left child alone marks a leaf, so an inner node needs both children. Leaves are named
    // by their truncated min x: leaves at 0 and 9 joined, then one at 1, give "((0 9) 1)".
    if (!n->left) return std::to_string(int(n->box.min.x));
    return "(" + Shape(n->left) + " " + Shape(n->right) + ")";
}

TEST(BTree, MeasuresDepthCostAndAreaRatio)
{
    Forest f;
    BVHTreeNode* a = f.Leaf({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(bTree::TreeDepth(a), 1);
    // nullptr has no node type to deduce from, hence the explicit template argument.
    EXPECT_EQ(bTree::TreeDepth<BVHTreeNode>(nullptr), 0);
    EXPECT_EQ(bTree::NodeAreaRatio(a), 0.0f);
    // A leaf on one side, a three-level subtree on the other: depth 4.
    BVHTreeNode* deep = f.Inner(f.Inner(f.Leaf({2, 0, 0}, {3, 1, 1}), f.Leaf({3, 0, 0}, {4, 1, 1})), f.Leaf({4, 0, 0}, {5, 1, 1}));
    BVHTreeNode* root = f.Inner(a, deep);
    EXPECT_EQ(bTree::TreeDepth(root), 4);
    // The pool holds exactly this tree's seven nodes here, so the sum over it is the sum over the
    // tree, leaves included. It has to be taken before the next nodes join the pool.
    float areas = 0;
    for (auto& n : f.nodes) areas += n->box.SurfaceArea();
    EXPECT_FLOAT_EQ(bTree::TreeCost(root), areas);
    // Both children with the node's own box: ratio 1.
    BVHTreeNode* same = f.Inner(f.Leaf({0, 0, 0}, {1, 1, 1}), f.Leaf({0, 0, 0}, {1, 1, 1}));
    EXPECT_FLOAT_EQ(bTree::NodeAreaRatio(same), 1.0f);
}

TEST(BTree, ReinsertionPassesLeaveSmallTreesAndZeroRatiosAlone)
{
    Forest f;
    // The leaves at 0 and 9 share a parent while the one at 1 stands outside, so a pass that did
    // run would have something to improve.
    BVHTreeNode* root = f.Inner(f.Inner(f.Leaf({0, 0, 0}, {1, 1, 1}), f.Leaf({9, 0, 0}, {10, 1, 1})), f.Leaf({1, 0, 0}, {2, 1, 1}));
    const std::string before = Shape(root);
    bTree::ReinsertWorstNodes(root, 1);   // 3 leaves
    EXPECT_EQ(Shape(root), before);
    root = f.Inner(root, f.Leaf({8, 0, 0}, {9, 1, 1}));
    const std::string four = Shape(root);
    bTree::ReinsertWorstNodes(root, 0);   // would divide by zero
    bTree::ReinsertWorstNodes(root, -3);
    EXPECT_EQ(Shape(root), four);
    bTree::ReinsertWorstNodes(root, 100);   // 3 inner nodes / 100 = 0 taken
    EXPECT_EQ(Shape(root), four);
    // A ratio of 1 takes all 3 inner nodes. The same root pointer must still reach all four leaves
    // afterwards.
    bTree::ReinsertWorstNodes(root, 1);
    EXPECT_NE(Shape(root), four);
    EXPECT_EQ(bTree::CountLeaves(root), 4);
}

TEST(BTree, OnePassWithTheDefaultsIsOneAreaRatioPass)
{
    // The passes change a tree in place, so each gets its own forest; the same seed makes both
    // trees start out equal.
    auto grow = [](Forest& f, std::uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> place(0, 50);
        BVHTreeNode* root = nullptr;
        for (int i = 0; i < 40; ++i) {
            const Vector3 p{place(random), place(random), place(random)};
            BVHTreeNode* leaf = f.Leaf(p, p + Vector3{1, 1, 1});
            // A chain: every leaf joins at the top, which the passes then have work to do on.
            root = root ? f.Inner(root, leaf) : leaf;
        }
        return root;
    };
    Forest a, b;
    BVHTreeNode* refined = grow(a, 5);
    BVHTreeNode* once = grow(b, 5);
    const float before = bTree::TreeCost(refined);
    // The last two arguments are the thresholds. With 1 and 0, only the area-ratio pass runs.
    bTree::RefineTree(refined, 1, 1, 1, 0);
    bTree::ReinsertWorstNodes(once, 1);
    EXPECT_EQ(Shape(refined), Shape(once));
    // Equal shapes would also result if neither call did anything; the lower cost rules that out.
    EXPECT_LT(bTree::TreeCost(refined), before);
    // Both thresholds 0: nothing runs.
    const std::string shape = Shape(refined);
    bTree::RefineTree(refined, 1, 5, 0, 0);
    EXPECT_EQ(Shape(refined), shape);
}

TEST(BTree, EveryThreadDrawsItsOwnSeededSequence)
{
    // 5489 is the default seed of std::mt19937. The wanted values are drawn here instead of
    // written out, because the standard leaves the distribution's algorithm to the library.
    std::mt19937 expected(5489u);
    std::uniform_int_distribution<int> draw(0, 100);
    std::vector<float> want;
    for (int i = 0; i < 20; ++i) want.push_back(float(draw(expected)));
    std::vector<float> first, second;
    // New threads start at the beginning of their sequence, whatever the main thread has drawn
    // before. With one shared generator the two would split a single sequence and could not both
    // match. Each thread writes only its own vector, which is read after the joins.
    std::thread one([&] {
        for (int i = 0; i < 20; ++i) first.push_back(bTree::RandomPriority());
    });
    std::thread two([&] {
        for (int i = 0; i < 20; ++i) second.push_back(bTree::RandomPriority());
    });
    one.join();
    two.join();
    EXPECT_EQ(first, want);
    EXPECT_EQ(second, want);
}

}  // namespace
}  // namespace KELO
