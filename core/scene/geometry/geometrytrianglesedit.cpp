#include "scene/geometry/geometrytriangles.h"

#include "base/loghelper.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>

namespace KELO {

namespace {

using Mesh = GeometryTriangles;

constexpr std::uint32_t NO_GROUP = 0xFFFFFFFF;

// Six faces of a box, each with its normal and its corners as picks from (x0, x1), (y0, y1), (z0, z1):
// 0 takes the low value, 1 the high one.
struct BoxFace {
    Vector3 normal;
    std::uint8_t corner[4][3];
};

constexpr BoxFace BOX_FACES[6] = {
    {{0, 0, 1}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
    {{0, 0, -1}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}},
    {{-1, 0, 0}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},
    {{1, 0, 0}, {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}},
    {{0, 1, 0}, {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}},
    {{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
};

constexpr Vector2 FACE_TEXCOORDS[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Normals and texture coordinates belong to vertex numbers, so when a vertex gets a value, every vertex
// before it must have one too (zero where it had none), or the value would land on the wrong vertex.
template <class T>
void PushAligned(std::vector<T>& values, std::size_t vertex, const T& value)
{
    if (values.size() != vertex) values.resize(vertex, T{});
    values.push_back(value);
}

void AppendCorner(Mesh& mesh, const Vector3& position, const Vector3& normal, const Vector2& texCoord)
{
    const std::size_t number = mesh.vertices.size();
    mesh.indices.push_back(static_cast<std::uint32_t>(number));
    mesh.vertices.push_back(position);
    PushAligned(mesh.normals, number, normal);
    PushAligned(mesh.texCoords, number, texCoord);
}

// The number of indices that make one segment of a type that is cut into pieces, else 0 (the whole
// primitive is one segment).
std::size_t SegmentLength(std::int32_t type)
{
    switch (type) {
    case Mesh::TRI_LIST: return 3;
    case Mesh::LINES: return 2;
    case Mesh::POINTS: return 1;
    case Mesh::QUADS: return 4;
    default: return 0;
    }
}

// Calls visit(first, last, primitive) for each segment of the mesh, in order, with [first, last) a
// range of the index list that always lies inside it. With wholeOnly, a segment of a cut type is left
// out when it cannot be drawn: a trailing piece shorter than a segment, or one with an index value that
// names no vertex.
template <class Visit>
void WalkSegments(const Mesh& mesh, bool wholeOnly, Visit&& visit)
{
    const std::size_t vertexCount = mesh.vertices.size();
    auto drawable = [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            if (mesh.indices[i] >= vertexCount) return false;
        return true;
    };
    for (std::size_t k = 0; k < mesh.primitives.size(); ++k) {
        const std::size_t s = mesh.primitives[k].start;
        const std::size_t e = mesh.PrimitiveEnd(k);
        const std::size_t length = SegmentLength(mesh.primitives[k].type);
        if (s >= e) {
            visit(e, e, k);   // an empty primitive is one empty segment
            continue;
        }
        if (length == 0) {
            visit(s, e, k);
            continue;
        }
        for (std::size_t i = s; i < e; i += length) {
            const std::size_t last = e - i < length ? e : i + length;
            if (wholeOnly && (last - i < length || !drawable(i, last))) continue;
            visit(i, last, k);
        }
    }
}

// Appends vertex v of source to part: its position, its normal and texture coordinate where the source
// has them, and the part's new vertex number to the part's indices.
void CopyVertex(const Mesh& source, std::uint32_t v, Mesh& part)
{
    const std::size_t number = part.vertices.size();
    part.indices.push_back(static_cast<std::uint32_t>(number));
    part.vertices.push_back(source.vertices[v]);
    if (v < source.normals.size()) PushAligned(part.normals, number, source.normals[v]);
    if (v < source.texCoords.size()) PushAligned(part.texCoords, number, source.texCoords[v]);
}

// The upper-left 3 x 3 of the matrix applied to the unit direction from the matrix's translation to p.
// A point at the centre has no direction and gets the zero vector.
Vector3 SphereDirection(const Matrix4& matrix, const Vector3& p)
{
    Vector3 d = p - Vector3{matrix[12], matrix[13], matrix[14]};
    const float length = Length(d);
    if (length > 0) d = {d.x / length, d.y / length, d.z / length};
    return matrix.TransformVector(d);
}

// Unit normal of the triangle (a, b, c), or none when the corners do not span a plane.
std::optional<Vector3> FaceNormal(const Vector3& a, const Vector3& b, const Vector3& c)
{
    if (a == b || b == c || a == c) return std::nullopt;
    const Vector3 n = Cross(b - a, c - a);
    const float length = Length(n);
    if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
    return Vector3{n.x / length, n.y / length, n.z / length};
}

}  // namespace

void GeometryTriangles::AddBox(const Vector3& corner, const Vector3& size)
{
    const float low[3] = {corner.x, corner.y, corner.z};
    const float high[3] = {corner.x + size.x, corner.y + size.y, corner.z + size.z};
    primitives.push_back({static_cast<std::uint32_t>(indices.size()), QUADS});
    for (const BoxFace& face : BOX_FACES)
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* pick = face.corner[i];
            const Vector3 position{pick[0] ? high[0] : low[0], pick[1] ? high[1] : low[1], pick[2] ? high[2] : low[2]};
            AppendCorner(*this, position, face.normal, FACE_TEXCOORDS[i]);
        }
}

void GeometryTriangles::AddRectangle()
{
    constexpr Vector3 CORNERS[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    primitives.push_back({static_cast<std::uint32_t>(indices.size()), TRI_FAN});
    for (int i = 0; i < 4; ++i) AppendCorner(*this, CORNERS[i], {0, 0, 1}, FACE_TEXCOORDS[i]);
}

bool GeometryTriangles::AddGeometry(const Geometry* other)
{
    if (!other) return true;
    const auto* mesh = other->type == GEOMETRY_TRIANGLE ? dynamic_cast<const GeometryTriangles*>(other) : nullptr;
    if (!mesh) {
        LogHelper(wxString::Format("Cannot add geometry type %i to GEOMETRY_TRIANGLE.", static_cast<int>(other->type)),
                  LOG_ERROR);
        return false;
    }
    // Appending a mesh to itself would read the arrays while they grow.
    std::optional<GeometryTriangles> self;
    if (mesh == this) mesh = &self.emplace(*this);

    const std::size_t n = vertices.size();
    const std::size_t m = indices.size();
    vertices.insert(vertices.end(), mesh->vertices.begin(), mesh->vertices.end());
    if (!mesh->normals.empty()) {
        normals.resize(n);
        normals.insert(normals.end(), mesh->normals.begin(), mesh->normals.end());
    }
    if (!normals.empty()) normals.resize(vertices.size());
    if (!mesh->texCoords.empty()) {
        texCoords.resize(n);
        texCoords.insert(texCoords.end(), mesh->texCoords.begin(), mesh->texCoords.end());
    }
    if (!texCoords.empty()) texCoords.resize(vertices.size());

    if (n > 0) {
        indices.reserve(m + mesh->indices.size());
        for (const std::uint32_t v : mesh->indices) indices.push_back(static_cast<std::uint32_t>(v + n));
    } else {
        indices.insert(indices.begin(), mesh->indices.begin(), mesh->indices.end());
    }
    if (m > 0) {
        primitives.reserve(primitives.size() + mesh->primitives.size());
        for (const Primitive& p : mesh->primitives)
            primitives.push_back({static_cast<std::uint32_t>(p.start + m), p.type});
    } else {
        primitives.insert(primitives.begin(), mesh->primitives.begin(), mesh->primitives.end());
    }
    nurbs.insert(nurbs.end(), mesh->nurbs.begin(), mesh->nurbs.end());
    return true;
}

bool GeometryTriangles::AddGeometries(const std::vector<const Geometry*>& others)
{
    // An entry that is this mesh adds the mesh as it was before the call.
    std::optional<GeometryTriangles> self;
    std::vector<const GeometryTriangles*> accepted;
    accepted.reserve(others.size());
    bool withNormals = !normals.empty();
    bool withTexCoords = !texCoords.empty();
    std::size_t vertexCount = vertices.size();
    std::size_t indexCount = indices.size();
    std::size_t primitiveCount = primitives.size();
    std::size_t nurbsCount = nurbs.size();
    for (const Geometry* other : others) {
        if (!other) continue;
        const auto* mesh = other->type == GEOMETRY_TRIANGLE ? dynamic_cast<const GeometryTriangles*>(other) : nullptr;
        if (!mesh) {
            LogHelper(wxString::Format("Cannot add geometry type %i to GEOMETRY_TRIANGLE.", static_cast<int>(other->type)),
                      LOG_ERROR);
            continue;
        }
        if (mesh == this) {
            if (!self) self.emplace(*this);
            mesh = &*self;
        }
        accepted.push_back(mesh);
        withNormals = withNormals || !mesh->normals.empty();
        withTexCoords = withTexCoords || !mesh->texCoords.empty();
        vertexCount += mesh->vertices.size();
        indexCount += mesh->indices.size();
        primitiveCount += mesh->primitives.size();
        nurbsCount += mesh->nurbs.size();
    }
    vertices.reserve(vertexCount);
    indices.reserve(indexCount);
    primitives.reserve(primitiveCount);
    nurbs.reserve(nurbsCount);
    if (withNormals) normals.reserve(vertexCount);
    if (withTexCoords) texCoords.reserve(vertexCount);

    for (const GeometryTriangles* mesh : accepted) {
        const std::size_t n = vertices.size();
        const std::size_t m = indices.size();
        if (withNormals) {
            normals.resize(n);
            normals.insert(normals.end(), mesh->normals.begin(), mesh->normals.end());
        }
        if (withTexCoords) {
            texCoords.resize(n);
            texCoords.insert(texCoords.end(), mesh->texCoords.begin(), mesh->texCoords.end());
        }
        if (n == 0)
            indices.assign(mesh->indices.begin(), mesh->indices.end());
        else
            for (const std::uint32_t v : mesh->indices) indices.push_back(static_cast<std::uint32_t>(v + n));
        if (m == 0)
            primitives.assign(mesh->primitives.begin(), mesh->primitives.end());
        else
            for (const Primitive& p : mesh->primitives)
                primitives.push_back({static_cast<std::uint32_t>(p.start + m), p.type});
        vertices.insert(vertices.end(), mesh->vertices.begin(), mesh->vertices.end());
        nurbs.insert(nurbs.end(), mesh->nurbs.begin(), mesh->nurbs.end());
    }
    if (withNormals) normals.resize(vertices.size());
    if (withTexCoords) texCoords.resize(vertices.size());
    return true;
}

bool GeometryTriangles::Transform(const Matrix4& matrix)
{
    for (Vector3& p : vertices) {
        const float w = p.x * matrix[3] + p.y * matrix[7] + p.z * matrix[11] + matrix[15];
        const Vector3 q = matrix.TransformPoint(p);
        p = {q.x / w, q.y / w, q.z / w};
    }
    // Normals take the linear part only, without inverse transpose or renormalising: an uneven scale
    // leaves them skewed, so callers that scale unevenly recompute them.
    for (Vector3& n : normals) n = matrix.TransformVector(n);
    return true;
}

void GeometryTriangles::FlipNormals()
{
    for (Vector3& n : normals) n = -n;
}

void GeometryTriangles::Divide(std::vector<CountedPtr<GeometryTriangles>>& out) const
{
    out.clear();
    const std::size_t vertexCount = vertices.size();
    if (vertexCount == 0) return;

    // Group the vertices that segments connect. Every segment starts a group of its own, which is given
    // a number only when a vertex without a group joins it, so numbers follow the order of the segments
    // and there are never more groups than vertices. Where a segment meets a vertex of another group the
    // two merge: the longer member list survives (on equal lengths the lower number), so each vertex
    // moves only a logarithmic number of times.
    std::vector<std::uint32_t> groupOf(vertexCount, NO_GROUP);
    std::vector<std::vector<std::uint32_t>> members;
    WalkSegments(*this, true, [&](std::size_t first, std::size_t last, std::size_t) {
        std::uint32_t current = NO_GROUP;
        for (std::size_t i = first; i < last; ++i) {
            const std::uint32_t v = indices[i];
            if (v >= vertexCount) continue;   // names no vertex: joins nothing
            const std::uint32_t group = groupOf[v];
            if (group == NO_GROUP || group == current) {
                if (current == NO_GROUP) {
                    current = static_cast<std::uint32_t>(members.size());
                    members.emplace_back();
                }
                groupOf[v] = current;
                members[current].push_back(v);   // again, when it is there already
                continue;
            }
            if (current == NO_GROUP) {   // the segment's own group has no member yet
                current = group;
                continue;
            }
            const std::uint32_t low = std::min(group, current);
            const std::uint32_t high = std::max(group, current);
            const std::uint32_t survivor = members[high].size() > members[low].size() ? high : low;
            const std::uint32_t other = survivor == low ? high : low;
            for (const std::uint32_t member : members[other]) groupOf[member] = survivor;
            members[survivor].insert(members[survivor].end(), members[other].begin(), members[other].end());
            std::vector<std::uint32_t>().swap(members[other]);
            current = survivor;
        }
    });

    // Parts are numbered in the order their first vertex comes. A mesh that is all one part is not
    // divided, whichever group number its vertices ended up with.
    std::vector<std::uint32_t> partOfGroup(members.size(), NO_GROUP);
    std::uint32_t partCount = 0;
    bool ungrouped = false;
    for (const std::uint32_t group : groupOf) {
        if (group == NO_GROUP) {
            ungrouped = true;
            continue;
        }
        if (partOfGroup[group] == NO_GROUP) partOfGroup[group] = partCount++;
    }
    if (partCount == 0 || (partCount == 1 && !ungrouped)) return;

    std::vector<CountedPtr<GeometryTriangles>> parts;
    parts.reserve(partCount);
    for (std::uint32_t p = 0; p < partCount; ++p) parts.push_back(MakeCounted<GeometryTriangles>(NODE_ID_NONE));

    WalkSegments(*this, true, [&](std::size_t first, std::size_t last, std::size_t k) {
        std::size_t i = first;
        while (i < last && indices[i] >= vertexCount) ++i;
        if (i == last) return;
        GeometryTriangles& part = *parts[partOfGroup[groupOf[indices[i]]]];
        const PRIMITIVE_TYPE type = primitives[k].type;
        if (SegmentLength(type) == 0 || part.primitives.empty() || part.primitives.back().type != type)
            part.primitives.push_back({static_cast<std::uint32_t>(part.indices.size()), type});
        for (; i < last; ++i) {
            const std::uint32_t v = indices[i];
            if (v >= vertexCount) continue;
            if (parts[partOfGroup[groupOf[v]]].Get() != &part) LogHelper("<GeometryTriangles>Divide: Wrong segment", LOG_ERROR);
            CopyVertex(*this, v, part);
        }
    });
    out = std::move(parts);
}

void GeometryTriangles::DivideToPrimitives(std::vector<CountedPtr<GeometryTriangles>>& out) const
{
    out.clear();
    if (vertices.empty()) return;
    WalkSegments(*this, false, [&](std::size_t first, std::size_t last, std::size_t k) {
        CountedPtr<GeometryTriangles>& piece = out.emplace_back(MakeCounted<GeometryTriangles>(NODE_ID_NONE));
        piece->primitives.push_back({0, primitives[k].type});
        for (std::size_t i = first; i < last; ++i)
            if (indices[i] < vertices.size()) CopyVertex(*this, indices[i], *piece);
    });
    if (out.size() == 1) out.clear();
}

void GeometryTriangles::TextureMappingPlanar(const Matrix4& matrix)
{
    texCoords.resize(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Vector3& p = vertices[i];
        texCoords[i] = {p.x * matrix[0] + p.y * matrix[4] + p.z * matrix[8] + matrix[12],
                        p.x * matrix[1] + p.y * matrix[5] + p.z * matrix[9] + matrix[13]};
    }
}

void GeometryTriangles::TextureMappingSpherical(const Matrix4& matrix)
{
    texCoords.resize(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Vector3 r = SphereDirection(matrix, vertices[i]);
        // A matrix that scales pushes the direction off the unit sphere; the pole is the nearest place
        // for such a point, and acos has no value beyond it.
        const float z = std::fmax(-1.0f, std::fmin(1.0f, -r.z));
        const double u = (static_cast<double>(std::atan2(r.y, -r.x)) + std::numbers::pi) / (2 * std::numbers::pi);
        const double v = static_cast<double>(std::acos(z)) / std::numbers::pi;
        texCoords[i] = {static_cast<float>(u), static_cast<float>(v)};
    }
}

void GeometryTriangles::TextureMappingTriplanar(const Matrix4& matrix)
{
    std::vector<std::uint32_t> corners;
    GetTriangleIndices(corners, false);   // only triangles whose corners are all vertices
    const std::size_t triangleCount = corners.size() / 3;

    std::vector<Vector3> newVertices;
    std::vector<Vector3> newNormals;
    newVertices.reserve(corners.size());
    texCoords.clear();
    texCoords.reserve(corners.size());
    indices.clear();
    indices.reserve(corners.size());
    primitives.assign(1, {0, TRI_LIST});

    for (std::size_t k = 0; k < triangleCount; ++k) {
        const std::uint32_t* c = &corners[3 * k];
        const Vector3& a = vertices[c[0]];
        const Vector3& b = vertices[c[1]];
        const Vector3& d = vertices[c[2]];
        // Corners that coincide or lie on one line have no normal: such a triangle is projected as if it
        // faced along x.
        const Vector3 n = FaceNormal(a, b, d).value_or(Vector3{1, 0, 0});
        const float ax = std::fabs(n.x);
        const float ay = std::fabs(n.y);
        const float az = std::fabs(n.z);
        const std::size_t base = newVertices.size();
        for (int i = 0; i < 3; ++i) {
            const Vector3 q = matrix.TransformPoint(vertices[c[i]]);
            if (ax > ay && ax > az)
                texCoords.push_back({q.y, q.z});
            else if (ay > az)
                texCoords.push_back({q.x, q.z});
            else
                texCoords.push_back({q.x, q.y});
            newVertices.push_back(vertices[c[i]]);
            indices.push_back(static_cast<std::uint32_t>(base + i));
        }
        if (c[0] < normals.size() && c[1] < normals.size() && c[2] < normals.size())
            for (int i = 0; i < 3; ++i) PushAligned(newNormals, base + i, normals[c[i]]);
    }
    vertices = std::move(newVertices);
    normals = std::move(newNormals);
}

}  // namespace KELO
