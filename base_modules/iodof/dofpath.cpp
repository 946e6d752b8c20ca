/*
 * Rebuilds a name from its pieces instead of editing it, so separators and "." pieces cannot reach
 * the result.
 */
#include "iodof/dofpath.h"

#include <wx/tokenzr.h>

namespace KELO {

std::optional<wxString> DofPathInFolder(const wxString& folder, const wxString& name)
{
    wxString rest = name;
    if (rest.length() >= 2 && rest[1] == ':') {
        const wxUniChar drive = rest[0];
        if ((drive >= 'a' && drive <= 'z') || (drive >= 'A' && drive <= 'Z')) rest = rest.Mid(2);
    }
    wxString path;
    bool any = false;
    // wxTOKEN_STRTOK yields no empty pieces: "C:\a\\b.tga", by now "\a\\b.tga", gives "a/b.tga".
    wxStringTokenizer parts(rest, "/\\", wxTOKEN_STRTOK);
    while (parts.HasMoreTokens()) {
        const wxString part = parts.GetNextToken();
        if (part == ".") continue;
        // Refused even where it would stay inside, as in "a/../b".
        if (part == "..") return std::nullopt;
        if (any) path += '/';
        path += part;
        any = true;
    }
    // Without this, "", "C:" or "./" would return the bare folder.
    if (!any) return std::nullopt;
    return folder + path;
}

}  // namespace KELO
