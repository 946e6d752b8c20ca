#include "navigation/navigation.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "navigation/catiastyle.h"
#include "navigation/cinema4dstyle.h"
#include "navigation/cortonastyle.h"
#include "navigation/deltaviewstyle.h"
#include "navigation/icemsurfstyle.h"
#include "navigation/mayastyle.h"
#include "navigation/vd2kelostyles.h"
#include "scene/scene.h"

#include <chrono>

namespace KELO {

namespace {

// The shortcut registry tells the entries of its owners apart by this tag; the Space entry is
// navigation's, and the registry leaves the key to the render window.
constexpr int SHORTCUT_OWNER_TAG = 2;

// What the running program offers navigation.
class KernelNavigationHost : public NavigationHost {
public:
    explicit KernelNavigationHost(Kernel* kernel) : kernel(kernel) {}

    // The render manager does not hand out its windows' sizes yet; navigation then takes the camera's
    // viewport, which the render window keeps at its client size.
    bool GetWindowSize(std::uint16_t, int&, int&) override { return false; }

    std::uint64_t NowMicroseconds() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    }

    // The main window's shortcut registry comes with the shortcut list of the GUI; until then nothing
    // reserves Space (the render window still hands it to the styles).
    NavigationShortcuts* GetShortcuts() override { return nullptr; }

    std::size_t CountOtherInstances(const wxString& moduleName, ModuleID self) override
    {
        if (!kernel) return 0;
        std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> instances;
        kernel->FindModuleInstances(instances, "*", 0xFFFF);
        std::size_t count = 0;
        for (const auto& [instance, number] : instances)
            if (instance && instance->GetModuleID() != self && instance->GetName().CmpNoCase(moduleName) == 0) ++count;
        return count;
    }

private:
    Kernel* kernel;
};

}  // namespace

Navigation::Navigation(const ModuleID& id, const wxString& moduleName, Kernel* kernel_, std::shared_ptr<NavigationHost> host_)
    : CameraModule(id, moduleName, 0, kernel_), kernel(kernel_), events(kernel_ ? kernel_->ShareEventHandler() : nullptr),
      parameters(kernel_ ? &kernel_->GetParameters() : nullptr),
      host(host_ ? std::move(host_) : std::make_shared<KernelNavigationHost>(kernel_))
{
    const auto instance = std::uint16_t(id.Instance());
    catia = std::make_unique<NavigationStyleCATIASpecific>(instance, moduleName, this);
    cortona = std::make_unique<NavigationStyleCortonaSpecific>(instance, moduleName, this);
    cinema4D = std::make_unique<NavigationStyleCinema4DSpecific>(instance, moduleName, this);
    maya = std::make_unique<NavigationStyleMayaSpecific>(instance, moduleName, this);
    deltaView = std::make_unique<NavigationStyleDeltaViewSpecific>(instance, moduleName, this);
    icemSurf = std::make_unique<NavigationStyleICEMSurfSpecific>(instance, moduleName, this);
    vd2 = std::make_unique<NavigationStyleVD2Specific>(instance, moduleName, this);
    keloStyle = std::make_unique<NavigationStyleKELOSpecific>(instance, moduleName, this);
    styleTable = {catia.get(), cortona.get(), cinema4D.get(), maya.get(),
                  deltaView.get(), icemSurf.get(), vd2.get(), keloStyle.get()};
    for (NavigationStyleInterface* style : styleTable) styleNames.Add(style->GetDisplayName());
    currentStyle = keloStyle.get();
    if (events) presentationMode = events->GetPresentationMode();

    registered.insert(sceneParamID.ToString());
    registered.insert(windowParamID.ToString());
    RegisterParameters(true);
    currentStyle->RegisterActions();

    lastSceneID = sceneID;
    RefreshCamera();

    if (events)
        for (std::int32_t type : {Event::SCENE_CAMERA_CHANGED, Event::SCENE_NODE_ADDED, Event::SCENE_NODE_REMOVED,
                                  Event::SCENE_NODE_PICKED, Event::PRESENTATION_MODE_CHANGED})
            events->RegisterListener(moduleID, type);

    if (NavigationShortcuts* shortcuts = host->GetShortcuts())
        shortcuts->Register(KEY_SPACE, 0, SHORTCUT_OWNER_TAG, "Navigation", "Fullscreen mode on/off");
}

