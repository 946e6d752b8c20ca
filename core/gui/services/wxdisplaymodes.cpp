/*
 * Describes displays and changes their video mode through wxDisplay, converting between
 * wxVideoMode and the platform's VideoMode. No display is remembered between calls: both methods
 * look it up again by index, and an index that has gone out of range ends in an empty result or
 * false.
 */
#include "gui/services/wxdisplaymodes.h"

#include <wx/display.h>

namespace KELO {

namespace {
Platform::VideoMode FromWx(const wxVideoMode& mode) { return {mode.GetWidth(), mode.GetHeight(), mode.GetDepth(), mode.GetRefresh()}; }
}  // namespace

std::optional<Platform::DisplayInfo> WxDisplayModes::Describe(unsigned display)
{
    // Valid indexes run from 0 to the count less one; with two displays, 2 stops here before a
    // wxDisplay is built for it.
    if (display >= wxDisplay::GetCount()) return std::nullopt;
    const wxDisplay screen(display);
    if (!screen.IsOk()) return std::nullopt;
    Platform::DisplayInfo info;
    info.name = screen.GetName().utf8_string();
    info.primary = screen.IsPrimary();
    info.current = FromWx(screen.GetCurrentMode());
    const wxRect geometry = screen.GetGeometry();
    info.x = geometry.x;
    info.y = geometry.y;
    info.width = geometry.width;
    info.height = geometry.height;
    const wxArrayVideoModes modes = screen.GetModes();
    for (std::size_t i = 0; i < modes.GetCount(); ++i) info.modes.push_back(FromWx(modes[i]));
    return info;
}

bool WxDisplayModes::ChangeMode(unsigned display, const Platform::VideoMode& mode)
{
    if (display >= wxDisplay::GetCount()) return false;
    wxDisplay screen(display);
    // A mode of all zeros equals wxDefaultVideoMode, which asks wxWidgets to restore the default
    // mode.
    return screen.IsOk() && screen.ChangeMode(wxVideoMode(mode.width, mode.height, mode.bitsPerPixel, mode.refresh));
}

}  // namespace KELO
