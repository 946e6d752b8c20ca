#pragma once
// The one tokenizer of the program. Scene importers, image and light-profile readers, the console
// history, the command interpreter and the parameter texts all read through it.
//
// It reads either a private copy of a zero-terminated text, or a wxInputStream: through a window that is
// refilled whenever fewer than `margin` unread bytes remain, or read whole at construction. The window
// only moves forward: bytes before the cursor are dropped at the next refill.
//
// Every reader stops cleanly at the end of the input and reports failure through its result; nothing
// throws, and nothing logs except ReadFloats (a missing bracket), GetBuffer (a request larger than the
// window) and a window that cannot be allocated. A reader that examines a token keeps the whole token in
// the window while it looks ahead, so a token split by a refill reads exactly as it does over a text (up
// to tokens as long as the window itself).
//
// A delimiter set is a zero-terminated list of bytes; null stands for the default set " \t\n\r".

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class wxInputStream;

namespace KELO {

class TextParser {
public:
    // Over a copy of a zero-terminated 8-bit text. Null reads as the empty text.
    explicit TextParser(const char* text);
    // Over a stream that outlives the parser; the parser never closes it.
    // bufferSize != 0: a window of max(bufferSize, 10 * margin) bytes, margin at least 10, shrunk to the
    //                  stream's length + 1 when the stream is shorter.
    // bufferSize == 0: the whole stream is read at once (margin becomes 0; with an unknown size, zero bytes
    //                  end each piece of the stream read, so such text is not supported there).
    TextParser(wxInputStream* stream, std::uint64_t bufferSize, std::uint64_t margin);
    ~TextParser();

    TextParser(const TextParser&) = delete;
    TextParser& operator=(const TextParser&) = delete;

    // Moves the unread rest to the start of the window and reads more behind it. Without force only when
    // fewer than `margin` bytes are unread. False over a text, when nothing was consumed yet, or when the
    // stream is at its end.
    bool FillBuffer(bool force);
    // Moves past every byte in set (default set when null), refilling at the window's end.
    void SkipChars(const char* set);
    // Skips bytes of set, "#" comments to the end of their line and "/* */" comments, then tops the window
    // up. Comments are only recognised here, that is at the start of a token.
    void SkipSpace(const char* set = nullptr);

    // A word up to the first delimiter (which stays unread), or a double-quoted text without its quotes
    // (no escapes; without a closing quote it runs to the end of the input).
    std::string ReadWord(const char* delims = nullptr, bool skip = true);
    // ReadWord, except that within a double-quoted text a backslash followed by a double quote or a
    // backslash is kept with that byte and does not end the text (the caller decodes such escapes).
    std::string ReadWordEscaped(const char* delims = nullptr, bool skip = true);
    // ReadWord, decoded from UTF-8; a word that is not valid UTF-8 gives "".
    wxString ReadWordUTF8(const char* delims = nullptr, bool skip = true);
    // ReadWord, decoded from ISO 8859-1.
    wxString ReadWordLatin1(const char* delims = nullptr, bool skip = true);
    // The bytes up to the next line feed or carriage return, which is consumed (of "\r\n" the "\n" stays
    // unread), decoded from ISO 8859-1.
    wxString ReadLine();
    // The next byte, or -1 at the end of the input (a byte 0xFF also reads as -1).
    std::int8_t ReadChar(const char* delims = nullptr, bool skip = true);

