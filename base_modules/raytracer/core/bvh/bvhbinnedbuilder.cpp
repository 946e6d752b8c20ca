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

// The bins of one pass: per bin the references' box, their centroids' box and their count.
struct BVHBinnedBuilder::Bins {
    __m128 min[BIN_COUNT], max[BIN_COUNT];
    __m128 centroidMin[BIN_COUNT], centroidMax[BIN_COUNT];
    std::uint32_t count[BIN_COUNT];

    Bins()
    {
        for (int b = 0; b < BIN_COUNT; ++b) {
            min[b] = centroidMin[b] = _mm_set1_ps(3.4028235e38f);
            max[b] = centroidMax[b] = _mm_set1_ps(-3.4028235e38f);
            count[b] = 0;
        }
    }
    void Add(const Bins& other)
    {
        for (int b = 0; b < BIN_COUNT; ++b) {
            GrowBox(min[b], max[b], other.min[b], other.max[b]);
            GrowBox(centroidMin[b], centroidMax[b], other.centroidMin[b], other.centroidMax[b]);
            count[b] += other.count[b];
        }
    }
};

namespace {

using Bins = BVHBinnedBuilder::Bins;
constexpr std::uint32_t BIN_COUNT = BVHBinnedBuilder::BIN_COUNT;

// Where a pass bins: along axis, bin = floor((centroid - lower) * scale) of 0 to BIN_COUNT - 1.
struct BinRule {
    int axis;
    float lower;
    float scale;
};

// AXIS is the rule's axis.
template <int AXIS>
inline void BinOne(BVHPrimitiveRef& ref, const BinRule& rule, Bins& bins)
{
    const __m128 lo = RefMin(ref), hi = RefMax(ref);
    const __m128 c = RefCentroid(lo, hi);
    // Clamped by comparisons before the truncation, so that a NaN centroid (a hostile file's vertex)
    // lands in bin 0 and no value converts out of range.
    const float f = (_mm_cvtss_f32(_mm_shuffle_ps(c, c, _MM_SHUFFLE(AXIS, AXIS, AXIS, AXIS))) - rule.lower) * rule.scale;
    constexpr float LAST = float(BIN_COUNT - 1);
    const std::uint32_t b = std::uint32_t(f >= 0 ? (f < LAST ? f : LAST) : 0.0f);
    ref.bin = b;
    ++bins.count[b];
    GrowBox(bins.min[b], bins.max[b], lo, hi);
    GrowBox(bins.centroidMin[b], bins.centroidMax[b], c, c);
}

// Below this many references one set of bins takes them all.
constexpr std::uint32_t TWO_SETS_MINIMUM = 16;

template <int AXIS>
void BinRangeOn(BVHPrimitiveRef* refs, std::uint32_t begin, std::uint32_t end, const BinRule& rule, Bins& out)
{
    if (end - begin < TWO_SETS_MINIMUM) {
        for (std::uint32_t i = begin; i < end; ++i) BinOne<AXIS>(refs[i], rule, out);
        return;
    }
    Bins odd;
    std::uint32_t i = begin;
    for (; i + 1 < end; i += 2) {
        BinOne<AXIS>(refs[i], rule, out);
        BinOne<AXIS>(refs[i + 1], rule, odd);
    }
    if (i < end) BinOne<AXIS>(refs[i], rule, out);
    out.Add(odd);
}

// Bins refs[begin, end) into out (empty bins) and marks each with its bin. On longer runs a second set
// of bins takes every other reference, so that a run of references into one bin is not one chain of
// dependent updates; it is then merged (minimum, maximum and sums do not depend on the order).
void BinRange(BVHPrimitiveRef* refs, std::uint32_t begin, std::uint32_t end, const BinRule& rule, Bins& out)
{
    switch (rule.axis) {
    case 0: BinRangeOn<0>(refs, begin, end, rule, out); break;
    case 1: BinRangeOn<1>(refs, begin, end, rule, out); break;
    default: BinRangeOn<2>(refs, begin, end, rule, out); break;
    }
}

// The plane between bins of the lowest surface-area cost (0: no split pays, see SPLIT_COST); bestLeft
// takes the count to its left. Planes are tried from the last to the first, the first lowest kept.
std::uint32_t ChoosePlane(const Bins& bins, float area, std::uint32_t count, std::uint32_t& bestLeft)
{
    // The boxes left of each plane grown from the first bin on, those right of it from the last bin
    // back: the unions (and so the areas) that growing each side bin by bin gives.
    alignas(16) float lo[2][BIN_COUNT][4], hi[2][BIN_COUNT][4];
    std::uint32_t nl[BIN_COUNT] = {}, nr[BIN_COUNT] = {};
    __m128 l = bins.min[0], h = bins.max[0];
    std::uint32_t n = bins.count[0];
    for (std::uint32_t plane = 1; plane < BIN_COUNT; ++plane) {
        _mm_store_ps(lo[0][plane], l);
        _mm_store_ps(hi[0][plane], h);
        nl[plane] = n;
        GrowBox(l, h, bins.min[plane], bins.max[plane]);
        n += bins.count[plane];
    }
    l = bins.min[BIN_COUNT - 1];
    h = bins.max[BIN_COUNT - 1];
    n = bins.count[BIN_COUNT - 1];
    for (std::uint32_t plane = BIN_COUNT - 1; plane >= 1; --plane) {
        _mm_store_ps(lo[1][plane], l);
        _mm_store_ps(hi[1][plane], h);
        nr[plane] = n;
        GrowBox(l, h, bins.min[plane - 1], bins.max[plane - 1]);
        n += bins.count[plane - 1];
    }
    const auto areaOf = [](const float* min, const float* max) {
        const float dx = max[0] - min[0], dy = max[1] - min[1], dz = max[2] - min[2];
        if (dx < 0 || dy < 0 || dz < 0) return 0.0f;
        return 2 * (dx * dy + dy * dz + dz * dx);
    };
    float bestCost = FLT_MAX;
    std::uint32_t bestPlane = 0;
    bestLeft = 0;
    for (std::uint32_t plane = BIN_COUNT - 1; plane >= 1; --plane) {
        if (nl[plane] == 0 || nr[plane] == 0) continue;
        const float cost = (float(nl[plane]) * areaOf(lo[0][plane], hi[0][plane]) +
                            float(nr[plane]) * areaOf(lo[1][plane], hi[1][plane])) / area;
        if (cost < bestCost) {
            bestCost = cost;
            bestPlane = plane;
            bestLeft = nl[plane];
        }
    }
    if (bestPlane == 0 || !(float(count) > bestCost + BVHBinnedBuilder::SPLIT_COST)) return 0;
    return bestPlane;
}

BinRule RuleFor(const BuildBox& centroids)
{
    const int axis = LongestAxis(centroids);
    const float lower = centroids.min[axis];
    const float extent = centroids.max[axis] - lower;
    return {axis, lower, extent > 0 ? (float(BIN_COUNT) - 0.0004f) / extent : 0.0f};
}

// Copies the references of the given runs (first, count) from one array to the other, in pieces on
// all cores.
void CopyRanges(const BVHPrimitiveRef* from, BVHPrimitiveRef* to,
                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs)
{
    constexpr std::uint32_t PIECE = 1u << 14;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;
    for (const auto& [first, count] : runs)
        for (std::uint32_t at = 0; at < count; at += PIECE) pieces.push_back({first + at, std::min(PIECE, count - at)});
    RunOnAllCores(pieces.size(), [&](std::size_t i) {
        std::memcpy(to + pieces[i].first, from + pieces[i].first, std::size_t(pieces[i].second) * sizeof(BVHPrimitiveRef));
    });
}

}  // namespace

