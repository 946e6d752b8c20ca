#include "base/text/textparser.h"

#include "base/text/decimalfloat.h"
#include "base/loghelper.h"

#include <wx/stream.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace KELO {

namespace {

const char* const DEFAULT_DELIMITERS = " \t\n\r";
// The window is never smaller than ten margins, and the margin never below this.
constexpr std::uint64_t MIN_MARGIN = 10;
// Whole-stream mode with an unknown size reads in pieces of this many bytes, each in blocks.
constexpr std::uint64_t WHOLE_STREAM_PIECE = 9'999'999;
constexpr std::uint64_t WHOLE_STREAM_BLOCK = 1u << 16;
// Whole-stream mode with a known size starts with at most this much and grows as bytes arrive: the size
// is the stream's own claim (an archive entry states one), not a promise.
constexpr std::uint64_t WHOLE_STREAM_FIRST_BLOCK = 16u << 20;

// What an empty parser, or one whose window could not be allocated, reads: the terminator alone. It is
// never written, because such a parser never refills.
char emptyInput[1] = {0};

const char* DefaultedSet(const char* set) { return set ? set : DEFAULT_DELIMITERS; }

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

int AsciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

wxString FromLatin1(const char* bytes, std::size_t length)
{
    std::wstring wide(length, L'\0');
    for (std::size_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(bytes[i]);
    return wxString(wide);
}

wxString FromUTF8(const std::string& bytes) { return wxString::FromUTF8(bytes.data(), bytes.size()); }


void AllocationFailed(std::uint64_t size)
{
    LogHelper("<TextParser>Cannot allocate a buffer of " + std::to_string(size) + " bytes", LOG_ERROR);
}


// The line feeds in [from, to), eight bytes at a time: in x a byte is zero exactly where the text has a
// line feed, and ((x & 0x7F..) + 0x7F..) | x has the high bit of every byte that is not zero.
std::uint64_t LineFeeds(const char* from, const char* to)
{
    constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t FEEDS = 0x0A0A0A0A0A0A0A0Aull;
    std::uint64_t count = 0;
    for (; to - from >= 8; from += 8) {
        std::uint64_t word;
        std::memcpy(&word, from, sizeof word);
        const std::uint64_t x = word ^ FEEDS;
        const std::uint64_t nonZero = ((x & LOW7) + LOW7) | x;
        count += static_cast<std::uint64_t>(std::popcount(~nonZero & ~LOW7));
    }
    for (; from < to; ++from) count += *from == '\n' ? 1 : 0;
    return count;
}

}  // namespace

// A delimiter set as 256 bits. A zero byte is never in a set: it ends the set's text.
class TextParser::ByteSet {
public:
    explicit ByteSet(const char* set)
    {
        for (const char* p = set; *p; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            bits[c >> 6] |= std::uint64_t(1) << (c & 63);
        }
    }
    bool Has(char byte) const
    {
        const auto c = static_cast<unsigned char>(byte);
        return (bits[c >> 6] >> (c & 63)) & 1;
    }
    bool Has(int c) const { return c >= 0 && c < 256 && Has(static_cast<char>(c)); }

private:
    std::uint64_t bits[4] = {};
};

TextParser::TextParser(const char* text)
{
    const std::uint64_t length = text ? std::strlen(text) : 0;
    if (!Allocate(length + 1)) return;
    if (length) std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    capacity = length + 1;
    cursor = buffer;
    end = buffer + length;
}

TextParser::TextParser(wxInputStream* source, std::uint64_t bufferSize, std::uint64_t marginSize)
    : stream(source)
{
    if (!stream) {
        SetEmpty();
        return;
    }
    if (bufferSize == 0) {
        ReadWholeStream();
        return;
    }
    margin = std::max(marginSize, MIN_MARGIN);
    constexpr std::uint64_t MAX_SIZE = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t tenMargins = margin > MAX_SIZE / 10 ? MAX_SIZE : 10 * margin;
    const std::uint64_t size = std::max(bufferSize, tenMargins);
    if (!Allocate(size)) return;
    capacity = size;
    stream->Read(buffer, capacity - 1);
    const std::uint64_t got = std::min<std::uint64_t>(stream->LastRead(), capacity - 1);
    if (got < capacity - 1) capacity = got + 1;
    buffer[capacity - 1] = '\0';
    cursor = buffer;
    end = buffer + capacity - 1;
}

TextParser::~TextParser()
{
    if (buffer != emptyInput) std::free(buffer);
}

void TextParser::SetEmpty()
{
    if (buffer && buffer != emptyInput) std::free(buffer);
    buffer = cursor = end = emptyInput;
    capacity = 1;
    margin = 0;
    offset = 0;
}

bool TextParser::Allocate(std::uint64_t size)
{
    buffer = size <= std::numeric_limits<std::size_t>::max() ? static_cast<char*>(std::malloc(size)) : nullptr;
    if (buffer) return true;
    AllocationFailed(size);
    SetEmpty();
    return false;
}

bool TextParser::Grow(std::uint64_t room)
{
    char* grown = nullptr;
    if (room < std::numeric_limits<std::size_t>::max()) grown = static_cast<char*>(std::realloc(buffer, room + 1));
    if (grown) {
        buffer = grown;
        return true;
    }
    AllocationFailed(room + 1);
    SetEmpty();
    return false;
}

void TextParser::ReadWholeStream()
{
    margin = 0;
    const std::uint64_t size = stream->GetSize();
    std::uint64_t length = 0;
    if (size != 0) {
        // The size is the stream's own claim (an archive entry states one), not a promise: the buffer grows
        // only as the bytes arrive.
        std::uint64_t room = std::min(size, WHOLE_STREAM_FIRST_BLOCK);
        if (!Allocate(room + 1)) return;
        for (;;) {
            const std::uint64_t asked = room - length;
            stream->Read(buffer + length, asked);
            const std::uint64_t got = std::min<std::uint64_t>(stream->LastRead(), asked);
            length += got;
            if (length == size || got < asked) break;
            room = std::min(size, 2 * room);
            if (!Grow(room)) return;
        }
    } else {
        // The stream is taken in pieces of WHOLE_STREAM_PIECE bytes, each up to its first zero byte, so text
        // with zero bytes is not read this way. The pieces are read in small blocks: the stream clears
        // all it is asked to fill, and most streams are far shorter than a piece.
        std::uint64_t room = WHOLE_STREAM_BLOCK;
        if (!Allocate(room + 1)) return;
        std::uint64_t pieceRead = 0;   // bytes of the current piece read so far
        bool pieceCut = false;         // whether the current piece has met its zero byte
        for (;;) {
            const std::uint64_t asked = std::min(WHOLE_STREAM_BLOCK, WHOLE_STREAM_PIECE - pieceRead);
            if (room - length < asked) {
                room = std::max(2 * room, length + asked);
                if (!Grow(room)) return;
            }
            stream->Read(buffer + length, asked);
            const std::uint64_t got = std::min<std::uint64_t>(stream->LastRead(), asked);
            if (!pieceCut) {
                const std::uint64_t kept = strnlen(buffer + length, got);
                length += kept;
                pieceCut = kept < got;
            }
            pieceRead += got;
            if (pieceRead == WHOLE_STREAM_PIECE) {
                pieceRead = 0;
                pieceCut = false;
            }
            // Short only at the stream's end or on an error; either ends the input.
            if (got < asked || !stream->IsOk()) break;
        }
    }
    if (char* fitted = static_cast<char*>(std::realloc(buffer, length + 1))) buffer = fitted;
    buffer[length] = '\0';
    capacity = length + 1;
    cursor = buffer;
    end = buffer + length;
}

bool TextParser::FillBuffer(bool force)
{
    if (margin == 0 || !stream) return false;
    if (cursor == buffer) return false;
    const std::uint64_t rest = Unread();
    if (rest >= margin && !force) return false;
    // An error ends the input as its end does: asking again would not bring the bytes back.
    if (!stream->IsOk()) return false;
    const std::uint64_t consumed = static_cast<std::uint64_t>(cursor - buffer);
    if (countLines) droppedLines += LineFeeds(buffer, cursor);
    std::memmove(buffer, cursor, rest);
    const std::uint64_t asked = capacity - rest - 1;
    stream->Read(buffer + rest, asked);
    const std::uint64_t got = std::min<std::uint64_t>(stream->LastRead(), asked);
    if (got < asked) capacity = rest + got + 1;
    end = buffer + rest + got;
    *end = '\0';
    offset += consumed;
    cursor = buffer;
    return true;
}

std::uint64_t TextParser::Line() const { return 1 + droppedLines + LineFeeds(buffer, cursor); }

int TextParser::PeekRefill(std::uint64_t i)
{
    while (i >= Unread())
        if (!FillBuffer(true)) return -1;
    return static_cast<unsigned char>(cursor[i]);
}

void TextParser::SkipSet(const ByteSet& set)
{
    for (;;) {
        while (cursor < end && set.Has(*cursor)) ++cursor;
        if (cursor < end || !FillBuffer(false)) return;
    }
}

void TextParser::SkipChars(const char* set) { SkipSet(ByteSet(DefaultedSet(set))); }

void TextParser::SkipSpace(const char* set) { SkipSpace(ByteSet(DefaultedSet(set))); }

void TextParser::SkipSpace(const ByteSet& set)
{
    for (;;) {
        SkipSet(set);
        FillBuffer(false);
        const int c = PeekAt(0);
        if (c == '#') {
            // The line end stays unread: the next pass skips it when it is in the set.
            for (;;) {
                while (cursor < end && *cursor != '\n' && *cursor != '\r') ++cursor;
                if (cursor < end || !FillBuffer(false)) break;
            }
        } else if (c == '/' && PeekAt(1) == '*') {
            cursor += 2;
            bool closed = false;
            for (;;) {
                // Look at pairs only, so a '*' that ends the window waits for the refill that may bring its '/'.
                while (end - cursor >= 2) {
                    if (cursor[0] == '*' && cursor[1] == '/') {
                        cursor += 2;
                        closed = true;
                        break;
                    }
                    ++cursor;
                }
                if (closed || !FillBuffer(false)) break;
            }
        } else {
            return;
        }
    }
}

bool TextParser::ScanUntil(std::string& out, const ByteSet& stop)
{
    for (;;) {
        const char* start = cursor;
        while (cursor < end && !stop.Has(*cursor)) ++cursor;
        out.append(start, static_cast<std::size_t>(cursor - start));
        if (cursor < end) return true;
        if (!FillBuffer(false)) return false;
    }
}

std::string TextParser::ReadWord(const char* delims, bool skip)
{
    const ByteSet set(DefaultedSet(delims));
    if (skip) SkipSpace(set);
    std::string word;
    if (PeekAt(0) == '"') {
        static const ByteSet QUOTE("\"");
        ++cursor;
        if (ScanUntil(word, QUOTE)) ++cursor;
    } else {
        ScanUntil(word, set);
    }
    FillBuffer(false);
    return word;
}

std::string TextParser::ReadWordEscaped(const char* delims, bool skip)
{
    const ByteSet set(DefaultedSet(delims));
    if (skip) SkipSpace(set);
    if (PeekAt(0) != '"') return ReadWord(delims, false);
    static const ByteSet STOP("\"\\");
    std::string word;
    ++cursor;
    while (ScanUntil(word, STOP)) {
        if (*cursor == '"') {
            ++cursor;
            break;
        }
        // A backslash: an escaped quote or backslash stays in the text with it, anything else follows.
        const int next = PeekAt(1);
        word.push_back('\\');
        ++cursor;
        if (next == '"' || next == '\\') {
            word.push_back(static_cast<char>(next));
            ++cursor;
        }
    }
    FillBuffer(false);
    return word;
}

wxString TextParser::ReadWordUTF8(const char* delims, bool skip) { return FromUTF8(ReadWord(delims, skip)); }

wxString TextParser::ReadWordLatin1(const char* delims, bool skip)
{
    const std::string word = ReadWord(delims, skip);
    return FromLatin1(word.data(), word.size());
}

wxString TextParser::ReadLine()
{
    static const ByteSet LINE_ENDS("\n\r");
    std::string line;
    if (ScanUntil(line, LINE_ENDS)) ++cursor;
    FillBuffer(false);
    return FromLatin1(line.data(), line.size());
}

std::int8_t TextParser::ReadChar(const char* delims, bool skip)
{
    if (skip) SkipSpace(ByteSet(DefaultedSet(delims)));
    const int c = PeekAt(0);
    if (c < 0) return -1;
    ++cursor;
    return static_cast<std::int8_t>(c);
}

bool TextParser::ReadUnsigned(std::uint32_t& out, const char* delims, bool skip)
{
    out = 0;
    if (skip) SkipSpace(ByteSet(DefaultedSet(delims)));
    std::uint64_t i = PeekAt(0) == '+' ? 1 : 0;
    const std::uint64_t digitsFrom = i;
    std::uint64_t value = 0;
    for (int c; IsDigit(c = PeekAt(i)); ++i) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        // A value that does not fit is refused, not wrapped: a wrong count read on would do more harm.
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    if (i == digitsFrom) return false;
    cursor += i;
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool TextParser::ReadInt(std::int32_t& out, const char* delims, bool skip)
{
    out = 0;
    if (skip) SkipSpace(ByteSet(DefaultedSet(delims)));
    const int sign = PeekAt(0);
    const bool negative = sign == '-';
    std::uint64_t i = sign == '-' || sign == '+' ? 1 : 0;
    const std::uint64_t digitsFrom = i;
    const std::uint64_t limit = negative ? std::uint64_t(1) << 31 : (std::uint64_t(1) << 31) - 1;
    std::uint64_t value = 0;
    for (int c; IsDigit(c = PeekAt(i)); ++i) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > limit) return false;
    }
    if (i == digitsFrom) return false;
    cursor += i;
    out = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
    return true;
}

