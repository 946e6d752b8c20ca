/*
 * Restores and saves a dialog's position through the kernel's GUI settings, testing the life token
 * before the kernel pointer, which may point to a destroyed kernel once the token expires.
 */
#include "scenegraph/gui/sgdialogplace.h"

#include "gui/services/windowgeometry.h"

namespace KELO {

void DialogPlace::Restore(wxWindow& dialog) const
{
    if (!life.expired() && kernel && kernel->GetGUISettings())
        RestoreWindowGeometry(*kernel->GetGUISettings(), dialog, prefix, wxPoint(100, 100), dialog.GetSize(), false);
    else
        dialog.Move(100, 100);
}

void DialogPlace::Save(const wxWindow& dialog) const
{
    if (!life.expired() && kernel && kernel->GetGUISettings()) SaveWindowGeometry(*kernel->GetGUISettings(), dialog, prefix, false);
}

}  // namespace KELO
