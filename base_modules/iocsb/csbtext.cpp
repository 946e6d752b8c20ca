/*
 * Converts text in both directions by trying encodings in turn, where an empty result means that
 * an encoding failed; empty input therefore has to return early.
 */
#include "iocsb/csbtext.h"

#include "base/text/validunicode.h"

#include <wx/strconv.h>

namespace KELO::CSB {

wxString FromLocalBytes(const char* bytes, std::size_t length)
{
    if (length == 0) return wxString();
    wxString text(bytes, wxConvLocal, length);
    if (text.empty()) text = wxString::FromUTF8(bytes, length);
    // Every byte is a character in ISO 8859-1, so this last attempt takes any input.
    if (text.empty()) text = wxString(bytes, wxConvISO8859_1, length);
    return ValidUnicode(text);
}

std::string ToLocalBytes(const wxString& text)
{
    if (text.empty()) return std::string();
    const wxString valid = ValidUnicode(text);
    const wxScopedCharBuffer local = valid.mb_str(wxConvLocal);
    if (local.length() != 0) return std::string(local.data(), local.length());
    const wxScopedCharBuffer utf8 = valid.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

}  // namespace KELO::CSB
