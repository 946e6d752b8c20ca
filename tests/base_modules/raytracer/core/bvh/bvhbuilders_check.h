#pragma once
// Structural checks of a bottom-level hierarchy that hold whatever built it: every triangle position is
// covered by exactly one leaf, every leaf box holds its triangles, every inner box its children's, and
// the tree is no deeper than allowed.

#include "raytracer/core/bvh/bvhbottom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace KELO::Testing {

inline bool Contains(const BVHFlatNode& box, const float* lo, const float* hi)
{
    for (int a = 0; a < 3; ++a)
        if (lo[a] < box.min[a] || hi[a] > box.max[a]) return false;
    return true;
}

// Returns the depth (the root at 1).
inline int ExpectWellFormed(const BVHBottom& bvh, int maxDepth = BVH_MAX_DEPTH)
{
    const BVHFlatNode* nodes = bvh.GetNodes();
    std::vector<int> covered(std::size_t(bvh.GetTriangleCount()), 0);
    std::vector<std::pair<std::uint32_t, int>> stack{{0u, 1}};
    int deepest = 0;
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        EXPECT_LT(index, std::uint32_t(bvh.GetNodeCount()));
        const BVHFlatNode& n = nodes[index];
        if (n.first >= 0) {
            for (std::uint32_t i = 0; i < n.count; ++i) {
                const std::int32_t position = n.first + std::int32_t(i);
                ++covered[std::size_t(position)];
                const auto v = bvh.GetVertices(position);
                for (const Vector3& corner : v) {
                    // A - e2 and A + e1 may round by an ulp beyond the box of the source corners.
                    const float slack = 1e-5f * (1 + std::fabs(corner.x) + std::fabs(corner.y) + std::fabs(corner.z));
                    const float lo[3] = {corner.x + slack, corner.y + slack, corner.z + slack};
                    const float hi[3] = {corner.x - slack, corner.y - slack, corner.z - slack};
                    EXPECT_TRUE(Contains(n, lo, hi)) << "triangle " << position << " outside leaf " << index;
                }
            }
            continue;
        }
        for (std::uint32_t child : {n.count, n.count + 1}) {
            EXPECT_TRUE(Contains(n, nodes[child].min, nodes[child].max) ||
                        nodes[child].min[0] > nodes[child].max[0])
                << "child " << child << " outside " << index;
            stack.push_back({child, depth + 1});
        }
    }
    for (std::size_t i = 0; i < covered.size(); ++i) EXPECT_EQ(covered[i], 1) << "position " << i;
    EXPECT_LE(deepest, maxDepth);
    return deepest;
}

}  // namespace KELO::Testing
