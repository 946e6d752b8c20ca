/*
 * Returns valid text as it came, else a copy with the offenders swapped one for one.
 */
#include "base/text/validunicode.h"

#include <algorithm>

namespace KELO {

namespace {
bool IsScalarValue(wchar_t c)
{
    // Where wchar_t is signed, a negative character becomes a huge code and fails the bound.
    const auto code = static_cast<unsigned long>(c);
    return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}
}  // namespace

wxString ValidUnicode(const wxString& text)
{
    const std::wstring& wide = text.ToStdWstring();
    if (std::all_of(wide.begin(), wide.end(), IsScalarValue)) return text;
    std::wstring valid = wide;
    std::replace_if(valid.begin(), valid.end(), [](wchar_t c) { return !IsScalarValue(c); }, wchar_t(0xFFFD));
    return wxString(valid);
}

}  // namespace KELO
