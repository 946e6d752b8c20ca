#include "iostl/stlparser.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "platform/platform.h"

#include <wx/mstream.h>
#include <wx/strconv.h>
#include <wx/stream.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace KELO {

namespace {

// Reading windows: ASCII text through 100,000 bytes refilled below 1,000; binary facets through a
// megabyte refilled below 100, each facet decoded in place. Binary files of millions of facets are read
// at the speed of memory: a small window would spend more time in reads and refills than in decoding.
constexpr std::uint64_t ASCII_WINDOW = 100'000;
constexpr std::uint64_t ASCII_MARGIN = 1'000;
constexpr std::uint64_t BINARY_WINDOW = 1 << 20;
constexpr std::uint64_t BINARY_MARGIN = 100;
// "solid" and the byte after it.
constexpr std::uint64_t ASCII_PREFIX_BYTES = 6;
constexpr std::uint64_t SOLID_BYTES = 5;
constexpr std::uint64_t HEADER_TEXT_BYTES = 80;
// A stream that does not tell its length cannot vouch for its facet count: the arrays then start no
// larger than this many facets and grow with what really arrives.
constexpr std::uint64_t UNCHECKED_RESERVE_FACETS = 1u << 16;
// After this many corners of an ASCII file the bytes they took tell how many more the rest of the file
// holds: the arrays are then reserved for those at once, instead of growing and copying all the way.
constexpr std::uint64_t ESTIMATE_AFTER_CORNERS = 3 * 1024;
// The arrays use ordinary pages. Huge pages save page faults where memory is plentiful, but where a
// hypervisor backs memory on first touch (a virtual desktop) filling 90 MB of fresh huge pages took
// 0.5 to 2.5 s against a steady 0.1 s for small ones.
// Corner numbers are 32-bit.
constexpr std::uint64_t MAX_CORNERS = std::numeric_limits<std::uint32_t>::max();
// Binary files of at least so many facet bytes are read in pieces side by side, each through a block of
// its own small enough to stay in the cache; smaller ones cost more in hand-offs than they would save.
constexpr std::uint64_t PIECES_FROM_BYTES = 2u << 20;
constexpr std::uint64_t PIECE_BLOCK_FACETS = 1300;
constexpr std::uint64_t MAX_PIECES = 64;

const char* const BLANKS = " \t\r\n";

float LoadFloatLE(const char* bytes)
{
    std::uint32_t bits;
    std::memcpy(&bits, bytes, sizeof bits);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
    return std::bit_cast<float>(bits);
}

Vector3 LoadVector3LE(const char* bytes)
{
    return {LoadFloatLE(bytes), LoadFloatLE(bytes + 4), LoadFloatLE(bytes + 8)};
}

// The unit normal of a facet's corners; a facet without area (or with corners that are not numbers)
// keeps the normal its file states.
Vector3 FacetNormal(const Vector3& c0, const Vector3& c1, const Vector3& c2, const Vector3& stated)
{
    const Vector3 n = Cross(c1 - c0, c2 - c0);
    const float length = Length(n);
    if (!(length > 0.0f) || !std::isfinite(length)) return stated;
    return n * (1.0f / length);
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The normal a facet gets: the stated one, unless it is to be recomputed or is no direction at all
// (a NaN or an infinity, as exporters write for facets they could not orient).
Vector3 ChosenNormal(bool recompute, const Vector3& c0, const Vector3& c1, const Vector3& c2, const Vector3& stated)
{
    return recompute || !IsFinite(stated) ? FacetNormal(c0, c1, c2, stated) : stated;
}

// The word "solid" in any case, followed by a blank, a tab, a line end or the end of the file.
bool StartsWithSolid(const char* bytes, std::size_t length)
{
    static const char SOLID[] = "solid";
    if (length < SOLID_BYTES) return false;
    for (std::size_t i = 0; i < SOLID_BYTES; ++i) {
        const char c = bytes[i] >= 'A' && bytes[i] <= 'Z' ? static_cast<char>(bytes[i] - 'A' + 'a') : bytes[i];
        if (c != SOLID[i]) return false;
    }
    return length == SOLID_BYTES || (bytes[SOLID_BYTES] != '\0' && std::strchr(BLANKS, bytes[SOLID_BYTES]) != nullptr);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// SkipSpace over blanks, with the common case of blanks and line ends taken right in the window: comments
// and the window's last bytes go through the parser.
void SkipGaps(TextParser& parser)
{
    const char* from = parser.Cursor();
    const char* to = parser.End();
    const char* at = from;
    while (at < to && IsBlank(*at)) ++at;
    if (at != from) parser.Skip(static_cast<std::uint64_t>(at - from));
    if (to - at < static_cast<std::ptrdiff_t>(ASCII_MARGIN) || *at == '#' || *at == '/') parser.SkipSpace(BLANKS);
}

// MatchKeyword over blanks: keyword (in lower case) in any case, followed by a blank or the end of the
// input, consumed when it is there. Compared right in the window when the byte after it is there.
bool MatchWord(TextParser& parser, std::string_view keyword)
{
    SkipGaps(parser);
    const char* at = parser.Cursor();
    if (parser.End() - at <= static_cast<std::ptrdiff_t>(keyword.size()))
        return parser.MatchKeyword(std::string(keyword).c_str(), BLANKS, BLANKS);
    for (std::size_t k = 0; k < keyword.size(); ++k)
        if (AsciiLower(at[k]) != keyword[k]) return false;
    if (!IsBlank(at[keyword.size()])) return false;
    parser.Skip(keyword.size());
    return true;
}

void LogUnexpected(TextParser& parser)
{
    LogHelper("<STLParser>Unexpected token: '" + LogToken(parser.ReadLine()) + "'", LOG_ERROR);
}

// Says why a statement's numbers could not be read, showing the text where they stopped.
void LogMissingNumbers(TextParser& parser, const char* statement)
{
    LogHelper(wxString("<STLParser>'") + statement + "' needs three numbers: '" + LogToken(parser.ReadLine()) + "'",
              LOG_ERROR);
}

// The three numbers of a "facet normal" line. Besides what ReadFloats3 reads, the words C libraries
// print for a NaN or an infinity ("nan", "-nan", "inf", ...) are taken, as NaN: such a normal is no
// direction, and the facet's own is used instead.
bool ReadStatedNormal(TextParser& parser, Vector3& out)
{
    static const char* const NOT_A_DIRECTION[] = {"nan",  "-nan", "+nan",     "inf",       "-inf",
                                                  "+inf", "infinity", "-infinity", "+infinity"};
    static const char* const SEPARATORS = " ,\t\n\r";
    float xyz[3];
    for (std::size_t k = parser.ReadFloats3(xyz); k < 3; ++k) {
        if (parser.ReadFloat(xyz[k], SEPARATORS)) continue;
        if (parser.ReadKeyword(NOT_A_DIRECTION, SEPARATORS, SEPARATORS) < 0) return false;
        xyz[k] = std::numeric_limits<float>::quiet_NaN();
    }
    out = {xyz[0], xyz[1], xyz[2]};
    return true;
}

// The name of a solid, read just after its word "solid": the rest of the line after one blank or tab,
// or a double-quoted text without its quotes. A zero byte, which no text holds, ends it too: a binary
// header that starts with "solid " then names the solid by its text alone, and the bytes after it fail
// as an ASCII statement, even in a file without a line-end byte.
wxString ReadName(TextParser& parser)
{
    if (parser.Cursor() == parser.End()) parser.FillBuffer(true);
    if (parser.Cursor() < parser.End() && (*parser.Cursor() == ' ' || *parser.Cursor() == '\t')) parser.Skip(1);
    if (parser.Cursor() == parser.End()) parser.FillBuffer(true);
    if (parser.Cursor() < parser.End() && *parser.Cursor() == '"') return parser.ReadWordLatin1("\r\n", false);
    std::string name;
    for (;;) {
        const char* from = parser.Cursor();
        const char* to = parser.End();
        const char* at = from;
        while (at < to && *at != '\r' && *at != '\n' && *at != '\0') ++at;
        name.append(from, static_cast<std::size_t>(at - from));
        parser.Skip(static_cast<std::uint64_t>(at - from));
        if (at < to || !parser.FillBuffer(true)) break;
    }
    return wxString(name.data(), wxConvISO8859_1, name.size());
}

}  // namespace

bool STLParser::Parse(std::span<const std::byte> bytes, StlFile& out)
{
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    return ParseSeekable(stream, out);
}

bool STLParser::Parse(wxInputStream& stream, StlFile& out)
{
    if (stream.IsSeekable()) return ParseSeekable(stream, out);
    // A stream out of a compressed container cannot go back to the start: hold all of it. Its size is
    // what really arrives, not what the stream claims.
    std::vector<std::byte> bytes;
    std::size_t length = 0;
    for (std::size_t block = 1u << 16;; block = std::min<std::size_t>(2 * block, 1u << 26)) {
        bytes.resize(length + block);
        stream.Read(bytes.data() + length, block);
        length += std::min<std::size_t>(stream.LastRead(), block);
        if (stream.LastRead() < block || !stream.IsOk()) break;
    }
    bytes.resize(length);
    return Parse(std::span<const std::byte>(bytes), out);
}

bool STLParser::ParseSeekable(wxInputStream& stream, StlFile& out)
{
    out = StlFile();
    const wxFileOffset streamLength = stream.GetLength();
    const std::uint64_t length = streamLength == wxInvalidOffset ? 0 : static_cast<std::uint64_t>(streamLength);

    char prefix[ASCII_PREFIX_BYTES] = {};
    stream.Read(prefix, sizeof prefix);
    std::uint64_t consumed = stream.LastRead();
    if (StartsWithSolid(prefix, consumed)) {
        if (stream.SeekI(0) == wxInvalidOffset) return CannotRewind(out);
        switch (ParseASCII(stream, out)) {
        case AsciiResult::OK: return true;
        case AsciiResult::FAILED: return Fail(out);
        case AsciiResult::NOT_ASCII: break;
        }
        // A binary header that starts with "solid" names the one solid as the ASCII attempt read it.
        out.solids.resize(1);
        out.solids[0].positions.clear();
        out.solids[0].normals.clear();
        out.solids[0].indices.clear();
        if (stream.SeekI(0) == wxInvalidOffset) return CannotRewind(out);
        consumed = 0;
    } else {
        out.solids.emplace_back();
    }
    if (!ReadFacetsInPieces(stream, length, consumed, out.solids[0]) &&
        !ParseBinary(stream, length, consumed, out.solids[0]))
        return Fail(out);
    out.binary = true;
    return true;
}

bool STLParser::CannotRewind(StlFile& out)
{
    LogHelper("<STLParser>The file cannot be read again from its start", LOG_ERROR);
    return Fail(out);
}

bool STLParser::Fail(StlFile& out)
{
    if (out.solids.size() > 1) out.solids.resize(1);
    for (StlSolid& solid : out.solids) {
        solid.positions = {};
        solid.normals = {};
        solid.indices = {};
    }
    out.binary = false;
    LogHelper("<STLParser>Scene not loaded properly", LOG_ERROR);
    return false;
}

STLParser::AsciiResult STLParser::ParseASCII(wxInputStream& stream, StlFile& out)
{
    const wxFileOffset streamLength = stream.GetLength();
    TextParser parser(&stream, ASCII_WINDOW, ASCII_MARGIN);
    // A failure before the first corner may be a binary file whose header happens to start with "solid".
    std::uint64_t corners = 0;
    const auto failed = [&corners] { return corners == 0 ? AsciiResult::NOT_ASCII : AsciiResult::FAILED; };
    const auto startSolid = [&] {
        StlSolid& solid = out.solids.emplace_back();
        solid.name = ReadName(parser);
        solid.hasName = true;
    };

    parser.Skip(SOLID_BYTES);
    startSolid();

    static const std::string_view STATEMENTS[] = {"facet normal", "endsolid", "color", "solid"};
    const auto readStatement = [&parser]() -> int {
        for (std::size_t k = 0; k < std::size(STATEMENTS); ++k)
            if (MatchWord(parser, STATEMENTS[k])) return static_cast<int>(k);
        return -1;
    };
    for (;;) {
        parser.SkipSpace();
        if (parser.Cursor() == parser.End()) return AsciiResult::OK;
        switch (readStatement()) {
        case 0: {   // facet normal
            Vector3 statedNormal;
            if (!ReadStatedNormal(parser, statedNormal)) {
                LogMissingNumbers(parser, "facet normal");
                return failed();
            }
            StlSolid& solid = out.solids.back();
            while (MatchWord(parser, "outer loop")) {
                // A loop is one triangle: positions and normals stay parallel only with exactly three
                // corners, so a fourth "vertex" or an early "endloop" ends the file.
                Vector3 triangle[3];
                for (Vector3& corner : triangle) {
                    float xyz[3];
                    if (!MatchWord(parser, "vertex")) {
                        LogUnexpected(parser);
                        return failed();
                    }
                    if (parser.ReadFloats3(xyz) < 3) {
                        LogMissingNumbers(parser, "vertex");
                        return failed();
                    }
                    corner = {xyz[0], xyz[1], xyz[2]};
                }
                if (!MatchWord(parser, "endloop")) {
                    LogUnexpected(parser);
                    return failed();
                }
                if (solid.positions.size() + 3 > MAX_CORNERS) {
                    LogHelper("<STLParser>Too many facets", LOG_ERROR);
                    return failed();
                }
                const Vector3 normal = ChosenNormal(recompute, triangle[0], triangle[1], triangle[2], statedNormal);
                for (const Vector3& corner : triangle) {
                    solid.indices.push_back(static_cast<std::uint32_t>(solid.positions.size()));
                    solid.positions.push_back(corner);
                    solid.normals.push_back(normal);
                }
                corners += 3;
                if (corners == ESTIMATE_AFTER_CORNERS && streamLength != wxInvalidOffset &&
                    static_cast<std::uint64_t>(streamLength) > parser.Position()) {
                    // Bounded by the file's bytes: every corner so far took some of them.
                    const std::uint64_t bytesPerCorner = std::max<std::uint64_t>(1, parser.Position() / corners);
                    const std::uint64_t rest = (static_cast<std::uint64_t>(streamLength) - parser.Position()) / bytesPerCorner;
                    const std::uint64_t total = std::min(solid.positions.size() + rest + rest / 16, MAX_CORNERS);
                    solid.positions.reserve(total);
                    solid.normals.reserve(total);
                    solid.indices.reserve(total);
                }
            }
            if (!MatchWord(parser, "endfacet")) {
                LogUnexpected(parser);
                return failed();
            }
            break;
        }
        case 1:   // endsolid
            parser.ReadLine();
            break;
        case 2: {   // color: one colour for the whole file
            float rgb[3] = {0.5f, 0.5f, 0.5f};
            if (parser.ReadFloats(rgb, 3) == 0)
                LogHelper("<IOStl>STLParser::parseASCII unable to read color", LOG_ERROR);
            else
                out.colours.push_back({rgb[0], rgb[1], rgb[2], 1.0f});
            break;
        }
        case 3:   // the next solid of the file
            startSolid();
            break;
        default:
            LogUnexpected(parser);
            return failed();
        }
    }
}

// Each facet: its three corners, the normal the facet gets three times, and its own corner numbers.
void DecodeFacets(bool recompute, const char* facet, std::uint64_t count, std::uint64_t firstCorner, Vector3* position,
                  Vector3* normal, std::uint32_t* index)
{
    auto corner = static_cast<std::uint32_t>(firstCorner);
    for (std::uint64_t f = 0; f < count; ++f, facet += STLParser::FACET_BYTES) {
        const Vector3 stated = LoadVector3LE(facet);
        const Vector3 c0 = LoadVector3LE(facet + 12);
        const Vector3 c1 = LoadVector3LE(facet + 24);
        const Vector3 c2 = LoadVector3LE(facet + 36);
        const Vector3 n = ChosenNormal(recompute, c0, c1, c2, stated);
        *position++ = c0;
        *position++ = c1;
        *position++ = c2;
        *normal++ = n;
        *normal++ = n;
        *normal++ = n;
        *index++ = corner++;
        *index++ = corner++;
        *index++ = corner++;
    }
}

bool STLParser::ReadFacetsInPieces(wxInputStream& stream, std::uint64_t streamLength, std::uint64_t consumed,
                                   StlSolid& out) const
{
    auto* fileStream = dynamic_cast<wxFileInputStream*>(&stream);
    if (!parallelFor || !fileStream || !fileStream->GetFile() || !fileStream->GetFile()->IsOpened()) return false;
    if (streamLength < HEADER_BYTES + PIECES_FROM_BYTES) return false;
    const wxFileOffset at = stream.TellI();
    if (at == wxInvalidOffset || static_cast<std::uint64_t>(at) < consumed) return false;
    const int descriptor = fileStream->GetFile()->fd();
    const std::uint64_t start = static_cast<std::uint64_t>(at) - consumed;   // the file's first byte
    std::uint32_t countBits = 0;
    if (Platform::ReadAt(descriptor, start + HEADER_TEXT_BYTES, &countBits, sizeof countBits) != sizeof countBits) return false;
    if constexpr (std::endian::native == std::endian::big) countBits = __builtin_bswap32(countBits);
    // Every complete facet there is, fewer or more than announced; a count beyond the bytes, and a file
    // of too many facets, are left to the reading in order, which says so.
    const std::uint64_t facets = (streamLength - HEADER_BYTES) / FACET_BYTES;
    if (countBits > facets || 3 * facets > MAX_CORNERS) return false;

    out.positions.resize(3 * facets);
    out.normals.resize(3 * facets);
    out.indices.resize(3 * facets);
    const std::uint64_t pieces = std::min<std::uint64_t>(facets / PIECE_BLOCK_FACETS + 1, MAX_PIECES);
    std::atomic<bool> whole{true};
    parallelFor(pieces, [&](std::size_t k) {
        const std::uint64_t first = facets / pieces * k + std::min<std::uint64_t>(k, facets % pieces);
        const std::uint64_t last = facets / pieces * (k + 1) + std::min<std::uint64_t>(k + 1, facets % pieces);
        const std::unique_ptr<char[]> block(new char[PIECE_BLOCK_FACETS * FACET_BYTES]);
        for (std::uint64_t f = first; f < last && whole;) {
            const std::uint64_t count = std::min(PIECE_BLOCK_FACETS, last - f);
            const std::uint64_t bytes = count * FACET_BYTES;
            for (std::uint64_t got = 0; got < bytes;) {
                const std::int64_t read =
                    Platform::ReadAt(descriptor, start + HEADER_BYTES + f * FACET_BYTES + got, block.get() + got, bytes - got);
                if (read <= 0) {
                    whole = false;   // shorter than it said, or unreadable: read it in order instead
                    return;
                }
                got += static_cast<std::uint64_t>(read);
            }
            DecodeFacets(recompute, block.get(), count, 3 * f, out.positions.data() + 3 * f, out.normals.data() + 3 * f,
                         out.indices.data() + 3 * f);
            f += count;
        }
    });
    if (!whole) {
        out.positions.clear();
        out.normals.clear();
        out.indices.clear();
        return false;
    }
    return true;
}

bool STLParser::ParseBinary(wxInputStream& stream, std::uint64_t streamLength, std::uint64_t consumed, StlSolid& out)
{
    TextParser parser(&stream, BINARY_WINDOW, BINARY_MARGIN);
    parser.Skip(HEADER_TEXT_BYTES - consumed);
    char countBytes[4];
    if (!parser.ReadBytes(countBytes, sizeof countBytes)) {
        LogHelper("Error parsing STL count", LOG_ERROR);
        return false;
    }
    std::uint32_t countBits;
    std::memcpy(&countBits, countBytes, sizeof countBits);
    if constexpr (std::endian::native == std::endian::big) countBits = __builtin_bswap32(countBits);
    const std::uint64_t announced = countBits;
    // The count is believed only as far as the bytes are there; by division, so nothing can wrap.
    if (streamLength != 0 &&
        (streamLength < HEADER_BYTES || announced > (streamLength - HEADER_BYTES) / FACET_BYTES)) {
        LogHelper("Error parsing STL count", LOG_ERROR);
        return false;
    }
    const std::uint64_t reserveFacets = streamLength != 0 ? announced : std::min(announced, UNCHECKED_RESERVE_FACETS);
    out.positions.reserve(3 * reserveFacets);
    out.normals.reserve(3 * reserveFacets);
    out.indices.reserve(3 * reserveFacets);

    // Every complete facet there is, fewer or more than announced.
    for (;;) {
        if (static_cast<std::uint64_t>(parser.End() - parser.Cursor()) < FACET_BYTES) {
            parser.FillBuffer(true);
            if (static_cast<std::uint64_t>(parser.End() - parser.Cursor()) < FACET_BYTES) break;
        }
        const std::uint64_t facets = static_cast<std::uint64_t>(parser.End() - parser.Cursor()) / FACET_BYTES;
        if (out.positions.size() + 3 * facets > MAX_CORNERS) {
            LogHelper("<STLParser>Too many facets", LOG_ERROR);
            return false;
        }
        // The window's facets at once: one resize per array, then plain stores.
        const std::size_t base = out.positions.size();
        out.positions.resize(base + 3 * facets);
        out.normals.resize(base + 3 * facets);
        out.indices.resize(base + 3 * facets);
        Vector3* position = out.positions.data() + base;
        Vector3* normal = out.normals.data() + base;
        std::uint32_t* index = out.indices.data() + base;
        DecodeFacets(recompute, parser.Cursor(), facets, base, position, normal, index);
        parser.Skip(facets * FACET_BYTES);
    }
    return true;
}

}  // namespace KELO
