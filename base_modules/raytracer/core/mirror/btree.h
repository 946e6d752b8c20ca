#pragma once
// A small library of operations on pointer-linked bounding-volume trees, shared by the bottom-level
// optimiser and the ray tracer's scene-level hierarchy: measures, refits, the two placement searches
// and the reinsertion pass.
//
// A Node has `Node* parent, *left, *right` (both children or none), `bool dirty`, `BoundingBox box`
// and `void UpdateBounds()`, which recomputes the node's box (an inner node's as the union of its
// children's) and clears its flag. Walks use explicit stacks: a scene hierarchy built by insertion may
// be far deeper than a call stack should go.

#include "base/math/boundingbox.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

namespace KELO::bTree {

// BoundingBox::SurfaceArea and Extend, inline: the insertion search calls them millions of times.
inline float Area(const BoundingBox& b)
{
    const float dx = b.max.x - b.min.x, dy = b.max.y - b.min.y, dz = b.max.z - b.min.z;
    if (dx < 0 || dy < 0 || dz < 0) return 0;
    return 2 * (dx * dy + dy * dz + dz * dx);
}

inline BoundingBox Union(const BoundingBox& a, const BoundingBox& b)
{
    BoundingBox u;
    u.min = {a.min.x < b.min.x ? a.min.x : b.min.x, a.min.y < b.min.y ? a.min.y : b.min.y,
             a.min.z < b.min.z ? a.min.z : b.min.z};
    u.max = {a.max.x > b.max.x ? a.max.x : b.max.x, a.max.y > b.max.y ? a.max.y : b.max.y,
             a.max.z > b.max.z ? a.max.z : b.max.z};
    return u;
}

// Levels of the subtree: 0 for none, 1 for a leaf.
template <class Node>
std::int64_t TreeDepth(const Node* node)
{
    if (!node) return 0;
    std::int64_t deepest = 0;
    std::vector<std::pair<const Node*, std::int64_t>> stack{{node, 1}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        if (depth > deepest) deepest = depth;
        if (n->left) stack.push_back({n->left, depth + 1});
        if (n->right) stack.push_back({n->right, depth + 1});
    }
    return deepest;
}

// The sum of the surface areas of every node of the subtree (empty boxes count 0).
template <class Node>
float TreeCost(const Node* node)
{
    float sum = 0;
    std::vector<const Node*> stack;
    if (node) stack.push_back(node);
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        sum += Area(n->box);
        if (n->left) stack.push_back(n->left);
        if (n->right) stack.push_back(n->right);
    }
    return sum;
}

// 2 SA(node) / (SA(right) + SA(left)); 0 for none or a node without both children.
template <class Node>
float NodeAreaRatio(const Node* node)
{
    if (!node || !node->left || !node->right) return 0;
    return 2 * Area(node->box) / (Area(node->right->box) + Area(node->left->box));
}

// A random priority from 0 to 100. One Mersenne Twister per thread, seeded with 5489 on the thread's
// first draw: the optimisers of several workers draw at once, and a shared generator would be a race.
float RandomPriority();

template <class Node>
void Leaves(Node* node, std::vector<Node*>& out)
{
    std::vector<Node*> stack;
    if (node) stack.push_back(node);
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n->left) {
            out.push_back(n);
            continue;
        }
        stack.push_back(n->right);
        stack.push_back(n->left);
    }
}

template <class Node>
std::int64_t CountLeaves(const Node* node)
{
    std::int64_t leaves = 0;
    std::vector<const Node*> stack;
    if (node) stack.push_back(node);
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (!n->left) {
            ++leaves;
            continue;
        }
        stack.push_back(n->left);
        stack.push_back(n->right);
    }
    return leaves;
}

// Every node from node up to the root recomputes its box and is clean. Above the first node the walk
// ends at a clean node whose box comes out as it was: its ancestors' unions cannot change either.
template <class Node>
void RefitUpwards(Node* node)
{
    if (!node) return;
    node->UpdateBounds();
    for (node = node->parent; node; node = node->parent) {
        const BoundingBox before = node->box;
        const bool wasDirty = node->dirty;
        node->UpdateBounds();
        if (!wasDirty && node->box == before) return;
    }
}

