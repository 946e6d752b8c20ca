#include "raytracer/core/bvh/bvhwidetree.h"

#include "base/check.h"
#include "raytracer/core/bvh/buildarray.h"
#include "raytracer/core/bvh/bvhbuilder.h"

#include <cfloat>
#include <vector>

namespace KELO {

namespace {

// count nodes, unwritten; a large tree's on large pages.
std::unique_ptr<BVHWideNode[], WideNodesRelease> AllocateWideNodes(std::size_t count)
{
    return {static_cast<BVHWideNode*>(AllocateBuildArray(count * sizeof(BVHWideNode))), WideNodesRelease{count}};
}

// Wide levels collapsed on the calling thread before the subtrees below them are handed out: up to
// 4^3 = 64 tasks.
constexpr int SERIAL_LEVELS = 3;

// A binary inner node still to collapse, and the slot of the wide node that will point at it.
struct Pending {
    std::int32_t binary;
    std::int32_t parent;   // -1: the root of what is being collapsed
    std::int32_t slot;
    int level;
};

// The binary children a wide node made from inner node n holds, in their left-to-right order.
int GatherChildren(const BVHFlatNode* nodes, std::int32_t count, std::int32_t n, std::int32_t out[WIDE_CHILDREN])
{
    const auto children = [&](std::int32_t inner) {
        const std::int32_t left = std::int32_t(nodes[inner].count);
        // Children always lie behind their parent, which also rules out cycles.
        KELO_CHECK(left > inner && left < count - 1, "bottom BVH child outside its array");
        return left;
    };
    const std::int32_t left = children(n);
    out[0] = left;
    out[1] = left + 1;
    int k = 2;
    while (k < WIDE_CHILDREN) {
        int open = -1;
        float largest = -1;
        for (int i = 0; i < k; ++i) {
            const BVHFlatNode& c = nodes[out[i]];
            if (c.IsLeaf()) continue;
            const float dx = c.max[0] - c.min[0], dy = c.max[1] - c.min[1], dz = c.max[2] - c.min[2];
            const float area = dx * dy + dy * dz + dz * dx;   // half the surface: only the order counts
            if (area > largest) {
                largest = area;
                open = i;
            }
        }
        if (open < 0) break;
        const std::int32_t first = children(out[open]);
        for (int i = k; i > open + 1; --i) out[i] = out[i - 1];
        out[open] = first;
        out[open + 1] = first + 1;
        ++k;
    }
    return k;
}

void SetSlot(BVHWideNode& wide, int slot, const BVHFlatNode& box, std::int32_t child, std::uint32_t count)
{
    for (int axis = 0; axis < 3; ++axis) {
        wide.lower[axis][slot] = box.min[axis];
        wide.upper[axis][slot] = box.max[axis];
    }
    wide.child[slot] = child;
    wide.count[slot] = count;
}

BVHWideNode EmptyNode()
{
    BVHWideNode wide;
    for (int slot = 0; slot < WIDE_CHILDREN; ++slot) {
        // An inverted box, which no ray enters; the slot is skipped before its box is read anyway.
        for (int axis = 0; axis < 3; ++axis) {
            wide.lower[axis][slot] = FLT_MAX;
            wide.upper[axis][slot] = -FLT_MAX;
        }
        wide.child[slot] = WIDE_EMPTY;
        wide.count[slot] = 0;
    }
    return wide;
}

// Walks the binary subtree at start depth first, in the order of the collapse, and returns how many wide
// nodes it makes. With out, also writes them to out[0], out[1], ... under the node indices base, base + 1,
// ... (start.parent, if not -1, is a position in out). Inner nodes at stopLevel are not collapsed but
// listed in deferred, with the wide slot waiting for them.
std::size_t CollapseFrom(const BVHFlatNode* nodes, std::int32_t count, const Pending& start, BVHWideNode* out,
                         std::int32_t base, int stopLevel, std::vector<Pending>* deferred)
{
    std::size_t next = 0;
    std::vector<Pending> stack{start};
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        if (deferred && p.level >= stopLevel) {
            deferred->push_back(p);
            continue;
        }
        const std::size_t index = next++;
        std::int32_t children[WIDE_CHILDREN];
        const int k = GatherChildren(nodes, count, p.binary, children);
        if (out) {
            if (p.parent >= 0) out[std::size_t(p.parent)].child[p.slot] = base + std::int32_t(index);
            BVHWideNode& wide = out[index];
            wide = EmptyNode();
            for (int slot = 0; slot < k; ++slot) {
                const BVHFlatNode& c = nodes[children[slot]];
                SetSlot(wide, slot, c, c.IsLeaf() ? c.first : 0, c.IsLeaf() ? c.count : WIDE_INNER);
            }
        }
        // The first child is collapsed next, so it lies right behind its parent.
        for (int slot = k - 1; slot >= 0; --slot)
            if (!nodes[children[slot]].IsLeaf())
                stack.push_back({children[slot], std::int32_t(index), slot, p.level + 1});
    }
    return next;
}

}  // namespace

void WideNodesRelease::operator()(BVHWideNode* nodes) const noexcept
{
    FreeBuildArray(nodes, count * sizeof(BVHWideNode));
}

WideTree CollapseToWide(const BVHFlatNode* nodes, std::int32_t count)
{
    WideTree tree;
    if (count <= 0) return tree;
    if (nodes[0].IsLeaf()) {
        // One leaf: a root with that leaf as its only child.
        tree.nodes = AllocateWideNodes(1);
        tree.nodes[0] = EmptyNode();
        SetSlot(tree.nodes[0], 0, nodes[0], nodes[0].first, nodes[0].count);
        tree.count = 1;
        return tree;
    }
    // Counted first, then written straight into place: the top levels here, the subtrees below them
    // each by one task at the position the counts give it.
    const bool parallel = count >= WIDE_PARALLEL_MINIMUM;
    const int stopLevel = parallel ? SERIAL_LEVELS : 0;
    const Pending root{0, -1, 0, 0};
    std::vector<Pending> subtrees;
    const std::size_t topCount = CollapseFrom(nodes, count, root, nullptr, 0, stopLevel, parallel ? &subtrees : nullptr);
    std::vector<std::size_t> base(subtrees.size());
    RunOnAllCores(subtrees.size(), [&](std::size_t i) {
        Pending start = subtrees[i];
        start.parent = -1;
        base[i] = CollapseFrom(nodes, count, start, nullptr, 0, 0, nullptr);
    });
    std::size_t total = topCount;
    for (std::size_t& b : base) {
        const std::size_t size = b;
        b = total;
        total += size;
    }
    KELO_CHECK(total < std::size_t(INT32_MAX), "wide BVH node count past its index range");
    tree.nodes = AllocateWideNodes(total);
    tree.count = total;
    std::vector<Pending> again;
    CollapseFrom(nodes, count, root, tree.nodes.get(), 0, stopLevel, parallel ? &again : nullptr);
    for (std::size_t i = 0; i < subtrees.size(); ++i)
        tree.nodes[std::size_t(subtrees[i].parent)].child[subtrees[i].slot] = std::int32_t(base[i]);
    RunOnAllCores(subtrees.size(), [&](std::size_t i) {
        Pending start = subtrees[i];
        start.parent = -1;
        CollapseFrom(nodes, count, start, tree.nodes.get() + base[i], std::int32_t(base[i]), 0, nullptr);
    });
    return tree;
}

}  // namespace KELO
