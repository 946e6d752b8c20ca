/*
 * Holds the input steps that the navigation styles share. The mouse position, displacement and
 * field of view live in the Navigation module, so a mouse handler takes the displacement first,
 * uses it, and keeps the new position last. A field-of-view drag spans several events: the
 * module's interacting flag is set by its first step and cleared by the release check.
 */
#include "navigation/navigationstyle.h"

#include "base/text/floattostring.h"
#include "kernel/events/event.h"
#include "navigation/navigation.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstdlib>

namespace KELO {

NavigationPoint AxisLock::Apply(NavigationPoint delta)
{
    if (!axisDecided) {
        axisDecided = true;
        // The strict comparison gives a tie to the vertical axis. A first delta of {5, -3} locks
        // horizontal and returns {5, 0}; a later {1, 8} then returns {1, 0}, until Clear.
        axisHorizontal = std::abs(delta.x) > std::abs(delta.y);
    }
    return axisHorizontal ? NavigationPoint{delta.x, 0} : NavigationPoint{0, delta.y};
}

NavigationStyleInterface::NavigationStyleInterface(const wxString& displayName, std::uint16_t instance,
                                                   const wxString& moduleName, Navigation* navigation)
    : displayName(displayName), instance(instance), moduleName(moduleName), navigation(navigation)
{
}

NavigationStyleInterface::~NavigationStyleInterface() = default;

void NavigationRadioStyle::OnParameterChanged(const Event& event)
{
    ResetActionGroup(event, actions);
    ToggleActions(event, actions);
}

void NavigationRadioStyle::RegisterActions() { navigation->RegisterActions(actions); }

ParameterID NavigationStyleInterface::MakeParameterID(const wxString& name) const
{
    return ParameterID(moduleName, name, instance);
}

NavigationAction NavigationStyleInterface::MakeAction(const wxString& name, std::int32_t active) const
{
    return NavigationAction(MakeParameterID(name), active);
}

bool NavigationStyleInterface::IsOwnWindow(const KeyInput& key) const { return key.id == int(navigation->GetWindowID()); }

void NavigationStyleInterface::TakeMotionDelta(const MouseInput& mouse)
{
    // Moving from a kept (100, 50) to (107, 48) gives {7, -2}; keeping the new position before
    // this would make it zero.
    navigation->motionDelta = {mouse.x - navigation->mousePosition.x, mouse.y - navigation->mousePosition.y};
}

void NavigationStyleInterface::KeepMousePosition(const MouseInput& mouse) { navigation->mousePosition = {mouse.x, mouse.y}; }

void NavigationStyleInterface::FovDrag()
{
    Navigation& nav = *navigation;
    // A drag starts from the field of view the camera has: the module's own value is unknown (0) until
    // the parameter first changes, or may still be on its way back from the camera.
    if (!nav.interacting) nav.fov = nav.GetCameraFOV();
    nav.interacting = true;
    // Each pixel to the right takes 1 off, so a displacement of 10 turns 60 into 50. Later steps
    // of the drag build on this value, not on the camera's.
    nav.fov = std::clamp(nav.fov - float(nav.motionDelta.x), 0.0f, 180.0f);
    // Up-fix -1 keeps the camera's: a field-of-view change does not level or unlevel it.
    nav.PushToSecondQueueFront(Event::CreateSceneCameraParametersSet(nav.GetSceneID(), nav.GetNodeID(), 0, 0, nav.nearPlane,
                                                                     nav.farPlane, nav.fov, -1));
}

void NavigationStyleInterface::FovReleaseCheck(bool fovButtonDown)
{
    Navigation& nav = *navigation;
    if (!nav.interacting || fovButtonDown) return;
    // Once cleared, the next drag starts again from the camera's field of view.
    nav.interacting = false;
    nav.PostParamSet("FOV", FloatToString(nav.GetCameraFOV()));
}

void NavigationStyleInterface::FitAll()
{
    const CountedPtr<Scene> scene = navigation->GetNavigatedScene();
    if (scene) scene->FitCamera(navigation->GetNodeID(), false, NODE_ID_NONE);
}

}  // namespace KELO
