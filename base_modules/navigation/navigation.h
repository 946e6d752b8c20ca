#pragma once
// The "Navigation" module: moves the camera node of one scene by the mouse and key input of one render
// window, in one of eight navigation styles.
//
// Three parameters of its base classes bind it: "sceneID" (the scene), "nodeID" (the navigated node, as
// a rule a camera) and "windowID" (the render window whose input it takes). The current style turns
// input into the camera operations below, which change the node through the scene's own operations;
// the scene's notifications then reach the renderers. Everything here runs on the module's thread.

#include "base/countedptr.h"
#include "base/math/matrix4.h"
#include "base/math/vector3.h"
#include "kernel/modules/modulekinds.h"
#include "kernel/params/parameterid.h"
#include "navigation/navigationaction.h"
#include "navigation/navigationstyle.h"
#include "scene/rayhit.h"

#include <wx/arrstr.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace KELO {

class EventHandler;
class ParameterRegistry;
class SceneNode;

// The main window's shortcut registry as navigation uses it.
class NavigationShortcuts {
public:
    virtual ~NavigationShortcuts() = default;
    // Adds an entry; false when the key is taken.
    virtual bool Register(int keyCode, std::uint32_t modifiers, int ownerTag, const wxString& ownerName,
                          const wxString& description) = 0;
    // Removes the key's entry when it belongs to ownerTag.
    virtual void Unregister(int keyCode, std::uint32_t modifiers, int ownerTag) = 0;
};

// What navigation needs of its surroundings beyond the kernel's queues, parameters and scenes.
class NavigationHost {
public:
    virtual ~NavigationHost() = default;
    // The client size in pixels of the render window with this ID; false when there is no such window.
    virtual bool GetWindowSize(std::uint16_t windowID, int& width, int& height) = 0;
    // A monotonic clock in microseconds: paces the continuous motions.
    virtual std::uint64_t NowMicroseconds() = 0;
    // The main window's shortcut registry, or null when there is none.
    virtual NavigationShortcuts* GetShortcuts() = 0;
    // How many instances of the module of this name (in any case) live, other than self.
    virtual std::size_t CountOtherInstances(const wxString& moduleName, ModuleID self) = 0;
};

class Navigation : public CameraModule {
public:
    class NavigationStyleCATIASpecific;
    class NavigationStyleCortonaSpecific;
    class NavigationStyleCinema4DSpecific;
    class NavigationStyleMayaSpecific;
    class NavigationStyleDeltaViewSpecific;
    class NavigationStyleICEMSurfSpecific;
    class NavigationStyleVD2Specific;
    class NavigationStyleKELOSpecific;

    // host null: the kernel's own (see Create).
    Navigation(const ModuleID& id, const wxString& name, Kernel* kernel, std::shared_ptr<NavigationHost> host);
    ~Navigation() override;

    // The built-in module factory.
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    void processEvent(Event* event) override;
    void run() override;
    wxString getDescription() override { return "Process input events and manipulate associated camera"; }

    // ---- camera operations (navigationcamera.cpp). Without a scene or a camera node they do nothing;
    // SetStandardView, Align, ResetPivot and GetWorldMatrix need only the scene.
    void Orbit(NavigationPoint delta, bool keepVertical, bool aboutPivot);
    void TurnHead(NavigationPoint delta, bool keepVertical);
    void Yaw(std::int32_t dx, float factor);
    void Pan(NavigationPoint delta, float scale);
    void Dolly(std::int32_t steps, float distance);
    void Roll(std::int32_t steps, float angle, bool aboutPivot);
    void WalkStep(const Vector3& motion, float factor, float rayHeight, float eyeHeight);
    void WalkPlanStep(NavigationPoint delta, float factor, float rayHeight, float eyeHeight);
    void WalkPanStep(NavigationPoint delta, float factor, float rayHeight, float eyeHeight);
    void WalkTurnStep(NavigationPoint delta, float factor);
    void FlyPlanStep(NavigationPoint delta, float factor);
    void FlyTurnStep(NavigationPoint delta, float factor);
    void FlyRollStep(NavigationPoint delta, float factor);
    void StudyPlanStep(NavigationPoint delta, float factor);
    void StudyTurnStep(NavigationPoint delta, float factor);
    void StudyRollStep(NavigationPoint delta, float factor);
    void PanStep(NavigationPoint delta, float factor);
    void PickNode(const MouseInput& mouse);
    void SetPivotAtPixel(const MouseInput& mouse);
    void GoToPixel(const MouseInput& mouse, bool keepDistance);
    void TurnToPixel(const MouseInput& mouse);
    void ResetPivot();
    // 0 front, 1 side, 2 top, 3 rear; then fitted to the scene.
    void SetStandardView(int kind);
    void Align();
    bool GetWorldMatrix(std::uint32_t nodeID, Matrix4& out) const;

    // ---- parameters and actions (navigationparameters.cpp)
    void RegisterParameters(bool firstTime);
    void ReregisterParameters();
    NavigationStyleInterface* FindStyle(const wxString& displayName) const;
    // The actions' buttons on the module's page, each with its parameter's current value.
    void RegisterActions(const NavigationActionList& actions);
    // A button whose value the style reads as a number, starting at "0".
    void RegisterActionButton(const ParameterID& id);
    // A text parameter of a style: text is the default and comes back as the value in effect.
    void RegisterValueParameter(const ParameterID& id, wxString& text);
    // PARAM_SET of one of this module's parameters, to the main queue.
    void PostParamSet(const wxString& parameterName, const wxString& value);
    void PostToMainThread(EventPtr event);
    void PushToSecondQueueFront(EventPtr event);

