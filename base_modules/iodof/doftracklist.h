#pragma once
// The track list "geometry.ini": the DOF files that together make one track, each on a line of its own
// as file<anything> = <name>, the name relative to the list's folder.
//
// Blank lines, lines that start with ';', "#" comments to the end of a line and /* */ comments are
// passed over. A line counts when its first four characters are "file" (exactly so: "FILE" does not) and
// it holds a '='; every other line is ignored.

#include <wx/string.h>

#include <vector>

class wxInputStream;

namespace KELO {

// The names after the '=' of the counting lines, in list order, with white space trimmed at both ends.
std::vector<wxString> ReadDofTrackList(wxInputStream& stream);

}  // namespace KELO
