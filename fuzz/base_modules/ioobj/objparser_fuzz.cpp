// Drives the OBJ parser, and the vertex merge of every group it finishes, over hostile bytes.
//
// The first byte picks the size of the chunks the second read cuts the input into (below 64: read in
// order), so chunks start at every place of the statements. Besides crashes and sanitizer reports it
// checks that each geometry as read names each corner once (a face that is not convex: in triangles of
// its own corners), that each merged geometry still indexes only its own vertices, and that reading
// with shared vertices, in chunks, and merging those gives exactly the merged corner copies read in
// order, with the largest index and bounds the scene would find. Read in chunks, the input over and
// over must also give a last group merged by its positions exactly as the merge gives it.
#include "ioobj/objmerge.h"
#include "ioobj/objparser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

// As read, every primitive names its own corners, one vertex each and in file order; a face cut into
// triangles (a TRI_LIST) names only its own corners, n - 2 triangles for n of them.
void CheckCorners(const KELO::ObjGeometry& g)
{
    std::size_t vertex = 0;
    for (std::size_t k = 0; k < g.primitives.size(); ++k) {
        const std::size_t start = g.primitives[k].start;
        const std::size_t end = k + 1 < g.primitives.size() ? g.primitives[k + 1].start : g.indices.size();
        Check(start <= end && end <= g.indices.size());
        if (g.primitives[k].type == KELO::GeometryTriangles::TRI_LIST) {
            Check((end - start) % 3 == 0 && end - start >= 6);
            const std::size_t n = (end - start) / 3 + 2;
            for (std::size_t i = start; i < end; ++i) Check(g.indices[i] >= vertex && g.indices[i] < vertex + n);
            vertex += n;
        } else {
            for (std::size_t i = start; i < end; ++i) Check(g.indices[i] == vertex++);
        }
    }
    Check(vertex == g.vertices.size());
}

void MergeAndCheck(KELO::ObjGroup& group)
{
    KELO::ObjGeometry& g = group.geometry;
    const std::size_t corners = g.vertices.size();
    CheckCorners(g);
    Check(g.normals.size() <= corners && g.texCoords.size() <= corners);
    const bool normals = g.normals.size() == corners;
    const bool texCoords = g.texCoords.size() == corners;
    const std::uint64_t removed = KELO::ObjMerge::OptimizeGeometry({g.vertices, g.normals, g.texCoords, g.indices});
    Check(removed == corners - g.vertices.size());
    Check(!normals || g.normals.size() == g.vertices.size());
    Check(!texCoords || g.texCoords.size() == g.vertices.size());
    for (std::uint32_t index : g.indices) Check(index < g.vertices.size());
}

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool SameGeometry(const KELO::ObjGeometry& a, const KELO::ObjGeometry& b)
{
    return SameBits(a.vertices, b.vertices) && SameBits(a.normals, b.normals) && SameBits(a.texCoords, b.texCoords) &&
           a.indices == b.indices && a.primitives == b.primitives;
}

