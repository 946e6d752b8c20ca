#pragma once
// The base of the two bottom-level builders. One builder object serves one build: it collects the
// geometry's triangles, makes a reference record per triangle, lets the derived class split them into a
// tree, and writes the triangle arrays in the order the leaves cover them.

#include "base/countedptr.h"
#include "raytracer/core/bvh/bvhbottom.h"
#include "raytracer/core/bvh/textmesh.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace KELO {

class Geometry;
class GeometryTriangles;

// The box and triangle of one reference in 32 bytes, so that a split pass streams half the memory a
// record with its own centroid did. The centroid is (min + max) / 2, computed where it is needed (the
// same float the builders always used). Aligned, so that min with triangle and max with bin are one
// vector load each; those two fourth lanes carry no coordinate.
struct alignas(32) BVHPrimitiveRef {
    float min[3];
    std::uint32_t triangle;   // the triangle's number at the start, at the end the one at this position
    float max[3];
    std::uint32_t bin;        // the binned builder's last bin for it

    float Centroid(int axis) const { return (min[axis] + max[axis]) * 0.5f; }
};
static_assert(sizeof(BVHPrimitiveRef) == 32);

// A box as the builders grow it: min and max, empty when min exceeds max. Four lanes (the fourth
// carries nothing), so that growing it is one vector min and max.
struct alignas(16) BuildBox {
    float min[4] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float max[4] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

    // lower and upper hold three floats each.
    void Grow(const float* lower, const float* upper)
    {
        for (int axis = 0; axis < 3; ++axis) {
            min[axis] = lower[axis] < min[axis] ? lower[axis] : min[axis];
            max[axis] = upper[axis] > max[axis] ? upper[axis] : max[axis];
        }
    }
    void Grow(const BuildBox& other) { Grow(other.min, other.max); }
    // 2 (dx dy + dy dz + dz dx); 0 when empty.
    float Area() const
    {
        const float dx = max[0] - min[0], dy = max[1] - min[1], dz = max[2] - min[2];
        if (dx < 0 || dy < 0 || dz < 0) return 0;
        return 2 * (dx * dy + dy * dz + dz * dx);
    }
};

class BVHBuilder {
public:
    // Geometries with more triangles than this take the binned builder.
    static constexpr std::int64_t BINNED_THRESHOLD = 150000;

    BVHBuilder() = default;
    BVHBuilder(const BVHBuilder&) = delete;
    BVHBuilder& operator=(const BVHBuilder&) = delete;
    virtual ~BVHBuilder() = default;

    // A complete hierarchy of the geometry's triangles; a geometry without triangles (or null) gives one
    // empty leaf. Never fails.
    std::unique_ptr<BVHBottom> Build(const CountedPtr<Geometry>& geometry);

    // The triangle count that picks the builder, from the primitive list without triangulating: 0
    // unless the geometry is a triangle geometry with primitives; a fan, strip or polygon of fewer than
    // two indices lowers the sum, as it always has.
    static std::int64_t CountTriangles(const CountedPtr<Geometry>& geometry);

    // Nodes at this depth (the root is at 1) stay leaves, however many triangles they hold: the
    // traversal's stacks need one entry per level. Lower limits serve tests.
    void SetMaxDepth(int depth) { maxDepth = depth < 1 ? 1 : depth; }
    // Where text geometries get their glyph atlas; without one, text has no triangles.
    void SetTextAtlasSource(TextAtlasSource source) { textAtlas = std::move(source); }

protected:
    // The derived builder's split loop over the references of a geometry with triangles: it allocates
    // the nodes with AllocateRoot, splits them and sets the node count. Afterwards refs[j].triangle is
    // the triangle at position j.
    virtual void SplitNodes() = 0;

    // Allocates the nodes of a full binary tree over the references; the root, a leaf over all of them
    // with the primitive box, is the first.
    BVHFlatNode* AllocateRoot();
    // Makes node an inner node whose children are the two nodes at nodeCount, the first leftCount of
    // its references to the left, and counts them in; the children's boxes are the caller's.
    void SplitInto(BVHFlatNode& node, std::uint32_t leftCount, BVHFlatNode* nodes, std::int32_t& nodeCount);
    static void WriteBox(BVHFlatNode& node, const BuildBox& box);

    int maxDepth = BVH_MAX_DEPTH;
    TextAtlasSource textAtlas;
    BuildBox primitiveBox;
    BuildBox centroidBox;
    std::uint32_t primitiveCount = 0;
    // primitiveCount references, uninitialised until ComputePrimitiveRefs fills them.
    BuildArray<BVHPrimitiveRef> refs;
    std::unique_ptr<BVHBottom> bvh;

private:
    // The steps around the split loop, in Build's order.
    void CollectTriangles(const CountedPtr<Geometry>& geometry);
    void ComputePrimitiveRefs();
    void FillTriangleArrays();
    // Writes the one empty leaf of a geometry without triangles.
    void WriteEmptyLeaf();

    // The records of the triangle the walk numbered i: from the triangle mesh's arrays, or from the
    // source triangles (text).
    void Corners(std::uint32_t i, Vector3 (&corners)[3]) const;

    // A triangle mesh is read straight from its arrays, by corner numbers, instead of being copied
    // into source triangles first (a million-triangle mesh would take 130 MB and one thread for that).
    struct MeshTriangle {
        std::uint32_t corner[3];
        std::uint32_t rule;   // which of the mesh's normals and texture coordinates it takes (the walk's rule)
    };
    const GeometryTriangles* mesh = nullptr;
    BuildArray<MeshTriangle> meshTriangles;
    // The walk of a large mesh of triangle lists only, on all cores: the same triangles, numbers and
    // rules. False, with nothing collected, for any other mesh.
    bool CollectListTriangles();
};

// Runs task(0) ... task(count - 1) on the calling thread and on up to one thread less than the
// machine has cores, and returns when all have returned; an exception that escapes a task is thrown
// again once all have ended. The builds of the largest geometries split their passes so.
void RunOnAllCores(std::size_t count, const std::function<void(std::size_t)>& task);
// Lets the calling thread run on every CPU the process's main thread (the process ID names it) may run
// on: a thread started by a render worker inherits the worker's pinning to one core.
void UnpinCurrentThread();

}  // namespace KELO
