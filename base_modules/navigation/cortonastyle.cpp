/*
 * Keeps the state of a camera that moves for as long as the left button is held. Parameter changes
 * set a main mode, a sub-mode for each main mode and a few one-time commands; ApplyActions runs or
 * arms those commands. OnMouse does not move the camera by the motion itself: it stores the
 * displacement from the press point and the moving flag for the run step. OnKey records the held
 * keys and puts the sub-mode back when one is released.
 */
#include "navigation/cortonastyle.h"

#include "base/text/floattostring.h"
#include "base/text/textparser.h"
#include "kernel/events/event.h"
#include "kernel/params/paramparse.h"

namespace KELO {

Navigation::NavigationStyleCortonaSpecific::NavigationStyleCortonaSpecific(std::uint16_t instance,
                                                                           const wxString& moduleName, Navigation* navigation)
    : NavigationStyleInterface("Cortona", instance, moduleName, navigation), avatarHeightID(MakeParameterID("avatarHeightCortona"))
{
    // Each radio list starts with exactly one action on, so there is a valid mode and sub-mode
    // before the page sends anything. The one-time commands all start off.
    modeActions = {MakeAction("walkCortona", 1), MakeAction("flyCortona", 0), MakeAction("studyCortona", 0)};
    walkActions = {MakeAction("planWalkCortona", 1), MakeAction("panWalkCortona", 0), MakeAction("turnWalkCortona", 0)};
    flyActions = {MakeAction("planFlyCortona", 1), MakeAction("panFlyCortona", 0), MakeAction("turnFlyCortona", 0),
                  MakeAction("rollFlyCortona", 0)};
    studyActions = {MakeAction("planStudyCortona", 0), MakeAction("panStudyCortona", 0), MakeAction("turnStudyCortona", 1),
                    MakeAction("rollStudyCortona", 0)};
    oneShotActions = {MakeAction("fitAllInCortona", 0), MakeAction("goToCortona", 0), MakeAction("alignCortona", 0)};
    navigation->PostParamSet("avatarHeightCortona", FloatToString(10.0f));
}

// The lists are searched in turn and the first action of that name decides; an unknown name gives
// false, the same as an action that is off.
bool Navigation::NavigationStyleCortonaSpecific::IsOn(const wxString& name) const
{
    for (const NavigationActionList* list : {&modeActions, &walkActions, &flyActions, &studyActions, &oneShotActions})
        for (const NavigationAction& action : *list)
            if (action.id.name == name) return action.active != 0;
    return false;
}

NavigationActionList* Navigation::NavigationStyleCortonaSpecific::CurrentSubModes()
{
    if (IsActionOn(modeActions, "walkCortona")) return &walkActions;
    if (IsActionOn(modeActions, "flyCortona")) return &flyActions;
    if (IsActionOn(modeActions, "studyCortona")) return &studyActions;
    return nullptr;
}

void Navigation::NavigationStyleCortonaSpecific::RestoreDefaultSubMode()
{
    if (IsActionOn(modeActions, "walkCortona")) SelectAction(walkActions, "planWalkCortona");
    else if (IsActionOn(modeActions, "flyCortona")) SelectAction(flyActions, "planFlyCortona");
    else if (IsActionOn(modeActions, "studyCortona")) SelectAction(studyActions, "turnStudyCortona");
}

// In each radio list the group reset runs before the toggle, so the old choice is dealt with
// before the new one is applied. The one-time commands get no reset, since they do not exclude
// each other and several may be pending together.
void Navigation::NavigationStyleCortonaSpecific::OnParameterChanged(const Event& event)
{
    ResetActionGroup(event, modeActions);
    const bool modeChanged = ToggleActions(event, modeActions);
    for (NavigationActionList* list : {&walkActions, &flyActions, &studyActions}) ResetActionGroup(event, *list);
    for (NavigationActionList* list : {&walkActions, &flyActions, &studyActions, &oneShotActions}) ToggleActions(event, *list);
    // The page shows the sub-modes of the mode that is on.
    if (modeChanged) navigation->ReregisterParameters();
}

void Navigation::NavigationStyleCortonaSpecific::OnStyleParameterChanged(const Event& event)
{
    if (event.type != Event::PARAM_CHANGED) return;
    const auto& change = PayloadOf<Event::PARAM_CHANGED>(event);
    if (change.id == avatarHeightID) ParseFloatParam(change.value, change.id, avatarHeight);
}

void Navigation::NavigationStyleCortonaSpecific::RegisterActions()
{
    wxString text = FloatToString(avatarHeight);
    navigation->RegisterValueParameter(avatarHeightID, text);
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    float value = 0;
    // The text is read back after the registration, so a value that the registration put into it
    // becomes the height. Text that is no number keeps the current height.
    if (parser.ReadFloat(value, " \t\n\r")) avatarHeight = value;
    navigation->RegisterActions(modeActions);
    if (NavigationActionList* subModes = CurrentSubModes()) navigation->RegisterActions(*subModes);
    navigation->RegisterActions(oneShotActions);
}

void Navigation::NavigationStyleCortonaSpecific::ApplyActions()
{
    Navigation& nav = *navigation;
    // Every pending command is handled in one call and its flag cleared, so each press acts once.
    for (NavigationAction& action : oneShotActions) {
        if (!action.active) continue;
        if (action.id.name == "fitAllInCortona") FitAll();
        else if (action.id.name == "goToCortona") goToArmed = true;
        else if (action.id.name == "alignCortona") nav.Align();
        action.active = 0;
    }
}

// A press only records that the key is held. A release of either key returns the current mode to
// its default sub-mode, even while the other key is still down: flying goes back to
// "planFlyCortona", studying to "turnStudyCortona".
void Navigation::NavigationStyleCortonaSpecific::OnKey(const KeyInput& key)
{
    if (!IsOwnWindow(key)) return;
    if (key.keyCode != KEY_SPACE && key.keyCode != KEY_ALT) return;
    const bool space = key.keyCode == KEY_SPACE;
    if (key.kind == KeyInput::KEY_DOWN) {
        (space ? spaceHeld : altHeld) = true;
    } else if (key.kind == KeyInput::KEY_UP) {
        (space ? spaceHeld : altHeld) = false;
        RestoreDefaultSubMode();
    }
}

void Navigation::NavigationStyleCortonaSpecific::OnMouse(const MouseInput& mouse)
{
    Navigation& nav = *navigation;
    // The motion is the displacement from the press point, not from the last event.
    nav.motionDelta = {mouse.x - pressPosition.x, mouse.y - pressPosition.y};
    // A release ends the movement but keeps an armed go-to, which needs a pressed button.
    if (!mouse.leftDown) {
        moving = false;
        return;
    }
    if (goToArmed) {
        // Disarmed after one use, so the rest of the same drag does not jump again.
        nav.GoToPixel(mouse, true);
        goToArmed = false;
    }
    // The first event of a press sets the origin. The motion computed above was still measured
    // from the previous press point, so it is zeroed here; otherwise the camera would start with a
    // jolt.
    if (!moving) {
        pressPosition = {mouse.x, mouse.y};
        nav.motionDelta = {};
        moving = true;
    }
}

}  // namespace KELO
