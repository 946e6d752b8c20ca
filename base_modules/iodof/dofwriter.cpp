#include "iodof/dofwriter.h"

#include "base/loghelper.h"
#include "base/math/matrix4.h"
#include "base/rwlock.h"
#include "base/text/streamwriter.h"
#include "iodof/dofformat.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/scene.h"

#include <wx/filename.h>
#include <wx/stream.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace KELO {

namespace {

constexpr std::uint64_t MAX_LENGTH = std::numeric_limits<std::uint32_t>::max();
// The most corners of one record: whole triangles whose 16-bit indices a length word can count.
constexpr std::uint64_t MAX_RECORD_CORNERS = (MAX_LENGTH - 4) / 2 / 3 * 3;

// Sub-chunk sizes: the tag, the length word and the payload.
constexpr std::uint64_t Chunk(std::uint64_t payload) { return 8 + payload; }

// A name as a DOF string: ISO 8859-1 bytes, cut to what a u16 count can number.
std::string DofString(const wxString& text)
{
    std::string bytes = Latin1Bytes(text);
    if (bytes.size() > 0xFFFF) bytes.resize(0xFFFF);
    return bytes;
}

Vector3 ToWorld(const Matrix4& m, const Vector3& p)
{
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Normals stay perpendicular to their surface under a scale or shear only when they turn with the inverse
// transpose of the matrix's 3 x 3 part. Its columns' cross products give that matrix up to the factor
// 1 / determinant, whose size the renormalisation removes; only its sign is kept, so a mirroring matrix
// does not turn normals inside out.
class NormalTransform {
public:
    explicit NormalTransform(const Matrix4& m)
    {
        const Vector3 a{m[0], m[1], m[2]}, b{m[4], m[5], m[6]}, c{m[8], m[9], m[10]};
        const float sign = Dot(a, Cross(b, c)) < 0 ? -1.0f : 1.0f;
        columns[0] = Cross(b, c) * sign;
        columns[1] = Cross(c, a) * sign;
        columns[2] = Cross(a, b) * sign;
    }

    // A normal that the matrix flattens away, or one of length 0, stays as the product gives it.
    Vector3 operator()(const Vector3& n) const
    {
        const Vector3 turned = columns[0] * n.x + columns[1] * n.y + columns[2] * n.z;
        const float length = Length(turned);
        if (!(length > 0) || !std::isfinite(length)) return turned;
        return turned * (1.0f / length);
    }

private:
    Vector3 columns[3];
};

// "node 12 'wheel'", for messages.
wxString NodeLabel(GeometryNode& node)
{
    ReadLockGuard lock(node);
    return wxString::Format("node %lu '", static_cast<unsigned long>(node.id.load())) + node.name + "'";
}

// A part of a mesh that one geometry record holds: its triangles' corners, numbered within the record,
// and the mesh's vertex numbers that the record's vertices are, in ascending order. Ascending, because
// a mesh's texture coordinates and normals may stop short of its last vertices: the record's then stop
// short the same way, at the same vertex, and none is lost.
struct RecordPart {
    std::vector<std::uint32_t> corners;
    std::vector<std::uint32_t> vertices;
};

// Splits the triangles (three mesh vertex numbers each) into parts of at most MAX_VERTICES vertices and
// MAX_RECORD_CORNERS corners, in triangle order; a vertex that triangles of several parts share is
// written in each. Linear in the corners and vertices, apart from sorting each part's vertices.
class MeshSplitter {
public:
    MeshSplitter(const std::vector<std::uint32_t>& triangles, std::size_t vertexCount)
        : triangles(triangles), mark(vertexCount, 0), number(vertexCount, 0)
    {
    }

    // The next part into part; false when every triangle was handed out. Triangles that name a vertex
    // the mesh does not have are passed over.
    bool Next(RecordPart& part)
    {
        part.corners.clear();
        part.vertices.clear();
        ++stamp;
        for (; at + 3 <= triangles.size(); at += 3) {
            std::size_t fresh = 0;
            bool inside = true;
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint32_t v = triangles[at + k];
                if (v >= mark.size()) inside = false;
                else if (mark[v] != stamp && (k == 0 || v != triangles[at]) && (k < 2 || v != triangles[at + 1])) ++fresh;
            }
            if (!inside) continue;
            if (part.vertices.size() + fresh > Dof::MAX_VERTICES || part.corners.size() + 3 > MAX_RECORD_CORNERS) break;
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint32_t v = triangles[at + k];
                if (mark[v] != stamp) {
                    mark[v] = stamp;
                    part.vertices.push_back(v);
                }
                part.corners.push_back(v);
            }
        }
        if (part.corners.empty()) return false;
        std::sort(part.vertices.begin(), part.vertices.end());
        for (std::size_t k = 0; k < part.vertices.size(); ++k) number[part.vertices[k]] = static_cast<std::uint32_t>(k);
        for (std::uint32_t& corner : part.corners) corner = number[corner];
        return true;
    }

private:
    const std::vector<std::uint32_t>& triangles;
    std::vector<std::uint32_t> mark;     // the part a vertex was last taken into
    std::vector<std::uint32_t> number;   // a vertex's number within the current part
    std::uint32_t stamp = 0;
    std::size_t at = 0;
};

}  // namespace

