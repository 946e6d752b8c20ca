#pragma once
// The four-bin surface-area builder for geometries of more than 150,000 triangles: one pass per node
// bins the references by centroid along the centroid box's longest axis, three planes between the bins
// are priced, and the references are partitioned in place, with no sort and no index arrays. On large
// geometries the subtrees below the top levels are split on all cores.

#include "raytracer/core/bvh/bvhbuilder.h"

#include <vector>

namespace KELO {

class BVHBinnedBuilder : public BVHBuilder {
public:
    static constexpr int BIN_COUNT = 4;
    // Geometries of more references than this are split on all cores, in subtrees of at most
    // SUBTREE_REFERENCES references each.
    static constexpr std::uint32_t PARALLEL_MINIMUM = 1u << 16;
    static constexpr std::uint32_t SUBTREE_REFERENCES = 1u << 14;

    // Lower values than the defaults serve tests; the tree is the same either way, only its node order
    // differs.
    void SetParallelSplit(std::uint32_t minimum, std::uint32_t subtree)
    {
        parallelMinimum = minimum;
        subtreeReferences = subtree < 2 ? 2 : subtree;
    }

private:
    struct BinItem;

    void SplitNodes() override;
    // Splits the item's node and the nodes below it, writing new children at nodes[nodeCount] on. With
    // deferred, a node of at most deferBelow references is not split but handed over.
    void SplitSubtree(const BinItem& start, BVHFlatNode* nodes, std::int32_t& nodeCount, std::uint32_t deferBelow,
                      std::vector<BinItem>* deferred);

    std::uint32_t parallelMinimum = PARALLEL_MINIMUM;
    std::uint32_t subtreeReferences = SUBTREE_REFERENCES;
};

}  // namespace KELO
