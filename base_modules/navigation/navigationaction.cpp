/*
 * Flips and queries the 0/1 flags of an action list in place. The two event functions ignore
 * everything but PARAM_CHANGED and match by id. Running ResetActionGroup, then ToggleActions on
 * the same matching event gives radio behaviour: flags 0,1 with the first named become 0,0, then
 * 1,0.
 */
#include "navigation/navigationaction.h"

#include "kernel/events/event.h"

namespace KELO {

namespace {
const ParameterID* ChangedID(const Event& event)
{
    // The pointer refers into the event's payload, so it must not outlive the event.
    return event.type == Event::PARAM_CHANGED ? &PayloadOf<Event::PARAM_CHANGED>(event).id : nullptr;
}
}  // namespace

void ResetActionGroup(const Event& event, NavigationActionList& actions)
{
    const ParameterID* id = ChangedID(event);
    if (!id) return;
    for (const NavigationAction& action : actions) {
        if (action.id == *id) {
            SwitchAllOff(actions);
            return;
        }
    }
}

bool ToggleActions(const Event& event, NavigationActionList& actions)
{
    const ParameterID* id = ChangedID(event);
    if (!id) return false;
    bool matched = false;
    for (NavigationAction& action : actions) {
        // No early exit, so entries sharing the id all flip.
        if (!(action.id == *id)) continue;
        action.active = action.active ? 0 : 1;
        matched = true;
    }
    return matched;
}

bool IsActionOn(const NavigationActionList& actions, const wxString& name)
{
    // With duplicate names the first entry decides.
    for (const NavigationAction& action : actions)
        if (action.id.name == name) return action.active != 0;
    return false;
}

void SelectAction(NavigationActionList& actions, const wxString& name)
{
    // A name not in the list leaves every action off.
    for (NavigationAction& action : actions) action.active = action.id.name == name ? 1 : 0;
}

void SwitchAllOff(NavigationActionList& actions)
{
    for (NavigationAction& action : actions) action.active = 0;
}

bool AnyActionOn(const NavigationActionList& actions)
{
    for (const NavigationAction& action : actions)
        if (action.active) return true;
    return false;
}

}  // namespace KELO
