/*
 * Turns corner points into the stored triangle form and back, derives unit normals, and gives
 * access to a bottom-level hierarchy's data. MakeBVHTriangle and GetVertices share one edge
 * convention and must change together. The triangle, normal and UV arrays are replaced together,
 * and the wide tree is derived separately from the binary nodes.
 */
#include "raytracer/core/bvh/bvhbottom.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KELO {

namespace {

Vector3 Load(const float (&v)[3]) { return {v[0], v[1], v[2]}; }

}  // namespace

BVHTriangle MakeBVHTriangle(const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 e1 = b - a;
    // This edge runs from c to a, so n points opposite to GeometricNormal: corners (0,0,0),
    // (1,0,0), (0,1,0) give n = (0,0,-1) here and (0,0,1) there.
    const Vector3 e2 = a - c;
    const Vector3 n = Cross(e1, e2);
    return {{a.x, a.y, a.z}, {e1.x, e1.y, e1.z}, {e2.x, e2.y, e2.z}, {n.x, n.y, n.z}};
}

Vector3 Normalise(const Vector3& v)
{
    const float squared = Dot(v, v);
    if (squared > 1e-30f && squared < 1e30f) return v * (1.0f / std::sqrt(squared));
    // Tiny or huge: scaled to its largest component first, so that the squares neither under- nor
    // overflow and the direction survives.
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    const float m = ax > ay ? (ax > az ? ax : az) : (ay > az ? ay : az);
    // Written negated so that a NaN m is rejected along with zero and infinity.
    if (!(m > 0) || !(m <= 3.4028235e38f)) return {};
    // For (3e-20, 4e-20, 0), m is 4e-20, s is (0.75, 1, 0) of length 1.25, and the result is (0.6,
    // 0.8, 0).
    const Vector3 s = v * (1.0f / m);
    return s * (1.0f / Length(s));
}

Vector3 GeometricNormal(const Vector3& a, const Vector3& b, const Vector3& c)
{
    if (a == b || b == c || a == c) return {};
    // Distinct corners on one line: no direction to give.
    return Normalise(Cross(b - a, c - a));
}

float BVHBottom::ComputeCost(std::int32_t node) const
{
    const BVHFlatNode& n = GetNodes()[node];
    if (n.IsLeaf()) return LEAF_ITEM_COST * float(n.count);
    return InnerCost(n);
}

std::array<Vector3, 3> BVHBottom::GetVertices(std::int32_t position) const
{
    const BVHTriangle& t = triangles[std::size_t(position)];
    const Vector3 a = Load(t.a);
    // Undoes MakeBVHTriangle's edges, hence the minus for c; rounding can leave b and c slightly
    // off the original corners.
    return {a, a + Load(t.e1), a - Load(t.e2)};
}

Vector3 BVHBottom::GetNormal(std::int32_t position, float u, float v) const
{
    return InterpolateNormal(normals[std::size_t(position)], u, v);
}

void BVHBottom::SetTriangleArrays(BuildArray<BVHTriangle> newTriangles, BuildArray<BVHTriangleNormals> newNormals,
                                  BuildArray<BVHTriangleUVs> newUVs)
{
    triangles = std::move(newTriangles);
    normals = std::move(newNormals);
    uvs = std::move(newUVs);
}

BVHBottomView BVHBottom::View() const
{
    // Borrowed pointers: replacing the arrays or the wide tree leaves an earlier view stale.
    return {GetNodes(), triangles.data(), normals.data(), uvs.data(), wide.nodes.get()};
}

std::unique_ptr<BVHBottom> BVHBottom::CopyTree() const
{
    auto copy = std::make_unique<BVHBottom>();
    const std::int32_t count = GetNodeCount();
    if (count > 0) {
        std::copy_n(GetNodes(), count, copy->AllocateNodes(count));
        copy->SetNodeCount(count);
    }
    // Passed as lvalues, so the by-value parameters copy the arrays and this tree keeps its own.
    // The wide tree is not carried over.
    copy->SetTriangleArrays(triangles, normals, uvs);
    return copy;
}

void BVHBottom::MakeWideTree()
{
    // Reflects the binary nodes as they stand at this call, so they must be final first.
    wide = CollapseToWide(GetNodes(), GetNodeCount());
}

}  // namespace KELO
