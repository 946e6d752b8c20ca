#include "iodof/doftracklist.h"

#include "base/text/textparser.h"

namespace KELO {

namespace {
// A track list is a few lines; the window only has to hold the longest of them.
constexpr std::uint64_t WINDOW_BYTES = 10'000;
constexpr std::uint64_t MARGIN_BYTES = 100;
}  // namespace

std::vector<wxString> ReadDofTrackList(wxInputStream& stream)
{
    std::vector<wxString> names;
    TextParser in(&stream, WINDOW_BYTES, MARGIN_BYTES);
    for (;;) {
        in.SkipSpace();
        if (in.Cursor() >= in.End()) break;
        wxString line = in.ReadLine();
        line.Trim(true).Trim(false);
        if (line.empty() || line[0] == ';') continue;
        if (!line.StartsWith("file")) continue;
        const int equals = line.Find('=');
        if (equals == wxNOT_FOUND) continue;
        wxString name = line.Mid(static_cast<std::size_t>(equals) + 1);
        name.Trim(false);
        names.push_back(name);
    }
    return names;
}

}  // namespace KELO
