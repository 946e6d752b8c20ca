#pragma once
// The triangle hierarchy of one geometry. Entry i of the three per-triangle arrays describes the
// triangle at position i; every leaf covers a run of positions. A finished hierarchy is only read, by
// every render worker at once.

#include "base/math/vector3.h"
#include "raytracer/core/bvh/abstractbvh.h"
#include "raytracer/core/bvh/buildarray.h"
#include "raytracer/core/bvh/bvhwidetree.h"
#include "scene/geometry/triangledata.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace KELO {

class BVHBottom : public AbstractBVH {
public:
    // A leaf costs 2 per triangle.
    float ComputeCost(std::int32_t node) const override;

    std::int32_t GetTriangleCount() const { return std::int32_t(triangles.size()); }
    // A, A + e1 and A - e2.
    std::array<Vector3, 3> GetVertices(std::int32_t position) const;
    // The shading normal at barycentrics (u, v) as the intersection reports them: the geometric normal
    // n1 when the triangle has no vertex normals, else u n0 + (1 - u - v) n1 + v n2, not normalised.
    Vector3 GetNormal(std::int32_t position, float u, float v) const;
    // The three (u, v) pairs in corner order.
    const float (*GetTexCoords(std::int32_t position) const)[2] { return uvs[std::size_t(position)].uv; }

    const BuildArray<BVHTriangle>& GetTriangles() const { return triangles; }
    const BuildArray<BVHTriangleNormals>& GetNormals() const { return normals; }
    const BuildArray<BVHTriangleUVs>& GetUVs() const { return uvs; }
    // Replaces the three arrays (all of one length).
    void SetTriangleArrays(BuildArray<BVHTriangle> newTriangles, BuildArray<BVHTriangleNormals> newNormals,
                           BuildArray<BVHTriangleUVs> newUVs);

    // A second hierarchy with this one's binary tree and triangle arrays, unpublished and without a
    // wide tree: the optimiser reworks it while the traversal still reads this one.
    std::unique_ptr<BVHBottom> CopyTree() const;

    // The source triangles while a builder works; released before the build returns.
    std::vector<TriangleData>& SourceTriangles() { return source; }

    // What the traversal reads; valid until the arrays change. Its wide tree is the one MakeWideTree
    // made last (none before).
    BVHBottomView View() const;
    // Collapses the binary tree as it stands into the wide tree that the traversal walks.
    void MakeWideTree();
    const BVHWideNode* GetWideNodes() const { return wide.nodes.get(); }
    std::size_t GetWideNodeCount() const { return wide.count; }
    // Fixes the view the top level publishes first, with the wide tree as it stands (none after a
    // build); the hierarchy is not changed afterwards, only given its wide tree once.
    const BVHBottomView* Publish()
    {
        published = View();
        return &published;
    }
    // Takes the wide tree collapsed from this hierarchy's binary tree and fixes a second view that
    // walks it. The first view stays valid: workers may still read it.
    const BVHBottomView* PublishWide(WideTree tree)
    {
        wide = std::move(tree);
        publishedWide = View();
        widePublished = true;
        return &publishedWide;
    }
    bool IsWidePublished() const { return widePublished; }

private:
    BuildArray<BVHTriangle> triangles;
    BuildArray<BVHTriangleNormals> normals;
    BuildArray<BVHTriangleUVs> uvs;
    std::vector<TriangleData> source;
    WideTree wide;
    BVHBottomView published;
    BVHBottomView publishedWide;
    bool widePublished = false;
};

// u n0 + (1 - u - v) n1 + v n2, or n1 (the geometric normal) when the triangle has no vertex normals.
inline Vector3 InterpolateNormal(const BVHTriangleNormals& n, float u, float v)
{
    if (n.n0[0] == 0 && n.n0[1] == 0 && n.n0[2] == 0) return {n.n1[0], n.n1[1], n.n1[2]};
    const float w = 1 - u - v;
    return {u * n.n0[0] + w * n.n1[0] + v * n.n2[0], u * n.n0[1] + w * n.n1[1] + v * n.n2[1],
            u * n.n0[2] + w * n.n1[2] + v * n.n2[2]};
}

// The records of one triangle with corners a, b, c: the intersection record, and the normals record
// from the vertex normals (or the geometric normal when n0 is zero).
BVHTriangle MakeBVHTriangle(const Vector3& a, const Vector3& b, const Vector3& c);
// v at unit length, also for vectors whose squares would under- or overflow; zero for a zero or
// non-finite v.
Vector3 Normalise(const Vector3& v);
// The normalised (b - a) x (c - a); zero when two corners coincide.
Vector3 GeometricNormal(const Vector3& a, const Vector3& b, const Vector3& c);

}  // namespace KELO