bool TextParser::ReadFloat(float& out, const char* delims)
{
    SkipSpace(ByteSet(DefaultedSet(delims)));
    return ReadFloat(out);
}

bool TextParser::ReadFloat(float& out)
{
    // Nearly every number lies whole in the window: scanned there straight from memory, with the zero
    // byte that always follows the window's end to stop the scan. A token that reaches that end may go
    // on in the bytes still to come, and is scanned again through PeekAt, which refills (and keeps the
    // whole token in the window).
    const char* at = cursor;
    Decimal::Text text = Decimal::Scan([at](std::uint64_t i) { return static_cast<int>(static_cast<unsigned char>(at[i])); });
    if (text.length >= Unread()) {
        if (PeekAt(0) < 0) return false;
        text = Decimal::Scan([this](std::uint64_t i) { return PeekAt(i); });
    }
    // How infinities and NaNs were always written to our files: "-1.#INF000" is negative infinity.
    std::uint64_t length = 0;
    const bool read = Decimal::Read(text, cursor, [this](std::uint64_t k) { return PeekAt(k); }, out, length);
    cursor += length;
    return read;
}

std::size_t TextParser::ReadFloats(std::span<float> out, std::size_t count, const char* brackets, const char* delims,
                                   bool skip)
{
    const bool bracketed = brackets && brackets[0] && brackets[1];
    if (bracketed) {
        if (skip) SkipSpace(ByteSet(DefaultedSet(delims)));
        if (ReadChar(nullptr, false) != static_cast<std::int8_t>(brackets[0])) {
            LogHelper("EXPECTED parenthesis\t" + ReadLine(), LOG_ERROR);
            return 0;
        }
    }
    // Never more than the destination holds, whatever count says.
    const std::size_t limit = count == 0 ? out.size() : std::min(count, out.size());
    static const ByteSet SEPARATORS(" ,\t\n\r");
    std::size_t stored = 0;
    while (stored < limit) {
        SkipSpace(SEPARATORS);
        if (PeekAt(0) == ')') break;
        float value = 0.0f;
        if (!ReadFloat(value)) break;
        out[stored++] = value;
    }
    if (bracketed) {
        SkipSpace(ByteSet(DEFAULT_DELIMITERS));
        if (ReadChar(nullptr, false) != static_cast<std::int8_t>(brackets[1]))
            LogHelper("EXPECTED parenthesis\t", LOG_ERROR);
    }
    return stored;
}

