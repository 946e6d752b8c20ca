#pragma once
// The small text writer of the text exporters and the interpreter's file commands: 8-bit strings and
// single-precision numbers written to an output stream with chained calls, so that a line reads as a
// sequence of writes:
//     writer.WriteFloat(x).WriteString(" ").WriteFloat(y).WriteString(" ").WriteFloat(z).WriteString("\r\n");
// Numbers are written in the program's short decimal form (FloatToString), so exported files and debug
// texts print numbers alike.
//
// The writer collects its text and hands it to the stream in blocks: exporters write millions of short
// pieces, and a stream call for each costs more than making the text. What it holds reaches the stream
// at Flush() and when the writer goes; check the stream only after that.

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

class wxOutputStream;

namespace KELO {

// The text as ISO 8859-1 bytes, as the readers decode names; a character that has no such byte
// becomes '?'.
std::string Latin1Bytes(const wxString& text);

// The integer as decimal ASCII: "0", or an optional '-' and the digits without leading zeros.
void WriteDecimalInt(wxOutputStream& stream, std::int32_t value);

class StreamWriter {
public:
    // The stream stays its creator's: it must outlive every use of the writer and is never closed here.
    explicit StreamWriter(wxOutputStream& stream);
    // Flush().
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // Hands what the writer holds to the stream.
    void Flush();

    // The bytes of a zero-terminated text, without the terminator. Null writes nothing.
    StreamWriter& WriteString(const char* text);
    // A text of known length.
    StreamWriter& WriteBytes(const char* text, std::size_t length);
    // A text in an array: up to its first zero byte, never past the array. For a literal the compiler
    // works the length out.
    template <std::size_t N>
    StreamWriter& WriteString(const char (&text)[N])
    {
        std::size_t length = 0;
        while (length < N && text[length] != '\0') ++length;
        return WriteBytes(text, length);
    }
    // The value's FloatToString text.
    StreamWriter& WriteFloat(float value);
    // WriteDecimalInt.
    StreamWriter& WriteInt(std::int32_t value);

private:
    static constexpr std::size_t BLOCK = 64 * 1024;

    // Room for n more bytes, flushing first when the block would overflow.
    char* Reserve(std::size_t n);

    wxOutputStream* stream;
    std::string pending;   // written, not yet handed to the stream
    std::size_t used = 0;  // bytes of pending in use
};

}  // namespace KELO
