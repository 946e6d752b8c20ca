/*
 * Carries a window's place between the screen and the settings. What the save function writes
 * under a prefix the restore function reads back, so both need the same prefix, and a size comes
 * back only if it was saved with withSize.
 */
#include "gui/services/windowgeometry.h"

#include <wx/config.h>
#include <wx/display.h>
#include <wx/window.h>

namespace KELO {

void RestoreWindowGeometry(const wxConfigBase& settings, wxWindow& window, const wxString& prefix,
                           const wxPoint& defaultPosition, const wxSize& defaultSize, bool withSize)
{
    // The prefix is joined on as it stands, so it must bring its own closing slash: "/RayTracer/"
    // gives "/RayTracer/pos_y".
    const long y = settings.ReadLong(prefix + "pos_y", defaultPosition.y);
    const long x = settings.ReadLong(prefix + "pos_x", defaultPosition.x);
    window.Move(int(x), int(y));
    if (withSize) {
        const long height = settings.ReadLong(prefix + "size_y", defaultSize.y);
        const long width = settings.ReadLong(prefix + "size_x", defaultSize.x);
        window.SetSize(int(width), int(height));
    }
    // The toolkit's own look-up answers the nearest display on GTK, never none: the window's
    // rectangle is checked against each display instead.
    const wxRect placed = window.GetRect();
    bool onDisplay = false;
    // Any overlap is enough, so a window partly off screen stays put. On a single display 1920
    // wide, a window at x = 1900 is kept and one at x = 1920 goes to the origin.
    for (unsigned i = 0; i < wxDisplay::GetCount() && !onDisplay; ++i) onDisplay = wxDisplay(i).GetGeometry().Intersects(placed);
    if (!onDisplay) window.Move(0, 0);
}

void SaveWindowGeometry(wxConfigBase& settings, const wxWindow& window, const wxString& prefix, bool withSize)
{
    const wxPoint position = window.GetPosition();
    settings.Write(prefix + "pos_x", long(position.x));
    settings.Write(prefix + "pos_y", long(position.y));
    if (withSize) {
        const wxSize size = window.GetSize();
        settings.Write(prefix + "size_x", long(size.x));
        settings.Write(prefix + "size_y", long(size.y));
    }
}

}  // namespace KELO
