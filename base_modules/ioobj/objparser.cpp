#include "ioobj/objparser.h"

#include "ioobj/objmerge.h"

#include "base/loghelper.h"
#include "base/textparser.h"
#include "platform/platform.h"
#include "scene/polygontriangulation.h"

#include <wx/filename.h>
#include <wx/hashset.h>
#include <wx/mstream.h>
#include <wx/stream.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

namespace KELO {

namespace {

// The file is read through a 100,000-byte window, refilled when fewer than 100 bytes remain.
constexpr std::uint64_t WINDOW_BYTES = 100'000;
constexpr std::uint64_t WINDOW_MARGIN = 100;
// Vertex numbers are 32-bit; the last value is kept free as "no vertex".
constexpr std::size_t MAX_CORNERS = std::numeric_limits<std::uint32_t>::max() - 1;
// Indices of up to this many digits are read straight from the window.
constexpr std::size_t SHORT_INDEX_DIGITS = 18;
// Index digits beyond this value all mean "far out of range": they are counted no further, so nothing
// can wrap.
constexpr std::uint64_t INDEX_CEILING = std::numeric_limits<std::int64_t>::max();

enum Statement {
    V, VN, VT, F, L, P, G, S, MG, O, LOD, USEMTL, MTLLIB, SHADOW_OBJ, FREE_FORM, UNKNOWN,
};

struct Keyword {
    const char* text;
    Statement statement;
};

// Free-form curves and surfaces and their display settings are not read.
const Keyword KEYWORDS[] = {
    {"v", V}, {"vn", VN}, {"vt", VT}, {"f", F}, {"l", L}, {"p", P}, {"g", G}, {"s", S}, {"mg", MG},
    {"o", O}, {"lod", LOD}, {"usemtl", USEMTL}, {"mtllib", MTLLIB}, {"shadow_obj", SHADOW_OBJ},
    {"vp", FREE_FORM}, {"cstype", FREE_FORM}, {"deg", FREE_FORM}, {"bmat", FREE_FORM}, {"step", FREE_FORM},
    {"curv", FREE_FORM}, {"curv2", FREE_FORM}, {"surf", FREE_FORM}, {"parm", FREE_FORM}, {"trim", FREE_FORM},
    {"hole", FREE_FORM}, {"scrv", FREE_FORM}, {"sp", FREE_FORM}, {"end", FREE_FORM}, {"con", FREE_FORM},
    {"bevel", FREE_FORM}, {"c_interp", FREE_FORM}, {"d_interp", FREE_FORM}, {"trace_obj", FREE_FORM},
    {"ctech", FREE_FORM}, {"stech", FREE_FORM},
};
constexpr std::size_t LONGEST_KEYWORD = 10;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsTerminator(int c) { return c < 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
int AsciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// push_back, growing the array as it would, but asking for huge pages for the new block before anything
// is copied into it: that spares most of the page faults of filling a large array.
template <typename T>
void Append(std::vector<T>& array, const T& value)
{
    if (array.size() == array.capacity()) {
        std::vector<T> grown;
        grown.reserve(std::max<std::size_t>(2 * array.capacity(), 256));
        Platform::AdviseHugePages(grown.data(), grown.capacity() * sizeof(T));
        grown.assign(array.begin(), array.end());
        array.swap(grown);
    }
    array.push_back(value);
}

// Corners share a vertex when they name the same position, texture coordinate and normal; NONE stands
// for the texture coordinate or normal a corner does not name.
constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
// Corners of one position with different texture coordinates or normals are found through a short list
// per position; a hostile file could make it long, so only its first entries are searched. A corner not
// found there gets a vertex of its own, which the merge by value joins to its equal.
constexpr int MAX_SEARCH = 8;

bool IsNaN(const Vector3& v) { return v.x != v.x || v.y != v.y || v.z != v.z; }
bool IsNaN(const Vector2& v) { return v.u != v.u || v.v != v.v; }

wxString Number(std::int64_t value) { return wxString::FromAscii(std::to_string(value).c_str()); }

}  // namespace

class OBJParser::Reader {
public:
    Reader(const OBJParser& owner, TextParser& text, ObjScene& result)
        : parser(text), out(result), handler(owner.groupHandler), share(owner.shareVertices)
    {
        nodeName = owner.baseName + "_node";
        materialName = "OBJDefault";
        materialsUsed.reserve(100);
    }

