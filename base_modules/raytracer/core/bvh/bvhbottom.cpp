#include "raytracer/core/bvh/bvhbottom.h"

#include <cmath>
#include <limits>
#include <utility>

namespace KELO {

namespace {

Vector3 Load(const float (&v)[3]) { return {v[0], v[1], v[2]}; }

}  // namespace

BVHTriangle MakeBVHTriangle(const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 e1 = b - a;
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
    if (!(m > 0) || !(m <= 3.4028235e38f)) return {};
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
    return {a, a + Load(t.e1), a - Load(t.e2)};
}

Vector3 BVHBottom::GetNormal(std::int32_t position, float u, float v) const
{
    return InterpolateNormal(normals[std::size_t(position)], u, v);
}

void BVHBottom::SetTriangleArrays(std::vector<BVHTriangle> newTriangles, std::vector<BVHTriangleNormals> newNormals,
                                  std::vector<BVHTriangleUVs> newUVs)
{
    triangles = std::move(newTriangles);
    normals = std::move(newNormals);
    uvs = std::move(newUVs);
}

BVHBottomView BVHBottom::View() const
{
    return {GetNodes(), triangles.data(), normals.data(), uvs.data(), wide.empty() ? nullptr : wide.data()};
}

const BVHBottomView* BVHBottom::Publish()
{
    MakeWideNodes();
    published = View();
    return &published;
}

namespace {

float HalfArea(const BVHFlatNode& n)
{
    const float x = n.max[0] - n.min[0], y = n.max[1] - n.min[1], z = n.max[2] - n.min[2];
    return x * y + y * z + z * x;
}

}  // namespace

void BVHBottom::MakeWideNodes()
{
    wide.clear();
    const std::int32_t count = GetNodeCount();
    const BVHFlatNode* flat = GetNodes();
    if (count <= 0 || !flat) return;
    // Each wide node takes a binary node's two children and keeps opening its largest inner child
    // until it holds eight (or only leaves are left): a walk then meets about a third of the levels.
    struct Pending {
        std::int32_t flat;
        std::size_t wide;
    };
    std::vector<Pending> pending{{0, 0}};
    wide.reserve(std::size_t(count) / 4 + 1);
    wide.emplace_back();
    const float inf = std::numeric_limits<float>::infinity();
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        std::int32_t children[WIDE_CHILDREN];
        int n = 0;
        const BVHFlatNode& top = flat[p.flat];
        if (top.IsLeaf()) {
            children[n++] = p.flat;
        } else {
            children[n++] = std::int32_t(top.count);
            children[n++] = std::int32_t(top.count) + 1;
        }
        while (n < WIDE_CHILDREN) {
            int largest = -1;
            float area = -1;
            for (int i = 0; i < n; ++i) {
                const BVHFlatNode& c = flat[children[i]];
                const float a = HalfArea(c);
                // A NaN area still opens: the node is inner either way.
                if (!c.IsLeaf() && (largest < 0 || a > area)) {
                    largest = i;
                    area = a;
                }
            }
            if (largest < 0) break;
            const std::int32_t left = std::int32_t(flat[children[largest]].count);
            children[largest] = left;
            children[n++] = left + 1;
        }
        BVHWideNode node;
        for (int i = 0; i < WIDE_CHILDREN; ++i) {
            if (i >= n) {
                node.minX[i] = node.minY[i] = node.minZ[i] = inf;
                node.maxX[i] = node.maxY[i] = node.maxZ[i] = -inf;
                node.child[i] = 0;
                node.count[i] = 0;
                continue;
            }
            const BVHFlatNode& c = flat[children[i]];
            node.minX[i] = c.min[0], node.minY[i] = c.min[1], node.minZ[i] = c.min[2];
            node.maxX[i] = c.max[0], node.maxY[i] = c.max[1], node.maxZ[i] = c.max[2];
            if (c.IsLeaf()) {
                node.child[i] = c.first;
                node.count[i] = c.count;
            } else {
                node.child[i] = ~std::int32_t(wide.size());
                node.count[i] = 0;
                pending.push_back({children[i], wide.size()});
                wide.emplace_back();
            }
        }
        wide[p.wide] = node;
    }
}

}  // namespace KELO
