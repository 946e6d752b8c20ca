/*
 * Splits a byte stream into tokens through one sliding window in which pos and end bound the
 * unread bytes. Fill shifts those bytes to the front and reads more behind them, so a view or
 * pointer into the buffer holds no longer than until the next refill. The token readers start with
 * SkipSeparators, which tries to have MAX_WORD bytes ahead; words and numbers can then be scanned
 * without a refill, while strings, comments and raw skips refill as they go. Line feeds are
 * counted where they are consumed, so that messages can name a line.
 */
#include "iovrml/vrmllexer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace KELO {

namespace {
constexpr std::size_t WINDOW = 1 << 20;

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '\f' || c == '\v'; }
bool EndsWord(char c) { return IsSeparator(c) || c == '{' || c == '}' || c == '[' || c == ']' || c == '"' || c == '#'; }
}  // namespace

VrmlLexer::VrmlLexer(wxInputStream& stream) : stream(stream)
{
    // A small file gets a window of its own size (Inline files are often small and many).
    const std::size_t known = stream.GetSize();
    // A 100-byte file gets 2 * 4096 = 8192 bytes, a 5 MB file the full window, and a stream that
    // reports size 0 the full window too. The lower bound leaves room for the MAX_WORD bytes
    // SkipSeparators asks for.
    buffer.resize(known > 0 ? std::clamp<std::size_t>(known + 1, 2 * MAX_WORD, WINDOW) : WINDOW);
}

bool VrmlLexer::Fill(std::size_t want)
{
    if (end - pos >= want) return true;
    while (!streamEnded && end - pos < want) {
        // Moving the unread bytes down changes what every offset into the buffer refers to, so
        // callers work from pos again after a refill.
        if (pos > 0) {
            std::memmove(buffer.data(), buffer.data() + pos, end - pos);
            end -= pos;
            pos = 0;
        }
        // The buffer is full of unread bytes here, which means want is larger than the buffer;
        // without the break the loop would read zero bytes and take that for the end of the
        // stream.
        if (end == buffer.size()) break;
        stream.Read(buffer.data() + end, buffer.size() - end);
        const std::size_t got = stream.LastRead();
        if (got == 0) streamEnded = true;   // end, or a read error: either way nothing more comes
        end += got;
    }
    return end - pos >= want;
}

int VrmlLexer::RawPeek()
{
    if (!Fill(1)) return -1;
    return static_cast<unsigned char>(buffer[pos]);
}

void VrmlLexer::SkipSeparators()
{
    for (;;) {
        // A whole word ahead, so the readers after this need no refill of their own.
        if (end - pos < MAX_WORD && !streamEnded) Fill(MAX_WORD);
        if (pos == end) return;
        const char c = buffer[pos];
        if (IsSeparator(c)) {
            if (c == '\n') ++line;
            ++pos;
        } else if (c == '#') {
            // To the end of the line, refilling as the comment runs on.
            for (;;) {
                if (pos == end && !Fill(1)) return;
                // The line feed stays unread, so the separator branch above counts the line.
                if (buffer[pos] == '\n') break;
                ++pos;
            }
        } else if (c == '/' && end - pos >= 2 && buffer[pos + 1] == '*') {
            pos += 2;
            for (;;) {
                // Two bytes are asked for, so a "*" in the window's last place is still compared
                // together with the "/" after it.
                if (!Fill(2)) {   // an unclosed comment runs to the end of the input
                    pos = end;
                    return;
                }
                if (buffer[pos] == '*' && buffer[pos + 1] == '/') {
                    pos += 2;
                    break;
                }
                if (buffer[pos] == '\n') ++line;
                ++pos;
            }
        } else {
            return;
        }
    }
}

int VrmlLexer::Peek()
{
    SkipSeparators();
    return pos < end ? static_cast<unsigned char>(buffer[pos]) : -1;
}

void VrmlLexer::Take()
{
    if (pos < end) ++pos;
}

bool VrmlLexer::Accept(char c)
{
    if (Peek() != static_cast<unsigned char>(c)) return false;
    Take();
    return true;
}

std::string_view VrmlLexer::Word()
{
    SkipSeparators();
    std::size_t n = 0;
    while (pos + n < end && n < MAX_WORD && !EndsWord(buffer[pos + n])) ++n;
    // The copy lets the result outlast a refill; PeekWord returns a view into the window itself.
    word.assign(buffer.data() + pos, n);
    pos += n;
    return word;
}

