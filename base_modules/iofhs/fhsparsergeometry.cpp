// The GEOMETRY block: its vertex pool, primitive groups and boxes, and the geometry it shares with an
// earlier block of a name (FROM, and PRIMX with FROM).
#include "iofhs/fhslists.h"
#include "iofhs/fhsparser.h"
#include "iofhs/fhsquoted.h"

#include "base/loghelper.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/nodes/geometrynode.h"

#include <algorithm>
#include <cstring>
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

// ---- Long lists -------------------------------------------------------------------------------------
//
// A pool or a primitive group is read in runs that the scans of fhslists.h take straight from the window,
// and one entry at a time the careful way wherever a scan stops. A long run is cut into chunks, each
// beginning where an entry may begin, and each chunk is scanned on its own, side by side with the others.
// The reader then goes through the list in order: where it stands exactly where a chunk's scan began, it
// takes over what the chunk read and moves to where the chunk stopped; anywhere else (an entry that ran
// over a chunk's start, a chunk that stopped early) it reads on itself. So the result and the messages are
// those of reading the list in order, whatever the cut. Chunks never go past the window, and a refill of
// the window (which only a careful step makes) drops the chunks not yet taken over.

// Runs of fewer chunks are read in order: handing chunks to other threads costs more than it saves there.
constexpr std::uint64_t MIN_CHUNKS = 8;
constexpr std::uint64_t MAX_CHUNKS = 256;

enum class Step { MORE, DONE, FAILED };

template <class Part>
struct Chunk {
    const char* begin = nullptr;   // where its scan begins: where an entry may begin
    const char* stop = nullptr;    // the next chunk's begin
    const char* end = nullptr;     // where its scan stopped
    Part part;
};

// What a chunk of a pool read, in order.
struct PoolPart {
    enum Kind : std::uint8_t { POSITION, NORMAL, TEXCOORD };
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<Vector2> texCoords;
    std::vector<Kind> kinds;
    void Position(const Vector3& v) { positions.push_back(v), kinds.push_back(POSITION); }
    void Normal(const Vector3& n) { normals.push_back(n), kinds.push_back(NORMAL); }
    void TexCoord(const Vector2& t) { texCoords.push_back(t), kinds.push_back(TEXCOORD); }
};

// Pool entries straight into the mesh, by the rule of the pool.
struct MeshPool {
    GeometryTriangles& mesh;
    void Position(const Vector3& v) { mesh.vertices.push_back(v); }
    void Normal(const Vector3& n) { PlaceForLastVertex(mesh.normals, mesh.vertices.size(), n); }
    void TexCoord(const Vector2& t) { PlaceForLastVertex(mesh.texCoords, mesh.vertices.size(), t); }

    void Take(const PoolPart& part)
    {
        const Vector3* position = part.positions.data();
        const Vector3* normal = part.normals.data();
        const Vector2* texCoord = part.texCoords.data();
        for (const PoolPart::Kind kind : part.kinds) {
            if (kind == PoolPart::POSITION)
                Position(*position++);
            else if (kind == PoolPart::NORMAL)
                Normal(*normal++);
            else
                TexCoord(*texCoord++);
        }
    }
};

// Chunks of about chunkSize bytes (0: by the run's size) over [from, to), each beginning at the first
// place isHead accepts after its share of the bytes begins; none when the run is short or nothing runs
// them side by side.
template <class Part>
std::vector<Chunk<Part>> Cut(const char* from, const char* to, const FHSParser::ParallelFor& parallelFor, std::uint64_t chunkSize,
                             bool (*isHead)(const char*))
{
    std::vector<Chunk<Part>> chunks;
    const auto bytes = static_cast<std::uint64_t>(to - from);
    const std::uint64_t chunkBytes = chunkSize ? chunkSize : std::clamp<std::uint64_t>(bytes / 16, 64u << 10, 1u << 20);
    if (!parallelFor || bytes / chunkBytes < MIN_CHUNKS) return chunks;
    const std::uint64_t count = std::min(bytes / chunkBytes, MAX_CHUNKS);
    for (std::uint64_t k = 0; k < count; ++k) {
        // A head is looked for within the chunk's own share only, so the whole cut looks at each byte once.
        // (isHead may look at the byte before: never before the run's first byte.)
        const char* p = from + 1 + bytes / count * k;
        const char* const shareEnd = k + 1 == count ? to : from + 1 + bytes / count * (k + 1);
        while (p < shareEnd && !isHead(p)) ++p;
        if (p >= std::min(shareEnd, to)) continue;
        chunks.emplace_back().begin = p;
    }
    for (std::size_t k = 0; k < chunks.size(); ++k) chunks[k].stop = k + 1 < chunks.size() ? chunks[k + 1].begin : to;
    return chunks;
}

