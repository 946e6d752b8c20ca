#include "raytracer/core/bvh/bvhbinnedbuilder.h"

#include "base/check.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <emmintrin.h>

namespace KELO {

struct BVHBinnedBuilder::BinItem {
    BuildBox box;
    BuildBox centroids;
    std::int32_t node;
    int depth;   // the root is at depth 1
};

// A node of the top levels as the threads split it: its references, its split (leftCount 0: none) and
// where its children's records are.
struct BVHBinnedBuilder::TopNode {
    BinItem item;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t leftCount = 0;
    std::size_t children = 0;   // the left child's record; the right one's follows it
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

// A reference's box as two vectors: min and max in lanes 0 to 2 (lane 3 holds its triangle or bin,
// which no box lane 0 to 2 ever sees).
inline __m128 RefMin(const BVHPrimitiveRef& ref) { return _mm_load_ps(ref.min); }
inline __m128 RefMax(const BVHPrimitiveRef& ref) { return _mm_load_ps(ref.max); }

// The centroid: (min + max) * 0.5 in lanes 0 to 2 and 0 in lane 3. The fourth lanes
// are cleared first: a triangle number read as a float is denormal, and arithmetic on denormals costs
// the processor a slow assist on every reference.
inline __m128 RefCentroid(__m128 lo, __m128 hi)
{
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return _mm_mul_ps(_mm_add_ps(_mm_and_ps(lo, xyz), _mm_and_ps(hi, xyz)), _mm_set1_ps(0.5f));
}

// Vector min and max keep the box's lane where the reference's is not a number, as the scalar
// comparisons did: minps returns its second operand unless the first is smaller.
inline void GrowBox(__m128& lo, __m128& hi, __m128 refMin, __m128 refMax)
{
    lo = _mm_min_ps(refMin, lo);
    hi = _mm_max_ps(refMax, hi);
}

inline void StoreBox(BuildBox& box, __m128 lo, __m128 hi)
{
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    box.Grow(l, h);
}

}  // namespace

std::uint32_t BVHBinnedBuilder::SplitOne(const BinItem& item, std::uint32_t first, std::uint32_t count,
                                         BinItem& leftItem, BinItem& rightItem)
{
    const float area = item.box.Area();
    const int axis = LongestAxis(item.centroids);
    const float lower = item.centroids.min[axis];
    const float extent = item.centroids.max[axis] - lower;
    const float scale = extent > 0 ? 3.9996f / extent : 0.0f;
    const __m128 empty = _mm_set1_ps(3.4028235e38f);
    const __m128 emptyMax = _mm_set1_ps(-3.4028235e38f);
    __m128 binMin[BIN_COUNT], binMax[BIN_COUNT];
    std::uint32_t binCount[BIN_COUNT] = {};
    for (int b = 0; b < BIN_COUNT; ++b) {
        binMin[b] = empty;
        binMax[b] = emptyMax;
    }
    for (std::uint32_t i = first; i < first + count; ++i) {
        BVHPrimitiveRef& ref = refs[i];
        // Truncation toward zero, written as comparisons so that a NaN centroid (a hostile file's
        // vertex) lands in bin 0 instead of converting out of range.
        const float f = (ref.Centroid(axis) - lower) * scale;
        const std::uint32_t b = std::uint32_t(f >= 1) + std::uint32_t(f >= 2) + std::uint32_t(f >= 3);
        ref.bin = b;
        ++binCount[b];
        GrowBox(binMin[b], binMax[b], RefMin(ref), RefMax(ref));
    }
    BuildBox bins[BIN_COUNT];
    for (int b = 0; b < BIN_COUNT; ++b) StoreBox(bins[b], binMin[b], binMax[b]);

    float bestCost = FLT_MAX;
    std::uint32_t bestPlane = 0;
    std::uint32_t bestLeft = 0;
    for (std::uint32_t plane = BIN_COUNT - 1; plane >= 1; --plane) {
        BuildBox left, right;
        std::uint32_t nl = 0, nr = 0;
        for (std::uint32_t b = 0; b < BIN_COUNT; ++b) {
            if (b < plane) {
                left.Grow(bins[b]);
                nl += binCount[b];
            } else {
                right.Grow(bins[b]);
                nr += binCount[b];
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
    if (bestPlane == 0 || !(float(count) > bestCost + 1.0f)) return 0;

    __m128 leftMin = empty, leftMax = emptyMax, leftCMin = empty, leftCMax = emptyMax;
    __m128 rightMin = empty, rightMax = emptyMax, rightCMin = empty, rightCMax = emptyMax;
    std::int64_t front = first;
    std::int64_t back = std::int64_t(first) + count - 1;
    while (front <= back) {
        BVHPrimitiveRef& f = refs[std::size_t(front)];
        if (f.bin < bestPlane) {
            const __m128 lo = RefMin(f), hi = RefMax(f);
            const __m128 c = RefCentroid(lo, hi);
            GrowBox(leftMin, leftMax, lo, hi);
            GrowBox(leftCMin, leftCMax, c, c);
            ++front;
            continue;
        }
        BVHPrimitiveRef& b = refs[std::size_t(back)];
        if (b.bin < bestPlane) {
            std::swap(f, b);
        } else {
            const __m128 lo = RefMin(b), hi = RefMax(b);
            const __m128 c = RefCentroid(lo, hi);
            GrowBox(rightMin, rightMax, lo, hi);
            GrowBox(rightCMin, rightCMax, c, c);
            --back;
        }
    }
    leftItem = BinItem{{}, {}, -1, item.depth + 1};
    rightItem = BinItem{{}, {}, -1, item.depth + 1};
    StoreBox(leftItem.box, leftMin, leftMax);
    StoreBox(leftItem.centroids, leftCMin, leftCMax);
    StoreBox(rightItem.box, rightMin, rightMax);
    StoreBox(rightItem.centroids, rightCMin, rightCMax);
    return bestLeft;
}

void BVHBinnedBuilder::SplitSubtree(const BinItem& start, BVHFlatNode* nodes, std::int32_t& nodeCount,
                                    std::uint32_t deferBelow, std::vector<BinItem>* deferred)
{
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
        BinItem leftItem, rightItem;
        const std::uint32_t leftCount = SplitOne(item, first, count, leftItem, rightItem);
        if (leftCount == 0) continue;
        const std::int32_t leftIndex = nodeCount;
        SplitInto(node, leftCount, nodes, nodeCount);
        leftItem.node = leftIndex;
        rightItem.node = leftIndex + 1;
        WriteBox(nodes[leftIndex], leftItem.box);
        WriteBox(nodes[leftIndex + 1], rightItem.box);
        stack.push_back(leftItem);
        stack.push_back(rightItem);
    }
}

void BVHBinnedBuilder::SplitTop(BVHFlatNode* nodes, std::int32_t& nodeCount, std::vector<BinItem>& subtrees)
{
    // Each node's references are a run of their own once its parent is split, so the threads split
    // disjoint runs; a run is split exactly as one thread would have split it. The records keep what
    // was decided, and the writing below walks them in one thread's order.
    std::vector<TopNode> records;
    records.push_back({BinItem{primitiveBox, centroidBox, 0, 1}, 0, primitiveCount, 0, 0});
    std::vector<std::size_t> ready{0};
    std::mutex lock;
    std::condition_variable changed;
    std::size_t busy = 0;
    auto work = [&](std::size_t) {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return !ready.empty() || busy == 0; });
            if (ready.empty()) {
                changed.notify_all();
                return;
            }
            const std::size_t r = ready.back();
            ready.pop_back();
            const TopNode node = records[r];
            // Nodes that stay leaves or go to the subtree pass are not split here.
            if (node.count < 2 || node.item.depth >= maxDepth || node.count <= subtreeReferences) continue;
            ++busy;
            hold.unlock();
            BinItem left, right;
            std::uint32_t leftCount = 0;
            try {
                leftCount = SplitOne(node.item, node.first, node.count, left, right);
            } catch (...) {
                hold.lock();
                --busy;
                changed.notify_all();
                throw;
            }
            hold.lock();
            --busy;
            if (leftCount > 0) {
                records[r].leftCount = leftCount;
                records[r].children = records.size();
                records.push_back({left, node.first, leftCount, 0, 0});
                records.push_back({right, node.first + leftCount, node.count - leftCount, 0, 0});
                ready.push_back(records.size() - 2);
                ready.push_back(records.size() - 1);
            }
            changed.notify_all();
        }
    };
    RunOnAllCores(std::max(1u, std::thread::hardware_concurrency()), work);

