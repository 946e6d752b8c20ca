#include "raytracer/core/bvh/bvhbinnedbuilder.h"

#include "base/check.h"

#include <cfloat>
#include <utility>

namespace KELO {

namespace {

struct BinItem {
    BuildBox box;
    BuildBox centroids;
    BVHFlatNode* node;
    int depth;   // the root is at depth 1
};

// The axis of the largest extent; x before y before z on equal extents.
int LongestAxis(const BuildBox& box)
{
    const float ex = box.max[0] - box.min[0];
    const float ey = box.max[1] - box.min[1];
    const float ez = box.max[2] - box.min[2];
    if (ex >= ey && ex >= ez) return 0;
    return ey >= ez ? 1 : 2;
}

}  // namespace

void BVHBinnedBuilder::SplitNodes()
{
    BVHFlatNode* nodes = AllocateRoot();
    std::int32_t nodeCount = 1;

    std::vector<BinItem> stack;
    stack.push_back({primitiveBox, centroidBox, &nodes[0], 1});
    while (!stack.empty()) {
        const BinItem item = stack.back();
        stack.pop_back();
        BVHFlatNode& node = *item.node;
        const std::uint32_t first = std::uint32_t(node.first);
        const std::uint32_t count = node.count;
        KELO_DCHECK(item.depth <= maxDepth && node.first >= 0 && std::uint64_t(first) + count <= primitiveCount,
                    "bottom BVH build: a node within the depth limit over a range of the references");
        // The deepest level stays as it is: no traversal stack may ever need more entries.
        if (count < 2 || item.depth >= maxDepth) continue;
        const float area = item.box.Area();

        const int axis = LongestAxis(item.centroids);
        const float lower = item.centroids.min[axis];
        const float extent = item.centroids.max[axis] - lower;
        const float scale = extent > 0 ? 3.9996f / extent : 0.0f;
        // Local boxes, four lanes each, so that growing one is a vector min and max.
        alignas(16) float binMin[BIN_COUNT][4], binMax[BIN_COUNT][4];
        std::uint32_t binCount[BIN_COUNT] = {};
        for (int b = 0; b < BIN_COUNT; ++b) {
            for (int a = 0; a < 4; ++a) {
                binMin[b][a] = 3.4028235e38f;
                binMax[b][a] = -3.4028235e38f;
            }
        }
        for (std::uint32_t i = first; i < first + count; ++i) {
            BVHPrimitiveRef& ref = refs[i];
            // Truncation toward zero, written as comparisons so that a NaN centroid (a hostile file's
            // vertex) lands in bin 0 instead of converting out of range.
            const float f = (ref.centroid[axis] - lower) * scale;
            const std::uint32_t b = std::uint32_t(f >= 1) + std::uint32_t(f >= 2) + std::uint32_t(f >= 3);
            ref.bin = b;
            ++binCount[b];
            float* lo = binMin[b];
            float* hi = binMax[b];
            for (int a = 0; a < 4; ++a) {
                lo[a] = ref.min[a] < lo[a] ? ref.min[a] : lo[a];
                hi[a] = ref.max[a] > hi[a] ? ref.max[a] : hi[a];
            }
        }
        for (int b = 0; b < BIN_COUNT; ++b) {
            bins[b] = Bin();
            bins[b].count = binCount[b];
            bins[b].box.Grow(binMin[b], binMax[b]);
        }

        float bestCost = FLT_MAX;
        std::uint32_t bestPlane = 0;
        std::uint32_t bestLeft = 0;
        for (std::uint32_t plane = BIN_COUNT - 1; plane >= 1; --plane) {
            BuildBox left, right;
            std::uint32_t nl = 0, nr = 0;
            for (std::uint32_t b = 0; b < BIN_COUNT; ++b) {
                if (b < plane) {
                    left.Grow(bins[b].box);
                    nl += bins[b].count;
                } else {
                    right.Grow(bins[b].box);
                    nr += bins[b].count;
                }
            }
            if (nl == 0 || nr == 0) continue;
            const float cost = (float(nl) * left.Area() + float(nr) * right.Area()) / area;
            if (cost < bestCost) {
                bestCost = cost;
                bestPlane = plane;
                bestLeft = nl;
            }
        }
        if (bestPlane == 0 || !(float(count) > bestCost + 1.0f)) continue;

        BVHFlatNode& leftNode = nodes[nodeCount];
        BVHFlatNode& rightNode = nodes[nodeCount + 1];
        SplitInto(node, bestLeft, nodes, nodeCount);

        BinItem leftItem{{}, {}, &leftNode, item.depth + 1};
        BinItem rightItem{{}, {}, &rightNode, item.depth + 1};
        std::int64_t front = first;
        std::int64_t back = std::int64_t(first) + count - 1;
        while (front <= back) {
            BVHPrimitiveRef& f = refs[std::size_t(front)];
            if (f.bin < bestPlane) {
                leftItem.box.Grow(f.min, f.max);
                leftItem.centroids.Grow(f.centroid, f.centroid);
                ++front;
                continue;
            }
            BVHPrimitiveRef& b = refs[std::size_t(back)];
            if (b.bin < bestPlane) {
                std::swap(f, b);
            } else {
                rightItem.box.Grow(b.min, b.max);
                rightItem.centroids.Grow(b.centroid, b.centroid);
                --back;
            }
        }
        WriteBox(leftNode, leftItem.box);
        WriteBox(rightNode, rightItem.box);
        stack.push_back(leftItem);
        stack.push_back(rightItem);
    }
    bvh->SetNodeCount(nodeCount);
}

}  // namespace KELO
