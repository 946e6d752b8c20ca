#include "base/text/samefilename.h"

#include <wx/filename.h>

namespace KELO {
namespace {

struct PathParts {
    wxString volume, directory, name, extension;
};

PathParts Split(const wxString& path)
{
    PathParts parts;
    // The DOS rules accept both separators and a drive letter; model files carry paths of either kind.
    wxFileName::SplitPath(path, &parts.volume, &parts.directory, &parts.name, &parts.extension, wxPATH_DOS);
    return parts;
}

}  // namespace

bool SameFileName(const wxString& a, const wxString& b, std::uint32_t mask)
{
    const PathParts x = Split(a);
    const PathParts y = Split(b);
    if ((mask & FILE_NAME_PART_NAME) && x.name != y.name) return false;
    if ((mask & FILE_NAME_PART_EXTENSION) && x.extension != y.extension) return false;
    if ((mask & FILE_NAME_PART_DIRECTORY) && (x.volume != y.volume || x.directory != y.directory)) return false;
    return true;
}

}  // namespace KELO
