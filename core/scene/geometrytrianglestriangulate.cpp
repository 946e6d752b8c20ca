#include "scene/geometrytriangles.h"
#include "scene/primitivewalk.h"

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
    boundingBox.min = boundingBox.max = vertices[*first];
    Vector3& lo = boundingBox.min;
    Vector3& hi = boundingBox.max;
    for (auto it = first + 1; it != indices.end(); ++it) {
        if (*it >= vertexCount) continue;
        const Vector3& p = vertices[*it];
        if (p.x < lo.x) lo.x = p.x; else if (p.x > hi.x) hi.x = p.x;
        if (p.y < lo.y) lo.y = p.y; else if (p.y > hi.y) hi.y = p.y;
        if (p.z < lo.z) lo.z = p.z; else if (p.z > hi.z) hi.z = p.z;
    }
}

}  // namespace KELO
