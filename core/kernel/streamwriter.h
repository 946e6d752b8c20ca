#pragma once
// The small text writer of the text exporters and the interpreter's file commands: 8-bit strings and
// single-precision numbers written to an output stream with chained calls, so that a line reads as a
// sequence of writes:
//     writer.WriteFloat(x).WriteString(" ").WriteFloat(y).WriteString(" ").WriteFloat(z).WriteString("\r\n");
// Numbers are written in the program's short decimal form (FloatToString), so exported files and debug
// texts print numbers alike.

class wxOutputStream;

namespace KELO {

class StreamWriter {
public:
    // The stream stays its creator's: it must outlive every use of the writer and is never closed here.
    explicit StreamWriter(wxOutputStream& stream) : stream(&stream) {}

    // The bytes of a zero-terminated text, without the terminator. Null writes nothing.
    StreamWriter& WriteString(const char* text);
    // The value's FloatToString text.
    StreamWriter& WriteFloat(float value);

private:
    wxOutputStream* stream;
};

}  // namespace KELO
