/*
 * Turns queued scene and parameter events into calls on a SceneGraphView, handing each batch from
 * the module thread to the GUI thread. The module thread wakes when a record arrives, posts
 * MODULE_MESSAGE and blocks; the GUI thread then pops and handles records in processEventSync and
 * releases it through HandBack. The link's view pointer is read under its lock and may be null, in
 * which case events still reach the base class but drive no view. The handedBack flag and
 * stopRequested carry the hand-over, and stopping must release a waiting module thread.
 */
#include "scenegraph/scenegraph.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kernelgui.h"
#include "kernel/params/guiparaminfo.h"
#include "kernel/params/parameterregistry.h"
#include "platform/platform.h"
#include "scene/scenemanager.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace KELO {

namespace {

EventHandler* HandlerOf(const Module& module)
{
    Kernel* kernel = module.GetKernel();
    return kernel ? kernel->GetEventHandler() : nullptr;
}

// Registers the parameter and hands its control to the GUI; the value in effect.
wxString RegisterParameter(const Module& module, const ParameterID& id, const wxString& defaultValue, std::uint32_t control)
{
    // Without a kernel the default itself is the value in effect, so the constructor needs no
    // separate path for that case.
    Kernel* kernel = module.GetKernel();
    const wxString value = kernel ? kernel->GetParameters().Set(id, defaultValue, wxString()) : defaultValue;
    if (EventHandler* handler = HandlerOf(module))
        handler->PostToMainThread(NewEvent<Event::GUI_PARAM_REGISTER>(GUIParamInfo(id, control), value), true);
    return value;
}

// A null kernel counts as not being on the GUI thread.
bool OnGuiThread(const Kernel* kernel) { return kernel && Platform::CurrentThreadID() == kernel->GetMainThreadID(); }

}  // namespace

