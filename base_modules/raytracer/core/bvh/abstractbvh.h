#pragma once
// The base of both hierarchy levels: one flat array of BVHFlatNode records, node 0 the root, and the
// cost that rates a tree. The object owns its array and replaces it whole on every rebuild.

#include "raytracer/core/bvh/bvhflatnode.h"

#include <cstddef>
#include <cstdint>

namespace KELO {

class AbstractBVH {
public:
    // Costs of the surface-area heuristic: per triangle in a leaf, per inner node.
    static constexpr float LEAF_ITEM_COST = 2.0f;
    static constexpr float INNER_NODE_COST = 3.0f;

    AbstractBVH() = default;
    AbstractBVH(const AbstractBVH&) = delete;
    AbstractBVH& operator=(const AbstractBVH&) = delete;
    virtual ~AbstractBVH();

    // The cost of the subtree at node index: a leaf by its level's rule, an inner node 3 plus its
    // children's costs weighted by their share of its surface area (exactly 3 when its area is 0).
    virtual float ComputeCost(std::int32_t node) const = 0;

    // 0 without nodes, else the cost of node 0.
    float TotalCost() const;
    // Drops the array (count 0).
    void FreeNodes();
    // Half the diagonal of node 0's box; 0 without nodes.
    float GetBoundingRadius() const;

    const BVHFlatNode* GetNodes() const { return nodes; }
    BVHFlatNode* GetNodes() { return nodes; }
    std::int32_t GetNodeCount() const { return nodeCount; }

    // Frees the old array and allocates count uninitialised nodes (at least one), cache-line aligned.
    BVHFlatNode* AllocateNodes(std::int32_t count);
    void SetNodeCount(std::int32_t count) { nodeCount = count; }

protected:
    // The inner-node rule of ComputeCost, recursing through the virtual operation.
    float InnerCost(const BVHFlatNode& node) const;

private:
    BVHFlatNode* nodes = nullptr;
    std::int32_t nodeCount = 0;
    std::size_t capacity = 0;   // nodes allocated
};

// Surface area of a node's box, 0 when the box is empty.
float NodeSurfaceArea(const BVHFlatNode& node);

}  // namespace KELO