// The input over and over, large enough for a last group that the reader merges by its positions: the
// group must come as the merge of the shared vertices read without it gives it, facts included.
void CheckMergedByPositions(std::span<const std::byte> input, std::size_t chunkBytes)
{
    if (input.empty()) return;
    constexpr std::size_t GROWN_BYTES = 1u << 19;
    std::vector<std::byte> grown;
    grown.reserve(GROWN_BYTES + input.size());
    while (grown.size() < GROWN_BYTES) grown.insert(grown.end(), input.begin(), input.end());
    struct Read {
        KELO::ObjGeometry geometry;
        std::optional<KELO::GeometryTriangles::IndexFacts> facts;
    };
    const auto read = [&](bool merge, std::vector<Read>& groups) {
        KELO::OBJParser parser("fuzz.obj");
        parser.SetShareVertices(true);
        parser.SetMergeVertices(merge);
        parser.SetChunkBytes(chunkBytes * 64);
        parser.SetParallelFor([](std::size_t count, const std::function<void(std::size_t)>& task) {
            for (std::size_t k = count; k-- > 0;) task(k);
        });
        parser.SetGroupHandler([&](KELO::ObjGroup&& group) {
            KELO::ObjGeometry& g = group.geometry;
            std::optional<KELO::GeometryTriangles::IndexFacts> facts = g.facts;
            if (!g.merged)
                KELO::ObjMerge::MergeShared({g.vertices, g.normals, g.texCoords, g.indices}, g.corners, g.parts, {}, &facts,
                                            &g.firstCorners);
            for (std::uint32_t index : g.indices) Check(index < g.vertices.size());
            groups.push_back({std::move(g), facts});
        });
        KELO::ObjScene scene;
        return parser.Parse(std::span<const std::byte>(grown), scene);
    };
    std::vector<Read> want, got;
    Check(read(false, want) == read(true, got) && want.size() == got.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        Check(!want[k].geometry.merged && SameGeometry(want[k].geometry, got[k].geometry));
        Check(want[k].facts.has_value() == got[k].facts.has_value());
        if (want[k].facts)
            Check(want[k].facts->largestIndex == got[k].facts->largestIndex &&
                  std::memcmp(&want[k].facts->bounds, &got[k].facts->bounds, sizeof want[k].facts->bounds) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::size_t chunkBytes = data[0] < 64 ? 0 : data[0] - 63;
    const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data) + 1, size - 1);
    std::vector<KELO::ObjGeometry> merged;
    KELO::OBJParser parser("fuzz.obj");
    // Chunk bytes beyond any input: read statement by statement, the reference for the chunks below.
    parser.SetChunkBytes(std::numeric_limits<std::uint64_t>::max());
    parser.SetGroupHandler([&](KELO::ObjGroup&& group) {
        MergeAndCheck(group);
        merged.push_back(std::move(group.geometry));
    });
    KELO::ObjScene scene;
    const bool parsed = parser.Parse(input, scene);
    for (const wxString& library : scene.materialLibraries) Check(!library.empty());

    std::size_t group = 0;
    KELO::OBJParser sharing("fuzz.obj");
    sharing.SetShareVertices(true);
    if (chunkBytes) {
        sharing.SetChunkBytes(chunkBytes);
        // The last chunk first: nothing may depend on the order they are read in.
        sharing.SetParallelFor([](std::size_t count, const std::function<void(std::size_t)>& task) {
            for (std::size_t k = count; k-- > 0;) task(k);
        });
    }
    sharing.SetGroupHandler([&](KELO::ObjGroup&& read) {
        KELO::ObjGeometry& g = read.geometry;
        const std::size_t corners = g.corners.size();
        // With the first corners the reader hands over, as the import merges.
        std::optional<KELO::GeometryTriangles::IndexFacts> facts;
        const std::uint64_t removed = KELO::ObjMerge::MergeShared({g.vertices, g.normals, g.texCoords, g.indices}, g.corners,
                                                                  g.parts, {}, &facts, &g.firstCorners);
        Check(removed == corners - g.vertices.size());
        Check(group < merged.size() && SameGeometry(merged[group++], g));
        // What the merge reports is what the scene would find walking the indices.
        if (facts) {
            KELO::GeometryTriangles mesh(0);
            mesh.vertices = g.vertices;
            mesh.indices = g.indices;
            mesh.UpdateBoundingBox();
            const std::uint32_t largest = g.indices.empty() ? 0 : *std::max_element(g.indices.begin(), g.indices.end());
            Check(facts->largestIndex == largest && std::memcmp(&facts->bounds, &mesh.boundingBox, sizeof mesh.boundingBox) == 0);
        }
    });
    KELO::ObjScene again;
    Check(sharing.Parse(input, again) == parsed && group == merged.size());
    Check(again.materialLibraries == scene.materialLibraries);
    if (chunkBytes) CheckMergedByPositions(input, chunkBytes);
    return 0;
}