Navigation::~Navigation()
{
    // Every instance asks for the entry; the last one to go takes it away. The instance being destroyed
    // has already left its server's table, and module names are matched whatever their case.
    if (NavigationShortcuts* shortcuts = host->GetShortcuts())
        if (host->CountOtherInstances(name, moduleID) == 0) shortcuts->Unregister(KEY_SPACE, 0, SHORTCUT_OWNER_TAG);
    camera = CountedPtr<SceneNode>();
}

Module* Navigation::Create(const ModuleID& id, const wxString& name, Kernel* kernel)
{
    return new Navigation(id, name, kernel, nullptr);
}

void Navigation::RefreshCamera() { camera = scene ? scene->GetNode(nodeID) : CountedPtr<SceneNode>(); }

void Navigation::processEvent(Event* event)
{
    if (event->type == Event::PARAM_CHANGED) {
        // Follow-the-pick mode travels as a "nodeID" text that is no node ID: the bases never see it.
        const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
        if (change.id == nodeParamID && change.value.StartsWith("AutoFromNodeMode ")) {
            autoFromNodeMode = change.value.Mid(17) == "1";
            return;
        }
    }
    CameraModule::processEvent(event);

    switch (event->type) {
    case Event::PARAM_CHANGED:
        OnParamChanged(*event);
        break;
    case Event::SCENE_NODE_ADDED: {
        const auto& added = PayloadOf<Event::SCENE_NODE_ADDED>(*event);
        if (scene && added.sceneID == sceneID && added.nodeID == nodeID) RefreshCamera();
        break;
    }
    case Event::SCENE_NODE_REMOVED: {
        const auto& removed = PayloadOf<Event::SCENE_NODE_REMOVED>(*event);
        if (scene && removed.sceneID == sceneID && removed.nodeID == nodeID) RefreshCamera();
        break;
    }
    case Event::SCENE_NODE_PICKED: {
        const auto& picked = PayloadOf<Event::SCENE_NODE_PICKED>(*event);
        if (autoFromNodeMode && scene && picked.sceneID == sceneID) {
            nodeID = picked.hit.nodeID;
            RefreshCamera();
            CopyCameraToParameters();
        }
        break;
    }
    case Event::SCENE_CAMERA_CHANGED: {
        const auto& changed = PayloadOf<Event::SCENE_CAMERA_CHANGED>(*event);
        if (changed.sceneID != sceneID || changed.nodeID != nodeID) break;
        RefreshCamera();
        // A drag's own changes arrive while it still moves the camera: they are not written back.
        if (!interacting) CopyCameraToParameters();
        break;
    }
    case Event::INPUT_MOUSE: {
        const MouseInput& mouse = PayloadOf<Event::INPUT_MOUSE>(*event).input;
        if (mouse.id == int(GetWindowID()) && !inputSuspended) currentStyle->OnMouse(mouse);
        break;
    }
    case Event::INPUT_KEY:
        ProcessKeyEvent(PayloadOf<Event::INPUT_KEY>(*event).input);
        break;
    case Event::PRESENTATION_MODE_CHANGED:
        presentationMode = PayloadOf<Event::PRESENTATION_MODE_CHANGED>(*event).on != 0;
        break;
    default:
        break;
    }
}

void Navigation::ProcessKeyEvent(const KeyInput& key)
{
    if (presentationMode) return;
    if (key.kind == KeyInput::KEY_DOWN && key.keyCode == KEY_SCROLL_LOCK) inputSuspended = !inputSuspended;
    // The styles check the window themselves.
    if (!inputSuspended) currentStyle->OnKey(key);
}

void Navigation::run()
{
    RunMotions();
    if (!scene || !camera) return;
    ApplyCortonaModifiers();
    if (!firstRunDone) {
        ResetPivot();
        firstRunDone = true;
    }
}