    bool Run()
    {
        for (;;) {
            SkipGaps();
            if (Peek(0) < 0) {
                if (!geometry.primitives.empty()) Flush();
                return true;
            }
            if (!Step()) return false;
        }
    }

private:
    // The byte i places after the cursor, or -1 past the end of the input.
    int Peek(std::uint64_t i)
    {
        if (i < static_cast<std::uint64_t>(parser.End() - parser.Cursor()))
            return static_cast<unsigned char>(parser.Cursor()[i]);
        // The window shrinks below its size only when the input has ended.
        if (i + 1 > parser.Capacity()) return -1;
        const char* at = parser.GetBuffer(i + 1);
        return at ? static_cast<unsigned char>(at[i]) : -1;
    }

    // The statement keyword at the cursor, consumed; UNKNOWN leaves the cursor where it is.
    Statement ReadStatement()
    {
        wordLength = 0;
        for (; wordLength <= LONGEST_KEYWORD; ++wordLength) {
            const int c = Peek(wordLength);
            if (IsTerminator(c)) break;
            word[wordLength] = static_cast<char>(AsciiLower(c));
        }
        if (wordLength > LONGEST_KEYWORD) return UNKNOWN;
        // Positions and faces make up nearly all of a large file.
        if (wordLength == 1 && (word[0] == 'v' || word[0] == 'f')) {
            parser.Skip(1);
            return word[0] == 'v' ? V : F;
        }
        const std::string_view text(word, wordLength);
        for (const Keyword& keyword : KEYWORDS) {
            if (text == keyword.text) {
                parser.Skip(wordLength);
                return keyword.statement;
            }
        }
        return UNKNOWN;
    }

