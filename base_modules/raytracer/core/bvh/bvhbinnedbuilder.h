#pragma once
// The four-bin surface-area builder for geometries of more than 150,000 triangles: one pass per node
// bins the references by centroid along the centroid box's longest axis, three planes between the bins
// are priced, and the references are partitioned in place, with no sort and no index arrays.

#include "raytracer/core/bvh/bvhbuilder.h"

namespace KELO {

class BVHBinnedBuilder : public BVHBuilder {
public:
    static constexpr int BIN_COUNT = 4;

private:
    struct Bin {
        BuildBox box;
        std::uint32_t count = 0;
    };

    void SplitNodes() override;

    Bin bins[BIN_COUNT];
};

}  // namespace KELO
