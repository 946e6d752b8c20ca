#pragma once
// The tokens of VRML text: braces and brackets, double-quoted strings, and words (names, keywords and
// numbers). White space, commas, "#" comments and "/* */" comments separate them. The text is read from a
// stream through a window, so a file of any size is read without holding it whole.

#include <wx/stream.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KELO {

class VrmlLexer {
public:
    // The longest word kept whole; a longer one is cut there (the rest reads as further words).
    static constexpr std::size_t MAX_WORD = 4096;
    // The longest string kept; the rest of a longer one is read over and dropped.
    static constexpr std::size_t MAX_STRING = 1 << 20;

    explicit VrmlLexer(wxInputStream& stream);

    // Skips separators and comments; the next byte, or -1 at the end of the input.
    int Peek();
    // Consumes the byte Peek returned.
    void Take();
    // Peek() == c, and then consumes it.
    bool Accept(char c);
    bool AtEnd() { return Peek() < 0; }

    // A word up to a separator, a brace, a bracket, a quote or a comment; empty when none starts here.
    // The view lives until the next call.
    std::string_view Word();
    // The word Word would return, left unread; the view lives until the next call.
    std::string_view PeekWord();
    // A double-quoted string with the escapes \" and \\; false when no string starts here. A string cut
    // off by the end of the input ends there.
    bool String(std::string& out);
    // A decimal number; false (nothing consumed) when the next word is no number.
    bool Float(float& out);
    bool Int(std::int64_t& out);
    // Whether the next word starts like a number.
    bool NumberNext();

    // The rest of the current line without its line feed (the header line).
    std::string Line();
    // The raw next byte, no separators skipped; -1 at the end.
    int RawPeek();
    // After separators: whether the next bytes are the prefix, compared without regard to case (no
    // separator needed after it); consumed when they are.
    bool AcceptPrefix(std::string_view prefix);
    // Up to eight hexadecimal digits at the cursor, most significant first; the first byte that is none
    // ends the number and is consumed with it.
    std::uint32_t HexNumber();
    // Moves past the next count raw bytes, or to the end of the input.
    void SkipBytes(std::uint64_t count);

    std::uint64_t LineNumber() const { return line; }

private:
    bool Fill(std::size_t want);   // at least want unread bytes, unless the input ends first
    void SkipSeparators();

    wxInputStream& stream;
    std::vector<char> buffer;
    std::size_t pos = 0, end = 0;
    bool streamEnded = false;
    std::uint64_t line = 1;
    std::string word;
};

}  // namespace KELO
