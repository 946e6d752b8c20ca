#include "kernel/streamwriter.h"

#include "scene/floattostring.h"

#include <wx/stream.h>

#include <cstring>

namespace KELO {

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

}  // namespace KELO
