#pragma once
// Reads a Wavefront OBJ file into groups of de-indexed geometry.
//
// The parser knows bytes and meshes, not modules, threads or scenes: the import module turns each
// ObjGroup into scene requests (a default material on a name's first use, a geometry node under the
// import's root, its material, its geometry) and reads the material libraries the file names. It reads
// the whole file from memory; given a way to run tasks side by side (SetParallelFor), it reads a large
// plain file from disk in pieces, the bytes in chunks (each as soon as its bytes are there), and numbers
// the vertices of a large group on several threads, with the result, messages and their order of reading
// it in order on one.
//
// Read are positions, texture coordinates, normals, faces, lines, points, groups, objects, material use
// and material libraries. Smoothing groups, merging groups, levels of detail and shadow objects are
// skipped; free-form geometry is skipped with one warning per statement kind. Anything else ends the
// parse with an error.
//
// Every run of faces, lines and points that shares a group or object name and a material is one group.
// Corners are stored as copies: every corner appends its position, and its texture coordinate and normal
// when it names them, and its own new vertex number to the index array. Sharing is restored afterwards
// by ObjMerge. (While reading, corners that name the same elements share one vertex; unless asked for
// the shared form, a finished group is turned into copies.) Texture coordinates and normals belong to the vertices only when every corner of the
// group named one, that is when their array is exactly as long as the vertex array.

#include "base/math/vector2.h"
#include "base/math/vector3.h"
#include "scene/geometry/geometrytriangles.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class wxInputStream;

namespace KELO {

// The arrays of a triangle geometry, ready to move into one. Each "f" statement is a POLYGON primitive,
// each "l" statement a LINES one and each "p" statement a POINTS one; a face that is not convex is a
// TRI_LIST over its own corners instead, cut so that it keeps its surface.
struct ObjGeometry {
    std::vector<Vector3> vertices;
    std::vector<std::uint32_t> indices;   // 0, 1, 2, ... as read, but for the triangles of faces that are not convex
    std::vector<Vector3> normals;
    std::vector<Vector2> texCoords;
    std::vector<GeometryTriangles::Primitive> primitives;
    // Only when read with shared vertices (OBJParser::SetShareVertices): the arrays above hold one
    // vertex per distinct corner (the same position, texture coordinate and normal numbers in the file),
    // corners names the shared vertex of every corner in file order, and the indices count corners as
    // above. ObjMerge::MergeShared or ObjMerge::ExpandCorners turn this into the usual arrays.
    std::vector<std::uint32_t> corners;
    std::vector<std::uint8_t> parts;   // see ObjMerge::MergeShared
    // Where the reader knows it (a group whose corners all name positions only, numbered once complete,
    // its faces all kept whole): the first corner of every shared vertex, and then every index k is k.
    // Spares the merge finding them (ObjMerge::MergeShared); empty otherwise.
    std::vector<std::uint32_t> firstCorners;
    // Only when asked for merged groups (OBJParser::SetMergeVertices): the reader merged this group
    // itself, as ObjMerge::MergeShared would have, and found the facts it would have found. The arrays
    // above are then the merged ones, corners and parts empty.
    bool merged = false;
    std::optional<GeometryTriangles::IndexFacts> facts;
};

struct ObjGroup {
    // The last "g" or "o" name (the file's base name + "_node" before the first), and the last "usemtl"
    // name ("OBJDefault" before the first), both as written on their lines, blanks included.
    wxString nodeName;
    wxString materialName;
    // The first group of this file with this material name: the default material for the name goes to
    // the scene before this group's node.
    bool firstUseOfMaterial = false;
    ObjGeometry geometry;
};

struct ObjScene {
    // The finished groups in file order, unless a group handler took them. Groups finished before a
    // failure stay.
    std::vector<ObjGroup> groups;
    // The material libraries named by every "mtllib" statement, in file order, each once; a library is
    // read after the whole OBJ file (also after a failure) from MaterialLibraryPath.
    std::vector<wxString> materialLibraries;
    // The file's bytes and the reader's working arrays, which the groups no longer need. Freeing those
    // of a large file takes milliseconds: whoever parsed it may let another thread do so (they go with
    // the ObjScene otherwise).
    std::shared_ptr<void> workingMemory;
};

class OBJParser {
public:
    // fileName gives the base name (without folder and extension) that names the first node.
    explicit OBJParser(const wxString& fileName);

