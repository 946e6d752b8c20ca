#pragma once
// Names and file names in CSB files are bytes in the local multibyte encoding, counted by a length
// field and not terminated. Files from other machines do not always fit the local encoding: a name
// that does not convert is read as UTF-8, and failing that as ISO 8859-1, so it is never lost; a name
// that the local encoding cannot hold is written as UTF-8.

#include <wx/string.h>

#include <cstddef>
#include <string>

namespace KELO::CSB {

wxString FromLocalBytes(const char* bytes, std::size_t length);
std::string ToLocalBytes(const wxString& text);

}  // namespace KELO::CSB
