/*
 * Owns a hierarchy's flat node array and rates the tree by recursive surface-area cost. Allocation
 * leaves the node count at 0, so a builder sets it afterwards, and cost and radius read nodes only
 * once it is set.
 */
#include "raytracer/core/bvh/abstractbvh.h"

#include "raytracer/core/bvh/buildarray.h"

#include <cmath>
#include <new>

namespace KELO {

namespace {

void FreeArray(BVHFlatNode* array, std::size_t count)
{
    if (array) FreeBuildArray(array, count * sizeof(BVHFlatNode));
}

}  // namespace

float NodeSurfaceArea(const BVHFlatNode& node)
{
    const float dx = node.max[0] - node.min[0];
    const float dy = node.max[1] - node.min[1];
    const float dz = node.max[2] - node.min[2];
    // A box with min above max counts as empty; a flat one does not: 2 by 3 by 0 gives 12.
    if (dx < 0 || dy < 0 || dz < 0) return 0;
    return 2 * (dx * dy + dy * dz + dz * dx);
}

AbstractBVH::~AbstractBVH() { FreeArray(nodes, capacity); }

float AbstractBVH::TotalCost() const { return nodeCount < 1 ? 0.0f : ComputeCost(0); }

void AbstractBVH::FreeNodes()
{
    FreeArray(nodes, capacity);
    nodes = nullptr;
    nodeCount = 0;
    capacity = 0;
}

float AbstractBVH::GetBoundingRadius() const
{
    if (nodeCount == 0) return 0;
    const BVHFlatNode& root = nodes[0];
    const float dx = root.max[0] - root.min[0];
    const float dy = root.max[1] - root.min[1];
    const float dz = root.max[2] - root.min[2];
    return 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

BVHFlatNode* AbstractBVH::AllocateNodes(std::int32_t count)
{
    // Emptying the object first leaves it valid if the allocation throws.
    FreeNodes();
    const std::size_t size = count < 1 ? 1 : std::size_t(count);
    nodes = static_cast<BVHFlatNode*>(AllocateBuildArray(size * sizeof(BVHFlatNode)));
    capacity = size;
    return nodes;
}

float AbstractBVH::InnerCost(const BVHFlatNode& node) const
{
    const float area = NodeSurfaceArea(node);
    if (area == 0) return INNER_NODE_COST;
    // In an inner node, count holds the left child's index, and the right child follows it. Two
    // children costing 4, each with half the area, give 3 + 2 + 2 = 7.
    const std::int32_t left = std::int32_t(node.count);
    return INNER_NODE_COST + ComputeCost(left) * NodeSurfaceArea(nodes[left]) / area +
           ComputeCost(left + 1) * NodeSurfaceArea(nodes[left + 1]) / area;
}

}  // namespace KELO