// The children's boxes are the unions of their bins' boxes: the same minima and maxima as over their
// references.
void BVHBinnedBuilder::ChildItems(const BinItem& item, const Bins& bins, std::uint32_t plane, BinItem& leftItem,
                                  BinItem& rightItem)
{
    __m128 leftMin = bins.min[0], leftMax = bins.max[0], leftCMin = bins.centroidMin[0], leftCMax = bins.centroidMax[0];
    __m128 rightMin = bins.min[BIN_COUNT - 1], rightMax = bins.max[BIN_COUNT - 1];
    __m128 rightCMin = bins.centroidMin[BIN_COUNT - 1], rightCMax = bins.centroidMax[BIN_COUNT - 1];
    for (std::uint32_t b = 1; b < plane; ++b) {
        GrowBox(leftMin, leftMax, bins.min[b], bins.max[b]);
        GrowBox(leftCMin, leftCMax, bins.centroidMin[b], bins.centroidMax[b]);
    }
    for (std::uint32_t b = plane; b + 1 < BIN_COUNT; ++b) {
        GrowBox(rightMin, rightMax, bins.min[b], bins.max[b]);
        GrowBox(rightCMin, rightCMax, bins.centroidMin[b], bins.centroidMax[b]);
    }
    leftItem = BinItem{{}, {}, -1, item.depth + 1};
    rightItem = BinItem{{}, {}, -1, item.depth + 1};
    StoreBox(leftItem.box, leftMin, leftMax);
    StoreBox(leftItem.centroids, leftCMin, leftCMax);
    StoreBox(rightItem.box, rightMin, rightMax);
    StoreBox(rightItem.centroids, rightCMin, rightCMax);
}

