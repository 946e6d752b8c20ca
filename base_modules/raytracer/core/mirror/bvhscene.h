#pragma once
// The scene BVH: the ray tracer module's bounding-volume hierarchy over the geometry nodes of its scene
// mirror. Leaves are geometry nodes with their world matrices and world-space bounds; inner nodes have
// two children. It is built top-down once, then kept in step incrementally (insertion by least added
// area, removal, refit of what changed) and improved by reinsertion passes. The ray tracing core copies
// it into its top-level hierarchy before every frame.
//
// Invariants: an inner node's bounds enclose its children's after every refit; a dirty node's
// ancestors are dirty; every leaf of a geometry node has one leaf-map entry; every serial is below the
// serial counter.

#include "base/math/boundingbox.h"
#include "base/countedptr.h"
#include "base/math/matrix4.h"
#include "raytracer/core/mirror/btree.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace KELO {

class SceneNode;
class SceneShadow;

template <class ShadowPtr>
class BVHSceneTmpl;

template <class ShadowPtr>
class BVHNodeSceneTmpl {
public:
    explicit BVHNodeSceneTmpl(BVHSceneTmpl<ShadowPtr>* owner);
    // Deletes the subtree (leaves drop their leaf-map entries unless the whole tree is being cleared).
    ~BVHNodeSceneTmpl();
    BVHNodeSceneTmpl(const BVHNodeSceneTmpl&) = delete;
    BVHNodeSceneTmpl& operator=(const BVHNodeSceneTmpl&) = delete;

    // An inner node: the union of its children's boxes. A leaf: its local bounds by its world matrix.
    void UpdateBounds();
    bool IsLeaf() const { return !left; }

    BVHNodeSceneTmpl* parent = nullptr;
    BVHNodeSceneTmpl* left = nullptr;
    BVHNodeSceneTmpl* right = nullptr;
    bool dirty = true;
    BoundingBox box;                  // world space
    CountedPtr<SceneNode> sceneNode;  // leaves: the geometry node
    Matrix4 worldMatrix;              // leaves
    BoundingBox localBounds;          // leaves: the geometry's own bounds; empty without geometry
    BVHSceneTmpl<ShadowPtr>* owner;
    std::int32_t serial;
};

template <class ShadowPtr>
class BVHSceneTmpl {
public:
    using Node = BVHNodeSceneTmpl<ShadowPtr>;

    // shadow: the address of the module's mirror pointer, read at every use. Builds over the mirror's
    // geometry nodes at once unless deferBuild. The tree has no lock: its owner (the ray tracer
    // module) keeps every use of it to one thread at a time.
    BVHSceneTmpl(ShadowPtr* shadow, bool deferBuild);
    ~BVHSceneTmpl();
    BVHSceneTmpl(const BVHSceneTmpl&) = delete;
    BVHSceneTmpl& operator=(const BVHSceneTmpl&) = delete;

    // Builds the tree top-down over the nodes (all geometry nodes of the mirror when null); nodes
    // without geometry are left out. Without any item the tree is left as it is.
    void Build(const std::vector<CountedPtr<SceneNode>>* nodes);
    // Adds a leaf for the node, beside the shallowest leaf when its bounds are empty, else where it adds
    // the least area. A node already in the tree changes nothing; a null node or one without an ID is
    // logged.
    void Insert(const CountedPtr<SceneNode>& node);
    Node* FindLeaf(std::uint32_t nodeID);
    // FindLeaf, then Detach; null when the ID has no leaf.
    Node* Remove(std::uint32_t nodeID);
    // Unlinks the leaf (its sibling takes the parent's place, the parent is deleted) and returns it.
    Node* Detach(Node* leaf);
    // Drops the ID's map entry and deletes the detached leaf.
    void DeleteLeaf(Node* leaf, std::uint32_t nodeID);
    // Marks the ID's leaf and its ancestors for refit.
    void MarkDirty(std::uint32_t nodeID);
    void SetLeafBounds(Node* leaf, const BoundingBox& bounds);
    // Brings every dirty node below the node (the root when null) up to date, dirty leaves with their
    // current world matrices; a clean node does nothing.
    void Refit(Node* node);
    // "<BVH> leaf nodes %lu, depth %lu, cost %f" at level 3.
    void Report();

    // Refines, renumbers the nodes in pre-order and reports.
    void Optimize(std::int32_t ratio, std::int32_t maxIterations, std::int32_t threshold, std::int32_t randomThreshold);
    void RefineTree(std::int32_t ratio, std::int32_t maxIterations, std::int32_t threshold, std::int32_t randomThreshold);
    void ReinsertWorstNodes(std::int32_t ratio);
    void ReinsertRandomNodes(std::int32_t ratio);

    Node* GetRoot() const { return root; }
    // The serial counter: the size of a table indexed by serial.
    std::int32_t GetNodeCount() const { return serialCounter; }
    std::size_t GetLeafCount() const { return leafMap.size(); }
    bool IsClearing() const { return clearing; }

    // Called by a leaf that is deleted.
    void ForgetLeaf(Node* leaf);
    std::int32_t NextSerial() { return serialCounter++; }

private:
    void Clear();
    void MarkUpwards(Node* node);
    SceneShadow* Shadow() const { return shadow ? *shadow : nullptr; }
    Node* MakeLeaf(const CountedPtr<SceneNode>& node, const Matrix4& world, const BoundingBox& local);

    Node* root = nullptr;
    bool clearing = false;
    std::unordered_map<std::uint32_t, Node*> leafMap;
    ShadowPtr* shadow;
    std::int32_t serialCounter = 0;
};

namespace bTree {
// The scene tree's cost: 2 for a leaf; 0 for an inner node with empty bounds, the largest float for one
// of area 0, otherwise 3 + (area(left) cost(left) + area(right) cost(right)) / area(node). 0 for none.
float SAHCost(const BVHNodeSceneTmpl<SceneShadow*>* node);
}  // namespace bTree

using SceneBVH = BVHSceneTmpl<SceneShadow*>;
using SceneBVHNode = BVHNodeSceneTmpl<SceneShadow*>;
extern template class BVHNodeSceneTmpl<SceneShadow*>;
extern template class BVHSceneTmpl<SceneShadow*>;

}  // namespace KELO
