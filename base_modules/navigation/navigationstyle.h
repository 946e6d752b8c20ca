#pragma once
// The base of the eight navigation styles, and what several of them share. A style turns the mouse and
// key input of the navigated render window into camera operations of its Navigation module; every call
// comes from the module's thread.

#include "kernel/events/inputevents.h"
#include "navigation/navigationaction.h"

#include <wx/string.h>

#include <cstdint>

namespace KELO {

class Navigation;
struct Event;

// The toolkit's key codes that the styles react to (the render window hands them on unchanged).
enum NavigationKey : int {
    KEY_ESCAPE = 27,
    KEY_SPACE = 32,
    KEY_SHIFT = 306,
    KEY_ALT = 307,
    KEY_CONTROL = 308,
    KEY_NUMPAD1 = 325,
    KEY_NUMPAD2 = 326,
    KEY_NUMPAD3 = 327,
    KEY_SCROLL_LOCK = 365,
};

// A mouse position or displacement in window pixels.
struct NavigationPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const NavigationPoint&) const = default;
};

// A motion event with at least one button down.
inline bool IsDrag(const MouseInput& mouse)
{
    return mouse.kind == MouseInput::MOTION && (mouse.leftDown || mouse.middleDown || mouse.rightDown);
}

// Keeps a drag to the axis its first qualifying event moved along most.
struct AxisLock {
    bool axisDecided = false;
    bool axisHorizontal = false;

    // For a qualifying event: the displacement reduced to the locked axis.
    NavigationPoint Apply(NavigationPoint delta);
    // For any other event: the next qualifying one chooses again.
    void Clear() { axisDecided = false; }
};

class NavigationStyleInterface {
public:
    NavigationStyleInterface(const wxString& displayName, std::uint16_t instance, const wxString& moduleName,
                             Navigation* navigation);
    virtual ~NavigationStyleInterface();
    NavigationStyleInterface(const NavigationStyleInterface&) = delete;
    NavigationStyleInterface& operator=(const NavigationStyleInterface&) = delete;

    // The hooks below do nothing unless a style has something to do there.
    // Every PARAM_CHANGED the module handles, its own or another module's.
    virtual void OnParameterChanged(const Event&) {}
    // The same, after the module has read its own parameters from it.
    virtual void OnStyleParameterChanged(const Event&) {}
    // Puts the style's action buttons on the module's page.
    virtual void RegisterActions() {}
    // Carries out the actions that are on, after each handled parameter change.
    virtual void ApplyActions() {}
    virtual void OnKey(const KeyInput& key) = 0;
    // Mouse input of the module's window only.
    virtual void OnMouse(const MouseInput& mouse) = 0;

    const wxString& GetDisplayName() const { return displayName; }

protected:
    // An action named so, as a parameter of the module's page.
    NavigationAction MakeAction(const wxString& name, std::int32_t active) const;
    ParameterID MakeParameterID(const wxString& name) const;
    // Key input reaches every style; each handles only the keys of the navigated window.
    bool IsOwnWindow(const KeyInput& key) const;

    // motionDelta = the position minus the last one; at the end of a mouse handler, the position is kept.
    void TakeMotionDelta(const MouseInput& mouse);
    void KeepMousePosition(const MouseInput& mouse);
    // Widens or narrows the field of view by the horizontal displacement while a button is held.
    void FovDrag();
    // Ends a field-of-view drag on the first event without its button: the parameter then takes the
    // camera's field of view.
    void FovReleaseCheck(bool fovButtonDown);
    // Fits the camera to the whole scene.
    void FitAll();

    wxString displayName;
    std::uint16_t instance;
    wxString moduleName;
    Navigation* navigation;
};

// A style whose page shows one radio list of actions: choosing one on the page switches the others off.
class NavigationRadioStyle : public NavigationStyleInterface {
public:
    using NavigationStyleInterface::NavigationStyleInterface;

    void OnParameterChanged(const Event& event) override;
    void RegisterActions() override;

    NavigationActionList actions;
};

}  // namespace KELO