    // SkipSpace, with the common case of blanks and line ends taken right in the window.
    void SkipGaps()
    {
        const char* from = parser.Cursor();
        const char* to = parser.End();
        const char* at = from;
        while (at < to && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
        if (at != from) parser.Skip(static_cast<std::uint64_t>(at - from));
        if (to - at < static_cast<std::ptrdiff_t>(WINDOW_MARGIN) || *at == '#' || *at == '/') parser.SkipSpace();
    }

    // Moves past the rest of the line and its end ("\r\n" counting as one). True when the line's last
    // byte other than a blank or tab is a '\', which continues the statement on the next line.
    bool SkipLine()
    {
        int last = -1;
        for (;;) {
            const char* from = parser.Cursor();
            const char* to = parser.End();
            const char* at = from;
            for (; at < to && *at != '\n' && *at != '\r'; ++at)
                if (*at != ' ' && *at != '\t') last = static_cast<unsigned char>(*at);
            parser.Skip(static_cast<std::uint64_t>(at - from));
            if (at < to) break;
            if (Peek(0) < 0) return false;
        }
        if (Peek(0) == '\r' && Peek(1) == '\n')
            parser.Skip(2);
        else
            parser.Skip(1);
        return last == '\\';
    }

    // An optional sign and decimal digits at the cursor. False, with the cursor unchanged, when no digit
    // follows. Values beyond the 64-bit range stay at its limit: they are out of range either way.
    bool ReadIndex(std::int64_t& out)
    {
        // Most indices lie well inside the window: read them there in one go.
        const char* from = parser.Cursor();
        if (parser.End() - from > static_cast<std::ptrdiff_t>(SHORT_INDEX_DIGITS + 1)) {
            const bool negative = *from == '-';
            const char* at = from + (*from == '-' || *from == '+');
            const char* digits = at;
            std::int64_t value = 0;
            while (at - digits < static_cast<std::ptrdiff_t>(SHORT_INDEX_DIGITS) && IsDigit(*at))
                value = value * 10 + (*at++ - '0');
            if (at == digits) return false;
            if (!IsDigit(*at)) {
                parser.Skip(static_cast<std::uint64_t>(at - from));
                out = negative ? -value : value;
                return true;
            }
        }
        return ReadLongIndex(out);
    }

    // ReadIndex anywhere: across the window's end, and of any length.
    bool ReadLongIndex(std::int64_t& out)
    {
        const int sign = Peek(0);
        const bool negative = sign == '-';
        const std::uint64_t signBytes = sign == '-' || sign == '+' ? 1 : 0;
        if (!IsDigit(Peek(signBytes))) return false;
        parser.Skip(signBytes);
        std::uint64_t value = 0;
        for (;;) {
            const char* from = parser.Cursor();
            const char* to = parser.End();
            const char* at = from;
            for (; at < to && IsDigit(*at); ++at) {
                const unsigned digit = static_cast<unsigned>(*at - '0');
                value = value <= (INDEX_CEILING - digit) / 10 ? value * 10 + digit : INDEX_CEILING;
            }
            parser.Skip(static_cast<std::uint64_t>(at - from));
            if (at < to || !IsDigit(Peek(0))) break;
        }
        out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
        return true;
    }

    // One index of a corner, checked against the count of its kind read so far.
    template <typename T>
    bool ReadElement(std::int64_t index, const std::vector<T>& list, const char* kind, const char* maxKind,
                     std::size_t& at)
    {
        const std::optional<std::size_t> resolved = ResolveIndex(index, list.size());
        if (!resolved) {
            const wxString rest = parser.ReadLine();
            LogHelper(wxString("<OBJParser>Error parseIndices, ") + kind + "=" + Number(index) + ", " + maxKind + "=" +
                          Number(static_cast<std::int64_t>(list.size())) + " " + rest,
                      LOG_ERROR);
            return false;
        }
        at = *resolved;
        return true;
    }

    // The corners of an "f", "l" or "p" statement: i, i/t, i//n or i/t/n. The list ends at the first text
    // that is no number, normally the next statement's keyword, so it may go on over several lines.
    bool ReadCorners(GeometryTriangles::PRIMITIVE_TYPE type)
    {
        const std::size_t firstIndex = geometry.indices.size();
        geometry.primitives.push_back({static_cast<std::uint32_t>(firstIndex), type});
        for (;;) {
            SkipGaps();
            std::int64_t index = 0;
            if (!ReadIndex(index)) {
                if (type == GeometryTriangles::POLYGON) KeepSurface(firstIndex);
                return true;
            }
            std::size_t at = 0;
            if (!ReadElement(index, positions, "v", "maxV", at)) return false;
            if (geometry.corners.size() >= MAX_CORNERS) {
                LogHelper("<OBJParser>Too many corners in one group", LOG_ERROR);
                return false;
            }
            std::size_t texCoord = NONE, normal = NONE;
            if (Peek(0) == '/') {
                parser.Skip(1);
                if (Peek(0) != '/') {
                    index = 0;   // a '/' followed by no number reads as 0, which is refused
                    ReadIndex(index);
                    if (!ReadElement(index, texCoords, "vt", "maxVT", texCoord)) return false;
                }
            }
            if (Peek(0) == '/') {
                parser.Skip(1);
                if (Peek(0) != '/') {
                    index = 0;
                    ReadIndex(index);
                    if (!ReadElement(index, normals, "vn", "maxVN", normal)) return false;
                }
            }
            AddCorner(at, texCoord, normal);
            SkipGaps();
            if (Peek(0) == '\\') SkipLine();
        }
    }

    // The corner's vertex: the one an earlier corner of the group with the same numbers has, or a new
    // one. Element counts stay below NONE: each takes bytes of the file, and corners are counted.
    void AddCorner(std::size_t position, std::size_t texCoord, std::size_t normal)
    {
        const auto t = static_cast<std::uint32_t>(std::min<std::size_t>(texCoord, NONE));
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(normal, NONE));
        if (firstOfPosition.size() <= position) firstOfPosition.resize(positions.size(), 0);
        std::uint64_t& first = firstOfPosition[position];
        std::uint32_t vertex = (first >> 32) == groupStamp ? static_cast<std::uint32_t>(first) : NONE;
        for (int i = 0; vertex != NONE; ++i, vertex = links[vertex].next) {
            if (i == MAX_SEARCH) {
                vertex = NONE;
                break;
            }
            if (links[vertex].texCoord == t && links[vertex].normal == n) break;
        }
        if (vertex == NONE) {
            vertex = static_cast<std::uint32_t>(geometry.vertices.size());
            const std::uint8_t parts = (t != NONE ? 1 : 0) | (n != NONE ? 2 : 0);
            if (groupParts < 0) {
                groupParts = parts;
            } else if (parts != groupParts && geometry.parts.empty()) {
                // Corners that differ in what they name: the arrays go on per vertex, zero where none.
                geometry.parts.assign(vertex, static_cast<std::uint8_t>(groupParts));
                geometry.texCoords.resize(vertex);
                geometry.normals.resize(vertex);
            }
            const bool mixed = !geometry.parts.empty();
            if (mixed) Append(geometry.parts, parts);
            const Vector3& p = positions[position];
            Append(geometry.vertices, p);
            bool nan = IsNaN(p);
            if (t != NONE) {
                Append(geometry.texCoords, texCoords[t]);
                nan = nan || IsNaN(texCoords[t]);
            } else if (mixed) {
                Append(geometry.texCoords, Vector2{});
            }
            if (n != NONE) {
                Append(geometry.normals, normals[n]);
                nan = nan || IsNaN(normals[n]);
            } else if (mixed) {
                Append(geometry.normals, Vector3{});
            }
            // A value that is not a number equals nothing: such corners share with none.
            const std::uint32_t next = (first >> 32) == groupStamp ? static_cast<std::uint32_t>(first) : NONE;
            Append(links, Link{t, n, nan ? NONE : next});
            if (!nan) first = (std::uint64_t(groupStamp) << 32) | vertex;
        }
        Append(geometry.indices, static_cast<std::uint32_t>(geometry.corners.size()));
        Append(geometry.corners, vertex);
    }