    // An optional sign and decimal digits. On failure (no digit, or a value outside the type's range) out
    // is 0, the result false and the cursor back before the sign.
    bool ReadUnsigned(std::uint32_t& out, const char* delims = nullptr, bool skip = true);
    bool ReadInt(std::int32_t& out, const char* delims = nullptr, bool skip = true);
    // A decimal float at the cursor: sign ('+' or '-'), digits, fraction, exponent, correctly rounded to
    // the nearest float (beyond the range: the infinity or zero of its sign). "1.#INF" reads as infinity,
    // "1.#IND", "1.#QNAN" and "1.#QO" as NaN, each with its sign: the texts FloatToChars writes for them.
    // False, with the cursor back before the sign and out 0 of that sign, when the mantissa has no digit
    // ("e5" is no number); at the end of the input out is left untouched.
    bool ReadFloat(float& out);
    // The same after SkipSpace with delims.
    bool ReadFloat(float& out, const char* delims);
    // Up to count floats (0: as many as out holds; never more than out holds) separated by " ,\t\n\r" and
    // comments, stopping at ')' or at a text that is no number. brackets null, or an opening and a closing
    // byte that must enclose the list. Returns the number of floats stored.
    std::size_t ReadFloats(std::span<float> out, std::size_t count = 0, const char* brackets = nullptr,
                           const char* delims = nullptr, bool skip = true);
    // ReadFloats(out, 3): the three numbers of a "vertex x y z" line, taken straight from the window when
    // they lie whole in it without comments between them, else read the ReadFloats way. Same result,
    // same cursor.
    std::size_t ReadFloats3(std::span<float, 3> out);
    // After SkipSpace with delims: the index of the first keyword (list ends at its end or at a null entry)
    // that the next bytes equal, ignoring ASCII case, followed by a byte of terminators (null: the
    // delimiter set) or the end of the input; the cursor moves past it. -1 when none matches.
    int ReadKeyword(std::span<const char* const> keywords, const char* delims = nullptr,
                    const char* terminators = nullptr);
    bool MatchKeyword(const char* keyword, const char* delims = nullptr, const char* terminators = nullptr);

    // Raw reads: no skipping, no comments.
    // Copies n bytes to dst; false when the input ends first (what was there is copied).
    bool ReadBytes(void* dst, std::uint64_t n);
    // n bytes; zero bytes stand for what is missing when the input ends first. n is the caller's and must be
    // bounded by what the input can hold.
    std::string ReadRawString(std::uint64_t n);
    // n bytes decoded from ISO 8859-1; shorter when the input ends first.
    wxString ReadText(std::uint64_t n);
    // The bytes up to the next zero byte, which is consumed, decoded from UTF-8; without one the rest of
    // the input.
    wxString ReadStringUTF8();
    // count 4-byte values in the input's byte order. False, with the values read so far stored and the
    // cursor on the incomplete rest, when the input holds fewer.
    bool ReadRawInts(std::int32_t* out, std::size_t count);
    // Moves n bytes on, or to the end of the input.
    void Skip(std::uint64_t n);
    // n contiguous unread bytes at the cursor, refilling if needed, or null. The cursor does not move.
    const char* GetBuffer(std::uint64_t n);

    // The window, for readers that look at it directly.
    const char* Cursor() const { return cursor; }
    const char* End() const { return end; }
    std::uint64_t Capacity() const { return capacity; }
    std::uint64_t Margin() const { return margin; }
    std::uint64_t Offset() const { return offset; }
    // The stream position of the cursor.
    std::uint64_t Position() const { return offset + static_cast<std::uint64_t>(cursor - buffer); }

    // Line numbers for messages, off until asked for: from then on each refill counts the line feeds of
    // the bytes it drops, a pass over them that a reader without messages by line need not pay for.
    // Called before the first refill (right after construction).
    void CountLines() { countLines = true; }
    // The number of the line the cursor is on, from 1: one more than the line feeds before it. Only
    // after CountLines.
    std::uint64_t Line() const;

private:
    class ByteSet;

    std::uint64_t Unread() const { return static_cast<std::uint64_t>(end - cursor); }
    // The byte i places after the cursor, or -1 past the end of the input. Refills as needed while keeping
    // every byte from the cursor on, so a reader can look ahead over a whole token before consuming it.
    int PeekAt(std::uint64_t i)
    {
        return i < Unread() ? static_cast<unsigned char>(cursor[i]) : PeekRefill(i);
    }
    int PeekRefill(std::uint64_t i);
    void SkipSet(const ByteSet& set);
    void SkipSpace(const ByteSet& set);
    // Appends bytes up to the first one in stop (refilling); true when such a byte was found, and the
    // cursor is on it.
    bool ScanUntil(std::string& out, const ByteSet& stop);
    bool KeywordAt(const char* keyword, const ByteSet& terminators);
    bool Allocate(std::uint64_t size);
    // Reallocates the buffer to room + 1 bytes; on failure logs and leaves the parser empty.
    bool Grow(std::uint64_t room);
    void ReadWholeStream();
    void SetEmpty();

    wxInputStream* stream = nullptr;
    char* buffer = nullptr;
    char* cursor = nullptr;
    char* end = nullptr;
    std::uint64_t capacity = 0;
    std::uint64_t margin = 0;
    std::uint64_t offset = 0;
    bool countLines = false;
    std::uint64_t droppedLines = 0;   // line feeds of the bytes refills dropped, while counting
};

}  // namespace KELO
