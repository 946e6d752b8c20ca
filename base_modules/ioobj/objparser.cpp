#include "ioobj/objparser.h"

#include "ioobj/arrayroom.h"
#include "ioobj/objmerge.h"

#include "base/text/decimalfloat.h"
#include "base/loghelper.h"
#include "platform/platform.h"
#include "scene/geometry/polygontriangulation.h"

#include <wx/filename.h>
#include <wx/hashset.h>
#include <wx/stream.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

namespace KELO {

namespace {

// Vertex numbers are 32-bit; the last value is kept free as "no vertex".
constexpr std::size_t MAX_CORNERS = std::numeric_limits<std::uint32_t>::max() - 1;
// Index digits beyond this value all mean "far out of range": they are counted no further, so nothing
// can wrap.
constexpr std::uint64_t INDEX_CEILING = std::numeric_limits<std::int64_t>::max();
// So many digits cannot overflow the 64-bit value.
constexpr std::ptrdiff_t SAFE_INDEX_DIGITS = 18;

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
bool IsGap(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Between the numbers of a list: blanks, commas and line ends.
bool IsSeparator(char c) { return IsGap(c) || c == ','; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
int AsciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

wxString FromLatin1(const char* bytes, std::size_t length)
{
    std::wstring wide(length, L'\0');
    for (std::size_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(bytes[i]);
    return wxString(wide);
}

// push_back, growing the array as it would. The grown block asks for no large pages; the large rooms
// that PrepareRooms backs before they are filled (arrayroom.h) do. Where a hypervisor backs memory on
// first touch (a virtual desktop), filling fresh huge pages once took 0.3 to 1.1 s for the arrays of a
// 1.1-million-triangle file against a steady 0.4 s for small ones.
template <typename T>
[[gnu::noinline]] void Grow(std::vector<T>& array, std::size_t least)
{
    std::vector<T> grown;
    grown.reserve(std::max<std::size_t>({2 * array.capacity(), least, 256}));
    grown.assign(array.begin(), array.end());
    array.swap(grown);
}

// Room for `least` elements, and no more, when the array has less.
template <typename T>
void Reserve(std::vector<T>& array, std::size_t least)
{
    if (array.capacity() >= least) return;
    std::vector<T> grown;
    grown.reserve(least);
    grown.assign(array.begin(), array.end());
    array.swap(grown);
}

// The numbers from a value on, as an iterator: a vector appends a range of them in one go, writing each
// once (a resize would first fill the room with zeros).
class Counting {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint32_t*;
    using reference = std::uint32_t;

    explicit Counting(std::size_t from) : value(from) {}
    std::uint32_t operator*() const { return static_cast<std::uint32_t>(value); }
    std::uint32_t operator[](difference_type k) const { return static_cast<std::uint32_t>(value + k); }
    Counting& operator++() { return ++value, *this; }
    Counting operator++(int) { return Counting(value++); }
    Counting& operator--() { return --value, *this; }
    Counting operator--(int) { return Counting(value--); }
    Counting& operator+=(difference_type k) { return value += k, *this; }
    Counting& operator-=(difference_type k) { return value -= k, *this; }
    Counting operator+(difference_type k) const { return Counting(value + k); }
    Counting operator-(difference_type k) const { return Counting(value - k); }
    difference_type operator-(const Counting& other) const { return static_cast<difference_type>(value - other.value); }
    auto operator<=>(const Counting&) const = default;

private:
    std::size_t value;
};

// The primitives of a run of statements of one type and corner count, as an iterator: each starts so
// many indices after the one before it. Appended in one go, each is written once, where a resize would
// first fill the room with defaults.
class SteppedPrimitives {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = GeometryTriangles::Primitive;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = value_type;

    SteppedPrimitives(std::size_t firstIndex, std::uint32_t step, std::uint8_t type, std::size_t k)
        : firstIndex(firstIndex), step(step), type(static_cast<GeometryTriangles::PRIMITIVE_TYPE>(type)), k(k)
    {
    }
    value_type operator*() const { return (*this)[0]; }
    value_type operator[](difference_type d) const
    {
        return {static_cast<std::uint32_t>(firstIndex + (k + static_cast<std::size_t>(d)) * step), type};
    }
    SteppedPrimitives& operator++() { return ++k, *this; }
    SteppedPrimitives operator++(int) { return SteppedPrimitives(firstIndex, step, type, k++); }
    SteppedPrimitives& operator--() { return --k, *this; }
    SteppedPrimitives operator--(int) { return SteppedPrimitives(firstIndex, step, type, k--); }
    SteppedPrimitives& operator+=(difference_type d) { return k += d, *this; }
    SteppedPrimitives& operator-=(difference_type d) { return k -= d, *this; }
    SteppedPrimitives operator+(difference_type d) const { return SteppedPrimitives(firstIndex, step, type, k + d); }
    SteppedPrimitives operator-(difference_type d) const { return SteppedPrimitives(firstIndex, step, type, k - d); }
    difference_type operator-(const SteppedPrimitives& other) const { return static_cast<difference_type>(k - other.k); }
    bool operator==(const SteppedPrimitives& other) const { return k == other.k; }
    auto operator<=>(const SteppedPrimitives& other) const { return k <=> other.k; }

private:
    std::size_t firstIndex;
    std::uint32_t step;
    GeometryTriangles::PRIMITIVE_TYPE type;
    std::size_t k;
};

template <typename T>
[[gnu::always_inline]] inline void Append(std::vector<T>& array, const T& value)
{
    if (array.size() == array.capacity()) Grow(array, array.size() + 1);
    array.push_back(value);
}

// Corners share a vertex when they name the same position, texture coordinate and normal; NONE stands
// for the texture coordinate or normal a corner does not name.
constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
// Corners of one position with different texture coordinates or normals are found through a short list
// per position; a hostile file could make it long, so only its first entries are searched. A corner not
// found there gets a vertex of its own, which the merge by value joins to its equal.
constexpr int MAX_SEARCH = 8;

// Asks for the cache line of an element that is needed a little later: corners name positions all over
// the file, and waiting for each in turn would bound the reading.
template <typename T>
void Prefetch(const std::vector<T>& array, std::size_t i)
{
    if (i < array.size()) __builtin_prefetch(array.data() + i);
}

// The decimal digits at the start of eight bytes, read at once: how many there are (8 when all are
// digits), and when fewer, their value.
[[gnu::always_inline]] inline int LeadingDigits(const char* p, std::uint64_t& value)
{
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    const std::uint64_t digits = bytes ^ 0x3030303030303030ull;   // '0'..'9' become 0..9
    // A byte is no digit when it is 10 or more (adding 0x76 sets its top bit) or has its top bit already.
    // A carry out of such a byte only spoils the bytes after it, which are not read.
    const std::uint64_t other = ((digits + 0x7676767676767676ull) | digits) & 0x8080808080808080ull;
    const int count = other ? std::countr_zero(other) / 8 : 8;
    if (count == 0 || count == 8) return count;
    // The digits move to the top bytes, zeros before them; then pairs, fours and eights are combined.
    std::uint64_t v = digits << (8 * (8 - count));
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
    v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFull;
    value = v;
    return count;
}

bool IsNaN(const Vector3& v) { return v.x != v.x || v.y != v.y || v.z != v.z; }
bool IsNaN(const Vector2& v) { return v.u != v.u || v.v != v.v; }

wxString Number(std::int64_t value) { return wxString::FromAscii(std::to_string(value).c_str()); }

// ---- Scanning --------------------------------------------------------------------------------------

// A cursor over the file's bytes with the reading rules of the program's text parser: gaps are blanks,
// tabs and line ends, "#" comments run to the line's end and "/* */" comments may span lines.
struct Scan {
    const char* at;
    const char* end;
    // Numbers that start before here end before it (see QuickEnd): they may be read by the quick scan.
    const char* quickEnd = nullptr;

    // The byte i places after the cursor, or -1 past the end of the input.
    int Peek(std::size_t i) const
    {
        return i < static_cast<std::size_t>(end - at) ? static_cast<unsigned char>(at[i]) : -1;
    }
    void Skip(std::size_t n) { at += std::min(n, static_cast<std::size_t>(end - at)); }

    template <typename InSet>
    void SkipSpace(InSet inSet)
    {
        for (;;) {
            while (at < end && inSet(*at)) ++at;
            const int c = Peek(0);
            if (c == '#') {
                // The line end stays unread: the next pass skips it when it is in the set.
                while (at < end && *at != '\n' && *at != '\r') ++at;
            } else if (c == '/' && Peek(1) == '*') {
                at += 2;
                // Pairs only: an unclosed comment leaves its last byte unread.
                for (;;) {
                    if (end - at < 2) break;
                    if (at[0] == '*' && at[1] == '/') {
                        at += 2;
                        break;
                    }
                    ++at;
                }
            } else {
                return;
            }
        }
    }
    void SkipGaps()
    {
        while (at < end && IsGap(*at)) ++at;
        if (at < end && (*at == '#' || *at == '/')) SkipSpace(IsGap);
    }
    void SkipBlanks()
    {
        while (at < end && IsBlank(*at)) ++at;
    }

    // The bytes up to the next line feed or carriage return, which is consumed (of "\r\n" the "\n" stays
    // unread).
    std::string_view ReadLine()
    {
        const char* from = at;
        while (at < end && *at != '\n' && *at != '\r') ++at;
        const std::string_view line(from, static_cast<std::size_t>(at - from));
        if (at < end) ++at;
        return line;
    }
    wxString ReadLineText()
    {
        const std::string_view line = ReadLine();
        return FromLatin1(line.data(), line.size());
    }

    // Moves past the rest of the line and its end ("\r\n" counting as one). True when the line's last
    // byte other than a blank or tab is a '\', which continues the statement on the next line.
    bool SkipLine()
    {
        int last = -1;
        for (; at < end && *at != '\n' && *at != '\r'; ++at)
            if (!IsBlank(*at)) last = static_cast<unsigned char>(*at);
        if (at == end) return false;
        at += Peek(0) == '\r' && Peek(1) == '\n' ? 2 : 1;
        return last == '\\';
    }

    // The statement keyword at the cursor, consumed; UNKNOWN leaves the cursor where it is.
    Statement ReadStatement(char (&word)[LONGEST_KEYWORD + 1], std::size_t& length)
    {
        // Positions and faces make up nearly all of a large file.
        if (end - at >= 2 && (at[0] == 'v' || at[0] == 'f') && IsBlank(at[1])) {
            length = 1;
            word[0] = *at++;
            return word[0] == 'v' ? V : F;
        }
        length = 0;
        for (; length <= LONGEST_KEYWORD; ++length) {
            const int c = Peek(length);
            if (IsTerminator(c)) break;
            word[length] = static_cast<char>(AsciiLower(c));
        }
        if (length > LONGEST_KEYWORD) return UNKNOWN;
        if (length == 1 && (word[0] == 'v' || word[0] == 'f')) {
            ++at;
            return word[0] == 'v' ? V : F;
        }
        const std::string_view text(word, length);
        for (const Keyword& keyword : KEYWORDS) {
            if (text == keyword.text) {
                at += length;
                return keyword.statement;
            }
        }
        return UNKNOWN;
    }

    // An optional sign and decimal digits at the cursor. False, with the cursor unchanged, when no digit
    // follows. Values beyond the 64-bit range stay at its limit: they are out of range either way.
    bool ReadIndex(std::int64_t& out)
    {
        const int sign = Peek(0);
        const bool negative = sign == '-';
        const char* p = at + (sign == '-' || sign == '+' ? 1 : 0);
        if (end - p >= 8) {
            // Nearly every index has fewer than eight digits.
            std::uint64_t value = 0;
            const int count = LeadingDigits(p, value);
            if (count == 0) return false;
            if (count < 8) {
                at = p + count;
                out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
                return true;
            }
        }
        const char* digits = p;
        std::uint64_t value = 0;
        while (p < end && IsDigit(*p) && p - digits < SAFE_INDEX_DIGITS) value = value * 10 + static_cast<unsigned>(*p++ - '0');
        if (p == digits) return false;
        for (; p < end && IsDigit(*p); ++p) {
            const unsigned digit = static_cast<unsigned>(*p - '0');
            value = value <= (INDEX_CEILING - digit) / 10 ? value * 10 + digit : INDEX_CEILING;
        }
        at = p;
        out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
        return true;
    }

    // The texture coordinate or normal number of a corner: after a '/', the number unless another '/'
    // follows at once. True when the corner names that part. A '/' followed by no number leaves the part
    // out, as "1/ 2/ 3/" and "1// 2// 3//" are written by some exporters for corners of positions only.
    bool ReadPart(std::int64_t& index)
    {
        if (Peek(0) != '/') return false;
        Skip(1);
        if (Peek(0) == '/') return false;
        index = 0;
        return ReadIndex(index);
    }

    bool ReadFloat(float& out);
    // Up to count floats separated by blanks, commas, line ends and comments, stopping at ')' or at a
    // text that is no number. Returns the number stored.
    std::size_t ReadFloats(float* out, std::size_t count)
    {
        std::size_t stored = 0;
        while (stored < count) {
            SkipSpace(IsSeparator);
            if (Peek(0) == ')') break;
            float value = 0.0f;
            if (!ReadFloat(value)) break;
            out[stored++] = value;
        }
        return stored;
    }

    // The coordinates of a "v" statement; a w coordinate, or a vertex colour, may follow on the same
    // line: neither is kept.
    bool ReadPosition(Vector3& out)
    {
        float xyz[3];
        if (ReadFloats(xyz, 3) < 3) return false;
        out = Vector3{xyz[0], xyz[1], xyz[2]};
        for (;;) {
            SkipBlanks();
            const int c = Peek(0);
            float ignored;
            if (!(IsDigit(c) || c == '-' || c == '+' || c == '.') || !ReadFloat(ignored)) break;
        }
        return true;
    }
    bool ReadNormal(Vector3& out)
    {
        float xyz[3];
        if (ReadFloats(xyz, 3) < 3) return false;
        out = Vector3{xyz[0], xyz[1], xyz[2]};
        return true;
    }
    bool ReadTexCoord(Vector2& out)
    {
        float xyz[3];
        if (ReadFloats(xyz, 3) < 2) return false;
        out = Vector2{xyz[0], xyz[1]};
        return true;
    }
    // Where a statement that is not geometry ends, as Reader::Step reads it.
    void SkipStatement(Statement statement)
    {
        switch (statement) {
        case G:
        case O:
        case USEMTL:
        case MTLLIB:
            SkipBlanks();
            ReadLine();
            break;
        case FREE_FORM:
            while (SkipLine()) {
            }
            break;
        default: SkipLine(); break;
        }
    }
};

// The same reading, and the same correctly rounded results, as the program's text parser, here over
// the bytes in memory.
bool Scan::ReadFloat(float& out)
{
    if (at == end) return false;   // out untouched, as the text parser leaves it
    // Most numbers: one pass, the value the full reading below gives.
    if (at < quickEnd && Decimal::Quick(at, out)) return true;
    const auto byteAt = [this](std::uint64_t i) { return Peek(i); };
    std::uint64_t length = 0;
    const bool read = Decimal::Read(Decimal::Scan(byteAt), at, byteAt, out, length);
    Skip(length);
    return read;
}

// ---- Reading a large file on several threads ---------------------------------------------------------
//
// The file is cut at line starts into chunks, and each chunk is read on its own from its first statement:
// positions, texture coordinates and normals into arrays of its own, face, line and point corners as the
// numbers written (which the chunk cannot resolve: it does not know how many elements came before it).
// Every other statement is only noted, and a chunk gives up at the first statement it cannot read (an
// error, or a number it cannot hold). The reader then goes through the file in order: where it stands
// exactly where a chunk's reading began, it takes over that chunk's results, runs the noted statements
// itself and resolves the corners against the counts so far; anywhere else (a statement that ran over a
// chunk's start, a chunk that gave up) it reads the file itself. So the result, the messages and their
// order are those of reading the file in order, whatever the cut.

enum RecordKind : std::uint8_t { POSITIONS, NORMALS, TEXCOORDS, CORNERS, STATEMENT, GAVE_UP };

// What a chunk read, in file order: runs of positions, normals or texture coordinates; runs of "f", "l"
// or "p" statements of one type with the same number of corners naming the same parts; a statement the
// reader runs itself; where the chunk gave up.
struct Record {
    std::uint64_t at = 0;        // STATEMENT and GAVE_UP: where the statement starts
    std::uint32_t count = 0;     // elements, or statements of a CORNERS run
    std::uint32_t corners = 0;   // CORNERS: of each statement
    RecordKind kind = POSITIONS;
    std::uint8_t type = 0;       // CORNERS: the primitive type
    std::uint8_t parts = 0;      // CORNERS: 1 when the statements name texture coordinates, 2 normals
    // CORNERS: the lowest and highest position numbers written.
    std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
    std::int32_t highest = std::numeric_limits<std::int32_t>::min();
};

struct Chunk {
    std::uint64_t begin = 0;   // where the chunk's first statement starts
    std::uint64_t end = 0;     // where the statement after its last one starts
    std::uint64_t to = 0;      // where the next chunk's bytes begin
    bool last = false;
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<Vector2> texCoords;
    // The numbers of each corner as written; texture coordinates and normals only for statements that
    // name them, 0 for a corner of such a statement that does not (a written 0 is refused, so it never
    // needs storing).
    std::vector<std::int32_t> cornerPositions;
    std::vector<std::int32_t> cornerTexCoords;
    std::vector<std::int32_t> cornerNormals;
    std::vector<Record> records;
};

// Corners whose elements are asked for ahead of their turn, where they are known.
constexpr std::size_t LOOKAHEAD = 16;
// Groups of so many corners or more are numbered on several threads: below it the hand-offs between
// the passes cost more than they save. With chunk bytes set (tests that cut small files) the smaller
// count applies, so that small files reach that numbering too.
constexpr std::size_t PARALLEL_NUMBERING = 1u << 20;
constexpr std::size_t PARALLEL_NUMBERING_IN_SMALL_CHUNKS = 1u << 16;
// Corners of a statement read in order wait for their look-ups at most so many at a time: few enough
// that the waiting ones cost little beside the group's own arrays, however long the statement.
constexpr std::size_t CORNER_BATCH = 4096;

// A chunk gives up on a statement that runs this far beyond its end: a hostile file could otherwise make
// every chunk read the rest of the file.
constexpr std::uint64_t CHUNK_OVERRUN = 1u << 20;
// A plain file of two pieces or more is read in pieces of about this size side by side (ReadFileInPieces).
constexpr std::uint64_t READ_PIECE = 4u << 20;
// A chunk read while the file's bytes still arrive waits for the bytes up to so far beyond CHUNK_OVERRUN:
// reading a statement looks at most a few bytes beyond its end (a keyword's length).
constexpr std::uint64_t VIEW_MARGIN = 64;

// Where the file's last blank or line end is: the quick scan of a number stops at the first byte that is no
// part of one, so a number that starts before it ends before it. A number after it (a file that ends
// without a line end) is read the careful way, which minds the end.
const char* QuickEnd(const char* begin, const char* end)
{
    const char* p = end;
    while (p > begin && !IsGap(p[-1])) --p;
    return p > begin ? p - 1 : begin;
}

bool FitsCorner(std::int64_t value) { return value != 0 && value > INT32_MIN && value <= INT32_MAX; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The corners of an "f", "l" or "p" statement at the cursor when written the common way: position
// numbers of one to seven digits, none 0, after blanks or tabs, the line ending in a line feed followed
// by the next statement's keyword or by the file's end, and no number ending past `limit`. Appends
// their numbers, widens lowest and highest by them and leaves the cursor where the full reading of the
// statement leaves it (at that keyword); returns their count. Any other form gives 0 with nothing
// changed, and the full reading takes it.
std::size_t ReadPlainCorners(Scan& s, std::vector<std::int32_t>& out, std::int32_t& lowest, std::int32_t& highest,
                             const char* limit)
{
    constexpr std::size_t MOST = 32;
    std::int32_t numbers[MOST];
    std::size_t count = 0;
    const char* p = s.at;
    const char* const end = s.end;
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        // Eight bytes are read at once; the digits end within them, so the byte after them is there.
        if (end - p < 8 || count == MOST) return 0;
        std::uint64_t value = 0;
        const int digits = LeadingDigits(p, value);
        if (digits == 0 || digits == 8 || value == 0) return 0;
        p += digits;
        if (p > limit) return 0;
        numbers[count++] = static_cast<std::int32_t>(value);
        if (*p == ' ' || *p == '\t') continue;
        if (*p != '\n' || (p + 1 != end && !IsLetter(p[1]))) return 0;
        s.at = p + 1;
        break;
    }
    for (std::size_t k = 0; k < count; ++k) {
        lowest = std::min(lowest, numbers[k]);
        highest = std::max(highest, numbers[k]);
    }
    if (out.capacity() - out.size() < count) Grow(out, out.size() + count);
    out.insert(out.end(), numbers, numbers + count);
    return count;
}

// A corner's number of one to seven digits, not 0, at p; p moves past it. Eight bytes are read at once;
// the digits end within them, so the byte after them is there.
[[gnu::always_inline]] inline bool ReadCornerNumber(const char*& p, const char* end, std::int32_t& out)
{
    std::uint64_t value = 0;
    if (end - p < 8) return false;
    const int digits = LeadingDigits(p, value);
    if (digits == 0 || digits == 8 || value == 0) return false;
    p += digits;
    out = static_cast<std::int32_t>(value);
    return true;
}

// The same for corners that name texture coordinates or normals: every corner "v/t", "v//n" or "v/t/n"
// alike, with numbers as above. Appends their numbers (texture coordinates and normals where they name
// them, as `parts` then tells), widens lowest and highest by the positions and leaves the cursor where
// the full reading of the statement leaves it (at that keyword); returns their count. Any other form
// gives 0 with nothing changed, and the full reading takes it.
std::size_t ReadSlashedCorners(Scan& s, Chunk& chunk, std::uint8_t& parts, std::int32_t& lowest, std::int32_t& highest,
                             const char* limit)
{
    constexpr std::size_t MOST = 32;
    std::int32_t numbers[3][MOST];
    std::size_t count = 0;
    std::uint8_t form = 0;
    const char* p = s.at;
    const char* const end = s.end;
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        if (count == MOST || !ReadCornerNumber(p, end, numbers[0][count])) return 0;
        std::uint8_t named = 0;
        if (*p == '/') {
            if (++p == end) return 0;
            if (*p != '/') {
                if (!ReadCornerNumber(p, end, numbers[1][count])) return 0;
                named = 1;
            }
            if (*p == '/') {
                ++p;
                if (!ReadCornerNumber(p, end, numbers[2][count])) return 0;
                named |= 2;
            }
        }
        if (p > limit || named == 0 || (count != 0 && named != form)) return 0;
        form = named;
        ++count;
        if (*p == ' ' || *p == '\t') continue;
        if (*p != '\n' || (p + 1 != end && !IsLetter(p[1]))) return 0;
        s.at = p + 1;
        break;
    }
    for (std::size_t k = 0; k < count; ++k) {
        lowest = std::min(lowest, numbers[0][k]);
        highest = std::max(highest, numbers[0][k]);
    }
    std::vector<std::int32_t>& positions = chunk.cornerPositions;
    if (positions.capacity() - positions.size() < count) Grow(positions, positions.size() + count);
    for (std::size_t k = 0; k < count; ++k) positions.push_back(numbers[0][k]);
    if (form & 1) {
        std::vector<std::int32_t>& texCoords = chunk.cornerTexCoords;
        if (texCoords.capacity() - texCoords.size() < count) Grow(texCoords, texCoords.size() + count);
        for (std::size_t k = 0; k < count; ++k) texCoords.push_back(numbers[1][k]);
    }
    if (form & 2) {
        std::vector<std::int32_t>& normals = chunk.cornerNormals;
        if (normals.capacity() - normals.size() < count) Grow(normals, normals.size() + count);
        for (std::size_t k = 0; k < count; ++k) normals.push_back(numbers[2][k]);
    }
    parts = form;
    return count;
}

// Powers of ten for up to seven digits after a decimal point.
constexpr float FLOAT_TENTHS[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
constexpr double DOUBLE_TENTHS[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
constexpr std::uint64_t TENS[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// A number written the common way at p: an optional '-', one to seven digits, and optionally a point
// and up to seven more, followed by a blank, tab or line end. Its value is the one Decimal::Quick gives,
// by the same arithmetic: the float quotient of two exact floats where the digits fit 24 bits, else the
// double quotient rounded to float (a halfway case is left to the full reading). False for any other
// text; p moves past the number only on success.
[[gnu::always_inline]] inline bool ReadPlainFloat(const char*& at, const char* end, float& out)
{
    const char* p = at;
    if (p == end) return false;
    const bool negative = *p == '-';
    p += negative;
    if (end - p < 8) return false;
    // "d.dddddd", as most exporters write a coordinate, is read in one go: eight bytes at once, the digit
    // before the point moved into the point's byte and all seven combined as one number.
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    const std::uint64_t digits = bytes ^ 0x3030303030303030ull;
    const std::uint64_t other = ((digits + 0x7676767676767676ull) | digits) & 0x8080808080808080ull;
    if (other == 0x8000 && ((bytes >> 8) & 0xFF) == '.' && end - p > 8 && IsGap(p[8])) {
        std::uint64_t v = (digits & ~0xFFFFull) | ((digits & 0xFF) << 8);
        v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
        v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
        v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFull;
        const float value = static_cast<float>(v) / FLOAT_TENTHS[6];
        out = negative ? -value : value;
        at = p + 8;
        return true;
    }
    std::uint64_t mantissa = 0;
    const int whole = LeadingDigits(p, mantissa);
    if (whole == 0 || whole == 8) return false;
    p += whole;
    int fraction = 0;
    if (*p == '.') {
        ++p;
        if (end - p < 8) return false;
        std::uint64_t digits = 0;
        fraction = LeadingDigits(p, digits);
        if (fraction == 8) return false;
        if (fraction) mantissa = mantissa * TENS[fraction] + digits;
        p += fraction;
    }
    if (!IsGap(*p)) return false;
    float value;
    if (mantissa <= (std::uint64_t(1) << 24)) {
        value = static_cast<float>(mantissa) / FLOAT_TENTHS[fraction];
    } else {
        const double scaled = static_cast<double>(mantissa) / DOUBLE_TENTHS[fraction];
        constexpr std::uint64_t BELOW_FLOAT_BITS = (std::uint64_t(1) << 29) - 1;
        if ((std::bit_cast<std::uint64_t>(scaled) & BELOW_FLOAT_BITS) == std::uint64_t(1) << 28) return false;
        value = static_cast<float>(scaled);
    }
    out = negative ? -value : value;
    at = p;
    return true;
}

// The coordinates of a "v" or "vn" statement at the cursor (after its keyword) when written the common
// way: three plain numbers (see ReadPlainFloat) after blanks or tabs, and for a position nothing but
// blanks or tabs after them on the line. Leaves the cursor where the full reading leaves it. Any other
// form gives false with nothing changed, and the full reading takes it.
bool ReadPlainCoordinates(Scan& s, Vector3& out, bool position)
{
    const char* p = s.at;
    const char* const end = s.end;
    float xyz[3];
    for (int k = 0; k < 3; ++k) {
        const char* const from = p;
        while (p < end && IsBlank(*p)) ++p;
        if (p == from || !ReadPlainFloat(p, end, xyz[k])) return false;
    }
    if (position) {
        // A w coordinate or a colour follows: the full reading skips them.
        while (p < end && IsBlank(*p)) ++p;
        if (p < end && (IsDigit(*p) || *p == '-' || *p == '+' || *p == '.')) return false;
    }
    out = Vector3{xyz[0], xyz[1], xyz[2]};
    s.at = p;
    return true;
}

// Reads the chunk's statements from `from` (at most `limit` of them) until one starts at or after its end.
// Returns where it stopped. With bytesGoOn the file goes on beyond `size`, its bytes not read yet: every
// statement the chunk keeps ends within CHUNK_OVERRUN of the chunk's end, so that, with the bytes read up to
// VIEW_MARGIN beyond that, it reads as it would with the whole file there.
std::uint64_t ReadChunk(const char* data, std::uint64_t size, const char* quickEnd, std::uint64_t from, Chunk& chunk,
                        std::uint64_t limit = std::numeric_limits<std::uint64_t>::max(), bool bytesGoOn = false)
{
    Scan s{data + from, data + size, quickEnd};
    const auto offset = [&] { return static_cast<std::uint64_t>(s.at - data); };
    const std::uint64_t to = chunk.to;
    // Statements that run this far are read in order: a hostile file could otherwise make every chunk read
    // the rest of the file.
    const std::uint64_t overrun = to + CHUNK_OVERRUN;
    // Where gaps that run on beyond the bytes there cut this skip short, the reader never stands: it
    // skips them whole.
    s.SkipGaps();
    chunk.begin = offset();
    // Room for a typical file's corners and positions (a position's line takes some 24 bytes or more);
    // the arrays grow beyond that if needed. Room never used costs no memory.
    chunk.cornerPositions.reserve((to - std::min(to, from)) / 8 + 16);
    chunk.positions.reserve((to - std::min(to, from)) / 24 + 16);
    const auto run = [&](RecordKind kind) {
        if (!chunk.records.empty() && chunk.records.back().kind == kind &&
            chunk.records.back().count < std::numeric_limits<std::uint32_t>::max()) {
            ++chunk.records.back().count;
        } else {
            Record record;
            record.count = 1;
            record.kind = kind;
            chunk.records.push_back(record);
        }
    };
    // A position, normal or texture coordinate: into its array, counted in the run of its kind.
    const auto keep = [&](auto& array, const auto& value, RecordKind kind) {
        Append(array, value);
        run(kind);
    };
    char word[LONGEST_KEYWORD + 1];
    std::size_t wordLength = 0;
    const char* gapFrom = s.at;   // where the gaps after the last statement read begin
    for (std::uint64_t read = 0; read < limit && s.at < s.end && (chunk.last || offset() < to); ++read) {
        const char* statementStart = s.at;
        const Statement statement = s.ReadStatement(word, wordLength);
        bool ok = true;
        switch (statement) {
        case V: {
            Vector3 p;
            if ((ok = (ReadPlainCoordinates(s, p, true) || s.ReadPosition(p)) && offset() <= overrun))
                keep(chunk.positions, p, POSITIONS);
            break;
        }
        case VN: {
            Vector3 n;
            if ((ok = (ReadPlainCoordinates(s, n, false) || s.ReadNormal(n)) && offset() <= overrun))
                keep(chunk.normals, n, NORMALS);
            break;
        }
        case VT: {
            Vector2 t;
            if ((ok = s.ReadTexCoord(t) && offset() <= overrun)) keep(chunk.texCoords, t, TEXCOORDS);
            break;
        }
        case F:
        case L:
        case P: {
            const std::size_t first = chunk.cornerPositions.size();
            const std::size_t firstTexCoord = chunk.cornerTexCoords.size();
            const std::size_t firstNormal = chunk.cornerNormals.size();
            std::uint8_t parts = 0;
            std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
            std::int32_t highest = std::numeric_limits<std::int32_t>::min();
            const char* const limit = data + std::min(size, to + CHUNK_OVERRUN);
            const bool plain = ReadPlainCorners(s, chunk.cornerPositions, lowest, highest, limit) != 0 ||
                               ReadSlashedCorners(s, chunk, parts, lowest, highest, limit) != 0;
            for (; !plain;) {
                s.SkipGaps();
                std::int64_t v = 0;
                if (!s.ReadIndex(v)) break;
                std::int64_t t = 0, n = 0;
                std::uint8_t named = 0;
                if (s.ReadPart(t)) named |= 1;
                if (s.ReadPart(n)) named |= 2;
                if (!FitsCorner(v) || ((named & 1) && !FitsCorner(t)) || ((named & 2) && !FitsCorner(n)) ||
                    offset() > overrun || chunk.cornerPositions.size() - first >= MAX_CORNERS) {
                    ok = false;
                    break;
                }
                const std::size_t k = chunk.cornerPositions.size() - first;
                Append(chunk.cornerPositions, static_cast<std::int32_t>(v));
                lowest = std::min(lowest, static_cast<std::int32_t>(v));
                highest = std::max(highest, static_cast<std::int32_t>(v));
                // The first corner to name a part gives the corners before it a 0 for it.
                if ((named & 1) && !(parts & 1)) chunk.cornerTexCoords.resize(firstTexCoord + k, 0);
                if ((named & 2) && !(parts & 2)) chunk.cornerNormals.resize(firstNormal + k, 0);
                parts |= named;
                if (parts & 1) Append(chunk.cornerTexCoords, static_cast<std::int32_t>(t));
                if (parts & 2) Append(chunk.cornerNormals, static_cast<std::int32_t>(n));
                s.SkipGaps();
                if (s.Peek(0) == '\\') s.SkipLine();
            }
            // The gaps after the last corner are the statement's, too.
            if (!plain && offset() > overrun) ok = false;
            const auto count = static_cast<std::uint32_t>(chunk.cornerPositions.size() - first);
            if (!ok) {
                chunk.cornerPositions.resize(first);
                chunk.cornerTexCoords.resize(firstTexCoord);
                chunk.cornerNormals.resize(firstNormal);
                break;
            }
            const std::uint8_t type = statement == F   ? GeometryTriangles::POLYGON
                                      : statement == L ? GeometryTriangles::LINES
                                                       : GeometryTriangles::POINTS;
            Record* back = chunk.records.empty() ? nullptr : &chunk.records.back();
            if (back && back->kind == CORNERS && back->type == type && back->corners == count && back->parts == parts &&
                back->count < std::numeric_limits<std::uint32_t>::max()) {
                ++back->count;
                back->lowest = std::min(back->lowest, lowest);
                back->highest = std::max(back->highest, highest);
            } else {
                Record record;
                record.count = 1;
                record.corners = count;
                record.kind = CORNERS;
                record.type = type;
                record.parts = parts;
                record.lowest = lowest;
                record.highest = highest;
                chunk.records.push_back(record);
            }
            break;
        }
        case UNKNOWN: ok = false; break;
        default: {
            Record record;
            record.at = static_cast<std::uint64_t>(statementStart - data);
            record.kind = STATEMENT;
            s.SkipStatement(statement);
            ok = offset() <= overrun;
            if (ok) chunk.records.push_back(record);
            break;
        }
        }
        if (!ok) {
            s.at = statementStart;
            Record record;
            record.at = offset();
            record.kind = GAVE_UP;
            chunk.records.push_back(record);
            break;
        }
        gapFrom = s.at;
        s.SkipGaps();
    }
    // Gaps that run so far may go on beyond the bytes there (a comment that the bytes read so far do not
    // close): the reader skips them itself.
    if (bytesGoOn && offset() > overrun) s.at = gapFrom;
    chunk.end = offset();
    return chunk.end;
}

}  // namespace

class OBJParser::Reader {
public:
    Reader(const OBJParser& owner, const char* bytes, std::uint64_t byteCount, const char* quickEnd, ObjScene& result,
           const ParallelFor& parallelFor)
        : s{bytes, bytes + byteCount, quickEnd}, data(bytes), out(result), handler(owner.groupHandler),
          share(owner.shareVertices), merge(owner.shareVertices && owner.mergeVertices), parallelFor(parallelFor),
          parallelNumbering(owner.chunkSize ? PARALLEL_NUMBERING_IN_SMALL_CHUNKS : PARALLEL_NUMBERING)
    {
        nodeName = owner.baseName + "_node";
        materialName = "OBJDefault";
        materialsUsed.reserve(100);
    }

    bool Run(std::span<const Chunk> chunks = {})
    {
        std::size_t total = 0;
        for (const Chunk& c : chunks) {
            total += c.positions.size();
            cornersAhead += c.cornerPositions.size();
            chunked = true;
        }
        // Read in order, the positions are guessed from the size: a position's line takes some 24 bytes or
        // more, and room set aside but never used costs no memory.
        positions.reserve(chunks.empty() ? static_cast<std::size_t>(s.end - s.at) / 24 : total);
        // The chunks' positions are copied in on this thread: their room is backed with memory on several
        // threads first, so that its page faults do not add up here.
        if (!chunks.empty()) PrepareRooms({RoomFor(positions, total)}, parallelFor);
        std::size_t chunk = 0;
        for (;;) {
            s.SkipGaps();
            if (s.at == s.end) {
                Settle(true);
                if (!geometry.primitives.empty()) Flush();
                return true;
            }
            const std::uint64_t here = Offset();
            while (chunk < chunks.size() && chunks[chunk].begin < here) ++chunk;
            if (chunk < chunks.size() && chunks[chunk].begin == here) {
                if (!TakeOver(chunks[chunk++])) return false;
                continue;
            }
            if (!Step()) return false;
        }
    }

    // The chunks and the arrays only the reading needed, handed over together (ObjScene::workingMemory).
    std::shared_ptr<void> WorkingArrays(std::vector<Chunk>&& chunks)
    {
        struct Arrays {
            std::vector<Chunk> chunks;
            std::vector<Vector3> positions, normals;
            std::vector<Vector2> texCoords;
            std::vector<First> firstOfPosition;
            std::vector<Link> links;
        };
        return std::make_shared<Arrays>(Arrays{std::move(chunks), std::move(positions), std::move(normals),
                                               std::move(texCoords), std::move(firstOfPosition), std::move(links)});
    }

private:
    std::uint64_t Offset() const { return static_cast<std::uint64_t>(s.at - data); }

    // The statements a chunk read, in order, from where the cursor stands. False on a failure.
    bool TakeOver(const Chunk& chunk)
    {
        std::size_t position = 0, normal = 0, texCoord = 0, corner = 0, cornerTexCoord = 0, cornerNormal = 0;
        std::uint64_t statements = 0;   // taken over so far
        for (const Record& record : chunk.records) {
            switch (record.kind) {
            case POSITIONS: Take(positions, chunk.positions, position, record.count); break;
            case NORMALS: Take(normals, chunk.normals, normal, record.count); break;
            case TEXCOORDS: Take(texCoords, chunk.texCoords, texCoord, record.count); break;
            case CORNERS: {
                const std::size_t n = record.corners;
                if (TakePositionCorners(chunk, record, corner)) {
                    statements += record.count;
                    continue;
                }
                Settle();
                if (!numbering) PositionsNamed();
                // The look-up entries and positions of the corners a little ahead are asked for while
                // these are added (while the group's corners name only positions, they are looked up later).
                const std::size_t last = numbering ? 0 : chunk.cornerPositions.size();
                std::size_t ahead = corner;
                for (std::uint32_t k = 0; k < record.count; ++k) {
                    for (const std::size_t until = std::min(corner + n + LOOKAHEAD, last); ahead < until; ++ahead) {
                        if (const auto position = ResolveIndex(chunk.cornerPositions[ahead], positions.size())) {
                            Prefetch(firstOfPosition, *position);
                            Prefetch(positions, *position);
                        }
                    }
                    const std::span<const std::int32_t> p(chunk.cornerPositions.data() + corner, n);
                    std::span<const std::int32_t> t, v;
                    if (record.parts & 1) t = {chunk.cornerTexCoords.data() + cornerTexCoord, n};
                    if (record.parts & 2) v = {chunk.cornerNormals.data() + cornerNormal, n};
                    if (!AddCorners(p, t, v, static_cast<GeometryTriangles::PRIMITIVE_TYPE>(record.type))) {
                        // Read again in order, for the error exactly as reading gives it.
                        s.at = data + Locate(chunk, statements);
                        return Step();
                    }
                    cornersAhead -= std::min<std::uint64_t>(cornersAhead, n);
                    corner += n;
                    cornerTexCoord += t.size();
                    cornerNormal += v.size();
                    ++statements;
                }
                continue;
            }
            case STATEMENT:
                s.at = data + record.at;
                if (!Step()) return false;
                break;
            case GAVE_UP: s.at = data + record.at; return true;
            }
            statements += record.count ? record.count : 1;
        }
        s.at = data + chunk.end;
        return true;
    }

    // A run of statements whose corners name only positions, all counted from the start of the file
    // and all read already, taken in one go while the group's corners hold position numbers. False,
    // with nothing taken, for any other run.
    bool TakePositionCorners(const Chunk& chunk, const Record& record, std::size_t& corner)
    {
        const std::size_t n = record.corners;
        const std::uint64_t total = std::uint64_t{n} * record.count;
        if (!numbering || record.parts != 0 || n == 0 || record.lowest < 1 ||
            static_cast<std::uint64_t>(record.highest) > positions.size() ||
            geometry.corners.size() + pendingCorners + total > MAX_CORNERS)
            return false;
        ReserveCorners(total);
        const std::size_t primitiveCount = geometry.primitives.size() + pendingPrimitives;
        if (geometry.primitives.capacity() - primitiveCount < record.count) Grow(geometry.primitives, primitiveCount + record.count);
        const auto type = static_cast<GeometryTriangles::PRIMITIVE_TYPE>(record.type);
        const bool convex = type != GeometryTriangles::POLYGON || n < 4;
        const std::int32_t* from = chunk.cornerPositions.data() + corner;
        cornersAhead -= std::min<std::uint64_t>(cornersAhead, total);
        corner += total;
        if (convex) {
            // Written later, beside the other runs up to the next statement that needs the arrays.
            pendingRuns.push_back({from, record.count, static_cast<std::uint32_t>(n), record.type,
                                   geometry.indices.size() + pendingCorners, geometry.corners.size() + pendingCorners});
            pendingCorners += total;
            pendingPrimitives += record.count;
            return true;
        }
        Settle();
        for (std::uint32_t k = 0; k < record.count; ++k) {
            const auto firstIndex = static_cast<std::uint32_t>(geometry.indices.size());
            geometry.primitives.push_back({firstIndex, type});
            for (std::size_t i = 0; i < n; ++i) {
                geometry.indices.push_back(static_cast<std::uint32_t>(geometry.corners.size()));
                geometry.corners.push_back(static_cast<std::uint32_t>(*from++ - 1));
            }
            KeepSurface(firstIndex);
        }
        return true;
    }

    // Writes the runs of corners that TakePositionCorners left for later: the arrays grow to hold them
    // all, and the runs are written side by side. Before anything else reads or changes the group's
    // arrays. Last: the group is complete once they are written.
    void Settle(bool last = false)
    {
        if (pendingRuns.empty()) return;
        // When the runs hold all corners of a group that is numbered on several threads next, the first
        // corner of each position is found as the corners are written (see NumberInParallel), rather than
        // in a pass of its own over them all.
        const bool findFirstUses = last && numbering && geometry.corners.empty() && NumberedSideBySide(pendingCorners);
        if (findFirstUses && merge && KeepForMerge()) return;
        const std::size_t indexCount = geometry.indices.size() + pendingCorners;
        const std::size_t cornerCount = geometry.corners.size() + pendingCorners;
        const std::size_t primitiveCount = geometry.primitives.size() + pendingPrimitives;
        Reserve(geometry.indices, indexCount);
        Reserve(geometry.corners, cornerCount);
        Reserve(geometry.primitives, primitiveCount);
        // The fresh room is backed with memory on several threads first, and the three arrays are filled
        // side by side: one thread's page faults and fills would otherwise bound the whole take-over.
        // Not for fewer corners than a group numbered on several threads has: there the hand-offs cost
        // more than they share, and on a busy machine a helper that loses its processor halfway holds up
        // the whole take-over.
        static const ParallelFor none;
        const ParallelFor& sideBySide = pendingCorners >= parallelNumbering ? parallelFor : none;
        PrepareRooms({RoomFor(geometry.indices, indexCount), RoomFor(geometry.corners, cornerCount),
                      RoomFor(geometry.primitives, primitiveCount)},
                     sideBySide);
        // The indices count on from the corners there are: they are appended with their values, written
        // once, where a resize would first fill their room with zeros. The first corner of every position
        // starts out beside them (none yet), in a step of its own instead of a pass over all threads.
        firstUses.reset();
        const auto firstCorner = static_cast<std::uint32_t>(geometry.corners.size());
        const Counting firstIndexValue(firstCorner), endIndexValue(firstCorner + pendingCorners);
        SideBySide({[&] { geometry.indices.insert(geometry.indices.end(), firstIndexValue, endIndexValue); },
                    [&] { geometry.corners.resize(cornerCount); },
                    [&] { AppendPendingPrimitives(); },
                    [&] { if (findFirstUses) firstUses = NoFirstUses(none); }},
                   sideBySide);
        if (findFirstUses) firstUsesCorners = cornerCount;
        std::uint32_t* const firstUse = firstUses.get();
        const auto write = [this, firstUse](std::size_t r) {
            const PendingRun& run = pendingRuns[r];
            std::uint32_t* corners = geometry.corners.data() + run.corner;
            const std::size_t total = std::size_t{run.corners} * run.statements;
            if (firstUse) {
                for (std::size_t c = 0; c < total; ++c) {
                    const auto position = static_cast<std::uint32_t>(run.from[c] - 1);
                    corners[c] = position;
                    KeepFirstUse(firstUse[position], static_cast<std::uint32_t>(run.corner + c));
                }
                return;
            }
            for (std::size_t c = 0; c < total; ++c) corners[c] = static_cast<std::uint32_t>(run.from[c] - 1);
        };
        if (sideBySide && pendingRuns.size() > 1)
            sideBySide(pendingRuns.size(), write);
        else
            for (std::size_t r = 0; r < pendingRuns.size(); ++r) write(r);
        pendingRuns.clear();
        pendingCorners = 0;
        pendingPrimitives = 0;
    }

    // The runs of a complete group whose corners all name positions, none of them not a number, kept for
    // the merge by positions (Flush): the primitives are written and the first corner of each position
    // found, on several threads, but the corners and indices are not written, as the merge writes the
    // indices from the runs. False, with nothing done, where a position is not a number.
    bool KeepForMerge()
    {
        static_assert(NONE == ObjMerge::NO_CORNER);
        bool notNumber = false;
        std::unique_ptr<std::uint32_t[]> firstUse = NoFirstUses(parallelFor, &notNumber);
        if (notNumber) return false;
        // The merge writes the indices and the vertices where they are: they are sized here, beside the
        // first uses (a vertex per position at most).
        const std::size_t primitiveCount = geometry.primitives.size() + pendingPrimitives;
        const std::size_t indexCount = geometry.indices.size() + pendingCorners;
        const std::size_t vertexCount = positions.size();
        Reserve(geometry.primitives, primitiveCount);
        Reserve(geometry.indices, indexCount);
        Reserve(geometry.vertices, vertexCount);
        PrepareRooms({RoomFor(geometry.primitives, primitiveCount), RoomFor(geometry.indices, indexCount),
                      RoomFor(geometry.vertices, vertexCount)},
                     parallelFor);
        std::uint32_t* const first = firstUse.get();
        const auto write = [this, first, indexCount, vertexCount](std::size_t k) {
            if (k == 0) return geometry.indices.resize(indexCount);
            if (k == 1) return geometry.vertices.resize(vertexCount);
            if (k == 2) return AppendPendingPrimitives();
            const PendingRun& run = pendingRuns[k - 3];
            const std::size_t total = std::size_t{run.corners} * run.statements;
            // A position's entry is asked for some corners ahead: the exchange that keeps a first use lets
            // no later read start before it ends, so without this every corner would wait for its entry.
            const auto entry = [first, &run](std::size_t c) { return first + static_cast<std::uint32_t>(run.from[c] - 1); };
            for (std::size_t c = 0; c < std::min(total, LOOKAHEAD); ++c) __builtin_prefetch(entry(c), 1);
            for (std::size_t c = 0; c < total; ++c) {
                if (c + LOOKAHEAD < total) __builtin_prefetch(entry(c + LOOKAHEAD), 1);
                KeepFirstUse(*entry(c), static_cast<std::uint32_t>(run.corner + c));
            }
        };
        parallelFor(pendingRuns.size() + 3, write);
        // The group's primitives are those of the runs alone, each run's starts a fixed step apart from
        // where the run before it left off: in order as written, which the scene need not check again.
        keptPrimitivesInOrder = 0;
        if (primitiveCount == pendingPrimitives) {
            bool ordered = true;
            std::size_t least = 0;   // where the last primitive so far starts
            for (const PendingRun& run : pendingRuns) {
                ordered = ordered && run.statements > 0 && run.index >= least;
                least = run.index + std::size_t{run.corners} * (run.statements - 1);
            }
            if (ordered) keptPrimitivesInOrder = primitiveCount;
        }
        firstUses = std::move(firstUse);
        for (const PendingRun& run : pendingRuns)
            mergeRuns.push_back({run.from, std::size_t{run.corners} * run.statements, run.corner});
        mergeCorners = pendingCorners;
        pendingRuns.clear();
        pendingCorners = 0;
        pendingPrimitives = 0;
        return true;
    }

    // The primitives of the runs that TakePositionCorners left for later, appended in their order (they
    // follow the group's primitives), in room reserved for them.
    void AppendPendingPrimitives()
    {
        for (const PendingRun& run : pendingRuns)
            geometry.primitives.insert(geometry.primitives.end(), SteppedPrimitives(run.index, run.corners, run.type, 0),
                                       SteppedPrimitives(run.index, run.corners, run.type, run.statements));
    }

    // Where the chunk's statement number `statements` starts: read again up to there.
    std::uint64_t Locate(const Chunk& chunk, std::uint64_t statements) const
    {
        Chunk again;
        again.to = chunk.to;
        again.last = chunk.last;
        return ReadChunk(data, static_cast<std::uint64_t>(s.end - data), s.quickEnd, chunk.begin, again, statements);
    }

    template <typename T>
    void Take(std::vector<T>& to, const std::vector<T>& from, std::size_t& taken, std::size_t count)
    {
        if (to.capacity() - to.size() < count) Grow(to, to.size() + count);
        to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(taken),
                  from.begin() + static_cast<std::ptrdiff_t>(taken + count));
        taken += count;
    }

    // The corners of one statement as a chunk read them, resolved against the counts so far. False, with
    // nothing added, when reading in order would fail on them.
    bool AddCorners(std::span<const std::int32_t> p, std::span<const std::int32_t> t, std::span<const std::int32_t> n,
                    GeometryTriangles::PRIMITIVE_TYPE type)
    {
        const auto resolve = [](std::span<const std::int32_t> indices, std::size_t k, std::size_t count) {
            const std::int32_t index = indices.empty() ? 0 : indices[k];
            return index == 0 ? std::optional<std::size_t>(NONE) : ResolveIndex(index, count);
        };
        const std::size_t corners = p.size();
        if (geometry.corners.size() + corners > MAX_CORNERS) return false;
        resolved.clear();
        for (std::size_t k = 0; k < corners; ++k) {
            const std::optional<std::size_t> position = ResolveIndex(p[k], positions.size());
            const std::optional<std::size_t> texCoord = resolve(t, k, texCoords.size());
            const std::optional<std::size_t> normal = resolve(n, k, normals.size());
            if (!position || !texCoord || !normal) return false;
            resolved.push_back({*position, *texCoord, *normal});
        }
        ReserveCorners(corners);
        const std::size_t firstIndex = geometry.indices.size();
        geometry.primitives.push_back({static_cast<std::uint32_t>(firstIndex), type});
        for (const Resolved& c : resolved) AddCorner(c.position, c.texCoord, c.normal);
        if (type == GeometryTriangles::POLYGON) KeepSurface(firstIndex);
        return true;
    }

    // Room for so many more corners of the group.
    void ReserveCorners(std::size_t corners)
    {
        const std::size_t cornerCount = geometry.corners.size() + pendingCorners;
        if (geometry.corners.capacity() - cornerCount < corners) {
            // The rest of the file's corners, as far as the chunks know them, most likely go on in this
            // group: room for them spares copying the arrays as they grow. Flush gives back what a
            // group leaves unused (in shared mode, only when it is more than the group uses).
            // Read in order, the file's remaining bytes give an estimate: a corner takes a few bytes.
            // After a group, twice the largest so far bounds that guess: a file of many groups would
            // otherwise set aside room for the rest of the file in each.
            std::uint64_t ahead = chunked ? cornersAhead : static_cast<std::uint64_t>(s.end - s.at) / 6;
            if (groupsFlushed) ahead = std::min<std::uint64_t>(ahead, 2 * largestGroup);
            const std::size_t want =
                std::max<std::size_t>(cornerCount + ahead, 2 * geometry.corners.capacity()) + corners;
            Reserve(geometry.corners, want);
            Reserve(geometry.indices, want);
            Reserve(geometry.primitives, geometry.primitives.size() + pendingPrimitives + want / 3);
            if (!numbering) {
                const std::size_t vertices = geometry.vertices.size() + std::min(want, positions.capacity());
                Reserve(geometry.vertices, vertices);
                Reserve(links, vertices);
            }
        }
    }

    // One index of a corner, checked against the count of its kind read so far.
    template <typename T>
    bool ReadElement(std::int64_t index, const std::vector<T>& list, const char* kind, const char* maxKind,
                     std::size_t& at)
    {
        const std::optional<std::size_t> resolved = ResolveIndex(index, list.size());
        if (!resolved) {
            const wxString rest = s.ReadLineText();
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
        // The corners are read and their elements asked for a batch ahead of adding them. Not the whole
        // statement ahead: one statement may name millions of corners, and holding them all first took
        // several times the memory of the group's own arrays.
        if (!numbering) PositionsNamed();
        const std::size_t firstIndex = geometry.indices.size();
        geometry.primitives.push_back({static_cast<std::uint32_t>(firstIndex), type});
        resolved.clear();
        for (;;) {
            s.SkipGaps();
            std::int64_t index = 0;
            if (!s.ReadIndex(index)) break;
            std::size_t at = 0;
            if (!ReadElement(index, positions, "v", "maxV", at)) return false;
            if (!numbering) {
                Prefetch(firstOfPosition, at);
                Prefetch(positions, at);
            }
            if (geometry.corners.size() + resolved.size() >= MAX_CORNERS) {
                LogHelper("<OBJParser>Too many corners in one group", LOG_ERROR);
                return false;
            }
            std::size_t texCoord = NONE, normal = NONE;
            if (s.ReadPart(index) && !ReadElement(index, texCoords, "vt", "maxVT", texCoord)) return false;
            if (s.ReadPart(index) && !ReadElement(index, normals, "vn", "maxVN", normal)) return false;
            resolved.push_back({at, texCoord, normal});
            if (resolved.size() == CORNER_BATCH) AddResolved();
            s.SkipGaps();
            if (s.Peek(0) == '\\') s.SkipLine();
        }
        AddResolved();
        if (type == GeometryTriangles::POLYGON) KeepSurface(firstIndex);
        return true;
    }

    void AddResolved()
    {
        ReserveCorners(resolved.size());
        for (const Resolved& c : resolved) AddCorner(c.position, c.texCoord, c.normal);
        resolved.clear();
    }

    // Every position read so far has its entry for the corner look-up.
    void PositionsNamed()
    {
        if (firstOfPosition.size() >= positions.size()) return;
        if (firstOfPosition.capacity() < positions.size()) Grow(firstOfPosition, positions.size());
        firstOfPosition.resize(positions.size(), First{});
    }

    // A corner of the group. While every corner of a group names only a position, its position number
    // is kept and the corners are numbered once the group is complete (NumberCorners), on several
    // threads when it is large; the first corner that names more numbers those before it.
    void AddCorner(std::size_t position, std::size_t texCoord, std::size_t normal)
    {
        const auto t = static_cast<std::uint32_t>(std::min<std::size_t>(texCoord, NONE));
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(normal, NONE));
        std::uint32_t vertex = static_cast<std::uint32_t>(position);
        if (numbering && (t != NONE || n != NONE || position >= NONE)) NumberCorners(false);
        if (!numbering) vertex = VertexOf(position, t, n);
        Append(geometry.indices, static_cast<std::uint32_t>(geometry.corners.size()));
        Append(geometry.corners, vertex);
    }

    // The corner's vertex: the one an earlier corner of the group with the same numbers has, or a new
    // one. Element counts stay below NONE: each takes bytes of the file, and corners are counted.
    std::uint32_t VertexOf(std::size_t position, std::uint32_t t, std::uint32_t n)
    {
        First& first = firstOfPosition[position];
        const bool used = first.stamp == groupStamp;
        std::uint32_t vertex = NONE;
        // Nearly always a position is named with the same texture coordinate and normal throughout: its
        // latest vertex, kept beside it, is the one.
        if (used && first.texCoord == t && first.normal == n) {
            vertex = first.vertex;
        } else if (used) {
            vertex = links[first.vertex].next;
            for (int i = 1; vertex != NONE; ++i, vertex = links[vertex].next) {
                if (i == MAX_SEARCH) {
                    vertex = NONE;
                    break;
                }
                if (links[vertex].texCoord == t && links[vertex].normal == n) break;
            }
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
            Append(links, Link{t, n, used ? first.vertex : NONE});
            if (!nan) first = First{groupStamp, vertex, t, n};
        }
        return vertex;
    }

    // The group's corners so far name positions: each gets its shared vertex, in the order of first use.
    // Only a complete group (last) is numbered on several threads; otherwise the look-up goes on from here.
    void NumberCorners(bool last)
    {
        numbering = false;
        std::vector<std::uint32_t>& corners = geometry.corners;
        const std::size_t count = corners.size();
        // Tables of one entry per position pay off for a group that names many of them; a small group in
        // a large file keeps to the look-up that carries over from group to group.
        const bool many = count >= positions.size() / 4;
        if (last && NumberedSideBySide(count)) {
            NumberInParallel();
            return;
        }
        if (last && many) {
            // Nothing looks the group's vertices up afterwards: one number per position will do.
            const std::unique_ptr<std::uint32_t[]> vertexOf(new std::uint32_t[positions.size()]);
            std::fill(vertexOf.get(), vertexOf.get() + positions.size(), NONE);
            Reserve(geometry.vertices, std::min(count, positions.size()));
            // With shared vertices and one index per corner the merge is handed each vertex's first corner.
            const bool handFirstCorners = share && !cut;
            if (handFirstCorners) Reserve(geometry.firstCorners, std::min(count, positions.size()));
            for (std::size_t c = 0; c < count; ++c) {
                if (c + LOOKAHEAD < count) Prefetch(positions, corners[c + LOOKAHEAD]);
                std::uint32_t& vertex = vertexOf[corners[c]];
                if (vertex == NONE) {
                    const Vector3& p = positions[corners[c]];
                    Append(geometry.vertices, p);
                    if (handFirstCorners) Append(geometry.firstCorners, static_cast<std::uint32_t>(c));
                    // A value that is not a number equals nothing: such corners share with none.
                    if (!IsNaN(p)) vertex = static_cast<std::uint32_t>(geometry.vertices.size() - 1);
                    corners[c] = static_cast<std::uint32_t>(geometry.vertices.size() - 1);
                } else {
                    corners[c] = vertex;
                }
            }
            return;
        }
        PositionsNamed();
        // A group has no more vertices than corners: without this its array would grow by steps far larger
        // than a small group needs.
        if (last) Reserve(geometry.vertices, geometry.vertices.size() + count);
        for (std::size_t c = 0; c < count; ++c) {
            if (c + LOOKAHEAD < count) {
                Prefetch(firstOfPosition, corners[c + LOOKAHEAD]);
                Prefetch(positions, corners[c + LOOKAHEAD]);
            }
            corners[c] = VertexOf(corners[c], NONE, NONE);
        }
    }

    // The same numbering in passes over ranges of corners: the first corner of each position (a position
    // that is not a number has none: each of its corners is a vertex of its own), how many vertices each
    // range begins and the rank of each position's first corner among them, then the vertices and the
    // corners' numbers. With shared vertices and one index per corner the merge is handed the first
    // corner of every vertex too (ObjGeometry::firstCorners).
    void NumberInParallel()
    {
        std::vector<std::uint32_t>& corners = geometry.corners;
        const std::size_t count = corners.size();
        const std::size_t positionCount = positions.size();
        // Found already where the corners were written (Settle), or here.
        const bool found = firstUses && firstUsesCorners == count;
        const std::unique_ptr<std::uint32_t[]> firstUse = found ? std::move(firstUses) : NoFirstUses(parallelFor);
        firstUses.reset();
        const std::unique_ptr<std::uint32_t[]> rank(new std::uint32_t[positionCount]);
        // Ranges of a power of two corners, so that the range of a corner is a shift away.
        const int rangeBits = std::max(14, static_cast<int>(std::bit_width((count - 1) / 256)));
        const std::size_t ranges = ((count - 1) >> rangeBits) + 1;
        const auto begin = [&](std::size_t r) { return std::min(count, r << rangeBits); };
        if (!found)
            parallelFor(ranges, [&](std::size_t r) {
                for (std::size_t c = begin(r); c < begin(r + 1); ++c) KeepFirstUse(firstUse[corners[c]], static_cast<std::uint32_t>(c));
            });
        std::vector<std::size_t> base(ranges + 1, 0);
        parallelFor(ranges, [&](std::size_t r) {
            std::uint32_t firsts = 0;
            for (std::size_t c = begin(r); c < begin(r + 1); ++c) {
                const std::uint32_t position = corners[c];
                const std::uint32_t first = firstUse[position];
                if (first == c) rank[position] = firsts;   // only this range writes it
                firsts += first == c || first == ALONE;
            }
            base[r + 1] = firsts;
        });
        for (std::size_t r = 0; r < ranges; ++r) base[r + 1] += base[r];
        const std::size_t vertexCount = base[ranges];
        // Both arrays' fresh room is backed in one pass, and they are sized side by side.
        const bool handFirstCorners = share && !cut;
        const std::size_t firstCornerCount = handFirstCorners ? vertexCount : 0;
        Reserve(geometry.vertices, vertexCount);
        Reserve(geometry.firstCorners, firstCornerCount);
        PrepareRooms({RoomFor(geometry.vertices, vertexCount), RoomFor(geometry.firstCorners, firstCornerCount)},
                     parallelFor);
        SideBySide({[&] { geometry.vertices.resize(vertexCount); },
                    [&] { geometry.firstCorners.resize(firstCornerCount); }},
                   parallelFor);
        parallelFor(ranges, [&](std::size_t r) {
            std::size_t vertex = base[r];
            for (std::size_t c = begin(r); c < begin(r + 1); ++c) {
                const std::uint32_t position = corners[c];
                const std::uint32_t first = firstUse[position];
                if (first == c || first == ALONE) {
                    geometry.vertices[vertex] = positions[position];
                    if (handFirstCorners) geometry.firstCorners[vertex] = static_cast<std::uint32_t>(c);
                    corners[c] = static_cast<std::uint32_t>(vertex++);
                } else {
                    corners[c] = static_cast<std::uint32_t>(base[first >> rangeBits] + rank[position]);
                }
            }
        });
    }

    // Whether a complete group of so many corners, all naming positions only, is numbered on several
    // threads: it names many of the positions, and is large enough to pay for the hand-offs.
    bool NumberedSideBySide(std::size_t count) const
    {
        return parallelFor && count >= parallelNumbering && count >= positions.size() / 4;
    }

    // Above every corner number (MAX_CORNERS): the first use of a position that is not a number, whose
    // corners are each a vertex of their own.
    static constexpr std::uint32_t ALONE = NONE - 1;

    // One entry per position, NONE (no corner yet), or ALONE; filled side by side with sideBySide given,
    // on this thread otherwise.
    std::unique_ptr<std::uint32_t[]> NoFirstUses(const ParallelFor& sideBySide, bool* notNumber = nullptr) const
    {
        const std::size_t positionCount = positions.size();
        std::unique_ptr<std::uint32_t[]> firstUse(new std::uint32_t[positionCount]);
        const auto split = [](std::size_t n, std::size_t parts, std::size_t k) { return n / parts * k + std::min(k, n % parts); };
        const std::size_t positionRanges = sideBySide ? std::min<std::size_t>(64, positionCount / 4096 + 1) : 1;
        std::vector<std::uint8_t> found(positionRanges, 0);
        const auto fill = [&](std::size_t r) {
            bool any = false;
            for (std::size_t p = split(positionCount, positionRanges, r); p < split(positionCount, positionRanges, r + 1); ++p) {
                const bool nan = IsNaN(positions[p]);
                firstUse[p] = nan ? ALONE : NONE;
                any = any || nan;
            }
            found[r] = any;
        };
        if (sideBySide)
            sideBySide(positionRanges, fill);
        else
            fill(0);
        if (notNumber) *notNumber = std::find(found.begin(), found.end(), 1) != found.end();
        return firstUse;
    }

    // The position's first corner becomes this one when it comes earlier; corners of several threads
    // may meet at one position.
    static void KeepFirstUse(std::uint32_t& firstUse, std::uint32_t corner)
    {
        std::atomic_ref<std::uint32_t> first(firstUse);
        std::uint32_t now = first.load(std::memory_order_relaxed);
        while (now != ALONE && corner < now && !first.compare_exchange_weak(now, corner, std::memory_order_relaxed)) {
        }
    }

    // A face that is not convex: the fan from its first corner would reach outside it, so its corners
    // are kept as the triangles that cover exactly its surface. Convex faces stay polygons.
    void KeepSurface(std::size_t firstIndex)
    {
        const std::size_t count = geometry.indices.size() - firstIndex;
        if (count < 4) return;
        const std::uint32_t firstVertex = geometry.indices[firstIndex];   // the face's corners follow it
        faceCorners.clear();
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t corner = geometry.corners[firstVertex + k];
            faceCorners.push_back(numbering ? positions[corner] : geometry.vertices[corner]);
        }
        const std::span<const Vector3> corners(faceCorners);
        if (IsConvexPolygon(corners)) return;
        if (firstIndex + 3 * (count - 2) > MAX_CORNERS) return;
        faceTriangles.clear();
        if (!TriangulatePolygon(corners, faceTriangles)) return;
        geometry.indices.resize(firstIndex);
        for (std::uint32_t corner : faceTriangles) Append(geometry.indices, firstVertex + corner);
        geometry.primitives.back().type = GeometryTriangles::TRI_LIST;
        cut = true;
    }

    void Flush()
    {
        ++groupsFlushed;
        largestGroup = std::max<std::uint64_t>(largestGroup, std::max(geometry.corners.size(), mergeCorners));
        if (!mergeRuns.empty()) {
            // Kept for it whole by Settle: merged here, by positions.
            ObjMerge::MergePositions(positions, mergeRuns, mergeCorners, firstUses.get(), geometry.vertices,
                                     geometry.indices, parallelFor, &geometry.facts);
            geometry.merged = true;
            if (geometry.facts) geometry.facts->primitivesInOrder = keptPrimitivesInOrder;
            keptPrimitivesInOrder = 0;
            numbering = false;
            mergeRuns.clear();
            mergeCorners = 0;
        }
        if (numbering) NumberCorners(true);
        firstUses.reset();
        ObjGroup group;
        group.nodeName = nodeName;
        group.materialName = materialName;
        group.firstUseOfMaterial = materialsUsed.insert(materialName).second;
        group.geometry = std::move(geometry);
        geometry = ObjGeometry();
        ObjGeometry& g = group.geometry;
        // Room the group left unused goes back. Shared vertices, their corners and the indices are only
        // read by the merge, which writes its results afresh where an array has much room to spare and
        // into the array itself otherwise: here only a large excess is worth a copy.
        const auto excess = [this](const auto& array) {
            return array.capacity() - array.size() > array.size() / (share ? 1 : 4) + 1024;
        };
        if (excess(g.indices)) g.indices.shrink_to_fit();
        if (excess(g.corners)) g.corners.shrink_to_fit();
        if (excess(g.vertices)) g.vertices.shrink_to_fit();
        if (g.primitives.capacity() - g.primitives.size() > g.primitives.size() / 4 + 1024) g.primitives.shrink_to_fit();
        if (!share) ObjMerge::ExpandCorners({g.vertices, g.normals, g.texCoords, g.indices}, g.corners, g.parts);
        // The next group shares nothing with this one.
        links.clear();
        groupParts = -1;
        numbering = true;
        cut = false;
        if (++groupStamp == 0) {
            std::fill(firstOfPosition.begin(), firstOfPosition.end(), First{});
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
        Settle();
        const Statement statement = s.ReadStatement(word, wordLength);
        switch (statement) {
        case V: {
            Vector3 p;
            if (!s.ReadPosition(p)) return Fail("<OBJParser>Error parsing 'v'.");
            Append(positions, p);
            return true;
        }
        case VN: {
            Vector3 n;
            if (!s.ReadNormal(n)) return Fail("<OBJParser>Error parsing 'vn'.");
            Append(normals, n);
            return true;
        }
        case VT: {
            Vector2 t;
            if (!s.ReadTexCoord(t)) return Fail("<OBJParser>Error parsing 'vt'.");
            Append(texCoords, t);
            return true;
        }
        case F: return ReadCorners(GeometryTriangles::POLYGON) || Fail("<OBJParser>Error parsing 'f'.");
        case L: return ReadCorners(GeometryTriangles::LINES) || Fail("<OBJParser>Error parsing 'l'.");
        case P: return ReadCorners(GeometryTriangles::POINTS) || Fail("<OBJParser>Error parsing 'p'.");
        case G:
        case O:
            if (!geometry.primitives.empty()) Flush();
            s.SkipBlanks();
            nodeName = s.ReadLineText();
            return true;
        case USEMTL:
            if (!geometry.primitives.empty()) Flush();
            s.SkipBlanks();
            materialName = s.ReadLineText();
            return true;
        case MTLLIB: {
            s.SkipBlanks();
            const wxString text = s.ReadLineText();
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
            s.SkipLine();
            return true;
        case FREE_FORM:
            // Curves and surfaces do not stop the polygons around them from loading. Their statements may
            // go on over lines ending in '\'.
            if (freeFormNoted.emplace(word, wordLength).second)
                LogHelper("<OBJParser>Free-form statement '" + LogToken(wxString::FromAscii(word, wordLength)) + "' skipped",
                          LOG_WARNING);
            s.SkipStatement(FREE_FORM);
            return true;
        case UNKNOWN: break;
        }
        LogHelper("<OBJParser>Unexpected token: '" + LogToken(s.ReadLineText()) + "'", LOG_ERROR);
        return false;
    }

    Scan s;
    const char* data;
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
    struct Resolved {
        std::size_t position;
        std::size_t texCoord;
        std::size_t normal;
    };
    std::vector<Resolved> resolved;   // the corners of the statement being taken over

    // The vertices of the group being read: per position, the stamp of the group, the latest vertex of
    // that position and what that vertex names; per vertex, what it names and the position's previous
    // vertex.
    struct First {
        std::uint32_t stamp = 0;
        std::uint32_t vertex = NONE;
        std::uint32_t texCoord = NONE;
        std::uint32_t normal = NONE;
    };
    struct Link {
        std::uint32_t texCoord;
        std::uint32_t normal;
        std::uint32_t next;
    };
    const bool share;
    const bool merge;   // groups merged by positions where they can be
    const ParallelFor& parallelFor;
    const std::size_t parallelNumbering;   // corners
    // The group's corners name only positions so far, and hold their numbers.
    bool numbering = true;
    // A face of the group was cut into triangles: its indices are no longer one per corner.
    bool cut = false;
    std::vector<First> firstOfPosition;
    std::vector<Link> links;
    std::uint32_t groupStamp = 1;
    int groupParts = -1;
    // Corners the chunks read that are not yet taken over.
    std::uint64_t cornersAhead = 0;
    bool chunked = false;
    std::uint64_t groupsFlushed = 0;
    std::uint64_t largestGroup = 0;   // corners
    wxString nodeName;
    wxString materialName;
    std::unordered_set<wxString, wxStringHash, wxStringEqual> materialsUsed;
    std::set<std::string> freeFormNoted;
    // Runs of corners taken over but not yet written (see Settle), and how much they add.
    struct PendingRun {
        const std::int32_t* from;   // the position numbers as written
        std::uint32_t statements;
        std::uint32_t corners;      // of each statement
        std::uint8_t type;
        std::size_t index;          // where the run's first index and corner go (its primitives follow those before it)
        std::size_t corner;
    };
    std::vector<PendingRun> pendingRuns;
    std::size_t pendingCorners = 0;
    std::size_t pendingPrimitives = 0;
    // The first corner of each position, found by Settle for so many corners of the group (all of them),
    // for NumberInParallel; empty otherwise.
    std::unique_ptr<std::uint32_t[]> firstUses;
    std::size_t firstUsesCorners = 0;
    // The runs of the group's corners kept for the merge by positions (see KeepForMerge), and how many
    // corners they hold; firstUses then holds the first corner of each position.
    std::vector<ObjMerge::PositionRun> mergeRuns;
    std::size_t mergeCorners = 0;
    // How many of the group's primitives KeepForMerge knows to be in order (IndexFacts).
    std::size_t keptPrimitivesInOrder = 0;
};

OBJParser::OBJParser(const wxString& fileName) : baseName(wxFileName(fileName).GetName()) {}

struct OBJParser::ReadChunks {
    std::vector<Chunk> chunks;
};

std::uint64_t OBJParser::ChunkBytes(std::uint64_t size) const
{
    return chunkSize ? chunkSize : std::clamp<std::uint64_t>(size / 16, 64u << 10, 1u << 20);
}

std::uint64_t OBJParser::ChunkCount(std::uint64_t size) const
{
    // A small file is read in order on one thread: handing chunks or numbering to other threads costs more
    // than it saves there.
    if (!parallelFor || (!chunkSize && size < IN_ORDER_BYTES)) return 0;
    const std::uint64_t count = size / ChunkBytes(size);
    return count < MIN_CHUNKS ? 0 : std::min(count, MAX_CHUNKS);
}

bool OBJParser::ReadFileInPieces(wxInputStream& stream, char* buffer, std::size_t room, std::size_t& length,
                                 ReadChunks& read) const
{
    // A large plain file is read in pieces side by side: copying it from the system's cache is bound by
    // one thread's speed.
    auto* fileStream = dynamic_cast<wxFileInputStream*>(&stream);
    if (!parallelFor || !fileStream || !fileStream->GetFile() || !fileStream->GetFile()->IsOpened()) return false;
    const wxFileOffset start = stream.TellI();
    const wxFileOffset end = stream.GetLength();
    if (start < 0 || end <= start || static_cast<std::uint64_t>(end - start) < 2 * READ_PIECE) return false;
    const auto bytes = static_cast<std::uint64_t>(end - start);
    if (bytes >= room) return false;
    const int descriptor = fileStream->GetFile()->fd();
    // A piece per chunk, each chunk read as soon as its own piece and those its statements may run into
    // are there: the reading of the chunks goes on beside the reading of the file.
    const std::uint64_t chunkCount = ChunkCount(bytes);
    const std::uint64_t pieces = chunkCount ? chunkCount : std::min<std::uint64_t>(bytes / READ_PIECE, MAX_CHUNKS);
    const auto pieceStart = [&](std::uint64_t k) { return k >= pieces ? bytes : bytes / pieces * k; };
    enum : int { UNREAD, READING, READ, FAILED };
    const std::unique_ptr<std::atomic<int>[]> state(new std::atomic<int>[pieces]);
    for (std::uint64_t k = 0; k < pieces; ++k) state[k].store(UNREAD, std::memory_order_relaxed);
    std::atomic<bool> whole{true};
    // The piece is read, by this thread unless another one began it; false when it cannot be.
    const auto ensure = [&](std::uint64_t k) {
        int now = UNREAD;
        if (state[k].compare_exchange_strong(now, READING, std::memory_order_acquire)) {
            std::uint64_t at = pieceStart(k);
            const std::uint64_t to = pieceStart(k + 1);
            // The piece's room is backed with memory in one call first, rather than a page fault at a time
            // as the read fills it.
            Platform::PrepareMemory(buffer + at, to - at);
            now = READ;
            while (at < to) {
                const std::int64_t got = Platform::ReadAt(descriptor, static_cast<std::uint64_t>(start) + at, buffer + at, to - at);
                if (got <= 0) {
                    now = FAILED;   // shorter than it said, or unreadable: read it in order instead
                    whole = false;
                    break;
                }
                at += static_cast<std::uint64_t>(got);
            }
            state[k].store(now, std::memory_order_release);
            state[k].notify_all();
        }
        // A piece being read is read to its end by the thread that began it, which waits for nothing else.
        while (now == READING || now == UNREAD) {
            state[k].wait(READING, std::memory_order_acquire);
            now = state[k].load(std::memory_order_acquire);
        }
        return now == READ;
    };
    // Chunks start where ParseBytes starts them: after the first line feed in their piece (the first at the
    // file's start). Where a piece holds none, or a chunk would start at the file's end, ParseBytes cuts the
    // file otherwise: it is cut again there, once read.
    std::atomic<bool> cut{chunkCount != 0};
    const auto chunkStart = [&](std::uint64_t k, std::uint64_t& at) {
        if (k == 0) return at = 0, true;
        const std::uint64_t from = pieceStart(k);
        const void* feed = std::memchr(buffer + from, '\n', pieceStart(k + 1) - from);
        if (!feed) return false;
        at = static_cast<std::uint64_t>(static_cast<const char*>(feed) - buffer) + 1;
        return at < bytes;
    };
    if (chunkCount) read.chunks.resize(chunkCount);
    // The bytes ask for large pages: each piece's room is then backed a fault and a zero fill per 2 MB
    // rather than per 4 KB (for the 1.11M bunny's 42 MB, 10,000 faults that cost some 18 ms of processor
    // time in all).
    Platform::AdviseLargePages(buffer, static_cast<std::size_t>(bytes));
    parallelFor(pieces, [&](std::size_t k) {
        if (!ensure(k) || !cut) return;
        Chunk& chunk = read.chunks[k];
        std::uint64_t from = 0;
        chunk.last = k + 1 == pieces;
        chunk.to = bytes;
        if (!chunkStart(k, from) || (!chunk.last && (!ensure(k + 1) || !chunkStart(k + 1, chunk.to)))) {
            cut = false;
            return;
        }
        // The bytes the chunk's statements may reach: up to the file's end for the last chunk.
        const std::uint64_t reach = chunk.last ? bytes : chunk.to + CHUNK_OVERRUN + VIEW_MARGIN;
        std::uint64_t next = k + 1;
        for (; next < pieces && pieceStart(next) < reach; ++next)
            if (!ensure(next)) return;
        const std::uint64_t there = pieceStart(next);
        ReadChunk(buffer, there, QuickEnd(buffer + from, buffer + there), from, chunk,
                  std::numeric_limits<std::uint64_t>::max(), there < bytes);
    });
    if (!whole || stream.SeekI(end) != end) {
        read.chunks.clear();
        stream.SeekI(start);
        return false;
    }
    if (!cut) read.chunks.clear();
    length = static_cast<std::size_t>(bytes);
    return true;
}

namespace {

// Room for the bytes of a stream that tells its length. From a megabyte on it is placed on whole large
// pages and asks for them: read into fresh memory, each 4 KB page otherwise costs a page fault and a
// zero fill of its own, and on a virtual machine that backs its memory on first touch those faults took
// longer than parsing the bytes. Larger rooms stay plain: a file of 8 MB or more is read in pieces on
// several threads, each backing its own part of the room. (A stream that tells no length may be far
// shorter than its first room.)
char* AllocateText(std::size_t bytes)
{
    constexpr std::size_t LARGE_PAGE = Platform::LARGE_PAGE_BYTES;
    constexpr std::size_t READ_IN_PIECES = 2 * READ_PIECE;
    if (bytes < LARGE_PAGE / 2 || bytes > READ_IN_PIECES)
        return static_cast<char*>(std::malloc(bytes));
    const std::size_t whole = (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
    char* text = static_cast<char*>(std::aligned_alloc(LARGE_PAGE, whole));
    if (text) Platform::AdviseLargePages(text, whole);
    return text;
}

}  // namespace

bool OBJParser::Parse(wxInputStream& stream, ObjScene& out)
{
    // The stream is read whole. A plain file's length is what it holds; any other stream's claim (an
    // archive entry states one) is no promise, so the buffer only grows as its bytes arrive.
    constexpr std::uint64_t FIRST_BLOCK = 1u << 20;
    constexpr std::uint64_t LARGEST_FIRST_BLOCK = 16u << 20;
    const wxFileOffset claimed = stream.GetLength();
    std::uint64_t first = FIRST_BLOCK;
    if (claimed > 0) {
        first = static_cast<std::uint64_t>(claimed) + 1;
        if (!stream.IsSeekable()) first = std::min(first, LARGEST_FIRST_BLOCK);
    }
    std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(first, std::numeric_limits<std::size_t>::max()));
    std::unique_ptr<char, decltype(&std::free)> text(claimed > 0 ? AllocateText(room) : static_cast<char*>(std::malloc(room)),
                                                     &std::free);
    std::size_t length = 0;
    ReadChunks chunks;
    if (text) ReadFileInPieces(stream, text.get(), room, length, chunks);
    const std::size_t readInPieces = length;
    for (;;) {
        if (!text) {
            LogHelper("<OBJParser>Cannot allocate " + std::to_string(room) + " bytes for the file", LOG_ERROR);
            LogHelper("<OBJParser>Scene not loaded properly", LOG_ERROR);
            out = ObjScene();
            return false;
        }
        if (length == room) {
            room = room > std::numeric_limits<std::size_t>::max() / 2 ? 0 : 2 * room;
            char* grown = room ? static_cast<char*>(std::realloc(text.get(), room)) : nullptr;
            if (grown) {
                text.release();
                text.reset(grown);
            } else {
                text.reset();
            }
            continue;
        }
        stream.Read(text.get() + length, room - length);
        const std::size_t got = std::min<std::size_t>(stream.LastRead(), room - length);
        length += got;
        // Short only at the stream's end or on an error; either ends the input.
        if (got == 0 || !stream.IsOk()) break;
    }
    // Bytes added to the file while it was read in pieces: its chunks are read again with them.
    if (length != readInPieces) chunks.chunks.clear();
    const bool parsed =
        ParseBytes(std::span<const std::byte>(reinterpret_cast<const std::byte*>(text.get()), length), out, &chunks);
    struct Bytes {
        std::unique_ptr<char, decltype(&std::free)> text;
        std::shared_ptr<void> arrays;
    };
    out.workingMemory = std::make_shared<Bytes>(Bytes{std::move(text), std::move(out.workingMemory)});
    return parsed;
}

bool OBJParser::Parse(std::span<const std::byte> bytes, ObjScene& out) { return ParseBytes(bytes, out, nullptr); }

bool OBJParser::ParseBytes(std::span<const std::byte> bytes, ObjScene& out, ReadChunks* readAlready)
{
    out = ObjScene();
    const char* data = reinterpret_cast<const char*>(bytes.data());
    const std::uint64_t size = bytes.size();
    const char* quickEnd = QuickEnd(data, data + size);
    std::vector<Chunk> chunks;
    // A small file is read in order on this thread: handing chunks or numbering to other threads costs
    // more than it saves there.
    static const ParallelFor none;
    const ParallelFor& sideBySide = chunkSize || size >= IN_ORDER_BYTES ? parallelFor : none;
    const std::uint64_t count = ChunkCount(size);
    if (readAlready && !readAlready->chunks.empty()) {
        chunks = std::move(readAlready->chunks);
    } else if (count) {
        // Each chunk starts after a line feed; the first at the file's start.
        std::vector<std::uint64_t> starts{0};
        for (std::uint64_t k = 1; k < count; ++k) {
            const std::uint64_t guess = std::max(size / count * k, starts.back());
            const void* feed = std::memchr(data + guess, '\n', size - guess);
            if (!feed) break;
            const auto start = static_cast<std::uint64_t>(static_cast<const char*>(feed) - data) + 1;
            if (start < size && start > starts.back()) starts.push_back(start);
        }
        chunks.resize(starts.size());
        parallelFor(chunks.size(), [&](std::size_t k) {
            Chunk& chunk = chunks[k];
            chunk.last = k + 1 == starts.size();
            chunk.to = chunk.last ? size : starts[k + 1];
            ReadChunk(data, size, quickEnd, starts[k], chunk);
        });
    } else if (!chunkSize && size > 0) {
        // Read on this thread alone, the file is still read as one chunk and taken over: a chunk's quick
        // passes over the common lines take about half the time of reading statement by statement.
        chunks.resize(1);
        chunks[0].last = true;
        chunks[0].to = size;
        ReadChunk(data, size, quickEnd, 0, chunks[0]);
    }
    Reader reader(*this, data, size, quickEnd, out, sideBySide);
    const bool read = reader.Run(chunks);
    out.workingMemory = reader.WorkingArrays(std::move(chunks));
    if (read) return true;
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
