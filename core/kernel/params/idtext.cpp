/*
 * Reads the number at the front of an ID text and writes such texts.
 */
#include "kernel/params/idtext.h"

#include "base/text/textparser.h"
#include "base/text/unsignedtostring.h"

#include <string>

namespace KELO {

std::optional<std::uint32_t> ReadLeadingID(const wxString& text)
{
    const std::string bytes = text.ToStdString(wxConvUTF8);
    TextParser parser(bytes.c_str());
    parser.SkipSpace();
    const char* cursor = parser.Cursor();
    const char* end = parser.End();
    bool negative = false;
    if (cursor < end && (*cursor == '+' || *cursor == '-')) {
        negative = *cursor == '-';
        ++cursor;
    }
    std::uint64_t value = 0;
    // A negative number may go down to -2147483648, which becomes 2147483648.
    const std::uint64_t limit = negative ? (std::uint64_t(1) << 31) : 0xFFFFFFFFull;
    for (; cursor < end && *cursor >= '0' && *cursor <= '9'; ++cursor) {
        value = value * 10 + std::uint64_t(*cursor - '0');
        // Tested after each digit, so value stays far below the 64-bit range however many digits
        // follow.
        if (value > limit) return std::nullopt;
    }
    // "-0" gives 2^32 here, and the cast keeps its low 32 bits, 0.
    if (negative) return static_cast<std::uint32_t>((std::uint64_t(1) << 32) - value);
    return static_cast<std::uint32_t>(value);
}

wxString FormatIDItem(std::uint32_t id, const wxString& name) { return UnsignedToString(id) + " (" + name + ")"; }

}  // namespace KELO
