#pragma once
// The DeltaView style: the mouse navigates only while Ctrl, Alt or Shift is held, each combination with
// its own meaning of the buttons.

#include "navigation/navigation.h"

namespace KELO {

class Navigation::NavigationStyleDeltaViewSpecific : public NavigationStyleInterface {
public:
    NavigationStyleDeltaViewSpecific(std::uint16_t instance, const wxString& moduleName, Navigation* navigation);

    void OnKey(const KeyInput& key) override;
    void OnMouse(const MouseInput& mouse) override;

    bool altHeld = false;
    bool controlHeld = false;
    bool shiftHeld = false;
    AxisLock axisLock;
};

}  // namespace KELO
