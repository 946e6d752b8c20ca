/*
 * Builds a large benchmark mesh from an OBJ file. Each parsed group is merged, turned into a plain
 * triangle list and added to one mesh; only then is the whole mesh subdivided, and normals are
 * computed last, over the final vertices. Subdivide works on the bare vertex and index arrays, so
 * the primitive list and bounding box are set after it. A missing, unreadable or empty file gives
 * a null pointer.
 */
#include "common/subdividedbunny.h"

#include "ioobj/objmerge.h"
#include "ioobj/objparser.h"

#include <wx/filename.h>
#include <wx/wfstream.h>

#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace KELO::Bench {

namespace {

wxString DataFolder()
{
    if (const char* folder = std::getenv("KELO_DATA_DIR"); folder && *folder) return wxString::FromUTF8(folder);
    return wxString::FromUTF8(KELO_BENCH_DATA_DIR);
}

// Splits every triangle into four at its edge midpoints; the midpoint of an edge is one vertex for both
// triangles that share the edge.
void Subdivide(std::vector<Vector3>& vertices, std::vector<std::uint32_t>& indices)
{
    std::unordered_map<std::uint64_t, std::uint32_t> midpoints;
    // Three indices make one triangle with three edges, so there are at most as many midpoints as
    // indices and the map need not rehash.
    midpoints.reserve(indices.size());
    const auto midpoint = [&](std::uint32_t a, std::uint32_t b) {
        // The smaller index goes into the high half, so neighbours that walk the edge in opposite
        // directions, 7 to 3 and 3 to 7, find the same entry.
        const std::uint64_t key = a < b ? (std::uint64_t(a) << 32 | b) : (std::uint64_t(b) << 32 | a);
        // The size before the push is the index the new vertex gets, so a new entry must be
        // followed by exactly one push_back.
        const auto [entry, added] = midpoints.try_emplace(key, std::uint32_t(vertices.size()));
        if (added) {
            const Vector3 p = vertices[a], q = vertices[b];
            vertices.push_back({0.5f * (p.x + q.x), 0.5f * (p.y + q.y), 0.5f * (p.z + q.z)});
        }
        return entry->second;
    };
    std::vector<std::uint32_t> split;
    split.reserve(indices.size() * 4);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        const std::uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
        // Three corner triangles, then the middle one, each wound like its parent; otherwise their
        // face normals would cancel instead of adding up.
        split.insert(split.end(), {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca});
    }
    indices = std::move(split);
}

}  // namespace

CountedPtr<GeometryTriangles> LoadSubdividedBunny(unsigned levels)
{
    const wxString path = DataFolder() + "/obj/stanford-bunny.obj";
    if (!wxFileName::FileExists(path)) return CountedPtr<GeometryTriangles>();
    wxFileInputStream file(path);
    if (!file.IsOk()) return CountedPtr<GeometryTriangles>();
    ObjScene read;
    if (!OBJParser(path).Parse(file, read) || read.groups.empty()) return CountedPtr<GeometryTriangles>();

    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    for (ObjGroup& group : read.groups) {
        ObjGeometry& g = group.geometry;
        std::vector<Vector3> noNormals;
        std::vector<Vector2> noTexCoords;
        // Merging has to come before the split: midpoints are shared by index, so an edge whose
        // corners exist twice would get two midpoints.
        ObjMerge::OptimizeGeometry({g.vertices, noNormals, noTexCoords, g.indices});
        CountedPtr<GeometryTriangles> part(new GeometryTriangles(NODE_ID_NONE));
        part->vertices = std::move(g.vertices);
        part->indices = std::move(g.indices);
        part->primitives = std::move(g.primitives);
        std::vector<std::uint32_t> triangles;
        part->GetTriangleIndices(triangles, false);
        part->indices = std::move(triangles);
        part->primitives = {{0, GeometryTriangles::TRI_LIST}};
        mesh->AddGeometry(part.Get());
    }
    for (unsigned level = 0; level < levels; ++level) Subdivide(mesh->vertices, mesh->indices);

    mesh->normals.assign(mesh->vertices.size(), Vector3{});
    const std::vector<Vector3>& v = mesh->vertices;
    for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
        const std::uint32_t a = mesh->indices[t], b = mesh->indices[t + 1], c = mesh->indices[t + 2];
        const Vector3 n = Cross(v[b] - v[a], v[c] - v[a]);   // twice the area, so larger faces weigh more
        for (std::uint32_t corner : {a, b, c}) mesh->normals[corner] = mesh->normals[corner] + n;
    }
    for (Vector3& n : mesh->normals) {
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A vertex with no face, or with only degenerate ones, has a zero sum and keeps it rather
        // than being divided by zero.
        if (length > 0) n = n * (1.0f / length);
    }
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->UpdateBoundingBox();
    return mesh;
}

}  // namespace KELO::Bench
