#pragma once
// The bottom level's traversal tree of four-child nodes (BVHWideNode), collapsed from the binary tree
// that the builders and the optimiser make: each wide node takes a binary node's two children and keeps
// opening its inner child of the largest surface area until it holds four. Boxes and leaves are the
// binary tree's own, so a walk of either finds the same triangles.

#include "raytracer/core/bvh/bvhflatnode.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KELO {

// Binary trees of more nodes than this are collapsed on all cores, one subtree per task below the top
// levels.
inline constexpr std::int32_t WIDE_PARALLEL_MINIMUM = 1 << 16;

// Frees a wide tree's nodes, a build array of count nodes (buildarray.h).
struct WideNodesRelease {
    std::size_t count = 0;
    void operator()(BVHWideNode* nodes) const noexcept;
};

struct WideTree {
    std::unique_ptr<BVHWideNode[], WideNodesRelease> nodes;
    std::size_t count = 0;
};

// The wide tree of the binary tree nodes[0 .. count - 1] (root 0): node 0 the root, every node's
// subtree after it in depth-first order. Empty for count 0. Every inner node's children must lie
// behind it in the array, as the builders and the optimiser write them (a check, not an assumption).
WideTree CollapseToWide(const BVHFlatNode* nodes, std::int32_t count);

}  // namespace KELO