std::size_t TextParser::ReadFloats3(std::span<float, 3> out)
{
    // The bytes ReadFloats passes between numbers, comments aside; a zero byte (which always follows the
    // window's end) is none of them.
    const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r'; };
    char* at = cursor;
    float values[3];
    std::size_t stored = 0;
    for (; stored < 3; ++stored) {
        while (separator(*at)) ++at;
        // A comment, or the window's end, which more bytes may follow: the ReadFloats way, from the start.
        if (at == end || *at == '#' || *at == '/') return ReadFloats(out, 3);
        if (*at == ')') break;
        // The zero byte after the window's end stops the scan: a number that reaches it may go on.
        if (const char* next = at; Decimal::Quick(next, values[stored])) {
            if (next == end) return ReadFloats(out, 3);
            at += next - at;
            continue;
        }
        const Decimal::Text text =
            Decimal::Scan([at](std::uint64_t i) { return static_cast<int>(static_cast<unsigned char>(at[i])); });
        if (text.length >= static_cast<std::uint64_t>(end - at) || text.special) return ReadFloats(out, 3);
        if (!text.digits) break;
        values[stored] = Decimal::Value(text, at);
        at += text.length;
    }
    std::copy_n(values, stored, out.begin());
    cursor = at;
    return stored;
}

