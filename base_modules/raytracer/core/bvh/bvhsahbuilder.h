#pragma once
// The full-sweep surface-area builder for geometries of up to 150,000 triangles: the references are
// sorted once per axis, every node sweeps all split positions of all three axes, and the two other index
// arrays follow each split by a stable partition, so no node is sorted again.

#include "raytracer/core/bvh/bvhbuilder.h"

namespace KELO {

class BVHSAHBuilder : public BVHBuilder {
private:
    void SplitNodes() override;
};

}  // namespace KELO
