/*
 * Steers the camera from two sides: page actions, kept in three groups, and Shift drags.
 * OnParameterChanged updates the groups and notes whether a view or a centre was chosen;
 * ApplyActions then carries that choice out and clears the notes. OnMouse reads the mode and
 * centre groups during a drag to decide what each button does, using the modifier state that OnKey
 * keeps.
 */
#include "navigation/icemsurfstyle.h"

namespace KELO {

Navigation::NavigationStyleICEMSurfSpecific::NavigationStyleICEMSurfSpecific(std::uint16_t instance,
                                                                             const wxString& moduleName, Navigation* navigation)
    : NavigationStyleInterface("ICEM Surf", instance, moduleName, navigation)
{
    for (const char* name : {"zoomOutICEMSurf", "zoomInICEMSurf", "sideViewICEMSurf", "topViewICEMSurf", "frontViewICEMSurf",
                             "rearViewICEMSurf"})
        viewActions.push_back(MakeAction(name, 0));
    modeActions = {MakeAction("freeICEMSurf", 1), MakeAction("walkICEMSurf", 0), MakeAction("flyICEMSurf", 0),
                   MakeAction("turnHeadICEMSurf", 0)};
    centreActions = {MakeAction("centreOfGeometryCentreOfRotationICEMSurf", 0),
                     MakeAction("dynamicCentreOfRotationICEMSurf", 0),
                     MakeAction("referencePointCentreOfRotationICEMSurf", 1)};
}

void Navigation::NavigationStyleICEMSurfSpecific::OnParameterChanged(const Event& event)
{
    ResetActionGroup(event, modeActions);
    ToggleActions(event, modeActions);
    ResetActionGroup(event, centreActions);
    centreChosen = ToggleActions(event, centreActions);
    ResetActionGroup(event, viewActions);
    viewChosen = ToggleActions(event, viewActions);
}

void Navigation::NavigationStyleICEMSurfSpecific::RegisterActions()
{
    navigation->RegisterActions(modeActions);
    navigation->RegisterActions(centreActions);
    navigation->RegisterActions(viewActions);
}

void Navigation::NavigationStyleICEMSurfSpecific::ApplyActions()
{
    Navigation& nav = *navigation;
    // The zoom actions work as push buttons: each is switched off once its step is done, so a
    // later call does not zoom again. The standard views stay on and depend on viewChosen instead.
    for (NavigationAction& action : viewActions) {
        if (!action.active) continue;
        if (action.id.name == "zoomInICEMSurf") {
            nav.Dolly(1, -nav.zoomStep);
            action.active = 0;
        } else if (action.id.name == "zoomOutICEMSurf") {
            nav.Dolly(1, nav.zoomStep);
            action.active = 0;
        }
    }
    // Clearing firstRunDone makes Navigation::run reset the pivot on its next pass that has a
    // scene and a camera.
    if (centreChosen && IsActionOn(centreActions, "centreOfGeometryCentreOfRotationICEMSurf")) nav.firstRunDone = false;
    if (viewChosen && nav.GetNavigatedScene()) {
        if (IsActionOn(viewActions, "sideViewICEMSurf")) nav.SetStandardView(1);
        else if (IsActionOn(viewActions, "topViewICEMSurf")) nav.SetStandardView(2);
        else if (IsActionOn(viewActions, "frontViewICEMSurf")) nav.SetStandardView(0);
        else if (IsActionOn(viewActions, "rearViewICEMSurf")) nav.SetStandardView(3);
    }
    // Cleared even when there was no scene, so a view chosen then is dropped, not kept for later.
    viewChosen = false;
    centreChosen = false;
}

void Navigation::NavigationStyleICEMSurfSpecific::OnKey(const KeyInput& key)
{
    if (!IsOwnWindow(key)) return;
    if (key.kind == KeyInput::KEY_DOWN) {
        if (key.keyCode == KEY_SHIFT) {
            // The test of shiftHeld keeps a repeated Shift press from changing the recorded order.
            // Shift then Ctrl leaves the flag false and gives an axis-locked drag; Ctrl then Shift
            // sets it, and drags do nothing.
            if (controlHeld && !shiftHeld) shiftAfterControl = true;
            shiftHeld = true;
        } else if (key.keyCode == KEY_CONTROL) {
            controlHeld = true;
        }
    } else if (key.kind == KeyInput::KEY_UP) {
        if (key.keyCode == KEY_SHIFT) {
            shiftHeld = false;
            shiftAfterControl = false;
        } else if (key.keyCode == KEY_CONTROL) {
            controlHeld = false;
            // Releasing Ctrl while Shift stays down therefore turns a blocked drag into an
            // ordinary Shift drag.
            shiftAfterControl = false;
        }
    }
}

void Navigation::NavigationStyleICEMSurfSpecific::OnMouse(const MouseInput& mouse)
{
    Navigation& nav = *navigation;
    TakeMotionDelta(mouse);
    if (mouse.kind == MouseInput::WHEEL) nav.Dolly(-mouse.wheelRotation, nav.zoomSpeed);
    const bool drag = IsDrag(mouse);
    // The locked displacement is written back to the shared motionDelta, and must be before the
    // copy below is taken, so that every operation of this event sees the same motion.
    if (drag && shiftHeld && controlHeld && !shiftAfterControl) nav.motionDelta = axisLock.Apply(nav.motionDelta);
    else axisLock.Clear();
    const NavigationPoint delta = nav.motionDelta;

    if (!drag) {
        // The end of a drag allows the next one to pick its own pivot.
        pivotPicked = false;
    } else if (shiftHeld && !shiftAfterControl) {
        const bool walk = IsActionOn(modeActions, "walkICEMSurf");
        if (mouse.leftDown) {
            if (IsActionOn(modeActions, "turnHeadICEMSurf")) {
                nav.TurnHead(delta, true);
            } else {
                const bool dynamic = IsActionOn(centreActions, "dynamicCentreOfRotationICEMSurf");
                // The pivot is picked once, at the first event of the drag that gets here. Picking
                // again on each move would shift the centre while the camera turns around it.
                if (dynamic && !pivotPicked) {
                    pivotPicked = true;
                    nav.SetPivotAtPixel(mouse);
                }
                const bool aboutPivot = dynamic || IsActionOn(centreActions, "centreOfGeometryCentreOfRotationICEMSurf");
                // Walk mode drops the vertical part and keeps the camera upright: a delta of (12,
                // 5) turns it by (12, 0). With the reference point as centre, aboutPivot is false.
                nav.Orbit({delta.x, walk ? 0 : delta.y}, walk, aboutPivot);
            }
        } else if (mouse.middleDown) {
            nav.Pan(delta, nav.panSpeed);
        } else if (mouse.rightDown) {
            if (IsActionOn(modeActions, "freeICEMSurf") || IsActionOn(modeActions, "turnHeadICEMSurf")) FovDrag();
            else if (walk || IsActionOn(modeActions, "flyICEMSurf")) nav.Dolly(delta.y, nav.zoomSpeed);
        }
    }
    // Runs on every mouse event, drag or not, with the state of the right button, the one that
    // starts FovDrag in this style.
    FovReleaseCheck(mouse.rightDown);
    KeepMousePosition(mouse);
}

}  // namespace KELO