// Little-endian fields into the stream through a staging block, counting the bytes written; length
// words that depend on what follows are filled in at the end by seeking back.
class DOFWriter::Output {
public:
    explicit Output(wxOutputStream& stream) : stream(stream), start(stream.TellO()), block(BLOCK_BYTES) {}

    std::uint64_t Position() const { return written + used; }
    bool Ok() const { return ok; }

    void Tag(const Dof::Tag& tag) { std::memcpy(Room(4), tag.data(), 4); }
    void U16(std::uint16_t value) { Dof::StoreU16(Room(2), value); }
    void U32(std::uint64_t value) { Dof::StoreU32(Room(4), static_cast<std::uint32_t>(value)); }
    void F32(float value) { Dof::StoreF32(Room(4), value); }
    void Floats(std::initializer_list<float> values)
    {
        char* at = Room(4 * values.size());
        for (float value : values) {
            Dof::StoreF32(at, value);
            at += 4;
        }
    }
    void Vector(const Vector3& v) { Floats({v.x, v.y, v.z}); }
    void Colour(const Vector4& c) { Floats({c.x, c.y, c.z, c.w}); }
    void String(const std::string& bytes)
    {
        U16(static_cast<std::uint16_t>(bytes.size()));
        for (std::size_t done = 0; done < bytes.size(); done += BLOCK_BYTES) {
            const std::size_t n = std::min(BLOCK_BYTES, bytes.size() - done);
            std::memcpy(Room(n), bytes.data() + done, n);
        }
    }
    // A sub-chunk's tag and length word.
    void Head(const Dof::Tag& tag, std::uint64_t length)
    {
        Tag(tag);
        U32(length);
    }

    void Flush()
    {
        if (used == 0 || !ok) return;
        stream.Write(block.data(), used);
        if (stream.LastWrite() != used || stream.GetLastError() != wxSTREAM_NO_ERROR) ok = false;
        written += used;
        used = 0;
    }

    // Writes the word at a position written before, and returns to the end.
    void Patch(std::uint64_t at, std::uint64_t value)
    {
        Flush();
        if (!ok) return;
        char bytes[4];
        Dof::StoreU32(bytes, static_cast<std::uint32_t>(value));
        if (start == wxInvalidOffset || stream.SeekO(start + wxFileOffset(at)) == wxInvalidOffset) {
            ok = false;
            return;
        }
        stream.Write(bytes, 4);
        if (stream.LastWrite() != 4 || stream.SeekO(start + wxFileOffset(written)) == wxInvalidOffset) ok = false;
    }

private:
    static constexpr std::size_t BLOCK_BYTES = 1 << 16;

    // n (at most BLOCK_BYTES) bytes of the staging block to fill, written out when it is full.
    char* Room(std::size_t n)
    {
        if (used + n > BLOCK_BYTES) Flush();
        if (!ok) used = 0;   // a failed stream takes nothing more; the bytes go nowhere
        char* at = block.data() + used;
        used += n;
        return at;
    }

    wxOutputStream& stream;
    wxFileOffset start;
    std::vector<char> block;
    std::size_t used = 0;
    std::uint64_t written = 0;
    bool ok = true;
};

