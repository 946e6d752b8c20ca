/*
 * Turns modifier keys and mouse drags into camera operations. OnKey only records which of Ctrl,
 * Alt and Shift are down; OnMouse then matches exact combinations of these flags, so an extra
 * modifier selects a different operation or none. Each mouse event first updates the shared
 * motionDelta and ends by storing the pointer position.
 */
#include "navigation/deltaviewstyle.h"

namespace KELO {

Navigation::NavigationStyleDeltaViewSpecific::NavigationStyleDeltaViewSpecific(std::uint16_t instance,
                                                                               const wxString& moduleName, Navigation* navigation)
    : NavigationStyleInterface("DeltaView", instance, moduleName, navigation)
{
}

void Navigation::NavigationStyleDeltaViewSpecific::OnKey(const KeyInput& key)
{
    if (!IsOwnWindow(key)) return;
    // Other kinds of key event must stop here: below, whatever is not KEY_DOWN counts as a release
    // and would clear a held flag.
    if (key.kind != KeyInput::KEY_DOWN && key.kind != KeyInput::KEY_UP) return;
    const bool down = key.kind == KeyInput::KEY_DOWN;
    if (key.keyCode == KEY_SHIFT) shiftHeld = down;
    else if (key.keyCode == KEY_ALT) altHeld = down;
    else if (key.keyCode == KEY_CONTROL) controlHeld = down;
}

void Navigation::NavigationStyleDeltaViewSpecific::OnMouse(const MouseInput& mouse)
{
    Navigation& nav = *navigation;
    TakeMotionDelta(mouse);
    const NavigationPoint delta = nav.motionDelta;
    const bool drag = IsDrag(mouse);
    const bool ctrl = controlHeld, alt = altHeld, shift = shiftHeld;

    if (ctrl && !alt && !shift && drag) {
        if (mouse.leftDown) nav.Orbit(delta, true, true);
        else if (mouse.middleDown) nav.Pan(delta, nav.panSpeed);
        else if (mouse.rightDown) nav.Dolly(-delta.y, nav.zoomSpeed);
    }
    // Needs no drag, so pressing the button is enough to move the pivot.
    if (shift && !ctrl && !alt && mouse.rightDown) nav.SetPivotAtPixel(mouse);
    if (ctrl && alt && !shift && drag) {
        // The displacement along the drag's axis goes to the operations; motionDelta stays as it is.
        const NavigationPoint along = axisLock.Apply(delta);
        if (mouse.leftDown) nav.Orbit(along, true, true);
        if (mouse.rightDown) nav.Pan(along, nav.panSpeed);
    } else {
        // Any event outside a Ctrl+Alt drag drops the axis, so the next such drag chooses afresh.
        axisLock.Clear();
    }
    if (ctrl && shift && !alt && drag && mouse.leftDown) nav.TurnHead(delta, true);
    if (alt && !ctrl && !shift && mouse.rightDown) FitAll();
    KeepMousePosition(mouse);
}

}  // namespace KELO
