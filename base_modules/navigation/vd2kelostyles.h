#pragma once
// The Virtual Design 2 and KELO styles: orbit about a pivot that the user picks on the model, pan and
// dolly at a speed that grows with the pivot's depth, and the full-screen keys. KELO is the style in
// force when the module starts.

#include "navigation/navigation.h"

namespace KELO {

// 0.01 times the pivot's depth along the camera's view direction: pan and dolly move faster when the
// pivot is far away, and slower near a small model. A pivot in the view plane gives 0.
float PivotDepthFactor(const Navigation& navigation);

// The wheel's dolly: rotation steps of factor each, towards the view direction for a positive rotation,
// but never further than half the way to the surface straight ahead.
void WheelDolly(Navigation& navigation, std::int32_t rotation, float factor);

class Navigation::NavigationStyleVD2Specific : public NavigationStyleInterface {
public:
    NavigationStyleVD2Specific(std::uint16_t instance, const wxString& moduleName, Navigation* navigation);

    void OnKey(const KeyInput& key) override;
    void OnMouse(const MouseInput& mouse) override;

    bool pivotArmed = false;   // from a 'V' release to the next left press
};

class Navigation::NavigationStyleKELOSpecific : public NavigationStyleInterface {
public:
    NavigationStyleKELOSpecific(std::uint16_t instance, const wxString& moduleName, Navigation* navigation);

    void OnKey(const KeyInput& key) override;
    void OnMouse(const MouseInput& mouse) override;

    bool pivotArmed = false;
    bool leftHeld = false;   // the left drag began with a press in this window
};

}  // namespace KELO
