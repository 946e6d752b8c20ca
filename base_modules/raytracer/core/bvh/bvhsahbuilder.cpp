/*
 * Splits the nodes from the root down, taking for each the cheapest cut found over all three axes.
 * The references stay where they are while splitting; only three arrays of their indices are
 * rearranged. A node owns the same range of positions in each array, and the three ranges hold the
 * same set of references, which every split must preserve. At the end the triangle numbers are
 * rewritten in the order of the z array.
 */
#include "raytracer/core/bvh/bvhsahbuilder.h"

#include "base/check.h"

#include <algorithm>
#include <cfloat>
#include <numeric>

namespace KELO {

namespace {

struct SweepItem {
    BVHFlatNode* node;
    int depth;   // the root is at depth 1
};

BuildBox NodeBox(const BVHFlatNode& node)
{
    BuildBox box;
    for (int axis = 0; axis < 3; ++axis) {
        box.min[axis] = node.min[axis];
        box.max[axis] = node.max[axis];
    }
    return box;
}

}  // namespace

void BVHSAHBuilder::SplitNodes()
{
    const std::uint32_t n = primitiveCount;
    BVHFlatNode* nodes = AllocateRoot();
    std::int32_t nodeCount = 1;

    // Index arrays by axis (0 x, 1 y, 2 z); the sweep visits z, then y, then x.
    std::vector<std::uint32_t> order[3];
    for (int axis = 0; axis < 3; ++axis) {
        order[axis].resize(n);
        std::iota(order[axis].begin(), order[axis].end(), 0u);
        std::sort(order[axis].begin(), order[axis].end(), [&](std::uint32_t a, std::uint32_t b) {
            return refs[a].Centroid(axis) < refs[b].Centroid(axis);
        });
    }
    std::vector<float> rightArea(n);
    std::vector<std::uint8_t> isLeft(n);
    std::vector<std::uint32_t> scratch(n);

    std::vector<SweepItem> stack;
    // Nodes with fewer than two references stay off the stack, since there is nothing to cut and a
    // count of 0 would make last wrap around.
    if (n >= 2) stack.push_back({&nodes[0], 1});

    while (!stack.empty()) {
        const SweepItem item = stack.back();
        stack.pop_back();
        BVHFlatNode& node = *item.node;
        const std::uint32_t first = std::uint32_t(node.first);
        const std::uint32_t count = node.count;
        const std::uint32_t last = first + count - 1;
        const float area = NodeBox(node).Area();
        KELO_DCHECK(item.depth <= maxDepth && node.first >= 0 && std::uint64_t(first) + count <= primitiveCount,
                    "bottom BVH build: a node within the depth limit over a range of the references");

        float bestCost = FLT_MAX;
        int bestAxis = -1;
        std::uint32_t bestSplit = 0;       // first position of the right side
        std::uint32_t bestLeftCount = 0;
        // The deepest level stays as it is: no traversal stack may ever need more entries.
        if (item.depth < maxDepth) {
            for (int axis = 2; axis >= 0; --axis) {
                const std::vector<std::uint32_t>& index = order[axis];
                BuildBox right;
                // The test comes before the decrement, so i runs from last down to first and stops
                // correctly even when first is 0.
                for (std::uint32_t i = last + 1; i-- > first;) {
                    right.Grow(refs[index[i]].min, refs[index[i]].max);
                    rightArea[i] = right.Area();
                }
                BuildBox left;
                for (std::uint32_t m = first; m < last; ++m) {
                    left.Grow(refs[index[m]].min, refs[index[m]].max);
                    const float cost =
                        (float(last - m) * rightArea[m + 1] + float(m - first + 1) * left.Area()) / area;
                    // A node of zero area yields NaN or infinity, which is not below FLT_MAX, so
                    // it stays a leaf. Equal costs keep the earlier find.
                    if (cost < bestCost) {
                        bestCost = cost;
                        bestAxis = axis;
                        bestSplit = m + 1;
                        bestLeftCount = m - first + 1;
                    }
                }
            }
        }
        // Four references cut into halves of a quarter of the area each cost 2 x 0.25 + 2 x 0.25 =
        // 1, and 4 > 2 splits. Two that both fill the node cost 2, and 2 > 3 fails.
        if (bestAxis < 0 || !(float(count) > bestCost + 1.0f)) continue;

        const std::vector<std::uint32_t>& chosen = order[bestAxis];
        for (std::uint32_t i = first; i <= last; ++i) isLeft[chosen[i]] = i < bestSplit ? 1 : 0;
        for (int axis = 0; axis < 3; ++axis) {
            if (axis == bestAxis) continue;
            std::vector<std::uint32_t>& index = order[axis];
            std::uint32_t out = first;
            std::uint32_t back = 0;
            for (std::uint32_t i = first; i <= last; ++i) {
                // Writing in place is possible because out never passes i; the right side waits in
                // scratch.
                if (isLeft[index[i]])
                    index[out++] = index[i];
                else
                    scratch[back++] = index[i];
            }
            std::copy(scratch.begin(), scratch.begin() + back, index.begin() + out);
        }

        BVHFlatNode& leftNode = nodes[nodeCount];
        BVHFlatNode& rightNode = nodes[nodeCount + 1];
        BuildBox leftBox, rightBox;
        // The boxes are grown again because the sweep kept only areas.
        for (std::uint32_t i = first; i < bestSplit; ++i) leftBox.Grow(refs[chosen[i]].min, refs[chosen[i]].max);
        for (std::uint32_t i = bestSplit; i <= last; ++i) rightBox.Grow(refs[chosen[i]].min, refs[chosen[i]].max);
        WriteBox(leftNode, leftBox);
        WriteBox(rightNode, rightBox);
        SplitInto(node, bestLeftCount, nodes, nodeCount);
        if (leftNode.count >= 2) stack.push_back({&leftNode, item.depth + 1});
        if (rightNode.count >= 2) stack.push_back({&rightNode, item.depth + 1});
    }
    bvh->SetNodeCount(nodeCount);

    // Position j holds the reference at entry j of the z-sorted array.
    std::vector<std::uint32_t> triangleAt(n);
    // The numbers go through a second array, as overwriting refs directly would destroy some that
    // are still to be read.
    for (std::uint32_t j = 0; j < n; ++j) triangleAt[j] = refs[order[2][j]].triangle;
    for (std::uint32_t j = 0; j < n; ++j) refs[j].triangle = triangleAt[j];
}

}  // namespace KELO