// Recomputes, bottom up, every dirty node of the subtree; clean subtrees are left alone.
template <class Node>
void RefitDirty(Node* node)
{
    if (!node || !node->dirty) return;
    std::vector<std::pair<Node*, bool>> stack{{node, false}};
    while (!stack.empty()) {
        auto [n, childrenDone] = stack.back();
        stack.pop_back();
        if (childrenDone || !n->left) {
            n->UpdateBounds();
            continue;
        }
        stack.push_back({n, true});
        if (n->left->dirty) stack.push_back({n->left, false});
        if (n->right->dirty) stack.push_back({n->right, false});
    }
}

// Puts spare into target's place (under target's parent, or as root) with first as its left child and
// target as its right child.
template <class Node>
void ReplaceWithSpare(Node*& root, Node* target, Node* spare, Node* first)
{
    Node* parent = target->parent;
    spare->parent = parent;
    if (!parent)
        root = spare;
    else if (parent->left == target)
        parent->left = spare;
    else
        parent->right = spare;
    spare->left = first;
    spare->right = target;
    first->parent = spare;
    target->parent = spare;
}

// Takes node's parent out of the tree: node's sibling moves into the parent's place (under the
// grandparent, or as root), and the parent is left without links. node keeps its own links. Returns the
// sibling. node must have a parent.
template <class Node>
Node* SpliceOutParent(Node*& root, Node* node)
{
    Node* parent = node->parent;
    Node* sibling = parent->left == node ? parent->right : parent->left;
    Node* grand = parent->parent;
    sibling->parent = grand;
    if (!grand)
        root = sibling;
    else if (grand->left == parent)
        grand->left = sibling;
    else
        grand->right = sibling;
    parent->parent = parent->left = parent->right = nullptr;
    return sibling;
}

// The start of both placements: refits the two trees; in an empty tree subtree becomes the root,
// deleteSpare(spare) runs and the answer is true.
template <class Node, class DeleteSpare>
bool RefitOrTakeEmpty(Node*& root, Node* subtree, Node* spare, DeleteSpare& deleteSpare)
{
    RefitDirty(root);
    RefitDirty(subtree);
    if (root) return false;
    root = subtree;
    subtree->parent = nullptr;
    deleteSpare(spare);
    return true;
}

// Places subtree beside the first leaf that a breadth-first search (left before right) meets, with
// spare as their new parent. In an empty tree subtree becomes the root and deleteSpare(spare) runs.
template <class Node, class DeleteSpare>
void InsertAtShallowestLeaf(Node*& root, Node* subtree, Node* spare, DeleteSpare&& deleteSpare)
{
    if (RefitOrTakeEmpty(root, subtree, spare, deleteSpare)) return;
    std::queue<Node*> queue;
    queue.push(root);
    Node* leaf = root;
    while (!queue.empty()) {
        Node* n = queue.front();
        queue.pop();
        if (!n->left) {
            leaf = n;
            break;
        }
        queue.push(n->left);
        queue.push(n->right);
    }
    ReplaceWithSpare(root, leaf, spare, subtree);
}

// Places subtree beside the node where it adds the least surface area (a branch-and-bound search over
// induced costs), with spare as their new parent, then refits from subtree up to the root. In an empty
// tree subtree becomes the root and deleteSpare(spare) runs.
template <class Node, class DeleteSpare>
void InsertBestSibling(Node*& root, Node* subtree, Node* spare, DeleteSpare&& deleteSpare)
{
    if (RefitOrTakeEmpty(root, subtree, spare, deleteSpare)) return;
    const float h = Area(subtree->box);
    Node* best = root;
    // The root's own area, not its area grown by the subtree: the root is never made worse than that.
    float bestCost = Area(root->box);
    using Entry = std::pair<float, Node*>;
    auto later = [](const Entry& a, const Entry& b) { return a.first > b.first; };
    std::vector<Entry> storage;
    storage.reserve(100);
    std::priority_queue<Entry, std::vector<Entry>, decltype(later)> heap(later, std::move(storage));
    heap.push({0.0f, root});
    while (!heap.empty()) {
        const auto [induced, n] = heap.top();
        heap.pop();
        if (bestCost <= induced + h) break;
        const float direct = Area(Union(n->box, subtree->box)) + induced;
        if (direct < bestCost) {
            bestCost = direct;
            best = n;
        }
        if (n->left) {
            const float childInduced = direct - Area(n->box);
            // A NaN never passes the test, so the heap only ever holds ordered values.
            if (childInduced + h < bestCost) {
                heap.push({childInduced, n->left});
                heap.push({childInduced, n->right});
            }
        }
    }
    ReplaceWithSpare(root, best, spare, subtree);
    RefitUpwards(subtree);
}