bool TextParser::KeywordAt(const char* keyword, const ByteSet& terminators)
{
    std::uint64_t i = 0;
    for (; keyword[i]; ++i) {
        const int c = PeekAt(i);
        if (c < 0 || AsciiLower(c) != AsciiLower(static_cast<unsigned char>(keyword[i]))) return false;
    }
    const int next = PeekAt(i);
    if (next >= 0 && !terminators.Has(next)) return false;
    cursor += i;
    return true;
}

int TextParser::ReadKeyword(std::span<const char* const> keywords, const char* delims, const char* terminators)
{
    const char* set = DefaultedSet(delims);
    SkipSpace(ByteSet(set));
    const ByteSet stop(terminators ? terminators : set);
    for (std::size_t k = 0; k < keywords.size() && keywords[k]; ++k)
        if (KeywordAt(keywords[k], stop)) return static_cast<int>(k);
    return -1;
}

bool TextParser::MatchKeyword(const char* keyword, const char* delims, const char* terminators)
{
    const char* set = DefaultedSet(delims);
    SkipSpace(ByteSet(set));
    return keyword && KeywordAt(keyword, ByteSet(terminators ? terminators : set));
}

bool TextParser::ReadBytes(void* dst, std::uint64_t n)
{
    auto* out = static_cast<char*>(dst);
    for (;;) {
        const std::uint64_t take = std::min(n, Unread());
        if (take) std::memcpy(out, cursor, take);
        out += take;
        cursor += take;
        n -= take;
        if (n == 0) return true;
        if (!FillBuffer(false)) return false;
    }
}

