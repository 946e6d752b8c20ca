#pragma once
// The CATIA style: the middle button pans, middle with left or right orbits, a middle click goes to the
// surface under the mouse; the page's view actions (pan, rotate, zoom) and fly actions (turn head, fly,
// accelerate, decelerate) each last one left drag.

#include "navigation/navigation.h"

namespace KELO {

class Navigation::NavigationStyleCATIASpecific : public NavigationStyleInterface {
public:
    NavigationStyleCATIASpecific(std::uint16_t instance, const wxString& moduleName, Navigation* navigation);

    void OnParameterChanged(const Event& event) override;
    void RegisterActions() override;
    void ApplyActions() override;
    void OnKey(const KeyInput&) override {}
    void OnMouse(const MouseInput& mouse) override;

    bool IsOn(const wxString& name) const { return IsActionOn(viewActions, name) || IsActionOn(flyActions, name); }

    NavigationActionList viewActions;   // toggles: "pan", "rotate", "zoomIn", "zoomOut"
    NavigationActionList flyActions;    // toggles: "turnHead", "fly", "accelerate", "decelerate"
    NavigationAction flyModeAction;     // which list the page shows
    NavigationAction fitAllInAction;
    bool middleRotated = false;
    bool dragged = false;
    bool leftDragging = false;
    bool flyMoving = false;   // the run step turns and flies the camera while it is set

private:
    void OnFlyModeChanged(const Event& event);
    void OnFitAllInChanged(const Event& event);
    // A changed button value that differs from the flag toggles the flag; true when it did.
    static bool ToggleOnChange(const Event& event, NavigationAction& flag);
};

}  // namespace KELO
