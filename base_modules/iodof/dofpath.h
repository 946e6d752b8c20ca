#pragma once
// Where a name that a DOF file or its track list gives (a listed model file, a texture) is looked for:
// always below the folder of the file that names it. The files come from Windows tools, so both '\' and
// '/' separate folders, and a drive ("C:") or a leading separator is dropped; a name that climbs out of
// the folder ("..") is refused, so a file cannot make the reader open files elsewhere.

#include <wx/string.h>

#include <optional>

namespace KELO {

// folder: empty, or ending in a separator. The folder followed by the name's folders and file name,
// joined by '/'; nullopt when the name holds ".." or no file name at all.
std::optional<wxString> DofPathInFolder(const wxString& folder, const wxString& name);

}  // namespace KELO