std::uint32_t BVHBinnedBuilder::SplitOne(const BinItem& item, std::uint32_t first, std::uint32_t count,
                                         BinItem& leftItem, BinItem& rightItem)
{
    if (count >= chunkedMinimum) return SplitChunked(item, first, count, false, true, leftItem, rightItem);
    const BinRule rule = RuleFor(item.centroids);
    Bins bins;
    BinRange(refs.data(), first, first + count, rule, bins);
    std::uint32_t bestLeft = 0;
    const std::uint32_t plane = ChoosePlane(bins, item.box.Area(), count, bestLeft);
    if (plane == 0) return 0;

    std::int64_t front = first;
    std::int64_t back = std::int64_t(first) + count - 1;
    while (front <= back) {
        BVHPrimitiveRef& f = refs[std::size_t(front)];
        if (f.bin < plane) {
            ++front;
            continue;
        }
        BVHPrimitiveRef& b = refs[std::size_t(back)];
        if (b.bin < plane)
            std::swap(f, b);
        else
            --back;
    }
    ChildItems(item, bins, plane, leftItem, rightItem);
    return bestLeft;
}

std::uint32_t BVHBinnedBuilder::SplitChunked(const BinItem& item, std::uint32_t first, std::uint32_t count,
                                             bool fromScratch, bool back, BinItem& leftItem, BinItem& rightItem)
{
    // Each chunk is binned by one thread; the bins are merged, and each chunk then writes its left and
    // its right references, in their order, to where the chunks before it end: a stable partition,
    // the same for any number of threads.
    // The node's own stretch of the scratch array: nodes split side by side never share one.
    KELO_CHECK(scratch.size() >= std::size_t(first) + count, "binned BVH scratch array smaller than the references");
    BVHPrimitiveRef* from = fromScratch ? scratch.data() : refs.data();
    BVHPrimitiveRef* to = fromScratch ? refs.data() : scratch.data();
    const BinRule rule = RuleFor(item.centroids);
    const std::size_t chunks = (std::size_t(count) + chunkReferences - 1) / chunkReferences;
    auto range = [&](std::size_t c, std::uint32_t& begin, std::uint32_t& end) {
        begin = first + std::uint32_t(c * chunkReferences);
        end = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(first) + count, std::uint64_t(begin) + chunkReferences));
    };
    std::vector<Bins> chunkBins(chunks);
    RunOnAllCores(chunks, [&](std::size_t c) {
        std::uint32_t begin, end;
        range(c, begin, end);
        BinRange(from, begin, end, rule, chunkBins[c]);
    });
    Bins bins;
    for (const Bins& b : chunkBins) bins.Add(b);
    std::uint32_t bestLeft = 0;
    const std::uint32_t plane = ChoosePlane(bins, item.box.Area(), count, bestLeft);
    if (plane == 0) return 0;

    std::vector<std::uint32_t> leftAt(chunks), rightAt(chunks);
    std::uint32_t lefts = 0, rights = bestLeft;
    for (std::size_t c = 0; c < chunks; ++c) {
        leftAt[c] = lefts;
        rightAt[c] = rights;
        for (std::uint32_t b = 0; b < BIN_COUNT; ++b) (b < plane ? lefts : rights) += chunkBins[c].count[b];
    }
    KELO_CHECK(lefts == bestLeft && rights == count, "binned BVH chunks disagree with their bins");
    BVHPrimitiveRef* out = to + first;
    RunOnAllCores(chunks, [&](std::size_t c) {
        std::uint32_t begin, end;
        range(c, begin, end);
        std::uint32_t l = leftAt[c], r = rightAt[c];
        for (std::uint32_t i = begin; i < end; ++i) {
            const BVHPrimitiveRef& ref = from[i];
            out[ref.bin < plane ? l++ : r++] = ref;
        }
    });
    if (back) CopyRanges(to, from, {{first, count}});
    ChildItems(item, bins, plane, leftItem, rightItem);
    return bestLeft;
}

void BVHBinnedBuilder::SplitSubtree(const BinItem& start, BVHFlatNode* nodes, std::int32_t& nodeCountOut,
                                    std::uint32_t deferBelow, std::vector<BinItem>* deferred)
{
    // Counted here and handed back at the end: the counts of subtrees split side by side share cache
    // lines, which a write per split would pass back and forth between the cores.
    std::int32_t nodeCount = nodeCountOut;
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
    nodeCountOut = nodeCount;
}

