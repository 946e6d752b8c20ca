#include "raytracer/core/bvh/bvhbinnedbuilder.h"

#include "base/check.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

namespace KELO {

struct BVHBinnedBuilder::BinItem {
    BuildBox box;
    BuildBox centroids;
    std::int32_t node;
    int depth;   // the root is at depth 1
};

namespace {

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

void BVHBinnedBuilder::SplitSubtree(const BinItem& start, BVHFlatNode* nodes, std::int32_t& nodeCount,
                                    std::uint32_t deferBelow, std::vector<BinItem>* deferred)
{
    struct Bin {
        BuildBox box;
        std::uint32_t count = 0;
    };
    Bin bins[BIN_COUNT];
    std::vector<BinItem> stack;
    stack.push_back(start);
    while (!stack.empty()) {
        const BinItem item = stack.back();
        stack.pop_back();
        BVHFlatNode& node = nodes[item.node];
        const std::uint32_t first = std::uint32_t(node.first);
        const std::uint32_t count = node.count;
        KELO_DCHECK(item.depth <= maxDepth && node.first >= 0 && std::uint64_t(first) + count <= primitiveCount,
                    "bottom BVH build: a node within the depth limit over a range of the references");
        // The deepest level stays as it is: no traversal stack may ever need more entries.
        if (count < 2 || item.depth >= maxDepth) continue;
        if (deferred && count <= deferBelow) {
            deferred->push_back(item);
            continue;
        }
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

        const std::int32_t leftIndex = nodeCount;
        SplitInto(node, bestLeft, nodes, nodeCount);

        BinItem leftItem{{}, {}, leftIndex, item.depth + 1};
        BinItem rightItem{{}, {}, leftIndex + 1, item.depth + 1};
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
        WriteBox(nodes[leftIndex], leftItem.box);
        WriteBox(nodes[leftIndex + 1], rightItem.box);
        stack.push_back(leftItem);
        stack.push_back(rightItem);
    }
}

void BVHBinnedBuilder::SplitNodes()
{
    BVHFlatNode* nodes = AllocateRoot();
    std::int32_t nodeCount = 1;
    const BinItem root{primitiveBox, centroidBox, 0, 1};
    if (primitiveCount <= parallelMinimum) {
        SplitSubtree(root, nodes, nodeCount, 0, nullptr);
        bvh->SetNodeCount(nodeCount);
        return;
    }
    // The top of the tree here, down to nodes of at most subtreeReferences references; those subtrees
    // are independent (disjoint runs of references) and are split on all cores, each into its own
    // stretch of the node array: a subtree of n references needs at most 2n - 2 nodes below its root,
    // and the stretches together fit into the 2N - 1 nodes allocated. The stretches are then closed up
    // in order. Which nodes are split here does not depend on the thread count, so neither does the
    // tree.
    std::vector<BinItem> subtrees;
    SplitSubtree(root, nodes, nodeCount, subtreeReferences, &subtrees);
    std::vector<std::int32_t> begin(subtrees.size()), end(subtrees.size());
    std::int32_t base = nodeCount;
    for (std::size_t i = 0; i < subtrees.size(); ++i) {
        begin[i] = end[i] = base;
        base += std::int32_t(2 * nodes[subtrees[i].node].count - 2);
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < subtrees.size();)
                SplitSubtree(subtrees[i], nodes, end[i], 0, nullptr);
        } catch (...) {
            if (!failed.exchange(true)) failure = std::current_exception();
        }
    };
    // None at all when the top could split nothing (coincident centroids, the depth limit).
    const std::size_t workers = std::min<std::size_t>(subtrees.size(), std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t helpers = workers > 1 ? workers - 1 : 0;
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    for (std::size_t i = 0; i < subtrees.size(); ++i) {
        const std::int32_t shift = begin[i] - nodeCount;
        const std::int32_t used = end[i] - begin[i];
        KELO_CHECK(used >= 0 && used <= (i + 1 < subtrees.size() ? begin[i + 1] : base) - begin[i],
                   "binned BVH subtree outside its stretch of the node array");
        if (shift > 0) {
            std::memmove(&nodes[nodeCount], &nodes[begin[i]], std::size_t(used) * sizeof(BVHFlatNode));
            for (std::int32_t j = nodeCount; j < nodeCount + used; ++j)
                if (!nodes[j].IsLeaf()) nodes[j].count -= std::uint32_t(shift);
            BVHFlatNode& top = nodes[subtrees[i].node];
            if (!top.IsLeaf()) top.count -= std::uint32_t(shift);
        }
        nodeCount += used;
    }
    bvh->SetNodeCount(nodeCount);
}

}  // namespace KELO