bool Navigation::RunMotions()
{
    // A motion belongs to its style: one that is no longer current does not steer the camera.
    const bool flying = scene && camera && currentStyle == catia.get() && catia->flyMoving;
    const bool walking = scene && camera && currentStyle == cortona.get() && cortona->moving;
    if (!flying && !walking) {
        if (motionRunning) {
            motionRunning = false;
            LimitEventWait(NO_WAIT_LIMIT);
        }
        return false;
    }
    // One step per tick, and between ticks the loop waits for events only until the next one is due:
    // input keeps flowing and the motion keeps its pace whether events come or not.
    const std::uint64_t now = host->NowMicroseconds();
    if (!motionRunning) {
        motionRunning = true;
        nextTickUs = now + MOTION_TICK_US;
    }
    if (now >= nextTickUs) {
        if (flying) {
            TurnHead(motionDelta, false);
            Dolly(1, -cruiseSpeed);
            motionDelta = {};
        }
        if (walking) RunCortonaStep();
        nextTickUs += MOTION_TICK_US;
        // After a long pause (a slow event, a busy machine) the motion goes on from now, without a burst
        // of the steps it missed.
        if (nextTickUs <= now) nextTickUs = now + MOTION_TICK_US;
    }
    LimitEventWait(std::uint32_t((nextTickUs - now + 999) / 1000));
    return true;
}

void Navigation::RunCortonaStep()
{
    const NavigationStyleCortonaSpecific& style = *cortona;
    const float factor = style.speedFactor;
    const float rayHeight = style.rayHeight;
    const float eyeHeight = style.avatarHeight;
    const NavigationPoint delta = motionDelta;   // the displacement from the press point, kept
    if (style.IsOn("walkCortona")) {
        if (style.IsOn("planWalkCortona")) WalkPlanStep(delta, factor, rayHeight, eyeHeight);
        else if (style.IsOn("panWalkCortona")) WalkPanStep(delta, factor, rayHeight, eyeHeight);
        else if (style.IsOn("turnWalkCortona")) WalkTurnStep(delta, factor);
    }
    if (style.IsOn("flyCortona")) {
        if (style.IsOn("planFlyCortona")) FlyPlanStep(delta, factor);
        else if (style.IsOn("panFlyCortona")) PanStep(delta, factor);
        else if (style.IsOn("turnFlyCortona")) FlyTurnStep(delta, factor);
        else if (style.IsOn("rollFlyCortona")) FlyRollStep(delta, factor);
    }
    if (style.IsOn("studyCortona")) {
        if (style.IsOn("planStudyCortona")) StudyPlanStep(delta, factor);
        else if (style.IsOn("panStudyCortona")) PanStep(delta, factor);
        else if (style.IsOn("turnStudyCortona")) StudyTurnStep(delta, factor);
        else if (style.IsOn("rollStudyCortona")) StudyRollStep(delta, factor);
    }
}

void Navigation::ApplyCortonaModifiers()
{
    NavigationStyleCortonaSpecific& style = *cortona;
    if (!style.altHeld && !style.spaceHeld) return;
    const bool alt = style.altHeld;
    const bool space = style.spaceHeld;
    auto pick = [&](const char* altOnly, const char* spaceOnly, const char* both) {
        return alt && space ? both : alt ? altOnly : spaceOnly;
    };
    if (style.IsOn("walkCortona"))
        SelectAction(style.walkActions, pick("panWalkCortona", "turnWalkCortona", "turnWalkCortona"));
    if (style.IsOn("flyCortona")) SelectAction(style.flyActions, pick("panFlyCortona", "turnFlyCortona", "rollFlyCortona"));
    if (style.IsOn("studyCortona"))
        SelectAction(style.studyActions, pick("panStudyCortona", "planStudyCortona", "rollStudyCortona"));
}

NavigationStyleInterface* Navigation::FindStyle(const wxString& displayName) const
{
    for (NavigationStyleInterface* style : styleTable)
        if (style->GetDisplayName() == displayName) return style;
    return nullptr;
}

wxString Navigation::GetInstanceText() const { return wxString::Format("%u", unsigned(moduleID.Instance())); }

void Navigation::PostToMainThread(EventPtr event)
{
    if (event && events) events->PostToMainThread(std::move(event));
}

void Navigation::PushToSecondQueueFront(EventPtr event)
{
    if (event && events) events->PostToSecondQueue(std::move(event), true);
}

void Navigation::PostGuiFront(EventPtr event)
{
    if (event && events) events->PostToMainThread(std::move(event), true);
}

}  // namespace KELO
