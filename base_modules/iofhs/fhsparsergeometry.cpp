// The GEOMETRY block: its vertex pool, primitive groups and boxes, and the geometry it shares with an
// earlier block of a name (FROM, and PRIMX with FROM).
#include "iofhs/fhsparser.h"

#include "base/loghelper.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/nodes/geometrynode.h"

#include <span>

namespace KELO {

struct FHSParser::Geometry {
    wxString name;
    CountedPtr<GeometryTriangles> mesh;
    bool hasOwnGeometry = true;
};

namespace {
const char* const GEOMETRY_ATTRIBUTES[] = {"POLYPOOL", "RESOLUTION", "SPHERE", "REVOLUTE", "FROM"};
enum GeometryAttribute { POLYPOOL, RESOLUTION, ATTRIBUTE_SPHERE, REVOLUTE, FROM };

const char* const BODY_KEYWORDS[] = {"TRIANGLES", "TRIANGLE_STRIP", "TRIFAN", "TRIANGLE_FAN", "POLYGON", "LINES",
                                     "LINE_STRIP", "POINTS",        "QUADS",  "PRIMX",        "USEMAT",  "BOX",
                                     "PATCHES",    "CONE",          "POLYX",  "TORUS",        "SPHERE",  "DEFMAT"};
enum BodyItem {
    TRIANGLES, TRIANGLE_STRIP, TRIFAN, TRIANGLE_FAN, POLYGON_ITEM, LINES, LINE_STRIP, POINTS, QUADS,
    PRIMX, BODY_USEMAT, BOX, PATCHES, CONE, POLYX, TORUS, BODY_SPHERE, BODY_DEFMAT
};
const GeometryTriangles::PRIMITIVE_TYPE PRIMITIVE_OF[] = {
    GeometryTriangles::TRI_LIST, GeometryTriangles::TRI_STRIP, GeometryTriangles::TRI_FAN,   GeometryTriangles::TRI_FAN,
    GeometryTriangles::POLYGON,  GeometryTriangles::LINES,     GeometryTriangles::LINE_STRIP, GeometryTriangles::POINTS,
    GeometryTriangles::QUADS};

// The fewest bytes a vertex ("P(0 0 0)") or a primitive group ("LINES{}") takes in a file.
constexpr std::uint64_t MIN_VERTEX_BYTES = 8;
constexpr std::uint64_t MIN_PRIMITIVE_BYTES = 7;
// What a size hint may reserve when the length of the input is not known.
constexpr std::uint64_t UNKNOWN_LENGTH_ROOM = 1u << 16;

int Peek(TextParser& text)
{
    const char* at = text.GetBuffer(1);
    return at ? static_cast<unsigned char>(*at) : -1;
}

// Appends to the per-vertex list `list` by the rule of the pool: the value belongs to the most recent
// vertex, and vertices before it without one get zeros.
template <class Value> void PlaceForLastVertex(std::vector<Value>& list, std::size_t vertexCount, const Value& value)
{
    if (vertexCount == 0) return;
    if (list.size() != vertexCount - 1) list.resize(vertexCount - 1, Value{});
    list.push_back(value);
}
}  // namespace

std::uint64_t FHSParser::roomFor(std::uint64_t minBytes) const
{
    if (inputLength == 0) return UNKNOWN_LENGTH_ROOM;
    const std::uint64_t at = textParser.Position();
    return at >= inputLength ? 0 : (inputLength - at) / minBytes;
}

bool FHSParser::parseGeometry(std::uint32_t parentID)
{
    Geometry geometry;
    geometry.name = textParser.ReadWordLatin1();
    const std::uint32_t nodeID = addNode(MakeCounted<GeometryNode>(geometry.name), parentID);
    ++geometryNodeCount;
    geometry.mesh = MakeCounted<GeometryTriangles>(sink.TakeGeometryID());
    Matrix4 matrix;
    sizes = {0, 0, 0};
    if (!parseGeometryAttributes(nodeID, geometry, matrix)) {
        LogHelper("<FHSParser>Failed parsing geometry attributes '" + geometry.name + "'", LOG_ERROR);
        return false;
    }
    postTransform(nodeID, matrix);
    if (!geometry.hasOwnGeometry) return true;
    if (!parseGeometryBody(nodeID, geometry)) {
        LogHelper("<FHSParser>Failed parsing geometry '" + geometry.name + "'", LOG_ERROR);
        return false;
    }
    if (!geometry.hasOwnGeometry) return true;
    if (geometry.mesh->primitives.capacity() > geometry.mesh->primitives.size()) geometry.mesh->primitives.shrink_to_fit();
    const std::uint32_t geometryID = geometry.mesh->id;
    sink.Post(NewEvent<Event::SCENE_GEOMETRY_ADD>(sceneID, CountedPtr<KELO::Geometry>(geometry.mesh.Get())));
    sink.Post(NewEvent<Event::SCENE_NODE_GEOMETRY_SET>(sceneID, nodeID, geometryID));
    geometryIDs.emplace(geometry.name, geometryID);
    return true;
}

bool FHSParser::parseGeometryAttributes(std::uint32_t nodeID, Geometry& geometry, Matrix4& matrix)
{
    wxString materialName;
    GeometryTriangles& mesh = *geometry.mesh;
    for (;;) {
        if (parseCommonAttributes(nodeID, materialName, matrix, true)) return true;   // at '{'
        float v[4];
        switch (textParser.ReadKeyword(GEOMETRY_ATTRIBUTES)) {
        case POLYPOOL: {
            // The hints are the file's word only: they reserve no more than the rest of the file can hold.
            const std::uint64_t vertices = sizes[0] > 0 ? static_cast<std::uint64_t>(sizes[0]) : 0;
            const std::uint64_t primitives = sizes[1] > 0 ? static_cast<std::uint64_t>(sizes[1]) : 0;
            if (vertices > roomFor(MIN_VERTEX_BYTES) || primitives > roomFor(MIN_PRIMITIVE_BYTES)) {
                LogHelper("<FHSParser>SIZES of geometry '" + geometry.name + "' exceed what the file holds; ignored", LOG_WARNING);
            } else {
                if (vertices > mesh.vertices.capacity()) mesh.vertices.reserve(vertices);
                if (primitives > mesh.primitives.capacity()) mesh.primitives.reserve(primitives);
            }
            if (!parsePolyPool(geometry)) return false;
            // A hint larger than the pool is not kept: many small blocks with large hints would
            // otherwise keep what each reserved.
            if (mesh.vertices.capacity() > mesh.vertices.size()) mesh.vertices.shrink_to_fit();
            const std::size_t count = mesh.vertices.size();
            if (!mesh.texCoords.empty() && mesh.texCoords.size() != count) {
                LogHelper("<FHSParser>Texture coords count and vertices count mismatch", LOG_WARNING);
                mesh.texCoords.resize(count, Vector2{});
            }
            if (!mesh.normals.empty() && mesh.normals.size() != count) {
                LogHelper("<FHSParser>Normals count and vertices count mismatch", LOG_WARNING);
                mesh.normals.resize(count, Vector3{});
            }
            break;
        }
        case RESOLUTION: textParser.ReadLine(); break;
        case ATTRIBUTE_SPHERE:
            if (!readPlainNumbers(v, 4)) return false;
            break;
        case REVOLUTE: return logError(1, "REVOLUTE (cylinder?) not supported");
        case FROM: {
            const wxString from = textParser.ReadWordLatin1();
            const auto found = geometryIDs.find(from);
            if (found != geometryIDs.end())
                sink.Post(NewEvent<Event::SCENE_NODE_GEOMETRY_SET>(sceneID, nodeID, found->second));
            else
                logError(1, from + " Not existent FROM.");
            geometry.hasOwnGeometry = false;
            break;
        }
        default:
            // After a FROM the block has nothing more of its own: what follows is the next block.
            if (!geometry.hasOwnGeometry) return true;
            return unexpected();
        }
    }
}

bool FHSParser::parseGeometryBody(std::uint32_t nodeID, Geometry& geometry)
{
    GeometryTriangles& mesh = *geometry.mesh;
    textParser.SkipSpace();
    if (Peek(textParser) != '{') return unexpected();
    textParser.Skip(1);
    for (;;) {
        textParser.SkipSpace();
        // The body's end is read as a character: "}}" closes this body and the enclosing one.
        if (Peek(textParser) == '}') {
            textParser.Skip(1);
            return true;
        }
        const int item = textParser.ReadKeyword(BODY_KEYWORDS);
        float v[9];
        switch (item) {
        case TRIANGLES:
        case TRIANGLE_STRIP:
        case TRIFAN:
        case TRIANGLE_FAN:
        case POLYGON_ITEM:
        case LINES:
        case LINE_STRIP:
        case POINTS:
        case QUADS: {
            const GeometryTriangles::PRIMITIVE_TYPE type = PRIMITIVE_OF[item];
            const bool joins = item == TRIANGLES || item == LINES || item == POINTS || item == QUADS;
            if (!joins || mesh.primitives.empty() || mesh.primitives.back().type != type)
                mesh.primitives.push_back({static_cast<std::uint32_t>(mesh.indices.size()), type});
            if (!parseIndices(geometry)) return false;
            break;
        }
        case PRIMX: {
            const std::string quoted = textParser.ReadWord();
            TextParser text(quoted.c_str());
            if (!text.MatchKeyword("FROM")) return unexpected();
            text.Skip(1);
            const wxString from = text.ReadLine();
            const auto found = geometryIDs.find(from);
            if (found != geometryIDs.end())
                sink.Post(NewEvent<Event::SCENE_NODE_GEOMETRY_SET>(sceneID, nodeID, found->second));
            else
                logError(1, from + " Not existent FROM in PRIMX.");
            geometry.hasOwnGeometry = false;
            // The rest of the body is not read.
            for (int open = 1; open > 0;) {
                const int c = Peek(textParser);
                if (c < 0) break;
                textParser.Skip(1);
                if (c == '{') ++open;
                else if (c == '}') --open;
            }
            return true;
        }
        case BODY_USEMAT: textParser.ReadWordLatin1(); break;
        case BOX:
            if (!parseBox(geometry)) return false;
            break;
        case PATCHES: {
            static const char* const KINDS[] = {"UNIFORM", "POOL"};
            const int kind = textParser.ReadKeyword(KINDS);
            if (kind == 0) {
                if (!readPlainNumbers(v, 2)) return false;
            } else if (kind == 1) {
                textParser.ReadWord();
            } else {
                return unexpected();
            }
            break;
        }
        case CONE:
            if (!readVector(v, 8)) return false;
            break;
        case TORUS:
            if (!readVector(v, 9)) return false;
            break;
        case BODY_SPHERE:
            if (!readVector(v, 4)) return false;
            break;
        case POLYX: {
            const std::string quoted = textParser.ReadWord();
            TextParser text(quoted.c_str());
            if (!text.MatchKeyword("FACECULL") || !text.MatchKeyword("BACK")) unexpected();
            break;
        }
        case BODY_DEFMAT:
            if (!parseMaterial()) return false;
            break;
        default: return unexpected();
        }
    }
}

bool FHSParser::parseIndices(Geometry& geometry)
{
    static const char* const SEPARATORS = "TNIC= \t\r\n";
    std::vector<std::uint32_t>& indices = geometry.mesh->indices;
    const std::uint64_t vertexCount = geometry.mesh->vertices.size();
    textParser.SkipSpace();
    if (Peek(textParser) != '{') return unexpected();
    textParser.Skip(1);
    for (;;) {
        textParser.SkipSpace(SEPARATORS);
        const int c = Peek(textParser);
        if (c == '}') {
            textParser.Skip(1);
            return true;
        }
        if (c == '(') {
            float dropped[3];
            textParser.ReadFloats(dropped, 3, "()", SEPARATORS, false);
            continue;
        }
        std::int32_t index = 0;
        if (!textParser.ReadInt(index, nullptr, false)) return unexpected();
        if (index < 0 || static_cast<std::uint64_t>(index) >= vertexCount)
            return logError(1, wxString::Format("%ld", static_cast<long>(index)) + textParser.ReadLine());
        indices.push_back(static_cast<std::uint32_t>(index));
    }
}

bool FHSParser::parseBox(Geometry& geometry)
{
    float v[6];
    if (!readVector(v, 6)) return false;
    geometry.mesh->AddBox({v[0], v[1], v[2]}, {v[3] - v[0], v[4] - v[1], v[5] - v[2]});
    return true;
}

bool FHSParser::parsePolyPool(Geometry& geometry)
{
    static const char* const POOL_SPACE = " \t\r\n=";
    GeometryTriangles& mesh = *geometry.mesh;
    textParser.SkipSpace();
    if (Peek(textParser) != '{') return logError(0, textParser.ReadLine(), "{");
    textParser.Skip(1);
    for (;;) {
        textParser.SkipSpace(POOL_SPACE);
        float v[4];
        const int c = Peek(textParser);
        switch (c) {
        case 'P':
            textParser.Skip(1);
            if (textParser.ReadFloats(std::span<float>(v, 3), 3, "()", POOL_SPACE) != 3) return false;
            mesh.vertices.push_back({v[0], v[1], v[2]});
            break;
        case 'N':
            textParser.Skip(1);
            if (textParser.ReadFloats(std::span<float>(v, 3), 3, "()", POOL_SPACE) != 3) return false;
            PlaceForLastVertex(mesh.normals, mesh.vertices.size(), Vector3{v[0], v[1], v[2]});
            break;
        case 'T':
            textParser.Skip(1);
            if (textParser.ReadFloats(std::span<float>(v, 2), 2, "()", POOL_SPACE) != 2) return false;
            PlaceForLastVertex(mesh.texCoords, mesh.vertices.size(), Vector2{v[0], v[1]});
            break;
        case 'C':
            textParser.Skip(1);
            if (textParser.ReadFloats(std::span<float>(v, 4), 4, "()", POOL_SPACE) < 3) return false;
            break;
        case '}': textParser.Skip(1); return true;
        case ')': textParser.Skip(1); break;   // what is left of a one-digit number more (below)
        default: {
            // A number more than a component takes, after its reported missing ')': skipped with its ')'.
            // (The report took the number's first character.)
            float dropped = 0;
            if (!textParser.ReadFloat(dropped)) return unexpected();
            textParser.SkipSpace();
            if (Peek(textParser) != ')') return unexpected();
            textParser.Skip(1);
        }
        }
    }
}

}  // namespace KELO