std::string TextParser::ReadRawString(std::uint64_t n)
{
    std::string bytes;
    for (;;) {
        const std::uint64_t take = std::min(n - bytes.size(), Unread());
        bytes.append(cursor, take);
        cursor += take;
        if (bytes.size() == n || !FillBuffer(false)) break;
    }
    bytes.resize(n, '\0');
    return bytes;
}

wxString TextParser::ReadText(std::uint64_t n)
{
    std::string bytes;
    for (;;) {
        const std::uint64_t take = std::min(n - bytes.size(), Unread());
        bytes.append(cursor, take);
        cursor += take;
        if (bytes.size() == n || !FillBuffer(false)) break;
    }
    return FromLatin1(bytes.data(), bytes.size());
}

wxString TextParser::ReadStringUTF8()
{
    std::string bytes;
    for (;;) {
        const auto* zero = static_cast<const char*>(std::memchr(cursor, 0, Unread()));
        if (zero) {
            bytes.append(cursor, static_cast<std::size_t>(zero - cursor));
            cursor += zero - cursor + 1;
            break;
        }
        bytes.append(cursor, static_cast<std::size_t>(end - cursor));
        cursor = end;
        if (!FillBuffer(false)) break;
    }
    return FromUTF8(bytes);
}

bool TextParser::ReadRawInts(std::int32_t* out, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k) {
        FillBuffer(false);
        if (Unread() < sizeof(std::int32_t)) return false;
        std::memcpy(out + k, cursor, sizeof(std::int32_t));
        cursor += sizeof(std::int32_t);
    }
    return true;
}

void TextParser::Skip(std::uint64_t n)
{
    for (;;) {
        const std::uint64_t take = std::min(n, Unread());
        cursor += take;
        n -= take;
        if (n == 0 || !FillBuffer(false)) return;
    }
}

const char* TextParser::GetBuffer(std::uint64_t n)
{
    if (Unread() >= n) return cursor;
    if (n > capacity) {
        LogHelper("<TextParser>GetBuffer: size bigger than buffSize", LOG_MESSAGE_LEVEL);
        return nullptr;
    }
    FillBuffer(true);
    return Unread() >= n ? cursor : nullptr;
}

}  // namespace KELO