void BVHBinnedBuilder::SplitTop(BVHFlatNode* nodes, std::int32_t& nodeCount, std::vector<BinItem>& subtrees)
{
    // Each node's references are a run of their own once its parent is split, so the threads split
    // disjoint runs; a run is split exactly as one thread would have split it. The records keep what
    // was decided, and the writing below walks them in one thread's order.
    std::vector<TopNode> records;
    records.push_back({BinItem{primitiveBox, centroidBox, 0, 1}, 0, primitiveCount, 0, 0});
    // The largest nodes first, one after another, each split by all cores together; each level's
    // references go from one array to the other, and those left in the scratch array at the end are
    // copied back at once.
    std::vector<std::size_t> ready;
    std::vector<std::pair<std::size_t, bool>> large{{0, false}};   // record, references in the scratch array
    std::vector<std::pair<std::uint32_t, std::uint32_t>> inScratch;
    while (!large.empty()) {
        const auto [r, fromScratch] = large.back();
        large.pop_back();
        const TopNode node = records[r];
        std::uint32_t leftCount = 0;
        BinItem left, right;
        const bool split = node.count >= chunkedMinimum && node.count > subtreeReferences && node.item.depth < maxDepth;
        if (split) leftCount = SplitChunked(node.item, node.first, node.count, fromScratch, false, left, right);
        if (leftCount == 0) {
            // A leaf, or a node for the threads below: its references belong in the references' array.
            if (fromScratch) inScratch.push_back({node.first, node.count});
            if (!split) ready.push_back(r);
            continue;
        }
        records[r].leftCount = leftCount;
        records[r].children = records.size();
        records.push_back({left, node.first, leftCount, 0, 0});
        records.push_back({right, node.first + leftCount, node.count - leftCount, 0, 0});
        large.push_back({records.size() - 2, !fromScratch});
        large.push_back({records.size() - 1, !fromScratch});
    }
    if (!inScratch.empty()) CopyRanges(scratch.data(), refs.data(), inScratch);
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
    const BinItem root{primitiveBox, centroidBox, 0, 1};
    std::int32_t nodeCount = 1;
    if (primitiveCount >= chunkedMinimum) BuildArray<BVHPrimitiveRef>(primitiveCount).swap(scratch);
    if (primitiveCount <= parallelMinimum) {
        BVHFlatNode* nodes = AllocateRoot();
        SplitSubtree(root, nodes, nodeCount, 0, nullptr);
        BuildArray<BVHPrimitiveRef>().swap(scratch);
        bvh->SetNodeCount(nodeCount);
        return;
    }
    // The top of the tree here, down to nodes of at most subtreeReferences references; those subtrees
    // are independent (disjoint runs of references) and are split on all cores, each into its own
    // stretch of a working array: a subtree of n references needs at most 2n - 2 nodes below its root,
    // and the stretches together fit into 2N - 1 nodes. The top and the stretches are then copied
    // closed up, in order, into the hierarchy's own array, the stretches side by side. Which nodes are
    // split here does not depend on the thread count, so neither does the tree.
    BuildArray<BVHFlatNode> work(2 * std::size_t(primitiveCount) - 1);
    BVHFlatNode* nodes = work.data();
    WriteBox(nodes[0], primitiveBox);
    nodes[0].first = 0;
    nodes[0].count = primitiveCount;
    std::vector<BinItem> subtrees;
    SplitTop(nodes, nodeCount, subtrees);
    // No subtree below holds a node large enough for a chunked split.
    if (subtreeReferences < chunkedMinimum) BuildArray<BVHPrimitiveRef>().swap(scratch);
    const std::size_t count = subtrees.size();
    std::vector<std::int32_t> begin(count), end(count), to(count);
    std::int32_t base = nodeCount;
    for (std::size_t i = 0; i < count; ++i) {
        begin[i] = end[i] = base;
        base += std::int32_t(2 * nodes[subtrees[i].node].count - 2);
    }
    RunOnAllCores(count, [&](std::size_t i) { SplitSubtree(subtrees[i], nodes, end[i], 0, nullptr); });
    std::int32_t total = nodeCount;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t used = end[i] - begin[i];
        KELO_CHECK(used >= 0 && used <= (i + 1 < count ? begin[i + 1] : base) - begin[i],
                   "binned BVH subtree outside its stretch of the node array");
        to[i] = total;
        total += used;
    }
    BuildArray<BVHPrimitiveRef>().swap(scratch);
    BVHFlatNode* out = bvh->AllocateNodes(total);
    std::memcpy(out, nodes, std::size_t(nodeCount) * sizeof(BVHFlatNode));
    for (std::size_t i = 0; i < count; ++i) {
        BVHFlatNode& top = out[subtrees[i].node];
        if (!top.IsLeaf()) top.count -= std::uint32_t(begin[i] - to[i]);
    }
    RunOnAllCores(count, [&](std::size_t i) {
        const std::uint32_t shift = std::uint32_t(begin[i] - to[i]);
        const BVHFlatNode* from = nodes + begin[i];
        BVHFlatNode* into = out + to[i];
        for (std::int32_t j = 0; j < end[i] - begin[i]; ++j) {
            BVHFlatNode node = from[j];
            if (!node.IsLeaf()) node.count -= shift;
            into[j] = node;
        }
    });
    bvh->SetNodeCount(total);
}

}  // namespace KELO
