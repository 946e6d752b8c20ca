#include "common/subdividedbunny.h"

#include "ioobj/objmerge.h"
#include "ioobj/objparser.h"

#include <wx/wfstream.h>

#include <cstdlib>
#include <filesystem>
#include <unordered_map>

namespace KELO::Bench {

std::string BunnyPath()
{
    const char* folder = std::getenv("KELO_DATA_DIR");
    return (std::filesystem::path(folder && *folder ? folder : KELO_DATA_DIR) / "obj" / "stanford-bunny.obj").string();
}

CountedPtr<GeometryTriangles> LoadSubdividedBunny(unsigned levels)
{
    const std::string path = BunnyPath();
    if (!std::filesystem::exists(path)) return CountedPtr<GeometryTriangles>();
    wxFileInputStream stream(wxString::FromUTF8(path));
    ObjScene scene;
    if (!stream.IsOk() || !OBJParser(wxString::FromUTF8(path)).Parse(stream, scene)) return CountedPtr<GeometryTriangles>();

    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(0xFFFFFFFFu));
    for (ObjGroup& group : scene.groups) {
        CountedPtr<GeometryTriangles> part(new GeometryTriangles(0xFFFFFFFFu));
        part->vertices = std::move(group.geometry.vertices);
        part->indices = std::move(group.geometry.indices);
        part->primitives = std::move(group.geometry.primitives);
        mesh->AddGeometry(part.Get());
    }
    std::vector<std::uint32_t> triangles;
    mesh->GetTriangleIndices(triangles, false);
    mesh->indices = std::move(triangles);
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->normals.clear();
    mesh->texCoords.clear();
    ObjMerge::OptimizeGeometry({mesh->vertices, mesh->normals, mesh->texCoords, mesh->indices});

    // Each triangle into four through the midpoints of its edges, one midpoint per edge.
    for (unsigned level = 0; level < levels; ++level) {
        std::unordered_map<std::uint64_t, std::uint32_t> midpoints;
        midpoints.reserve(mesh->indices.size() * 3 / 2);
        const auto midpoint = [&](std::uint32_t a, std::uint32_t b) {
            const std::uint64_t key = a < b ? (std::uint64_t(a) << 32 | b) : (std::uint64_t(b) << 32 | a);
            const auto [at, added] = midpoints.emplace(key, std::uint32_t(mesh->vertices.size()));
            if (added) {
                const Vector3 p = mesh->vertices[a], q = mesh->vertices[b];
                mesh->vertices.push_back({(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f});
            }
            return at->second;
        };
        std::vector<std::uint32_t> finer;
        finer.reserve(mesh->indices.size() * 4);
        for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
            const std::uint32_t a = mesh->indices[t], b = mesh->indices[t + 1], c = mesh->indices[t + 2];
            const std::uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            for (const std::uint32_t v : {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca}) finer.push_back(v);
        }
        mesh->indices = std::move(finer);
    }
    return mesh;
}

}  // namespace KELO::Bench