    // A face that is not convex: the fan from its first corner would reach outside it, so its corners
    // are kept as the triangles that cover exactly its surface. Convex faces stay polygons.
    void KeepSurface(std::size_t firstIndex)
    {
        const std::size_t count = geometry.indices.size() - firstIndex;
        if (count < 4) return;
        const std::uint32_t firstVertex = geometry.indices[firstIndex];   // the face's corners follow it
        faceCorners.clear();
        for (std::size_t k = 0; k < count; ++k) faceCorners.push_back(geometry.vertices[geometry.corners[firstVertex + k]]);
        const std::span<const Vector3> corners(faceCorners);
        if (IsConvexPolygon(corners)) return;
        if (firstIndex + 3 * (count - 2) > MAX_CORNERS) return;
        faceTriangles.clear();
        if (!TriangulatePolygon(corners, faceTriangles)) return;
        geometry.indices.resize(firstIndex);
        for (std::uint32_t corner : faceTriangles) Append(geometry.indices, firstVertex + corner);
        geometry.primitives.back().type = GeometryTriangles::TRI_LIST;
    }

    void Flush()
    {
        ObjGroup group;
        group.nodeName = nodeName;
        group.materialName = materialName;
        group.firstUseOfMaterial = materialsUsed.insert(materialName).second;
        group.geometry = std::move(geometry);
        geometry = ObjGeometry();
        ObjGeometry& g = group.geometry;
        if (!share) ObjMerge::ExpandCorners({g.vertices, g.normals, g.texCoords, g.indices}, g.corners, g.parts);
        // The next group shares nothing with this one.
        links.clear();
        groupParts = -1;
        if (++groupStamp == 0) {
            std::fill(firstOfPosition.begin(), firstOfPosition.end(), 0);
            groupStamp = 1;
        }
        if (handler)
            handler(std::move(group));
        else
            out.groups.push_back(std::move(group));
    }

    bool Fail(const char* message)
    {
        LogHelper(message, LOG_ERROR);
        return false;
    }

