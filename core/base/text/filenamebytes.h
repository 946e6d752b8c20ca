#pragma once
// File names are bytes on Linux, and not every disk's names are UTF-8: older ones hold Latin-1 names.
// wxWidgets turns a name it cannot decode as UTF-8 into some other text, which then names no file. Once
// UseByteExactFileNames has run, file names decode as UTF-8 with each byte that is no UTF-8 kept as a
// character of its own (from the Private Use Area), and encode back to exactly the bytes they came from
// wherever wxWidgets opens, tests or lists a file.

#include <wx/string.h>

#include <string_view>

namespace KELO {

// At start-up, before any thread but the first runs and before any file name is decoded.
void UseByteExactFileNames();

// A file name from the bytes the system or a file gave: decoded as the file functions encode it.
wxString FileNameFromBytes(std::string_view bytes);

}  // namespace KELO
