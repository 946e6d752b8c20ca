#include "scene/geometry/geometrytriangles.h"
#include "scene/geometry/primitivewalk.h"

#include <limits>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace KELO {

namespace {

// Triangles the walk will give, so outputs grow once and the walk appends without reallocating.
std::size_t CountTriangles(const GeometryTriangles& mesh)
{
    std::size_t count = 0;
    WalkTriangles(mesh, [&](const WalkTriangle&) { ++count; });
    return count;
}

}  // namespace

std::vector<Triangle> GeometryTriangles::Triangulate() const
{
    std::vector<Triangle> out;
    out.reserve(CountTriangles(*this));
    WalkTriangles(*this, [&](const WalkTriangle& t) {
        out.push_back({{vertices[t.corner[0]], vertices[t.corner[1]], vertices[t.corner[2]]}});
    });
    return out;
}

void GeometryTriangles::GetTriangleIndices(std::vector<std::uint32_t>& out, bool firstOnly) const
{
    if (indices.empty()) return;
    auto append = [&](const WalkTriangle& t) { out.insert(out.end(), t.corner, t.corner + 3); };
    if (!firstOnly) {
        out.reserve(out.size() + 3 * CountTriangles(*this));
        WalkTriangles(*this, append);
        return;
    }
    // The counting walk stops where the real one will, so the reservation is exact here too.
    const std::size_t before = out.size();
    std::size_t count = 0;
    WalkTriangles(*this, [&](const WalkTriangle&) { ++count; }, [&] { return before + 3 * count >= 3; });
    out.reserve(before + 3 * count);
    WalkTriangles(*this, append, [&] { return out.size() >= 3; });
}

std::vector<TriangleData> GeometryTriangles::TriangulateData() const
{
    std::vector<TriangleData> out;
    out.reserve(CountTriangles(*this));
    WalkTriangles(*this, [&](const WalkTriangle& t) {
        TriangleData& d = out.emplace_back();
        for (int i = 0; i < 3; ++i) d.corners[i] = vertices[t.corner[i]];
        d.edge1 = d.corners[0] - d.corners[1];
        d.edge2 = d.corners[2] - d.corners[1];
        if (t.type == TRI_LIST || t.type == QUADS) {
            // A list's or quad's triangle takes normals only when all its corners (all four of a quad)
            // have one, so it never mixes real normals with made-up ones.
            if (t.largest < normals.size()) {
                for (int i = 0; i < 3; ++i) d.normals[i] = normals[t.corner[i]];
                d.hasNormals = true;
            }
            if (t.largest < texCoords.size())
                for (int i = 0; i < 3; ++i) d.texCoords[i] = texCoords[t.corner[i]];
        } else {
            // Fans, strips and polygons always claim normals; a corner without one gets zero.
            d.hasNormals = true;
            for (int i = 0; i < 3; ++i) {
                const std::uint32_t v = t.corner[i];
                if (v < normals.size()) d.normals[i] = normals[v];
                if (v < texCoords.size()) d.texCoords[i] = texCoords[v];
            }
        }
    });
    return out;
}

void GeometryTriangles::UpdateBoundingBox()
{
    boundingBox = BoundingBox();
    const std::size_t vertexCount = vertices.size();
    auto first = indices.begin();
    // An index value that names no vertex cannot widen the box.
    while (first != indices.end() && *first >= vertexCount) ++first;
    if (first == indices.end()) return;
    // Kept in locals and stored once: imported meshes of millions of vertices pass here on their way into
    // the scene, and a box in the object itself would be written back on every vertex (the vertex array
    // might alias it, as far as the compiler knows). A coordinate that is not a number compares false
    // both ways and widens nothing.
#ifdef __SSE2__
    // The walk keeps, per coordinate, the earliest of the smallest (largest) values, or a not-a-number
    // the start has. Four quarters of the indices are walked side by side, the first from the start and
    // the others from the infinities, and their results taken in order: the same box, without waiting
    // on one chain of comparisons. A lane's _mm_min_ps(p, lo) is exactly p < lo ? p : lo.
    const auto load = [this](std::uint32_t v) {
        const float* p = &vertices[v].x;
        return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)), _mm_load_ss(p + 2));
    };
    constexpr int QUARTERS = 4;
    const std::uint32_t* rest = &*first + 1;
    const std::size_t restCount = static_cast<std::size_t>(indices.end() - first) - 1;
    const std::size_t quarter = restCount / QUARTERS;
    __m128 lo[QUARTERS], hi[QUARTERS];
    lo[0] = hi[0] = load(*first);
    for (int q = 1; q < QUARTERS; ++q) {
        lo[q] = _mm_set1_ps(std::numeric_limits<float>::infinity());
        hi[q] = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    }
    const std::uint32_t* from[QUARTERS];
    for (int q = 0; q < QUARTERS; ++q) from[q] = rest + q * quarter;
    // The vertices a little ahead are asked for while these are compared: an imported mesh names its
    // vertices all over the array, and waiting for each in turn would bound the walk.
    constexpr std::size_t AHEAD = 16;
    for (std::size_t k = 0; k < quarter; ++k) {
        if (k + AHEAD < quarter)
            for (int q = 0; q < QUARTERS; ++q)
                if (const std::uint32_t v = from[q][k + AHEAD]; v < vertexCount) __builtin_prefetch(&vertices[v]);
        for (int q = 0; q < QUARTERS; ++q) {
            const std::uint32_t v = from[q][k];
            if (v >= vertexCount) continue;
            const __m128 p = load(v);
            lo[q] = _mm_min_ps(p, lo[q]);
            hi[q] = _mm_max_ps(p, hi[q]);
        }
    }
    // The last quarter also takes what the division left over.
    for (const std::uint32_t* it = rest + QUARTERS * quarter; it != rest + restCount; ++it) {
        if (*it >= vertexCount) continue;
        const __m128 p = load(*it);
        lo[QUARTERS - 1] = _mm_min_ps(p, lo[QUARTERS - 1]);
        hi[QUARTERS - 1] = _mm_max_ps(p, hi[QUARTERS - 1]);
    }
    for (int q = 1; q < QUARTERS; ++q) {
        lo[0] = _mm_min_ps(lo[q], lo[0]);
        hi[0] = _mm_max_ps(hi[q], hi[0]);
    }
    alignas(16) float low[4], high[4];
    _mm_store_ps(low, lo[0]);
    _mm_store_ps(high, hi[0]);
    boundingBox.min = {low[0], low[1], low[2]};
    boundingBox.max = {high[0], high[1], high[2]};
#else
    const Vector3 start = vertices[*first];
    float loX = start.x, loY = start.y, loZ = start.z, hiX = start.x, hiY = start.y, hiZ = start.z;
    for (auto it = first + 1; it != indices.end(); ++it) {
        if (*it >= vertexCount) continue;
        const Vector3& p = vertices[*it];
        loX = p.x < loX ? p.x : loX;
        loY = p.y < loY ? p.y : loY;
        loZ = p.z < loZ ? p.z : loZ;
        hiX = p.x > hiX ? p.x : hiX;
        hiY = p.y > hiY ? p.y : hiY;
        hiZ = p.z > hiZ ? p.z : hiZ;
    }
    boundingBox.min = {loX, loY, loZ};
    boundingBox.max = {hiX, hiY, hiZ};
#endif
}

}  // namespace KELO
