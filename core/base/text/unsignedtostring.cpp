/*
 * Collects the digits lowest first, then appends them backwards: 120 is stored as 0, 2, 1 and read
 * out "120".
 */
#include "base/text/unsignedtostring.h"

namespace KELO {

wxString UnsignedToString(std::uint64_t value)
{
    char digits[20];   // 2^64 - 1 has twenty digits
    std::size_t count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    wxString text;
    text.reserve(count);
    while (count > 0) text += digits[--count];
    return text;
}

}  // namespace KELO