    // The top nodes in the order of SplitSubtree's stack: right child first.
    std::vector<std::pair<std::size_t, std::int32_t>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [r, index] = stack.back();
        stack.pop_back();
        const TopNode& node = records[r];
        if (node.count < 2 || node.item.depth >= maxDepth) continue;
        if (node.count <= subtreeReferences) {
            BinItem item = node.item;
            item.node = index;
            subtrees.push_back(item);
            continue;
        }
        if (node.leftCount == 0) continue;
        const std::int32_t leftIndex = nodeCount;
        SplitInto(nodes[index], node.leftCount, nodes, nodeCount);
        WriteBox(nodes[leftIndex], records[node.children].item.box);
        WriteBox(nodes[leftIndex + 1], records[node.children + 1].item.box);
        stack.push_back({node.children, leftIndex});
        stack.push_back({node.children + 1, leftIndex + 1});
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
    SplitTop(nodes, nodeCount, subtrees);
    std::vector<std::int32_t> begin(subtrees.size()), end(subtrees.size());
    std::int32_t base = nodeCount;
    for (std::size_t i = 0; i < subtrees.size(); ++i) {
        begin[i] = end[i] = base;
        base += std::int32_t(2 * nodes[subtrees[i].node].count - 2);
    }
    RunOnAllCores(subtrees.size(), [&](std::size_t i) { SplitSubtree(subtrees[i], nodes, end[i], 0, nullptr); });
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
