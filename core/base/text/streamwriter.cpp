#include "base/text/streamwriter.h"

#include "base/text/floattostring.h"

#include <wx/stream.h>

#include <cstring>

namespace KELO {

std::string Latin1Bytes(const wxString& text)
{
    std::string bytes;
    bytes.reserve(text.length());
    for (const wxUniChar c : text) bytes.push_back(c.GetValue() < 256 ? static_cast<char>(c.GetValue()) : '?');
    return bytes;
}

void WriteDecimalInt(wxOutputStream& stream, std::int32_t value)
{
    char text[12];
    char* end = text + sizeof text;
    char* at = end;
    // In 64 bits, so that the most negative value has a magnitude too.
    std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--at = '-';
    stream.Write(at, static_cast<std::size_t>(end - at));
}

StreamWriter& StreamWriter::WriteString(const char* text)
{
    if (text && *text) stream->Write(text, std::strlen(text));
    return *this;
}

StreamWriter& StreamWriter::WriteFloat(float value)
{
    // Exporters write millions of numbers: each is built in a local buffer, not a string, and written
    // in one piece.
    char text[FLOAT_TEXT_CAPACITY];
    stream->Write(text, FloatToChars(value, text));
    return *this;
}

StreamWriter& StreamWriter::WriteInt(std::int32_t value)
{
    WriteDecimalInt(*stream, value);
    return *this;
}

}  // namespace KELO
