#include "scene/geometry/geometrytriangles.h"
#include "scene/geometry/primitivewalk.h"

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
}

}  // namespace KELO
