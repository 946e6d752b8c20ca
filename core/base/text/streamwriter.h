#pragma once
// The small text writer of the text exporters and the interpreter's file commands: 8-bit strings and
// single-precision numbers written to an output stream with chained calls, so that a line reads as a
// sequence of writes:
//     writer.WriteFloat(x).WriteString(" ").WriteFloat(y).WriteString(" ").WriteFloat(z).WriteString("\r\n");
// Numbers are written in the program's short decimal form (FloatToString), so exported files and debug
// texts print numbers alike.

#include <wx/string.h>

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
    explicit StreamWriter(wxOutputStream& stream) : stream(&stream) {}

    // The bytes of a zero-terminated text, without the terminator. Null writes nothing.
    StreamWriter& WriteString(const char* text);
    // The value's FloatToString text.
    StreamWriter& WriteFloat(float value);
    // WriteDecimalInt.
    StreamWriter& WriteInt(std::int32_t value);

private:
    wxOutputStream* stream;
};

}  // namespace KELO
