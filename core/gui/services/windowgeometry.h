#pragma once
// Position and size of top-level windows kept in the GUI settings under a key prefix of their own
// ("/ColourDialog/", "/RayTracer/", ...): the entries prefix + "pos_x", "pos_y", "size_x", "size_y".

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxConfigBase;
class wxWindow;

namespace KELO {

// Places the window from the settings (defaults where an entry is missing or no number); with size
// also sizes it. A window that then lies on no display goes to (0, 0).
void RestoreWindowGeometry(const wxConfigBase& settings, wxWindow& window, const wxString& prefix,
                           const wxPoint& defaultPosition, const wxSize& defaultSize, bool withSize);
// Writes the window's position, and with size its size.
void SaveWindowGeometry(wxConfigBase& settings, const wxWindow& window, const wxString& prefix, bool withSize);

}  // namespace KELO