    bool Step()
    {
        float xyz[3];
        switch (ReadStatement()) {
        case V: {
            if (parser.ReadFloats(xyz, 3) < 3) return Fail("<OBJParser>Error parsing 'v'.");
            Append(positions, Vector3{xyz[0], xyz[1], xyz[2]});
            // A w coordinate, or a vertex colour, may follow on the same line: neither is kept.
            for (;;) {
                parser.SkipChars(" \t");
                const int c = Peek(0);
                float ignored;
                if (!(IsDigit(c) || c == '-' || c == '+' || c == '.') || !parser.ReadFloat(ignored)) break;
            }
            return true;
        }
        case VN:
            if (parser.ReadFloats(xyz, 3) < 3) return Fail("<OBJParser>Error parsing 'vn'.");
            Append(normals, Vector3{xyz[0], xyz[1], xyz[2]});
            return true;
        case VT:
            if (parser.ReadFloats(xyz, 3) < 2) return Fail("<OBJParser>Error parsing 'vt'.");
            Append(texCoords, Vector2{xyz[0], xyz[1]});
            return true;
        case F: return ReadCorners(GeometryTriangles::POLYGON) || Fail("<OBJParser>Error parsing 'f'.");
        case L: return ReadCorners(GeometryTriangles::LINES) || Fail("<OBJParser>Error parsing 'l'.");
        case P: return ReadCorners(GeometryTriangles::POINTS) || Fail("<OBJParser>Error parsing 'p'.");
        case G:
        case O:
            if (!geometry.primitives.empty()) Flush();
            parser.SkipChars(" \t");
            nodeName = parser.ReadLine();
            return true;
        case USEMTL:
            if (!geometry.primitives.empty()) Flush();
            parser.SkipChars(" \t");
            materialName = parser.ReadLine();
            return true;
        case MTLLIB: {
            parser.SkipChars(" \t");
            const wxString text = parser.ReadLine();
            LogHelper("<OBJParser>material lib, " + text, LOG_MESSAGE_LEVEL);
            for (const wxString& name : SplitLibraryNames(text))
                if (std::find(out.materialLibraries.begin(), out.materialLibraries.end(), name) ==
                    out.materialLibraries.end())
                    out.materialLibraries.push_back(name);
            return true;
        }
        case S:
        case MG:
        case LOD:
        case SHADOW_OBJ:
            SkipLine();
            return true;
        case FREE_FORM:
            // Curves and surfaces do not stop the polygons around them from loading. Their statements may
            // go on over lines ending in '\'.
            if (freeFormNoted.emplace(word, wordLength).second)
                LogHelper("<OBJParser>Free-form statement '" + LogToken(wxString::FromAscii(word, wordLength)) + "' skipped",
                          LOG_WARNING);
            while (SkipLine()) {
            }
            return true;
        case UNKNOWN: break;
        }
        LogHelper("<OBJParser>Unexpected token: '" + LogToken(parser.ReadLine()) + "'", LOG_ERROR);
        return false;
    }

    TextParser& parser;
    ObjScene& out;
    const std::function<void(ObjGroup&&)>& handler;
    char word[LONGEST_KEYWORD + 1] = {};
    std::size_t wordLength = 0;

    // Indices refer to everything read so far in the file, across groups.
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<Vector2> texCoords;

    ObjGeometry geometry;
    std::vector<std::uint32_t> faceTriangles;
    std::vector<Vector3> faceCorners;

    // The vertices of the group being read: per position, the stamp of the group (high half) and the
    // latest vertex of that position (low half); per vertex, what else it names and the position's
    // previous vertex.
    struct Link {
        std::uint32_t texCoord;
        std::uint32_t normal;
        std::uint32_t next;
    };
    const bool share;
    std::vector<std::uint64_t> firstOfPosition;
    std::vector<Link> links;
    std::uint32_t groupStamp = 1;
    int groupParts = -1;
    wxString nodeName;
    wxString materialName;
    std::unordered_set<wxString, wxStringHash, wxStringEqual> materialsUsed;
    std::set<std::string> freeFormNoted;
};

OBJParser::OBJParser(const wxString& fileName) : baseName(wxFileName(fileName).GetName()) {}

bool OBJParser::Parse(std::span<const std::byte> bytes, ObjScene& out)
{
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    return Parse(stream, out);
}

bool OBJParser::Parse(wxInputStream& stream, ObjScene& out)
{
    out = ObjScene();
    TextParser parser(&stream, WINDOW_BYTES, WINDOW_MARGIN);
    Reader reader(*this, parser, out);
    if (reader.Run()) return true;
    LogHelper("<OBJParser>Scene not loaded properly", LOG_ERROR);
    return false;
}

std::vector<wxString> OBJParser::SplitLibraryNames(const wxString& text)
{
    std::vector<wxString> names;
    wxString name;
    for (auto it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (c == '\\' && it + 1 != text.end() && (*(it + 1) == ' ' || *(it + 1) == '\t')) {
            name += *++it;
        } else if (c == ' ' || c == '\t') {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.empty()) names.push_back(name);
    return names;
}

wxString OBJParser::MaterialLibraryPath(const wxString& objFileName, const wxString& library)
{
    if (wxIsAbsolutePath(library)) return library;
    return wxFileName(objFileName).GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR) + library;
}

}  // namespace KELO
