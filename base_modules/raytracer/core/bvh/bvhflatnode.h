#pragma once
// The records that the builders write and the packet traversal reads, and the only place where the two
// meet: a builder change cannot slow a traversal loop unseen.
//
// Both levels keep their tree as one array of 32-byte nodes; children are adjacent pairs, so a node
// names only its left child. The bottom level stores each triangle as a corner, two edges and the
// unnormalised normal, the form the 8-wide intersection test reads without subtracting corners.

#include "base/math/matrix4.h"

#include <cstdint>

namespace KELO {

struct RTMaterial;

// No tree either builder or the top level writes is deeper than this, so the traversal stacks below
// (TRAVERSAL_STACK_ENTRIES) can never overflow: a walk holds at most one entry per level.
inline constexpr int BVH_MAX_DEPTH = 200;

// first: a leaf's first item (0 or more), negative at an inner node. count: a leaf's item count, or an
// inner node's left child (the right child is count + 1).
struct BVHFlatNode {
    float min[3];
    float max[3];
    std::int32_t first;
    std::uint32_t count;

    bool IsLeaf() const { return first >= 0; }
};
static_assert(sizeof(BVHFlatNode) == 32);

// The bottom level's traversal tree: the binary tree collapsed into nodes of up to four children, whose
// boxes lie side by side per axis and bound, so that one packet is tested against all children with
// one broadcast per bound. A slot holds an inner child (count WIDE_INNER, child its node index), a
// leaf (child its first triangle, count its triangles, 0 or more) or nothing (child WIDE_EMPTY); the
// used slots come first. Nodes are stored in the order of a depth-first walk, the root first.
inline constexpr int WIDE_CHILDREN = 4;
inline constexpr std::uint32_t WIDE_INNER = 0xFFFFFFFFu;
inline constexpr std::int32_t WIDE_EMPTY = -1;

struct alignas(64) BVHWideNode {
    float lower[3][WIDE_CHILDREN];
    float upper[3][WIDE_CHILDREN];
    std::int32_t child[WIDE_CHILDREN];
    std::uint32_t count[WIDE_CHILDREN];
};
static_assert(sizeof(BVHWideNode) == 128);

// The intersection record: A, e1 = B - A, e2 = A - C, n = e1 x e2.
struct BVHTriangle {
    float a[3];
    float e1[3];
    float e2[3];
    float n[3];
};
static_assert(sizeof(BVHTriangle) == 48);

// The three vertex normals. A triangle without vertex normals has n0 = (0, 0, 0), its unit geometric
// normal in n1 (zero when two corners coincide) and n2 = (0, 0, 0).
struct BVHTriangleNormals {
    float n0[3];
    float n1[3];
    float n2[3];
};

// (u, v) of the three corners.
struct BVHTriangleUVs {
    float uv[3][2];
};

// One per scene node ID.
struct BVHInstance {
    std::uint32_t geometryID = 0;
    Matrix4 world;
    Matrix4 inverseWorld;
    const RTMaterial* material = nullptr;
    std::uint8_t isIdentity = 0;
};

// What the traversal reads of one bottom-level hierarchy; all null while there is none.
struct BVHBottomView {
    const BVHFlatNode* nodes = nullptr;
    const BVHTriangle* triangles = nullptr;
    const BVHTriangleNormals* normals = nullptr;
    const BVHTriangleUVs* uvs = nullptr;
    // The binary tree's collapse (node 0 the root below nodes[0]'s box); null where only the binary tree
    // was made, which the traversal then walks instead.
    const BVHWideNode* wide = nullptr;
};

// What the traversal reads of the top level: its nodes, the instance table and one bottom view per
// geometry ID. A worker publishes a finished bottom hierarchy while others may already trace, so each
// entry is read with an acquiring load: null (not built yet) or the complete view.
struct BVHTopView {
    const BVHFlatNode* nodes = nullptr;
    std::int32_t nodeCount = 0;
    const BVHInstance* instances = nullptr;
    std::uint64_t instanceCount = 0;
    const BVHBottomView* const* bottoms = nullptr;
    std::uint64_t bottomCount = 0;
};

}  // namespace KELO
