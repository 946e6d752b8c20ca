#pragma once
// The sixteen-bin surface-area builder for geometries of more than 150,000 triangles: one pass per node
// bins the references by centroid along the centroid box's longest axis, keeping each bin's box and
// centroid box, the fifteen planes between the bins are priced, and the references are partitioned in place,
// with no sort and no index arrays; the children's boxes are their bins'. On large geometries every
// node is split on all cores: the largest nodes one after another, each by all cores together (chunks
// binned apart, then partitioned stably through a scratch array), the other nodes of the top levels
// each by one thread as soon as their parent is split, the subtrees below them each by one thread into
// its own stretch of a working array. The tree and its node order are those of a split on one thread.

#include "raytracer/core/bvh/bvhbuilder.h"

#include <vector>

namespace KELO {

class BVHBinnedBuilder : public BVHBuilder {
public:
    // Sixteen bins rather than four: the pass over a node's references costs about the same (it is bound
    // by their loads), and the finer planes give the 1.11M bunny a tree that every kind of ray, primary,
    // shadow and reflected, walks a few per cent faster.
    static constexpr int BIN_COUNT = 16;
    // A node is split only where its triangles cost more than the split's surface-area cost (the
    // children's triangles, weighted by their share of its area) plus this: the visit of two children,
    // counted in triangle tests. The geometries this builder takes are large, their triangles mostly
    // smaller than the footprint of a packet of eight rays, and a stream walk's visit of a node costs its
    // packets as much as several triangle tests: on the 1.11M bunny, leaves of about 7 triangles (at most
    // 18) are walked faster than the 1 or 2 a cost of 1 gave, by primary, shadow and reflected rays alike.
    static constexpr float SPLIT_COST = 5.0f;
    // Geometries of more references than this are split on all cores, in subtrees of at most
    // SUBTREE_REFERENCES references each.
    static constexpr std::uint32_t PARALLEL_MINIMUM = 1u << 16;
    static constexpr std::uint32_t SUBTREE_REFERENCES = 1u << 14;
    // Nodes of this many references or more are split by all cores together, in chunks of
    // CHUNK_REFERENCES references. Their references are partitioned in a stable order, the others in
    // place; the tree is the same either way.
    static constexpr std::uint32_t CHUNKED_MINIMUM = 1u << 18;
    static constexpr std::uint32_t CHUNK_REFERENCES = 1u << 14;

    // Lower values than the defaults serve tests; the tree is the same either way, only its node order
    // differs.
    void SetParallelSplit(std::uint32_t minimum, std::uint32_t subtree)
    {
        parallelMinimum = minimum;
        subtreeReferences = subtree < 2 ? 2 : subtree;
    }
    void SetChunkedSplit(std::uint32_t minimum, std::uint32_t chunk)
    {
        chunkedMinimum = minimum < 2 ? 2 : minimum;
        chunkReferences = chunk < 1 ? 1 : chunk;
    }

    struct Bins;

private:
    struct BinItem;
    struct TopNode;

    void SplitNodes() override;
    // Bins and partitions the count references from first on of one node; returns the left count (0:
    // the node stays a leaf) and the children's boxes and depth in left and right.
    std::uint32_t SplitOne(const BinItem& item, std::uint32_t first, std::uint32_t count, BinItem& left,
                           BinItem& right);
    // SplitOne of a node of chunkedMinimum references or more, on all cores, from the references'
    // array or (fromScratch) the scratch array into the other one; with back, copied back after.
    std::uint32_t SplitChunked(const BinItem& item, std::uint32_t first, std::uint32_t count, bool fromScratch,
                               bool back, BinItem& left, BinItem& right);
    static void ChildItems(const BinItem& item, const Bins& bins, std::uint32_t plane, BinItem& left, BinItem& right);
    // The top levels, down to nodes of at most subtreeReferences references, on all cores; then written
    // into the node array in the order a single thread would have split them, handing over the
    // subtrees.
    void SplitTop(BVHFlatNode* nodes, std::int32_t& nodeCount, std::vector<BinItem>& subtrees);
    // Splits the item's node and the nodes below it, writing new children at nodes[nodeCount] on. With
    // deferred, a node of at most deferBelow references is not split but handed over.
    void SplitSubtree(const BinItem& start, BVHFlatNode* nodes, std::int32_t& nodeCount, std::uint32_t deferBelow,
                      std::vector<BinItem>* deferred);

    std::uint32_t parallelMinimum = PARALLEL_MINIMUM;
    std::uint32_t subtreeReferences = SUBTREE_REFERENCES;
    std::uint32_t chunkedMinimum = CHUNKED_MINIMUM;
    std::uint32_t chunkReferences = CHUNK_REFERENCES;
    // Where the chunked splits partition to, each node in the stretch of its own references: allocated
    // before the split when the geometry is large enough for one.
    BuildArray<BVHPrimitiveRef> scratch;
};

}  // namespace KELO
