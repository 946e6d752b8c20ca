#pragma once
// The Maya style: Alt with a mouse button tumbles, tracks or dollies whatever the page says; without
// Alt, the page's action (select, tumble, track, dolly, zoom, roll, azimuth-elevation, yaw-pitch, fly)
// decides what a left or middle drag does. Shift keeps a drag to one axis.

#include "navigation/navigation.h"

namespace KELO {

class Navigation::NavigationStyleMayaSpecific : public NavigationRadioStyle {
public:
    NavigationStyleMayaSpecific(std::uint16_t instance, const wxString& moduleName, Navigation* navigation);

    void OnKey(const KeyInput& key) override;
    void OnMouse(const MouseInput& mouse) override;

    // Its radio actions: "selectMaya" on at first, then tumble, track, dolly, zoom, roll and the others.
    bool altHeld = false;
    bool shiftHeld = false;
    AxisLock axisLock;
};

}  // namespace KELO