std::string_view VrmlLexer::PeekWord()
{
    SkipSeparators();   // leaves a whole word in the window
    std::size_t n = 0;
    while (pos + n < end && n < MAX_WORD && !EndsWord(buffer[pos + n])) ++n;
    return std::string_view(buffer.data() + pos, n);
}

bool VrmlLexer::String(std::string& out)
{
    if (Peek() != '"') return false;
    Take();
    out.clear();
    for (;;) {
        if (pos == end && !Fill(1)) return true;
        char c = buffer[pos++];
        if (c == '"') return true;
        // A backslash is dropped and the byte after it taken as it is: \" gives a quote that does
        // not end the string, and \n gives the letter n.
        if (c == '\\') {
            if (pos == end && !Fill(1)) return true;
            c = buffer[pos++];
        }
        if (c == '\n') ++line;
        if (out.size() < MAX_STRING) out.push_back(c);
    }
}

bool VrmlLexer::NumberNext()
{
    const int c = Peek();
    if (c < 0) return false;
    if ((c >= '0' && c <= '9') || c == '.') return true;
    if (c != '-' && c != '+') return false;
    // A sign counts as a number only with a digit or a point behind it, so "-x" stays a word.
    if (end - pos < 2) return false;
    const char d = buffer[pos + 1];
    return (d >= '0' && d <= '9') || d == '.';
}

bool VrmlLexer::Float(float& out)
{
    if (!NumberNext()) return false;   // it skipped to the number with a whole word in the window
    const char* first = buffer.data() + pos;
    const char* last = buffer.data() + end;
    const char* start = first;
    // from_chars takes no leading plus, so it is stepped over here; start still points at it, so
    // that it is consumed with the digits.
    if (*first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, last, out);
    if (ptr == first) return false;
    if (ec == std::errc::result_out_of_range) {
        // Beyond the float range: the infinity or zero of its sign, as the other readers do.
        double wide = 0;
        std::from_chars(first, last, wide);
        out = static_cast<float>(wide);
    }
    pos += static_cast<std::size_t>(ptr - start);
    return true;
}

bool VrmlLexer::Int(std::int64_t& out)
{
    if (!NumberNext()) return false;
    const char* first = buffer.data() + pos;
    const char* last = buffer.data() + end;
    const char* start = first;
    if (*first == '+') ++first;
    int base = 10;
    // from_chars does not read the "0x" itself: with it removed, "0x1F" is parsed in base 16 as
    // 31.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        first += 2;
        base = 16;
    }
    const auto [ptr, ec] = std::from_chars(first, last, out, base);
    if (ptr == first) return false;
    // Integers beyond 64 bits are held at the nearest end of the range instead of leaving out
    // unset.
    if (ec == std::errc::result_out_of_range) out = *first == '-' ? INT64_MIN : INT64_MAX;
    pos += static_cast<std::size_t>(ptr - start);
    // A float where an integer is expected: its fraction is read over.
    while (pos < end && !EndsWord(buffer[pos])) ++pos;
    return true;
}

bool VrmlLexer::AcceptPrefix(std::string_view prefix)
{
    SkipSeparators();
    // On a mismatch nothing but separators has been consumed, so the caller can go on to read the
    // same bytes as a word.
    if (!Fill(prefix.size())) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(buffer[pos + i]), b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    pos += prefix.size();
    return true;
}

std::uint32_t VrmlLexer::HexNumber()
{
    std::uint32_t value = 0;
    for (int digits = 0; digits < 8; ++digits) {
        const int c = RawPeek();
        if (c < 0) return value;
        ++pos;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // "1F " gives 1 * 16 + 15 = 31 and eats the blank. After eight digits the loop ends by
        // itself and the next byte stays unread.
        if (digit < 0) {
            if (c == '\n') ++line;
            return value;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

void VrmlLexer::SkipBytes(std::uint64_t count)
{
    while (count > 0) {
        if (pos == end && !Fill(1)) return;
        // A count larger than the window is worked off in pieces, one window's unread bytes at a
        // time.
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - pos));
        line += static_cast<std::uint64_t>(std::count(buffer.data() + pos, buffer.data() + pos + step, '\n'));
        pos += step;
        count -= step;
    }
}

std::string VrmlLexer::Line()
{
    std::string text;
    for (;;) {
        if (pos == end && !Fill(1)) return text;
        const char c = buffer[pos++];
        if (c == '\n') {
            ++line;
            return text;
        }
        // A longer line is still consumed to its end; just the text kept is cut at MAX_WORD bytes.
        if (text.size() < MAX_WORD) text.push_back(c);
    }
}

}  // namespace KELO
