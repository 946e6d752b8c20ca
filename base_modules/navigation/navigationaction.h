#pragma once
// The named input actions of the navigation styles. Each action is a parameter of the module, shown as
// a button on its page; a change of that parameter, whatever its text, toggles the action.

#include "kernel/params/parameterid.h"

#include <cstdint>
#include <vector>

namespace KELO {

struct Event;

struct NavigationAction {
    NavigationAction() = default;
    NavigationAction(const ParameterID& id, std::int32_t active) : id(id), active(active) {}

    ParameterID id;
    std::int32_t active = 0;   // 0 or 1
};

using NavigationActionList = std::vector<NavigationAction>;

// A PARAM_CHANGED that names any action of the list switches every action of the list off: the
// first half of choosing one action of a radio list.
void ResetActionGroup(const Event& event, NavigationActionList& actions);
// Toggles every action of the list that the PARAM_CHANGED names; true when one matched.
bool ToggleActions(const Event& event, NavigationActionList& actions);

// Whether the action of that name is on (false for a name the list does not hold).
bool IsActionOn(const NavigationActionList& actions, const wxString& name);
// Switches every action of the list off, then the named one on.
void SelectAction(NavigationActionList& actions, const wxString& name);
void SwitchAllOff(NavigationActionList& actions);
bool AnyActionOn(const NavigationActionList& actions);

}  // namespace KELO
