/*
 * Maps mouse drags to camera moves by two choices: which of three radio actions is on and which
 * button is held. OnKey switches the action and tracks Control, which alters the rotating drags.
 * OnMouse handles picking first, then takes the motion, applies it and finally stores the mouse
 * position for the next event.
 */
#include "navigation/cinema4dstyle.h"

namespace KELO {

Navigation::NavigationStyleCinema4DSpecific::NavigationStyleCinema4DSpecific(std::uint16_t instance,
                                                                             const wxString& moduleName, Navigation* navigation)
    : NavigationRadioStyle("Cinema4D", instance, moduleName, navigation)
{
    actions = {MakeAction("panCinema4D", 1), MakeAction("zoomCinema4D", 0), MakeAction("rotateCinema4D", 0)};
}

void Navigation::NavigationStyleCinema4DSpecific::OnKey(const KeyInput& key)
{
    if (!IsOwnWindow(key)) return;
    if (key.kind == KeyInput::KEY_DOWN) {
        if (key.keyCode == KEY_CONTROL) controlHeld = true;
        // The keypad chooses the mode here only; the page's buttons keep their state.
        else if (key.keyCode == KEY_NUMPAD1) SelectAction(actions, "panCinema4D");
        else if (key.keyCode == KEY_NUMPAD2) SelectAction(actions, "zoomCinema4D");
        else if (key.keyCode == KEY_NUMPAD3) SelectAction(actions, "rotateCinema4D");
    } else if (key.kind == KeyInput::KEY_UP && key.keyCode == KEY_CONTROL) {
        controlHeld = false;
    }
}

// A left release picks only when no drag came before it; after a drag it just clears the flag, so
// turning the camera does not change the pivot.
void Navigation::NavigationStyleCinema4DSpecific::PickOnClick(const MouseInput& mouse)
{
    Navigation& nav = *navigation;
    if (IsDrag(mouse)) {
        dragged = true;
    } else if (mouse.kind == MouseInput::LEFT_UP) {
        if (dragged) {
            dragged = false;
            return;
        }
        // The pick comes first because the matrix lookup below uses the node ID it leaves behind.
        nav.PickNode(mouse);
        Matrix4 world;
        // Elements 12, 13 and 14 are the translation of the world matrix, so the pivot is the
        // node's origin, not the point that was clicked.
        if (nav.GetWorldMatrix(nav.pickedNodeID, world)) nav.pivot = {world[12], world[13], world[14]};
        else nav.firstRunDone = false;   // the next run step puts the pivot back at the scene's centre
    }
}

void Navigation::NavigationStyleCinema4DSpecific::OnMouse(const MouseInput& mouse)
{
    Navigation& nav = *navigation;
    PickOnClick(mouse);
    // Must come before the copy below, which all the moves in this method use.
    TakeMotionDelta(mouse);
    const NavigationPoint delta = nav.motionDelta;
    if (mouse.kind == MouseInput::WHEEL) nav.Dolly(-mouse.wheelRotation, nav.zoomSpeed);
    if (IsDrag(mouse)) {
        const bool pan = IsActionOn(actions, "panCinema4D");
        const bool zoom = IsActionOn(actions, "zoomCinema4D");
        const bool rotate = IsActionOn(actions, "rotateCinema4D");
        // The left and middle buttons are tested first, so they win when the right one is held
        // too.
        if (mouse.leftDown || mouse.middleDown) {
            if (pan) nav.Pan(delta, nav.panSpeed);
            else if (zoom) nav.Dolly(-delta.x, nav.zoomSpeed);
            else if (rotate && controlHeld) nav.TurnHead(delta, true);
            else if (rotate) nav.Orbit(delta, true, true);
        } else if (mouse.rightDown) {
            // Horizontal motion drives this move with its sign reversed: 5 pixels to the right
            // pass -5.
            if (pan) nav.Dolly(-delta.x, nav.zoomSpeed);
            else if (zoom) FovDrag();
            else if (rotate) nav.Roll(-delta.x, nav.rotSpeed, !controlHeld);
        }
    }
    // Called outside the drag test so that events without a drag, such as the button's release,
    // reach it too.
    FovReleaseCheck(mouse.rightDown);
    KeepMousePosition(mouse);
}

}  // namespace KELO