// Reads the leading number and ignores what follows it, so "24px" gives 24. On false, size is left
// untouched, which lets callers preload it with the value to keep.
bool SceneGraph::ParseIconSize(const wxString& text, int& size)
{
    std::size_t i = 0;
    while (i < text.length() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.length() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    bool digits = false;
    for (; i < text.length() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        // Capping at 257 on each digit keeps long input from overflowing, yet stays outside the
        // range so the clamp still sees it as too large. "300" runs 3, 30, 257 and ends as 256;
        // "-5" becomes -5 and ends as 1.
        value = std::min<long long>(value * 10 + (text[i] - '0'), MAX_ICON_SIZE + 1);   // saturates
    }
    if (!digits) return false;
    if (negative) value = -value;
    size = int(std::clamp<long long>(value, MIN_ICON_SIZE, MAX_ICON_SIZE));
    return true;
}

// The order matters: the parameters are read first because the factory takes their values, the
// view is stored before ShowScene so that the first scene reaches it, and the listeners are
// registered last.
SceneGraph::SceneGraph(const ModuleID& id, const wxString& name, Kernel* kernel, SceneGraphViewFactory factory)
    : SceneModule(id, name, 0, kernel)
{
    const auto instance = std::uint16_t(id.Instance());
    iconsSizeID = ParameterID(name, "iconsSize", instance, "Size of icons used in scene tree.");
    const wxString sizeText = RegisterParameter(*this, iconsSizeID, "16", CONTROL_TEXT);
    int size = DEFAULT_ICON_SIZE;
    // Text without a number leaves iconSize at its initial 16.
    if (ParseIconSize(sizeText, size)) iconSize = size;
    floatOnParentID = ParameterID(name, "floatOnParent", instance,
                                  "The SceneGraph window will always be on top of main KELO window.\n"
                                  "This flag has effect only when SceneGraph is started and cannot be changed later.");
    floatOnParent = ParseBoolParam(RegisterParameter(*this, floatOnParentID, "1", CONTROL_CHECKBOX));

    // Started without a scene of its own (the parameter's default names none), the window shows the
    // current scene, or the first that comes.
    FollowCurrentScene();

    if (factory) {
        SceneGraphView* view = factory(*this, link, iconSize, floatOnParent);
        // The factory has already returned when the lock is taken. It receives the link, and
        // std::mutex is not recursive, so a factory that locked the link inside this guard would
        // deadlock.
        std::lock_guard<std::mutex> guard(link->lock);
        link->view = view;
    }
    ShowScene();

    if (EventHandler* handler = HandlerOf(*this)) {
        for (std::int32_t type : {Event::SCENE_NODE_ACTIVE_CHANGED, Event::SCENE_NODE_ADDED, Event::SCENE_NODE_REMOVED,
                                  Event::SCENE_NODE_NAME_CHANGED, Event::SCENE_NODE_MOVED,
                                  Event::SCENE_NODE_CHILD_INDEX_CHANGED, Event::SCENE_NODE_PICKED,
                                  Event::SCENE_MATERIAL_SELECT_NODES, Event::SCENE_MATERIAL_APPLY_TO_SELECTION,
                                  Event::PRESENTATION_MODE_CHANGED})
            handler->RegisterListener(moduleID, type);
    }
}

SceneGraph::~SceneGraph()
{
    // The window goes first, on the GUI thread: it must never reach a module that has gone.
    std::function<void()> close;
    {
        // The close function is copied out under the lock and called after its release, so that
        // closing may take the same lock to clear the view.
        std::lock_guard<std::mutex> guard(link->lock);
        link->moduleAlive = false;
        if (link->view) close = link->closeView;
    }
    if (!close) return;
    Kernel* kernel = GetKernel();
    if (OnGuiThread(kernel)) {
        close();
    } else if (KernelGui* gui = kernel ? kernel->GetGui() : nullptr) {
        // The lambda holds its own reference to the link and never touches the module, so it can
        // run after the module's members are destroyed. It looks at the view again because the
        // window may have closed before its turn came.
        gui->CallOnGuiThread([link = link] {
            std::function<void()> later;
            {
                std::lock_guard<std::mutex> guard(link->lock);
                if (link->view) later = link->closeView;
            }
            if (later) later();
        });
    }
}

wxString SceneGraph::getDescription() { return "SceneGraph - module for visualization and manipulation with scene graph"; }

SceneGraphView* SceneGraph::GetView() const
{
    // The lock covers just the read of the pointer. Using the result afterwards relies on staying
    // on the GUI thread, where the window is closed.
    std::lock_guard<std::mutex> guard(link->lock);
    return link->view;
}

void SceneGraph::ShowScene()
{
    const std::uint16_t id = sceneID.load();
    // Both ID and pointer are compared, since a scene may be replaced by another under the same
    // ID. shownScene is merely compared, never dereferenced. The shownOnce flag lets the first
    // call through even when there is no scene, so a new view is told so.
    if (shownOnce && id == shownSceneID && scene.Get() == shownScene) return;
    shownOnce = true;
    shownSceneID = id;
    shownScene = scene.Get();
    if (SceneGraphView* view = GetView()) view->SetScene(id, scene);
}

void SceneGraph::processEvent(Event* event)
{
    // The base class gets the event even without a view, and before sceneID and scene are read
    // below.
    SceneModule::processEvent(event);
    SceneGraphView* view = GetView();
    // One view pointer serves the whole event; processEventSync fetches it again before closing
    // the batch.
    if (!view) return;
    // A node notification needs the module's scene, and only its own scene's count.
    const auto sameScene = [&](std::uint16_t id) { return scene && id == sceneID.load(); };
    switch (event->type) {
    case Event::PARAM_CHANGED: {
        const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
        if (change.id == sceneParamID) {
            ShowScene();
        } else if (change.id == iconsSizeID) {
            // Starting from the current size means unreadable text changes neither the field nor
            // the view. Readable text arrives clamped: "1000" sets 256.
            int size = iconSize;
            if (ParseIconSize(change.value, size)) {
                iconSize = size;
                view->SetIconSize(size);
            }
        } else if (change.id == floatOnParentID) {
            // The window keeps the style it was made with: the flag counts only at the start.
            LogHelper("<SceneGraph>The floatOnParent must be set before window creation.", LOG_ERROR);
        }
        break;
    }
    case Event::SCENE_CREATED:
        // ShowScene compares before it acts, so an event that leaves the binding as it was does
        // not rebuild the tree.
        if (PayloadOf<Event::SCENE_CREATED>(*event).sceneID == sceneID.load()) ShowScene();
        break;
    case Event::SCENE_REMOVED:
        if (PayloadOf<Event::SCENE_REMOVED>(*event).sceneID == sceneID.load()) ShowScene();
        break;
    case Event::SCENE_NODE_MOVED: {
        const auto& moved = PayloadOf<Event::SCENE_NODE_MOVED>(*event);
        if (sameScene(moved.sceneID)) view->MoveNode(*scene, moved.nodeID);
        break;
    }
    case Event::SCENE_NODE_CHILD_INDEX_CHANGED: {
        const auto& changed = PayloadOf<Event::SCENE_NODE_CHILD_INDEX_CHANGED>(*event);
        if (sameScene(changed.sceneID)) view->ReorderNode(*scene, changed.nodeID, changed.index);
        break;
    }
    case Event::SCENE_NODE_ADDED: {
        const auto& added = PayloadOf<Event::SCENE_NODE_ADDED>(*event);
        // Added, removed and renamed nodes all arrive at UpdateNode with nothing but the ID, so
        // the view has to tell from the scene which change happened.
        if (sameScene(added.sceneID)) view->UpdateNode(*scene, added.nodeID);
        break;
    }
    case Event::SCENE_NODE_REMOVED: {
        const auto& removed = PayloadOf<Event::SCENE_NODE_REMOVED>(*event);
        if (sameScene(removed.sceneID)) view->UpdateNode(*scene, removed.nodeID);
        break;
    }
    case Event::SCENE_NODE_NAME_CHANGED: {
        const auto& renamed = PayloadOf<Event::SCENE_NODE_NAME_CHANGED>(*event);
        if (sameScene(renamed.sceneID)) view->UpdateNode(*scene, renamed.nodeID);
        break;
    }
    case Event::SCENE_NODE_PICKED: {
        const auto& picked = PayloadOf<Event::SCENE_NODE_PICKED>(*event);
        if (sameScene(picked.sceneID)) view->SelectPicked(picked.hit.nodeID);
        break;
    }
    case Event::SCENE_NODE_ACTIVE_CHANGED: {
        const auto& changed = PayloadOf<Event::SCENE_NODE_ACTIVE_CHANGED>(*event);
        if (sameScene(changed.sceneID)) view->UpdateActive(*scene, changed.nodeID);
        break;
    }
    case Event::SCENE_MATERIAL_SELECT_NODES: {
        const auto& request = PayloadOf<Event::SCENE_MATERIAL_SELECT_NODES>(*event);
        if (sameScene(request.sceneID)) view->SelectNodesByMaterial(request.objectID);
        break;
    }
    case Event::SCENE_MATERIAL_APPLY_TO_SELECTION: {
        const auto& request = PayloadOf<Event::SCENE_MATERIAL_APPLY_TO_SELECTION>(*event);
        if (sameScene(request.sceneID)) view->ApplyMaterialToSelection(request.objectID);
        break;
    }
    case Event::PRESENTATION_MODE_CHANGED:
        // Presentation mode belongs to no scene, hence no scene check here.
        view->SetPresentationMode(PayloadOf<Event::PRESENTATION_MODE_CHANGED>(*event).on != 0);
        break;
    default:
        break;
    }
}

void SceneGraph::processNextEvent()
{
    // A stop asked for before the loop ran (the loop starts out running) or while it waited: the loop
    // ends here, on this thread, since the GUI thread may be the one that waits for it to end.
    if (stopRequested.load()) {
        running = false;
        return;
    }
    // A timeout simply returns. The stop flag is read again because a stop may have come during
    // the wait. The record itself stays queued until processEventSync pops it.
    if (!GetQueue().WaitForRecord(GetEventWait()) || !IsRunning() || stopRequested.load()) return;
    EventHandler* handler = HandlerOf(*this);
    if (!handler) {
        // Nobody takes the records over: wait as for an event, so the loop does not spin.
        std::unique_lock<std::mutex> guard(handOverLock);
        handOverSignal.wait_for(guard, std::chrono::milliseconds(GetEventWait()), [&] { return handedBack || stopRequested.load(); });
        handedBack = false;
        return;
    }
    // The message is posted before the lock is taken. If the GUI thread finishes its turn first,
    // handedBack is already true and the wait returns at once.
    handler->PostToMainThread(NewEvent<Event::MODULE_MESSAGE>(moduleID, std::int32_t(0)));
    std::unique_lock<std::mutex> guard(handOverLock);
    // This wait has no timeout, so each turn must end in HandBack. The flag is cleared after the
    // wait, not before posting, or a quick turn's signal could be erased.
    handOverSignal.wait(guard, [&] { return handedBack || stopRequested.load(); });
    handedBack = false;
}

void SceneGraph::HandBack()
{
    {
        // Setting the flag under the lock prevents a lost wake-up between the waiter's test and
        // its sleep. Notifying after the release spares the woken thread a second block.
        std::lock_guard<std::mutex> guard(handOverLock);
        handedBack = true;
    }
    handOverSignal.notify_all();
}

void SceneGraph::stop()
{
    // The flag is set before HandBack signals, so a module thread woken by it finds the stop
    // already requested on its next pass.
    stopRequested = true;
    SceneModule::stop();
    HandBack();
}

int SceneGraph::processEventSync(int eventType, void*)
{
    if (eventType != Event::MODULE_MESSAGE) return 0;
    const auto start = std::chrono::steady_clock::now();
    SceneGraphView* view = GetView();
    if (view) view->BeginUpdate();
    EventPtr event = GetQueue().Pop(0);
    while (event) {
        processEvent(event.get());
        event.reset();
        const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        // The time is checked after each record, so one slow record is still finished. With
        // records of 20 ms each, the turn ends after the third, at 60 ms; the rest wait for the
        // next message.
        if (std::uint64_t(spent.count()) > TURN_BUDGET_US) break;
        event = GetQueue().Pop(0);
    }
    // The window may have gone while the records were handled (a close is only asked for here).
    if (SceneGraphView* still = GetView(); still && still == view) still->EndUpdate();
    // Comes after EndUpdate, so the module thread cannot ask for another turn while this batch is
    // still open.
    HandBack();
    return 0;
}

}  // namespace KELO
