/*
 * Turns text and numbers into bytes for a wxOutputStream. In the writer each short piece takes the
 * same path: Reserve gives a place in pending, the bytes are put there, and used moves past them.
 * Flush hands over that part and starts again at the front. WriteDecimalInt bypasses any writer,
 * so one that shares its stream must be flushed first to keep the order.
 */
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
    // Digits come lowest first, hence the backward fill: 305 stores 5, 0, 3. The body runs once
    // even for 0, giving "0".
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--at = '-';
    stream.Write(at, static_cast<std::size_t>(end - at));
}

StreamWriter::StreamWriter(wxOutputStream& stream) : stream(&stream), pending(BLOCK, '\0') {}

StreamWriter::~StreamWriter() { Flush(); }

void StreamWriter::Flush()
{
    if (used > 0) stream->Write(pending.data(), used);
    used = 0;
}

char* StreamWriter::Reserve(std::size_t n)
{
    if (used + n > pending.size()) {
        Flush();
        // Flush has set used to 0, so no held bytes depend on this resize.
        if (n > pending.size()) pending.resize(n);
    }
    return pending.data() + used;
}

StreamWriter& StreamWriter::WriteString(const char* text)
{
    return text ? WriteBytes(text, std::strlen(text)) : *this;
}

StreamWriter& StreamWriter::WriteBytes(const char* text, std::size_t n)
{
    if (n == 0) return *this;
    if (n >= BLOCK) {
        // A long text goes to the stream as it is, after what came before it.
        Flush();
        stream->Write(text, n);
        return *this;
    }
    std::memcpy(Reserve(n), text, n);
    used += n;
    return *this;
}

StreamWriter& StreamWriter::WriteFloat(float value)
{
    // The right side of += is evaluated first, so a flush inside Reserve resets used before the
    // length is added.
    used += FloatToChars(value, Reserve(FLOAT_TEXT_CAPACITY));
    return *this;
}

StreamWriter& StreamWriter::WriteInt(std::int32_t value)
{
    // The longest text, "-2147483648", takes 11 bytes. With used at 65530 even "7" flushes first,
    // since 65542 exceeds 65536.
    char* at = Reserve(12);
    // In 64 bits, so that the most negative value has a magnitude too.
    std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
    char digits[12];
    char* end = digits + sizeof digits;
    char* d = end;
    do {
        *--d = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--d = '-';
    const std::size_t n = static_cast<std::size_t>(end - d);
    std::memcpy(at, d, n);
    used += n;
    return *this;
}

}  // namespace KELO