// One reinsertion pass: takes (inner nodes / ratio) inner nodes in order of priority (highest first,
// priorities computed once, root skipped), lets each one's sibling take its parent's place and
// reinserts its two children with the parent and the node itself as spares. Trees of fewer than 4
// leaves, and ratios of 0 or less (which would divide by zero), are left alone.
template <class Node, class Priority>
void ReinsertNodes(Node*& root, std::int32_t ratio, Priority&& priority)
{
    if (ratio <= 0 || CountLeaves(root) < 4) return;
    using Entry = std::pair<float, Node*>;
    std::vector<Entry> entries;
    std::vector<Node*> stack{root};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n->left) continue;
        const float p = priority(n);
        entries.push_back({std::isnan(p) ? 0.0f : p, n});   // a NaN would break the heap's order
        stack.push_back(n->right);
        stack.push_back(n->left);
    }
    const std::int64_t take = std::int64_t(entries.size()) / ratio;
    auto lower = [](const Entry& a, const Entry& b) { return a.first < b.first; };
    std::priority_queue<Entry, std::vector<Entry>, decltype(lower)> heap(lower, std::move(entries));
    auto neverEmpty = [](Node*) {};   // the tree keeps at least two leaves throughout
    std::int64_t taken = 0;
    while (taken < take && !heap.empty()) {
        Node* node = heap.top().second;
        heap.pop();
        if (node == root) continue;
        Node* parent = node->parent;
        Node* sibling = SpliceOutParent(root, node);
        Node* left = node->left;
        Node* right = node->right;
        node->parent = node->left = node->right = nullptr;
        // Their boxes are stale until they hold their new children.
        parent->dirty = node->dirty = true;
        left->parent = right->parent = nullptr;
        RefitUpwards(sibling->parent);
        const std::pair<Node*, Node*> moves[2] = {{left, parent}, {right, node}};
        for (const auto& [subtree, spare] : moves) {
            if (subtree->box.IsEmpty()) {
                InsertAtShallowestLeaf(root, subtree, spare, neverEmpty);
                RefitUpwards(spare);
            } else {
                InsertBestSibling(root, subtree, spare, neverEmpty);   // refits from the subtree up
            }
        }
        ++taken;
    }
}

template <class Node>
void ReinsertWorstNodes(Node*& root, std::int32_t ratio)
{
    ReinsertNodes(root, ratio, [](const Node* n) { return NodeAreaRatio(n); });
}

template <class Node>
void ReinsertRandomNodes(Node*& root, std::int32_t ratio)
{
    ReinsertNodes(root, ratio, [](const Node*) { return RandomPriority(); });
}

// Area-ratio passes while they lower the tree cost (threshold passes in a row without a lower cost end
// the phase, max iterations bound it), then random passes the same way with randomThreshold. The tree
// is the one the last pass left.
template <class Node>
void RefineTree(Node*& root, std::int32_t ratio, std::int32_t maxIterations, std::int32_t threshold,
                std::int32_t randomThreshold)
{
    float best = 3.4028235e38f;
    auto phase = [&](std::int32_t stallLimit, auto pass) {
        if (stallLimit <= 0) return;
        std::int32_t stalls = 0;
        for (std::int32_t i = 0; i < maxIterations; ++i) {
            pass(root, ratio);
            const float cost = TreeCost(root);
            if (cost < best) {
                best = cost;
                stalls = 0;
            } else if (++stalls >= stallLimit) {
                break;
            }
        }
    };
    phase(threshold, [](Node*& r, std::int32_t q) { ReinsertWorstNodes(r, q); });
    phase(randomThreshold, [](Node*& r, std::int32_t q) { ReinsertRandomNodes(r, q); });
}

}  // namespace KELO::bTree
