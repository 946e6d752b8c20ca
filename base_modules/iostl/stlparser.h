#pragma once
// Reads one STL file, ASCII or binary, into triangle meshes: one per solid.
//
// The parser knows bytes and meshes, not modules, threads or scenes: the import module turns each
// StlSolid into scene requests. A file is read as ASCII when its first word is "solid" (in any case,
// followed by a blank, a tab, a line end or nothing) and what follows has the structure of one: when
// the ASCII reading fails before it has read a single corner, the file is read again as binary, so a
// binary file whose header starts with "solid " still loads. An ASCII file may hold several solids, one
// after the other.
//
// Corners are never shared: the k-th corner read in a solid is its vertex k, and every facet gives three
// equal normals.

#include "base/math/vector3.h"
#include "base/math/vector4.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class wxInputStream;

namespace KELO {

struct StlSolid {
    // ASCII solids are named: the rest of their "solid" line, empty when there is none. The name is set
    // as soon as it is read, so a file that fails afterwards still has it (the node keeps that name).
    bool hasName = false;
    wxString name;
    // One entry per corner: positions[k], normals[k] and indices[k] == k.
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<std::uint32_t> indices;
};

struct StlFile {
    // In file order; a binary file holds one. After a failure at most one is left, without corners,
    // carrying the first solid's name when one was read.
    std::vector<StlSolid> solids;
    // Each "color" line of an ASCII file, in file order; unread components stay 0.5 and alpha is 1. Each
    // recolours the scene's shared default STL material (diffuse and specular), also when the file fails
    // later.
    std::vector<Vector4> colours;
    // Whether the facets came from the binary form.
    bool binary = false;
};

class STLParser {
public:
    // recomputeNormals: each facet's normal becomes the unit normal of its corners, (c1 - c0) x (c2 - c0),
    // instead of the one the file states. A stated normal that is no direction (a NaN or an infinity, in
    // an ASCII or a binary file) is recomputed so always. A facet without area keeps the stated one.
    explicit STLParser(bool recomputeNormals) : recompute(recomputeNormals) {}

    // Runs task(0) ... task(count - 1), on several threads, returning when all have returned. With it the
    // facets of a large binary file are read from disk and decoded in pieces side by side, straight into
    // the solid's arrays; the result is the same as reading them in order.
    using ParallelFor = std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;
    void SetParallelFor(ParallelFor run) { parallelFor = std::move(run); }

    // The stream starts at the file's first byte and outlives the call. A stream that cannot seek is
    // read into memory first, since an ASCII attempt may have to be read again as binary. False: already
    // logged, the reason first and then "<STLParser>Scene not loaded properly"; no solid then holds
    // corners.
    bool Parse(wxInputStream& stream, StlFile& out);
    bool Parse(std::span<const std::byte> bytes, StlFile& out);

    // Bytes of a binary file: an 80-byte header, a little-endian u32 facet count, then 50 bytes per facet
    // (normal, three corners, a u16 attribute).
    static constexpr std::uint64_t HEADER_BYTES = 84;
    static constexpr std::uint64_t FACET_BYTES = 50;

private:
    enum class AsciiResult { OK, FAILED, NOT_ASCII };
    AsciiResult ParseASCII(wxInputStream& stream, StlFile& out);
    // consumed: the bytes of the stream already read.
    bool ParseBinary(wxInputStream& stream, std::uint64_t streamLength, std::uint64_t consumed, StlSolid& out);
    // The facets of a large plain binary file read in pieces on several threads. False, with nothing
    // read, when the stream is no such file, its count is in error (the reading in order says why) or
    // reading it so fails.
    bool ReadFacetsInPieces(wxInputStream& stream, std::uint64_t streamLength, std::uint64_t consumed, StlSolid& out) const;
    bool ParseSeekable(wxInputStream& stream, StlFile& out);
    bool Fail(StlFile& out);
    bool CannotRewind(StlFile& out);

    bool recompute;
    ParallelFor parallelFor;
};

}  // namespace KELO
