#pragma once
// Text that every encoder takes. wxWidgets decodes some malformed UTF-8 (a four-byte sequence beyond
// U+10FFFF, an encoded surrogate half) into characters that are no Unicode scalar value, and its UTF-8
// encoder then fails with an assertion. Names read from files pass through here, and so does text on
// its way into a file, whoever made it.

#include <wx/string.h>

namespace KELO {

// The text with every character beyond U+10FFFF and every surrogate half replaced by U+FFFD.
wxString ValidUnicode(const wxString& text);

}  // namespace KELO