bool DOFWriter::Write(std::uint32_t nodeID)
{
    std::vector<std::uint32_t> ids{nodeID};
    scene.GetSubtreeNodeIDs(ids, nodeID);
    std::vector<CountedPtr<SceneNode>> nodes;
    scene.GetNodes(nodes, ids);
    std::vector<GeometryNode*> geometryNodes;
    for (const CountedPtr<SceneNode>& node : nodes)
        if (node && node->type == SceneNode::GEOMETRY) geometryNodes.push_back(static_cast<GeometryNode*>(node.Get()));

    Output out(stream);
    out.Tag(Dof::TAG_DOF1);
    out.U32(0);
    const std::uint64_t matsAt = out.Position();
    out.Tag(Dof::TAG_MATS);
    out.U32(0);
    out.U32(0);

    // Materials: each one that a geometry node names, once, numbered in the order written.
    std::vector<std::uint32_t> written;
    std::set<std::uint32_t> missing;
    for (const GeometryNode* node : geometryNodes) {
        const std::uint32_t materialID = node->materialID.load();
        if (materialID == Material::ID_NONE || missing.count(materialID) ||
            std::find(written.begin(), written.end(), materialID) != written.end())
            continue;
        const CountedPtr<Material> material = scene.GetMaterial(materialID);
        if (!material) {
            missing.insert(materialID);
            LogHelper(wxString::Format("<IODOF>Material ID %lu of node %lu names no material; its nodes are written without one",
                                       static_cast<unsigned long>(materialID), static_cast<unsigned long>(node->id.load())),
                      LOG_WARNING);
            continue;
        }
        written.push_back(materialID);
        const std::string name = DofString(material->name);
        const std::string texture =
            material->imageName.empty() ? std::string() : DofString(wxFileName(material->imageName).GetFullName());
        const std::uint64_t textureBytes = material->imageName.empty() ? 4 : 6 + texture.size();
        const std::uint64_t length = Chunk(4 + name.size()) + Chunk(Dof::MCOL_BYTES) + Chunk(Dof::MCFL_BYTES) +
                                     Chunk(Dof::MUVW_BYTES) + Chunk(Dof::MTRA_BYTES) + Chunk(textureBytes) + Chunk(4) + 4;
        out.Head(Dof::TAG_MAT0, length);
        out.Head(Dof::TAG_MHDR, 4 + name.size());
        out.String(name);
        out.String(std::string());
        out.Head(Dof::TAG_MCOL, Dof::MCOL_BYTES);
        out.Colour(material->ambient);
        out.Colour(material->diffuse);
        out.Colour(material->specular);
        out.Colour(material->emission);
        out.F32(material->shininess);
        out.Head(Dof::TAG_MCFL, Dof::MCFL_BYTES);
        out.U32(0);
        out.Head(Dof::TAG_MUVW, Dof::MUVW_BYTES);
        for (int i = 0; i < 7; ++i) out.U32(0);
        out.Head(Dof::TAG_MTRA, Dof::MTRA_BYTES);
        out.U32(0);
        out.U32((material->renderStateFlags & Material::RENDER_BLENDED) ? Dof::BLEND_MODE_ALPHA : 0);
        out.Head(Dof::TAG_MTEX, textureBytes);
        if (material->imageName.empty()) {
            out.U32(0);
        } else {
            out.U32(1);
            out.String(texture);
        }
        out.Head(Dof::TAG_MSUB, 4);
        out.U32(0);
        out.Tag(Dof::TAG_MEND);
    }
    const std::uint64_t geobAt = out.Position();
    out.Tag(Dof::TAG_GEOB);
    out.U32(0);
    out.U32(0);

    // One geometry record: corners numbered into vertices, the mesh's vertex numbers in the record's
    // order, or, without them, into all of the mesh's vertices as they are.
    std::uint64_t records = 0;
    const auto writeRecord = [&](const GeometryTriangles& mesh, std::uint64_t materialNumber, const Matrix4& world,
                                 const std::vector<std::uint32_t>& corners, const std::vector<std::uint32_t>* vertices) {
        const auto below = [vertices](std::size_t count) -> std::uint64_t {
            return std::uint64_t(std::lower_bound(vertices->begin(), vertices->end(), count) - vertices->begin());
        };
        const std::uint64_t vertexCount = vertices ? vertices->size() : mesh.vertices.size();
        const std::uint64_t texCoordCount = vertices ? below(mesh.texCoords.size()) : mesh.texCoords.size();
        const std::uint64_t normalCount = vertices ? below(mesh.normals.size()) : mesh.normals.size();
        const auto vertex = [vertices](std::uint64_t k) { return vertices ? (*vertices)[k] : k; };
        const std::uint64_t indexBytes = 4 + 2 * std::uint64_t(corners.size());
        const std::uint64_t length = Chunk(Dof::GHDR_BYTES) + Chunk(indexBytes) + Chunk(4 + 12 * vertexCount) +
                                     Chunk(4 + 8 * texCoordCount) + Chunk(4 + 12 * normalCount) + Chunk(4) + Chunk(4) + 4;
        out.Head(Dof::TAG_GOB1, length);
        out.Head(Dof::TAG_GHDR, Dof::GHDR_BYTES);
        out.U32(0);
        out.U32(0);
        out.U32(materialNumber);
        out.Head(Dof::TAG_INDI, indexBytes);
        out.U32(corners.size());
        for (std::uint32_t index : corners) out.U16(static_cast<std::uint16_t>(index));
        out.Head(Dof::TAG_VERT, 4 + 12 * vertexCount);
        out.U32(vertexCount);
        for (std::uint64_t k = 0; k < vertexCount; ++k) out.Vector(ToWorld(world, mesh.vertices[vertex(k)]));
        out.Head(Dof::TAG_TVER, 4 + 8 * texCoordCount);
        out.U32(texCoordCount);
        for (std::uint64_t k = 0; k < texCoordCount; ++k) {
            const Vector2& t = mesh.texCoords[vertex(k)];
            out.Floats({t.u, t.v});
        }
        out.Head(Dof::TAG_NORM, 4 + 12 * normalCount);
        out.U32(normalCount);
        const NormalTransform turn(world);
        for (std::uint64_t k = 0; k < normalCount; ++k) out.Vector(turn(mesh.normals[vertex(k)]));
        out.Head(Dof::TAG_VCOL, 4);
        out.U32(0);
        out.Head(Dof::TAG_BRST, 4);
        out.U32(0);
        out.Tag(Dof::TAG_GEND);
        ++records;
    };

    // Geometries: one record per triangle-geometry node, in world coordinates; a mesh larger than one
    // record holds is written in several, so that none of it is lost.
    std::vector<std::uint32_t> triangles;
    for (GeometryNode* node : geometryNodes) {
        const CountedPtr<Geometry> geometry = scene.GetGeometry(node->geometryID.load());
        if (!geometry || geometry->type != Geometry::GEOMETRY_TRIANGLE) continue;
        const auto* mesh = dynamic_cast<const GeometryTriangles*>(geometry.Get());
        if (!mesh) continue;
        triangles.clear();
        mesh->GetTriangleIndices(triangles, false);
        if (triangles.size() < 3) continue;
        const auto number = std::find(written.begin(), written.end(), node->materialID.load());
        const std::uint64_t materialNumber = number == written.end() ? Dof::NO_MATERIAL : std::uint64_t(number - written.begin());
        const Matrix4 world = scene.GetNodeWorldMatrix(node->id.load());
        if (mesh->vertices.size() <= Dof::MAX_VERTICES && triangles.size() <= MAX_RECORD_CORNERS) {
            writeRecord(*mesh, materialNumber, world, triangles, nullptr);
            continue;
        }
        MeshSplitter splitter(triangles, mesh->vertices.size());
        RecordPart part;
        std::uint64_t parts = 0;
        for (; splitter.Next(part); ++parts) writeRecord(*mesh, materialNumber, world, part.corners, &part.vertices);
        LogHelper("<IODOF>" + NodeLabel(*node) +
                      wxString::Format(" has %llu vertices, more than one DOF geometry can hold: written as geometries of "
                                       "at most %llu vertices, %llu in all",
                                       static_cast<unsigned long long>(mesh->vertices.size()),
                                       static_cast<unsigned long long>(Dof::MAX_VERTICES),
                                       static_cast<unsigned long long>(parts)),
                  LOG_MESSAGE_LEVEL);
    }

    const std::uint64_t end = out.Position();
    if (end - 8 > MAX_LENGTH) {
        LogHelper("<IODOF>Cannot write a DOF file of more than 4 GiB", LOG_ERROR);
        return false;
    }
    out.Patch(matsAt + 4, geobAt - matsAt - 8);
    out.Patch(matsAt + 8, written.size());
    out.Patch(geobAt + 4, end - geobAt - 8);
    out.Patch(geobAt + 8, records);
    out.Patch(4, end - 8);
    out.Tag(Dof::TAG_EDOF);
    out.Flush();
    if (!out.Ok()) {
        LogHelper("<IODOF>Writing the DOF file failed", LOG_ERROR);
        return false;
    }
    return true;
}

}  // namespace KELO
