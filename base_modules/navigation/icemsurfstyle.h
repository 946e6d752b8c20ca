#pragma once
// The ICEM Surf style: the mouse navigates while Shift is held (with Ctrl pressed after Shift, along one
// axis per drag); the page chooses the mode (free, walk, fly, turn head), the centre of rotation and the
// standard views and zoom steps.

#include "navigation/navigation.h"

namespace KELO {

class Navigation::NavigationStyleICEMSurfSpecific : public NavigationStyleInterface {
public:
    NavigationStyleICEMSurfSpecific(std::uint16_t instance, const wxString& moduleName, Navigation* navigation);

    void OnParameterChanged(const Event& event) override;
    void RegisterActions() override;
    void ApplyActions() override;
    void OnKey(const KeyInput& key) override;
    void OnMouse(const MouseInput& mouse) override;

    bool IsOn(const wxString& name) const
    {
        return IsActionOn(viewActions, name) || IsActionOn(modeActions, name) || IsActionOn(centreActions, name);
    }

    NavigationActionList viewActions;     // radio: zoom out, zoom in, side, top, front and rear views
    NavigationActionList modeActions;     // radio: free, walk, fly, turn head
    NavigationActionList centreActions;   // radio: centre of geometry, dynamic centre, reference point
    bool controlHeld = false;
    bool shiftHeld = false;
    bool shiftAfterControl = false;   // Ctrl came first: navigation waits until one is released
    AxisLock axisLock;
    bool pivotPicked = false;

private:
    // Set when the parameter change being handled chose a view or a centre: a choice is carried out once,
    // not again with every later change of some other parameter.
    bool viewChosen = false;
    bool centreChosen = false;
};

}  // namespace KELO
