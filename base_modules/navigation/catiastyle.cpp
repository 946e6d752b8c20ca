/*
 * Turns page buttons and mouse events into camera moves, with one set of actions for viewing and
 * another for flying. Parameter changes toggle the action flags, ApplyActions carries out the
 * single-step ones and clears them, and OnMouse uses the others for the length of a left drag.
 * While no action is on, OnMouse reads the mouse buttons directly. Both mouse paths share the
 * motion since the last event, so the mouse position is stored only at the end of OnMouse.
 */
#include "navigation/catiastyle.h"

#include "base/text/floattostring.h"
#include "kernel/events/event.h"
#include "kernel/params/paramparse.h"

namespace KELO {

Navigation::NavigationStyleCATIASpecific::NavigationStyleCATIASpecific(std::uint16_t instance, const wxString& moduleName,
                                                                       Navigation* navigation)
    : NavigationStyleInterface("CATIA", instance, moduleName, navigation)
{
    for (const char* name : {"pan", "rotate", "zoomIn", "zoomOut"}) viewActions.push_back(MakeAction(name, 0));
    for (const char* name : {"turnHead", "fly", "accelerate", "decelerate"}) flyActions.push_back(MakeAction(name, 0));
    flyModeAction = MakeAction("flyMode", 0);
    fitAllInAction = MakeAction("fitAllIn", 0);
}

// The incoming number is only compared, not stored: with the flag at 0, a value of 1 turns it on,
// and a second 1 is no change and returns false. Events of another type, for another parameter or
// with unreadable text leave the flag alone.
bool Navigation::NavigationStyleCATIASpecific::ToggleOnChange(const Event& event, NavigationAction& flag)
{
    if (event.type != Event::PARAM_CHANGED) return false;
    const auto& change = PayloadOf<Event::PARAM_CHANGED>(event);
    if (!(change.id == flag.id)) return false;
    std::int32_t value = 0;
    if (!ParseIntParam(change.value, change.id, value)) return false;
    if (value == flag.active) return false;
    flag.active = flag.active ? 0 : 1;
    return true;
}

void Navigation::NavigationStyleCATIASpecific::OnParameterChanged(const Event& event)
{
    ToggleActions(event, viewActions);
    ToggleActions(event, flyActions);
    OnFlyModeChanged(event);
    OnFitAllInChanged(event);
}

// Both lists are cleared because the page is about to swap one for the other; an action left on in
// the hidden list would still steer the mouse. The parameters are registered again after the flag
// has changed, since RegisterActions chooses the list by it.
void Navigation::NavigationStyleCATIASpecific::OnFlyModeChanged(const Event& event)
{
    if (!ToggleOnChange(event, flyModeAction)) return;
    SwitchAllOff(viewActions);
    SwitchAllOff(flyActions);
    navigation->ReregisterParameters();
}

void Navigation::NavigationStyleCATIASpecific::OnFitAllInChanged(const Event& event) { ToggleOnChange(event, fitAllInAction); }

void Navigation::NavigationStyleCATIASpecific::RegisterActions()
{
    navigation->RegisterActionButton(flyModeAction.id);
    navigation->RegisterActionButton(fitAllInAction.id);
    navigation->RegisterActions(flyModeAction.active ? flyActions : viewActions);
}

// Each step here is done once per button press. Clearing the flag stops the next call from
// repeating it, and lets the next press, again a value of 1, count as a change in ToggleOnChange.
void Navigation::NavigationStyleCATIASpecific::ApplyActions()
{
    Navigation& nav = *navigation;
    if (IsActionOn(viewActions, "zoomIn")) {
        nav.Dolly(1, -nav.zoomStep);
        SwitchAllOff(viewActions);
    }
    if (IsActionOn(viewActions, "zoomOut")) {
        nav.Dolly(1, nav.zoomStep);
        SwitchAllOff(viewActions);
    }
    if (IsActionOn(flyActions, "accelerate")) {
        // The new speed is posted as a parameter set instead of being written to the member here,
        // so the change takes the same way as one from outside.
        nav.PostParamSet("cruisespeed", FloatToString(nav.cruiseSpeed + nav.speedStep));
        SwitchAllOff(flyActions);
    }
    if (IsActionOn(flyActions, "decelerate")) {
        nav.PostParamSet("cruisespeed", FloatToString(nav.cruiseSpeed - nav.speedStep));
        SwitchAllOff(flyActions);
    }
    if (fitAllInAction.active) {
        FitAll();
        fitAllInAction.active = 0;
    }
}

void Navigation::NavigationStyleCATIASpecific::OnMouse(const MouseInput& mouse)
{
    Navigation& nav = *navigation;
    // Taken from the position kept by the previous event, so it must be computed before
    // KeepMousePosition runs.
    const NavigationPoint step{mouse.x - nav.mousePosition.x, mouse.y - nav.mousePosition.y};
    // While flying, the run step consumes the turn: it gathers everything the mouse moved since then.
    if (flyMoving) nav.motionDelta = {nav.motionDelta.x + step.x, nav.motionDelta.y + step.y};
    else nav.motionDelta = step;
    const NavigationPoint delta = nav.motionDelta;

    if (AnyActionOn(viewActions) || AnyActionOn(flyActions)) {
        // Before the first press leftDragging is false, so moving the mouse with no button down
        // leaves the chosen action waiting. Only a release after a press ends it.
        if (mouse.leftDown) {
            leftDragging = true;
            if (flyModeAction.active) {
                // Set after the motion was stored, so the pressing event contributes a plain step
                // and adding up starts with the next one: steps of 3 and 4 then give 7 until the
                // motion is consumed.
                if (IsActionOn(flyActions, "fly")) flyMoving = true;
                if (IsActionOn(flyActions, "turnHead")) nav.TurnHead(delta, false);
            } else {
                if (IsActionOn(viewActions, "pan")) nav.Pan(delta, nav.panSpeed);
                if (IsActionOn(viewActions, "rotate")) nav.Orbit(delta, false, false);
            }
        } else if (leftDragging) {
            // An action lasts one left drag.
            leftDragging = false;
            flyMoving = false;
            SwitchAllOff(viewActions);
            SwitchAllOff(flyActions);
        }
    } else {
        // Tells a middle click from a middle drag: a drag sets the flag, and the release that
        // follows only clears it instead of jumping to the pixel.
        if (IsDrag(mouse)) {
            dragged = true;
        } else if (mouse.kind == MouseInput::MIDDLE_UP) {
            if (!dragged) nav.GoToPixel(mouse, false);
            else dragged = false;
        }
        if (mouse.middleDown) {
            if (mouse.leftDown || mouse.rightDown) {
                middleRotated = true;
                if (flyModeAction.active) nav.TurnHead(delta, false);
                else nav.Orbit(delta, false, false);
            } else if (middleRotated) {
                // Once left or right was pressed along with the middle button, letting go of it
                // while holding the middle one changes the drag from turning to zooming by
                // vertical motion. The flag lasts until the middle button is up, so the drag does
                // not fall back to panning.
                nav.Dolly(delta.y, nav.zoomSpeed);
            } else {
                nav.Pan(delta, nav.panSpeed);
            }
        } else if (mouse.kind == MouseInput::LEFT_DOWN) {
            nav.PickNode(mouse);
        } else {
            middleRotated = false;
        }
    }
    KeepMousePosition(mouse);
}

}  // namespace KELO
