/*
 * Maps mouse input to camera operations through two separate routes: fixed button meanings while
 * Alt is held, and otherwise the one radio action that is on. OnKey maintains the Alt and Shift
 * flags that OnMouse reads. Each mouse event refreshes the shared motionDelta, narrows it to one
 * axis if Shift is held, runs the operation and finally stores the pointer position for the next
 * event.
 */
#include "navigation/mayastyle.h"

namespace KELO {

Navigation::NavigationStyleMayaSpecific::NavigationStyleMayaSpecific(std::uint16_t instance, const wxString& moduleName,
                                                                     Navigation* navigation)
    : NavigationRadioStyle("Maya", instance, moduleName, navigation)
{
    actions.push_back(MakeAction("selectMaya", 1));
    for (const char* name : {"tumbleMaya", "trackMaya", "dollyMaya", "zoomMaya", "rollMaya", "azimuthElevationMaya",
                             "yawPitchMaya", "flyMaya"})
        actions.push_back(MakeAction(name, 0));
}

void Navigation::NavigationStyleMayaSpecific::OnKey(const KeyInput& key)
{
    if (!IsOwnWindow(key)) return;
    if (key.kind == KeyInput::KEY_DOWN) {
        // Fits the view whatever modifiers are held, and again for each repeated key-down event.
        if (key.unicodeKey == 'F') FitAll();
        if (key.keyCode == KEY_SHIFT) shiftHeld = true;
        else if (key.keyCode == KEY_ALT) altHeld = true;
    } else if (key.kind == KeyInput::KEY_UP) {
        if (key.keyCode == KEY_SHIFT) shiftHeld = false;
        else if (key.keyCode == KEY_ALT) altHeld = false;
    }
}

void Navigation::NavigationStyleMayaSpecific::OnMouse(const MouseInput& mouse)
{
    Navigation& nav = *navigation;
    TakeMotionDelta(mouse);
    if (mouse.kind == MouseInput::WHEEL) nav.Dolly(-mouse.wheelRotation, nav.zoomSpeed);
    const bool release = mouse.kind == MouseInput::LEFT_UP || mouse.kind == MouseInput::MIDDLE_UP ||
                         mouse.kind == MouseInput::RIGHT_UP;
    // A released button ends the axis: the next drag chooses its own.
    if (shiftHeld && !release) nav.motionDelta = axisLock.Apply(nav.motionDelta);
    else axisLock.Clear();
    // Copied only after the axis lock, so with Shift held the operations below get the narrowed
    // motion.
    const NavigationPoint delta = nav.motionDelta;
    const bool drag = IsDrag(mouse);

    if (altHeld) {
        if (drag) {
            if (mouse.leftDown) nav.Orbit(delta, true, false);
            else if (mouse.middleDown) nav.Pan(delta, nav.panSpeed);
            else if (mouse.rightDown) nav.Dolly(-delta.x, nav.zoomSpeed);
        }
    } else {
        // Picking requires that the event is not a drag, so moving with the button down in select
        // mode does not pick nodes along the way.
        if (mouse.leftDown && !drag && IsActionOn(actions, "selectMaya")) nav.PickNode(mouse);
        // Fly answers to the left button alone, so it stands outside the chain below, which also
        // accepts the middle one.
        if (IsActionOn(actions, "flyMaya") && drag && mouse.leftDown) nav.TurnHead(delta, true);
        if (drag && (mouse.leftDown || mouse.middleDown)) {
            if (IsActionOn(actions, "tumbleMaya")) nav.Orbit(delta, true, false);
            else if (IsActionOn(actions, "trackMaya")) nav.Pan(delta, nav.panSpeed);
            else if (IsActionOn(actions, "dollyMaya")) nav.Dolly(-delta.x, nav.zoomSpeed);
            else if (IsActionOn(actions, "zoomMaya")) FovDrag();
            else if (IsActionOn(actions, "rollMaya")) nav.Roll(-delta.x, nav.rotSpeed, false);
            else if (IsActionOn(actions, "azimuthElevationMaya")) nav.Orbit(delta, false, false);
            else if (IsActionOn(actions, "yawPitchMaya")) nav.TurnHead({delta.x, -delta.y}, true);
        }
    }
    // Left and middle are the buttons that can start FovDrag here, so the check is told whether
    // either is still down.
    FovReleaseCheck(mouse.leftDown || mouse.middleDown);
    KeepMousePosition(mouse);
}

}  // namespace KELO
