#pragma once
// The Maya style: Alt with a mouse button tumbles, tracks or dollies whatever the page says; without
// Alt, the page's action (select, tumble, track, dolly, zoom, roll, azimuth-elevation, yaw-pitch, fly)
// decides what a left or middle drag does. Shift keeps a drag to one axis.

#include "navigation/navigation.h"

namespace KELO {

class Navigation::NavigationStyleMayaSpecific : public NavigationStyleInterface {
public:
    NavigationStyleMayaSpecific(std::uint16_t instance, const wxString& moduleName, Navigation* navigation);

    void OnParameterChanged(const Event& event) override;
    void OnStyleParameterChanged(const Event&) override {}
    void RegisterActions() override;
    void ApplyActions() override {}
    void OnKey(const KeyInput& key) override;
    void OnMouse(const MouseInput& mouse) override;

    NavigationActionList actions;   // radio, "selectMaya" on at first
    bool altHeld = false;
    bool shiftHeld = false;
    AxisLock axisLock;
};

}  // namespace KELO
