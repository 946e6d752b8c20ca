#include "raytracer/core/bvh/bvhbuilder.h"

#include "base/check.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/geometrytriangles.h"

#include <algorithm>
#include <utility>

namespace KELO {

std::int64_t BVHBuilder::CountTriangles(const CountedPtr<Geometry>& geometry)
{
    if (!geometry || geometry->type != Geometry::GEOMETRY_TRIANGLE) return 0;
    const auto& mesh = static_cast<const GeometryTriangles&>(*geometry);
    std::int64_t sum = 0;
    const std::size_t primitives = mesh.primitives.size();
    for (std::size_t k = 0; k < primitives; ++k) {
        const std::int64_t start = mesh.primitives[k].start;
        const std::int64_t end = k + 1 < primitives ? std::int64_t(mesh.primitives[k + 1].start)
                                                    : std::int64_t(mesh.indices.size());
        const std::int64_t n = end - start;
        switch (mesh.primitives[k].type) {
        case GeometryTriangles::TRI_LIST: sum += n / 3; break;
        case GeometryTriangles::TRI_FAN:
        case GeometryTriangles::TRI_STRIP:
        case GeometryTriangles::POLYGON: sum += n - 2; break;
        case GeometryTriangles::QUADS: sum += n / 2; break;
        default: break;
        }
    }
    return sum;
}

std::unique_ptr<BVHBottom> BVHBuilder::Build(const CountedPtr<Geometry>& geometry)
{
    bvh = std::make_unique<BVHBottom>();
    CollectTriangles(geometry);
    ComputePrimitiveRefs();
    if (primitiveCount == 0) {
        WriteEmptyLeaf();
    } else {
        SplitNodes();
    }
    // A full binary tree over n references has at most 2n - 1 nodes: more were written past the array.
    KELO_CHECK(bvh->GetNodeCount() >= 1 && std::int64_t(bvh->GetNodeCount()) <= std::max<std::int64_t>(1, 2 * std::int64_t(primitiveCount) - 1),
               "bottom BVH node count outside its array");
    FillTriangleArrays();
    std::vector<TriangleData>().swap(bvh->SourceTriangles());
    return std::move(bvh);
}

void BVHBuilder::WriteBox(BVHFlatNode& node, const BuildBox& box)
{
    for (int axis = 0; axis < 3; ++axis) {
        node.min[axis] = box.min[axis];
        node.max[axis] = box.max[axis];
    }
}

BVHFlatNode* BVHBuilder::AllocateRoot()
{
    BVHFlatNode* nodes = bvh->AllocateNodes(std::int32_t(2 * std::int64_t(primitiveCount) - 1));
    WriteBox(nodes[0], primitiveBox);
    nodes[0].first = 0;
    nodes[0].count = primitiveCount;
    return nodes;
}

void BVHBuilder::SplitInto(BVHFlatNode& node, std::uint32_t leftCount, BVHFlatNode* nodes, std::int32_t& nodeCount)
{
    const std::int32_t k = nodeCount;
    KELO_DCHECK(node.first >= 0 && leftCount > 0 && leftCount < node.count, "bottom BVH split of a leaf into two non-empty ranges");
    KELO_DCHECK(std::int64_t(k) + 2 <= 2 * std::int64_t(primitiveCount) - 1, "bottom BVH split past the node array");
    BVHFlatNode& left = nodes[k];
    BVHFlatNode& right = nodes[k + 1];
    left.first = node.first;
    left.count = leftCount;
    right.first = node.first + std::int32_t(leftCount);
    right.count = node.count - leftCount;
    node.first = -1;
    node.count = std::uint32_t(k);
    nodeCount += 2;
}

void BVHBuilder::CollectTriangles(const CountedPtr<Geometry>& geometry)
{
    std::vector<TriangleData>& source = bvh->SourceTriangles();
    source.clear();
    // Text is laid out into glyph quads with its font's atlas (its TriangulateData would only log that
    // it has none).
    if (geometry && geometry->type == Geometry::GEOMETRY_TEXT) {
        const auto& text = static_cast<const GeometryText&>(*geometry);
        if (textAtlas) CollectTextTriangles(text, textAtlas(text.GetFont().description), source);
    } else if (geometry) {
        source = geometry->TriangulateData();
    }
    primitiveCount = std::uint32_t(source.size());
}

void BVHBuilder::ComputePrimitiveRefs()
{
    primitiveBox = BuildBox();
    centroidBox = BuildBox();
    refs.clear();
    if (primitiveCount == 0) return;
    refs.resize(primitiveCount);
    const std::vector<TriangleData>& source = bvh->SourceTriangles();
    for (std::uint32_t i = 0; i < primitiveCount; ++i) {
        const Vector3* c = source[i].corners;
        BVHPrimitiveRef& ref = refs[i];
        const float xs[3] = {c[0].x, c[1].x, c[2].x};
        const float ys[3] = {c[0].y, c[1].y, c[2].y};
        const float zs[3] = {c[0].z, c[1].z, c[2].z};
        const float* axes[3] = {xs, ys, zs};
        for (int axis = 0; axis < 3; ++axis) {
            const float* v = axes[axis];
            float lo = v[0] < v[1] ? v[0] : v[1];
            float hi = v[0] > v[1] ? v[0] : v[1];
            lo = v[2] < lo ? v[2] : lo;
            hi = v[2] > hi ? v[2] : hi;
            ref.min[axis] = lo;
            ref.max[axis] = hi;
            ref.centroid[axis] = (lo + hi) * 0.5f;
        }
        ref.min[3] = ref.max[3] = ref.centroid[3] = 0;
        ref.triangle = i;
        ref.bin = 0;
        primitiveBox.Grow(ref.min, ref.max);
        centroidBox.Grow(ref.centroid, ref.centroid);
    }
}

void BVHBuilder::FillTriangleArrays()
{
    const std::vector<TriangleData>& source = bvh->SourceTriangles();
    std::vector<BVHTriangle> triangles(primitiveCount);
    std::vector<BVHTriangleNormals> normals(primitiveCount);
    std::vector<BVHTriangleUVs> uvs(primitiveCount);
    for (std::uint32_t j = 0; j < primitiveCount; ++j) {
        const TriangleData& t = source[refs[j].triangle];
        const Vector3& a = t.corners[0];
        const Vector3& b = t.corners[1];
        const Vector3& c = t.corners[2];
        triangles[j] = MakeBVHTriangle(a, b, c);
        const Vector3& n0 = t.normals[0];
        BVHTriangleNormals& n = normals[j];
        if (n0.x == 0 && n0.y == 0 && n0.z == 0) {
            const Vector3 g = GeometricNormal(a, b, c);
            n = {{0, 0, 0}, {g.x, g.y, g.z}, {0, 0, 0}};
        } else {
            const Vector3& n1 = t.normals[1];
            const Vector3& n2 = t.normals[2];
            n = {{n0.x, n0.y, n0.z}, {n1.x, n1.y, n1.z}, {n2.x, n2.y, n2.z}};
        }
        for (int k = 0; k < 3; ++k) {
            uvs[j].uv[k][0] = t.texCoords[k].u;
            uvs[j].uv[k][1] = t.texCoords[k].v;
        }
    }
    bvh->SetTriangleArrays(std::move(triangles), std::move(normals), std::move(uvs));
    std::vector<BVHPrimitiveRef>().swap(refs);
}

void BVHBuilder::WriteEmptyLeaf()
{
    BVHFlatNode* root = bvh->AllocateNodes(1);
    WriteBox(*root, primitiveBox);
    root->first = 0;
    root->count = 0;
    bvh->SetNodeCount(1);
}

}  // namespace KELO
