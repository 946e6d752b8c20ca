#pragma once
// The Cortona style: while the left button is held, the camera walks, flies or studies the model by
// the displacement from the press point, one step per tick of the module's run step. The page chooses
// the mode and its sub-mode (plan, pan, turn, roll); Alt and Space switch the sub-mode while held.

#include "navigation/navigation.h"

namespace KELO {

class Navigation::NavigationStyleCortonaSpecific : public NavigationStyleInterface {
public:
    NavigationStyleCortonaSpecific(std::uint16_t instance, const wxString& moduleName, Navigation* navigation);

    void OnParameterChanged(const Event& event) override;
    void OnStyleParameterChanged(const Event& event) override;
    void RegisterActions() override;
    void ApplyActions() override;
    void OnKey(const KeyInput& key) override;
    void OnMouse(const MouseInput& mouse) override;

    // Whether the action of that name, in any of the style's lists, is on.
    bool IsOn(const wxString& name) const;

    ParameterID avatarHeightID;
    NavigationActionList modeActions;    // radio: walk, fly, study
    NavigationActionList walkActions;    // radio: plan, pan, turn
    NavigationActionList flyActions;     // radio: plan, pan, turn, roll
    NavigationActionList studyActions;   // radio: plan, pan, turn, roll
    NavigationActionList oneShotActions; // toggles: fit all, go to, align
    bool moving = false;
    bool goToArmed = false;
    bool altHeld = false;
    bool spaceHeld = false;
    NavigationPoint pressPosition;
    float speedFactor = 0.01f;
    float avatarHeight = 10.0f;   // the eye's height above the ground when walking
    float rayHeight = 5.0f;       // where the walk looks for obstacles, above the eye

private:
    // The sub-mode list of the mode that is on (walk, fly, study tested in that order), or null.
    NavigationActionList* CurrentSubModes();
    void RestoreDefaultSubMode();
};

}  // namespace KELO
