#pragma once
// Reads one STL file, ASCII or binary, into one triangle mesh.
//
// The parser knows bytes and meshes, not modules, threads or scenes: the import module turns an StlMesh
// into scene requests. A file is ASCII when its first six bytes are "solid " (in any case); when the
// ASCII reading fails before it has read a single corner, the file is read again as binary from byte 6,
// so a binary file whose header starts with "solid " still loads.
//
// Corners are never shared: the k-th corner read is vertex k, and every facet gives three equal normals.

#include "base/vector3.h"
#include "base/vector4.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class wxInputStream;

namespace KELO {

struct StlMesh {
    // ASCII files name their solid: the rest of the first line, empty when there is none. It is set as
    // soon as it is read, so a file that fails afterwards still has it (the node keeps that name).
    bool hasName = false;
    wxString name;
    // Each "color" line of an ASCII file, in file order; unread components stay 0.5 and alpha is 1. Each
    // recolours the scene's shared default STL material (diffuse and specular), also when the file fails
    // later.
    std::vector<Vector4> colours;
    // One entry per corner: positions[k], normals[k] and indices[k] == k. Empty after a failure.
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<std::uint32_t> indices;
    // Whether the facets came from the binary form.
    bool binary = false;
};

class STLParser {
public:
    // recomputeNormals: each facet's normal becomes the unit normal of its corners, (c1 - c0) x (c2 - c0),
    // instead of the one the file states. A facet without area keeps the stated one.
    explicit STLParser(bool recomputeNormals) : recompute(recomputeNormals) {}

    // The stream starts at the file's first byte and outlives the call. A stream that cannot seek is
    // read into memory first, since an ASCII attempt may have to be read again as binary. False: already
    // logged, ending with "<STLParser>Scene not loaded properly"; the mesh then holds no corners.
    bool Parse(wxInputStream& stream, StlMesh& out);
    bool Parse(std::span<const std::byte> bytes, StlMesh& out);

    // Bytes of a binary file: an 80-byte header, a little-endian u32 facet count, then 50 bytes per facet
    // (normal, three corners, a u16 attribute).
    static constexpr std::uint64_t HEADER_BYTES = 84;
    static constexpr std::uint64_t FACET_BYTES = 50;

private:
    enum class AsciiResult { OK, FAILED, NOT_ASCII };
    AsciiResult ParseASCII(wxInputStream& stream, StlMesh& out);
    bool ParseBinary(wxInputStream& stream, std::uint64_t streamLength, StlMesh& out);
    bool ParseSeekable(wxInputStream& stream, StlMesh& out);
    bool Fail(StlMesh& out);

    bool recompute;
};

}  // namespace KELO