// Reads a list up to and with its '}': scan(at, stop, end, out) takes runs of entries into out (direct,
// or a chunk's Part), take(part) takes over what a chunk read, careful() reads one entry (or the end) the
// careful way. isGap: the bytes between entries.
template <class Part, class Direct, class Scan, class Careful>
bool ReadList(TextParser& text, const FHSParser::ParallelFor& parallelFor, std::uint64_t chunkSize, bool (*isGap)(char),
              bool (*isHead)(const char*), Direct& direct, Scan scan, void (*take)(Direct&, const Part&), Careful careful)
{
    for (;;) {
        const std::uint64_t window = text.Offset();
        const char* const windowEnd = text.End();
        const char* const from = text.Cursor();
        // The list ends at a '}' unless a comment holds it: chunks go no further than the first one.
        const void* close = std::memchr(from, '}', static_cast<std::size_t>(windowEnd - from));
        const char* const runEnd = close ? static_cast<const char*>(close) : windowEnd;
        std::vector<Chunk<Part>> chunks = Cut<Part>(from, runEnd, parallelFor, chunkSize, isHead);
        if (!chunks.empty())
            parallelFor(chunks.size(), [&](std::size_t k) {
                Chunk<Part>& chunk = chunks[k];
                chunk.end = scan(chunk.begin, chunk.stop, windowEnd, chunk.part);
            });
        std::size_t next = 0;
        for (;;) {
            const char* here = text.Cursor();
            while (isGap(*here)) ++here;   // the zero byte after the window's end is none
            text.Skip(static_cast<std::uint64_t>(here - text.Cursor()));
            while (next < chunks.size() && chunks[next].begin < here) ++next;
            if (next < chunks.size() && chunks[next].begin == here) {
                take(direct, chunks[next].part);
                text.Skip(static_cast<std::uint64_t>(chunks[next].end - here));
                ++next;
                continue;
            }
            const char* const stop = next < chunks.size() ? chunks[next].begin : runEnd;
            const char* const at = scan(here, stop, windowEnd, direct);
            text.Skip(static_cast<std::uint64_t>(at - here));
            if (at >= stop && stop != runEnd) continue;   // at (or past) a chunk's begin
            const Step step = careful();
            if (step != Step::MORE) return step == Step::DONE;
            // A refill moved the window, or the step went past the run (a comment with a '}'): cut anew.
            if (text.Offset() != window || text.Cursor() > runEnd) break;
        }
    }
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
    geometry.name = ReadName(textParser);
    const std::uint32_t nodeID = addNode(MakeCounted<GeometryNode>(geometry.name), parentID);
    ++geometryNodeCount;
    geometry.mesh = MakeCounted<GeometryTriangles>(sink.TakeGeometryID());
    Matrix4 matrix;
    sizes = {0, 0, 0};
    if (!parseGeometryAttributes(nodeID, geometry, matrix)) {
        LogHelper("<FHSParser>Failed parsing geometry attributes '" + LogToken(geometry.name) + "'", LOG_ERROR);
        return false;
    }
    postTransform(nodeID, matrix);
    if (!geometry.hasOwnGeometry) return true;
    if (!parseGeometryBody(nodeID, geometry)) {
        LogHelper("<FHSParser>Failed parsing geometry '" + LogToken(geometry.name) + "'", LOG_ERROR);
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
        const Stop stop = parseCommonAttributes(nodeID, materialName, matrix, true);
        if (stop == Stop::BODY) return true;
        // A bad value fails the block, as it fails an assembly.
        if (stop == Stop::FAILED) return unexpected();
        float v[4];
        switch (textParser.ReadKeyword(GEOMETRY_ATTRIBUTES)) {
        case POLYPOOL: {
            // The hints are the file's word only: they reserve no more than the rest of the file can hold.
            const std::uint64_t vertices = sizes[0] > 0 ? static_cast<std::uint64_t>(sizes[0]) : 0;
            const std::uint64_t primitives = sizes[1] > 0 ? static_cast<std::uint64_t>(sizes[1]) : 0;
            if (vertices > roomFor(MIN_VERTEX_BYTES) || primitives > roomFor(MIN_PRIMITIVE_BYTES)) {
                LogHelper("<FHSParser>SIZES of geometry '" + LogToken(geometry.name) + "' exceed what the file holds; ignored", LOG_WARNING);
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
        case RESOLUTION: restOfLine(); break;
        case ATTRIBUTE_SPHERE:
            if (!readPlainNumbers(v, 4)) return false;
            break;
        case REVOLUTE: return logError(1, "REVOLUTE (cylinder?) not supported");
        case FROM: {
            const wxString from = ReadName(textParser);
            const auto found = geometryIDs.find(from);
            if (found != geometryIDs.end())
                sink.Post(NewEvent<Event::SCENE_NODE_GEOMETRY_SET>(sceneID, nodeID, found->second));
            else
                logError(1, LogToken(from) + " Not existent FROM.");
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
            // The name after FROM keeps its escapes until here: it is matched as the block's name was read.
            const std::string raw = textParser.ReadWordEscaped();
            TextParser text(raw.c_str());
            if (!text.MatchKeyword("FROM")) return unexpected();
            const std::size_t at = std::min(raw.size(), static_cast<std::size_t>(text.Position()) + 1);
            std::string rest = raw.substr(at);
            if (const std::size_t end = rest.find_first_of("\r\n"); end != std::string::npos) rest.resize(end);
            const wxString from = FhsUnquote(rest);
            const auto found = geometryIDs.find(from);
            if (found != geometryIDs.end())
                sink.Post(NewEvent<Event::SCENE_NODE_GEOMETRY_SET>(sceneID, nodeID, found->second));
            else
                logError(1, LogToken(from) + " Not existent FROM in PRIMX.");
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
        case BODY_USEMAT: ReadName(textParser); break;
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
            const std::string quoted = ReadQuotedText(textParser);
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
    const auto careful = [&]() -> Step {
        textParser.SkipSpace(SEPARATORS);
        const int c = Peek(textParser);
        if (c == '}') {
            textParser.Skip(1);
            return Step::DONE;
        }
        if (c == '(') {
            float dropped[3];
            textParser.ReadFloats(dropped, 3, "()", SEPARATORS, false);
            return Step::MORE;
        }
        std::int32_t index = 0;
        if (!textParser.ReadInt(index, nullptr, false)) {
            unexpected();
            return Step::FAILED;
        }
        if (index < 0 || static_cast<std::uint64_t>(index) >= vertexCount) {
            logError(1, wxString::Format("%ld", static_cast<long>(index)) + restOfLine());
            return Step::FAILED;
        }
        indices.push_back(static_cast<std::uint32_t>(index));
        return Step::MORE;
    };
    const auto scan = [vertexCount](const char* at, const char* stop, const char* end, std::vector<std::uint32_t>& out) {
        return FhsLists::ScanIndices(at, stop, end, vertexCount, out);
    };
    const auto take = [](std::vector<std::uint32_t>& out, const std::vector<std::uint32_t>& part) {
        out.insert(out.end(), part.begin(), part.end());
    };
    return ReadList<std::vector<std::uint32_t>>(textParser, parallelFor, chunkSize, FhsLists::IsIndexGap, FhsLists::IsIndexHead, indices, scan,
                                                +take, careful);
}

bool FHSParser::parseBox(Geometry& geometry)
{
    // A box makes far more than the bytes it takes: the boxes of a file are bounded, not only by its size.
    if (++boxes > MAX_BOXES) {
        LogHelper(wxString::Format("<FHSParser>More than %llu boxes in '", static_cast<unsigned long long>(MAX_BOXES)) + fileName + "'", LOG_ERROR);
        return false;
    }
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
    if (Peek(textParser) != '{') return logError(0, restOfLine(), "{");
    textParser.Skip(1);
    MeshPool direct{mesh};
    const auto careful = [&]() -> Step {
        textParser.SkipSpace(POOL_SPACE);
        float v[4];
        switch (Peek(textParser)) {
        case 'P':
            textParser.Skip(1);
            if (textParser.ReadFloats(std::span<float>(v, 3), 3, "()", POOL_SPACE) != 3) return Step::FAILED;
            direct.Position({v[0], v[1], v[2]});
            return Step::MORE;
        case 'N':
            textParser.Skip(1);
            if (textParser.ReadFloats(std::span<float>(v, 3), 3, "()", POOL_SPACE) != 3) return Step::FAILED;
            direct.Normal({v[0], v[1], v[2]});
            return Step::MORE;
        case 'T':
            textParser.Skip(1);
            if (textParser.ReadFloats(std::span<float>(v, 2), 2, "()", POOL_SPACE) != 2) return Step::FAILED;
            direct.TexCoord({v[0], v[1]});
            return Step::MORE;
        case 'C':
            textParser.Skip(1);
            if (textParser.ReadFloats(std::span<float>(v, 4), 4, "()", POOL_SPACE) < 3) return Step::FAILED;
            return Step::MORE;
        case '}': textParser.Skip(1); return Step::DONE;
        case ')': textParser.Skip(1); return Step::MORE;   // what is left of a one-digit number more (below)
        default: {
            // A number more than a component takes, after its reported missing ')': skipped with its ')'.
            // (The report took the number's first character.)
            float dropped = 0;
            if (!textParser.ReadFloat(dropped) || (textParser.SkipSpace(), Peek(textParser) != ')')) {
                unexpected();
                return Step::FAILED;
            }
            textParser.Skip(1);
            return Step::MORE;
        }
        }
    };
    const auto scan = [](const char* at, const char* stop, const char* end, auto& out) { return FhsLists::ScanPool(at, stop, end, out); };
    const auto take = [](MeshPool& out, const PoolPart& part) { out.Take(part); };
    return ReadList<PoolPart>(textParser, parallelFor, chunkSize, FhsLists::IsPoolGap, FhsLists::IsPoolHead, direct, scan, +take, careful);
}

}  // namespace KELO