    // ---- what the styles read
    NavigationStyleInterface& CurrentStyle() const { return *currentStyle; }
    const std::vector<NavigationStyleInterface*>& Styles() const { return styleTable; }
    NavigationStyleCATIASpecific& CATIA() const { return *catia; }
    NavigationStyleCortonaSpecific& Cortona() const { return *cortona; }
    NavigationStyleICEMSurfSpecific& ICEMSurf() const { return *icemSurf; }
    CountedPtr<Scene> GetNavigatedScene() const { return scene; }
    CountedPtr<SceneNode> GetCameraNode() const { return camera; }
    // The camera's field of view, or 45 without a camera node.
    float GetCameraFOV() const;
    wxString GetInstanceText() const;
    bool IsInputSuspended() const { return inputSuspended; }
    bool IsPresentationMode() const { return presentationMode; }
    bool GetAutoFromNodeMode() const { return autoFromNodeMode; }

    // ---- state the styles share (module thread only)
    NavigationPoint mousePosition;
    NavigationPoint motionDelta;
    Vector3 pivot;
    bool firstRunDone = false;
    std::uint32_t pickedNodeID = 0xFFFFFFFFu;
    bool interacting = false;
    bool controlDown = false;
    bool shiftDown = false;
    float zoomStep = 10.0f;
    float speedStep = 0.05f;

    // ---- parameter values (module thread only)
    float nearPlane = 0;   // 0: keep the camera's
    float farPlane = 0;
    float fov = 0;
    float rotSpeed = 0.005f;   // radians per pixel
    float zoomSpeed = 0.2f;
    float cruiseSpeed = 0.06f;   // scene units per tick of a continuous motion
    float panSpeed = 0.06f;
    std::int32_t upFix = 0;
    bool activeStereo = false;
    float eyeSeparation = 0;
    float width = 8.0f;
    float height = 6.0f;
    float aspectRatio = 8.0f / 6.0f;   // width / height while the lock is on
    bool lockAspectRatio = false;
    Vector3 offset{0, 0, 10};

    // The pace of the continuous motions: one camera step every 10 ms.
    static constexpr std::uint64_t MOTION_TICK_US = 10000;

private:
    void ProcessKeyEvent(const KeyInput& key);
    void RefreshCamera();
    // A continuous motion's step when it is due; false when none runs.
    bool RunMotions();
    void RunCortonaStep();
    void ApplyCortonaModifiers();

    // Parameters (navigationparameters.cpp).
    ParameterID OwnID(const wxString& name, const wxString& description = wxString()) const;
    wxString Register(const ParameterID& id, const wxString& defaultValue, std::uint32_t control,
                      const wxArrayString* items = nullptr);
    void PostGuiFront(EventPtr event);
    void OnParamChanged(const Event& event);
    void CopyCameraToParameters();
    void ApplyCenterDistanceChange(const wxString& value);
    void ApplyActiveStereo(const wxString& value);
    void ReadOffset(const wxString& text);
    bool SelectStyle(const wxString& text);

    // Camera operations' shared steps (navigationcamera.cpp).
    // The camera's world matrix becomes world x delta, in one step on its local matrix.
    void ApplyWorldDelta(const Matrix4& delta);
    void MoveWorldTranslation(const Vector3& target);
    bool CastPixelRay(const MouseInput& mouse, RayHit& hit, Vector3* direction = nullptr);
    float CameraCenterDistance() const;
    // Runs the operation at another rotation speed.
    template <class Operation> void AtRotSpeed(float speed, Operation&& operation);

    Kernel* kernel;
    std::shared_ptr<EventHandler> events;   // held: the module's thread may outlive the kernel's own reference
    ParameterRegistry* parameters;
    std::shared_ptr<NavigationHost> host;

    std::vector<NavigationStyleInterface*> styleTable;
    wxArrayString styleNames;
    NavigationStyleInterface* currentStyle = nullptr;
    std::unique_ptr<NavigationStyleCATIASpecific> catia;
    std::unique_ptr<NavigationStyleCortonaSpecific> cortona;
    std::unique_ptr<NavigationStyleCinema4DSpecific> cinema4D;
    std::unique_ptr<NavigationStyleMayaSpecific> maya;
    std::unique_ptr<NavigationStyleDeltaViewSpecific> deltaView;
    std::unique_ptr<NavigationStyleICEMSurfSpecific> icemSurf;
    std::unique_ptr<NavigationStyleVD2Specific> vd2;
    std::unique_ptr<NavigationStyleKELOSpecific> keloStyle;

    bool inputSuspended = false;
    bool presentationMode = false;
    // Follow-the-pick mode of "nodeID" (the base's flag of the same name belongs to "sceneID").
    bool autoFromNodeMode = false;
    CountedPtr<SceneNode> camera;
    std::uint16_t lastSceneID = 0xFFFF;

    // The continuous motions' clock: whether one runs, and when its next step is due.
    bool motionRunning = false;
    std::uint64_t nextTickUs = 0;

    // The "cameraCenterDistance" texts this module posted itself and whose change has not come back yet:
    // such a change carries the camera's own (perhaps already older) value and is not applied again.
    std::deque<wxString> centerDistanceEchoes;
    // The full names of the parameters this instance has stored in the registry.
    std::set<wxString> registered;
};

}  // namespace KELO