    // Takes each group as soon as it is finished, so its geometry can be merged and posted while the
    // parse goes on. Without a handler the groups are collected in ObjScene::groups.
    void SetGroupHandler(std::function<void(ObjGroup&&)> handler) { groupHandler = std::move(handler); }
    // Hands over the groups with shared vertices instead of corner copies (see ObjGeometry): the merge
    // then compares only distinct corners, and the copies are never made.
    void SetShareVertices(bool share) { shareVertices = share; }
    // With shared vertices: the file's last group, when its vertices are found by their positions alone
    // (its corners name positions only, none of them not a number) and it is numbered on several threads,
    // is merged as it is numbered rather than handed over to be merged (ObjGeometry::merged).
    void SetMergeVertices(bool merge) { mergeVertices = merge; }
    // Runs task(0) ... task(count - 1), on several threads, returning when all have returned. With it a
    // large file is read in chunks side by side; the result is the same as reading it in order.
    using ParallelFor = std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;
    void SetParallelFor(ParallelFor run) { parallelFor = std::move(run); }
    // Files of at least MIN_CHUNKS chunks are read in chunks of about this size; by default a sixteenth
    // of the file, between 64 KB and 1 MB. Tests make them small to cut small files at many places (a
    // group is then numbered on several threads from a smaller size on, too). With chunk bytes set, a
    // file of fewer chunks is read statement by statement (without, as one chunk on the calling thread).
    void SetChunkBytes(std::uint64_t bytes) { chunkSize = bytes; }
    // Without chunk bytes set, a file smaller than this is read on the calling thread alone, whatever
    // the ParallelFor: handing its work to other threads and waiting for them costs more than it saves.
    static constexpr std::uint64_t IN_ORDER_BYTES = 512u << 10;

    // The stream outlives the call and is read whole. False: already logged, the error and then "<OBJParser>Scene not
    // loaded properly"; the group being filled is dropped.
    bool Parse(wxInputStream& stream, ObjScene& out);
    bool Parse(std::span<const std::byte> bytes, ObjScene& out);

    // OBJ indices count from 1; negative ones count back from the last element read. Empty for 0 and for
    // elements the file has not defined (yet).
    static std::optional<std::size_t> ResolveIndex(std::int64_t index, std::size_t count)
    {
        const auto n = static_cast<std::int64_t>(count);   // no file holds 2^63 elements
        if (index > 0 && index <= n) return static_cast<std::size_t>(index - 1);
        if (index < 0 && index >= -n) return static_cast<std::size_t>(n + index);
        return std::nullopt;
    }
    // The names of an "mtllib" text: separated by blanks and tabs, "\ " standing for a blank in a name.
    static std::vector<wxString> SplitLibraryNames(const wxString& text);
    // Where a library named in an OBJ file is: relative names (with their folders) from the OBJ file's
    // folder, absolute ones as they are.
    static wxString MaterialLibraryPath(const wxString& objFileName, const wxString& library);

private:
    class Reader;
    // The chunks of a file, read as its bytes arrived.
    struct ReadChunks;
    // Reads the rest of a large plain file into the buffer on several threads, each chunk read as soon as
    // its bytes and those its statements may run into are there. False, with nothing read, when the
    // stream is no such file or reading it so fails. The chunks stay empty where the file is not read in
    // chunks, or is not cut into them as ParseBytes would cut it.
    bool ReadFileInPieces(wxInputStream& stream, char* buffer, std::size_t room, std::size_t& length,
                          ReadChunks& chunks) const;
    // The chunk size and the chunk count for a file of so many bytes; no chunks (0) where the file is not
    // read in chunks on several threads.
    std::uint64_t ChunkBytes(std::uint64_t size) const;
    std::uint64_t ChunkCount(std::uint64_t size) const;
    // Parse, with the chunks read already when they are given.
    bool ParseBytes(std::span<const std::byte> bytes, ObjScene& out, ReadChunks* readAlready);

    wxString baseName;
    std::function<void(ObjGroup&&)> groupHandler;
    bool shareVertices = false;
    bool mergeVertices = false;
    ParallelFor parallelFor;
    std::uint64_t chunkSize = 0;   // by the file's size
    static constexpr std::uint64_t MIN_CHUNKS = 8;
    static constexpr std::uint64_t MAX_CHUNKS = 256;
};

}  // namespace KELO
