#include "kernel/modules/rendermanager.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kernelgui.h"
#include "kernel/modules/modulehandle.h"
#include "kernel/modules/renderwindow.h"
#include "scene/nodes/camera.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <vector>

namespace KELO {

namespace {
std::atomic<unsigned> closeWaitLimit{RenderManager::DEFAULT_CLOSE_WAIT_MS};
}

void RenderManager::SetCloseWaitLimit(unsigned milliseconds) { closeWaitLimit = milliseconds; }

RenderManager::RenderManager(Kernel& kernel) : ServerBase<RenderModule>(kernel, SERVER_RENDER, 0), kernel(kernel) {}

RenderManager::~RenderManager()
{
    RenderManager::Clear();
    alive.reset();
}

bool RenderManager::OnGuiThread() const { return kernel.GetMainThreadID() == Platform::CurrentThreadID(); }

void RenderManager::OnGui(std::function<void()> work)
{
    if (OnGuiThread()) {
        work();
        return;
    }
    KernelGui* gui = kernel.GetGui();
    if (!gui) return;
    gui->CallOnGuiThread([token = std::weak_ptr<int>(alive), work = std::move(work)]() {
        if (token.lock()) work();
    });
}

void RenderManager::Post(EventPtr event, bool mainQueue)
{
    EventHandler* handler = kernel.GetEventHandler();
    if (!handler) return;
    if (mainQueue) handler->PostToMainThread(std::move(event));
    else handler->PostToSecondQueue(std::move(event));
}

void RenderManager::ReleaseInstance(ModuleID module, bool wait)
{
    if (module.IsNone()) return;
    if (auto handle = HandleAt(module.ModuleIndex())) handle->ReleaseInstance(std::uint16_t(module.Instance()), wait);
}

std::uint16_t RenderManager::RenderScene(CountedPtr<Scene> scene, std::uint32_t cameraID, std::uint16_t windowID, bool stereo,
                                         const wxString& modulePattern)
{
    if (!scene) {
        LogHelper("<RenderManager>Cannot render NULL scene", LOG_ERROR);
        return NO_WINDOW;
    }
    const ModuleID id = CreateInstanceByName(modulePattern.empty() ? wxString("*") : modulePattern, true);
    std::shared_ptr<RenderModule> module = GetModuleInstance(id);
    if (!module || !(module->GetModuleType() & MODULE_RENDER)) {
        ReleaseInstance(id);
        LogHelper("<RenderManager>No suitable render module found", LOG_ERROR);
        return NO_WINDOW;
    }

    // The slot is taken now, on the requesting thread, so the caller learns the window ID at once and a
    // later request for the same ID supersedes this one.
    RenderWindow* displaced = nullptr;
    ModuleID displacedModule;
    std::uint64_t ticket = 0;
    bool full = false;
    {
        WriteLockGuard lock(windowsLock);
        if (windowID == NO_WINDOW) {
            if (windows.size() >= NO_WINDOW) full = true;   // every ID below the "new window" value is taken
            else windowID = std::uint16_t(windows.size());
        }
        if (!full) {
            if (windowID >= windows.size()) windows.resize(std::size_t(windowID) + 1);
            Slot& slot = windows[windowID];
            displaced = std::exchange(slot.window, nullptr);
            displacedModule = std::exchange(slot.module, ModuleID());
            if (displaced) leaving.push_back({displaced, displacedModule});
            slot.ticket = ticket = nextTicket++;
            slot.sceneID = scene->GetSceneID();
        }
    }
    if (full) {
        ReleaseInstance(id);
        LogHelper("<RenderManager>No free render window ID", LOG_ERROR);
        return NO_WINDOW;
    }
    OnGui([this, windowID, ticket, module, scene, cameraID, stereo, displaced]() {
        // The window that held the slot goes first, with its module.
        if (ModuleID leavingModule; displaced && TakeLeaving(displaced, leavingModule)) Dispose(displaced, leavingModule);
        OpenWindow(windowID, ticket, module, scene, cameraID, stereo);
    });
    return windowID;
}

void RenderManager::OpenWindow(std::uint16_t windowID, std::uint64_t ticket, const std::shared_ptr<RenderModule>& module,
                               const CountedPtr<Scene>& scene, std::uint32_t cameraID, bool stereo)
{
    const auto current = [&] { return windowID < windows.size() && windows[windowID].ticket == ticket; };
    bool superseded = false;
    {
        ReadLockGuard lock(windowsLock);
        superseded = !current();
    }
    KernelGui* gui = kernel.GetGui();
    if (superseded || kernel.IsShuttingDown() || !gui) {
        if (!superseded && !gui) {
            LogHelper("<RenderManager>No main window to open a render window in", LOG_ERROR);
            {
                WriteLockGuard lock(windowsLock);
                if (current()) windows[windowID].ticket = 0;
            }
            OpeningEnded();
        }
        ReleaseInstance(module->GetModuleID());
        return;
    }

    const wxString title = WindowTitle(windowID, *scene);
    bool stereoGranted = false;
    RenderWindow* window = gui->CreateRenderWindow(*this, module, windowID, title, stereo, stereoGranted);
    if (!window) {
        LogHelper("<RenderManager>Render window could not be created", LOG_ERROR);
        {
            WriteLockGuard lock(windowsLock);
            if (current()) windows[windowID].ticket = 0;
        }
        OpeningEnded();
        ReleaseInstance(module->GetModuleID());
        return;
    }
    module->SetStereo(stereoGranted);
    Post(Event::CreatePaneShow(PANE_RENDER, 1), true);
    {
        WriteLockGuard lock(windowsLock);
        superseded = !current();
        if (!superseded) {
            Slot& slot = windows[windowID];
            slot.window = window;
            slot.module = module->GetModuleID();
        }
    }
    if (superseded) {
        // A request for the same slot came in while this window was being made: it wins.
        Dispose(window, module->GetModuleID());
        return;
    }
    SetupRenderModule(module, *window, scene, cameraID);
    {
        // The window is still being made until its module is bound (IsOpeningWindowOf).
        WriteLockGuard lock(windowsLock);
        if (current()) windows[windowID].ticket = 0;
    }
    OpeningEnded();
    Post(NewEvent<Event::RENDER_WINDOW_CREATED>(std::int32_t(windowID)), false);
}

void RenderManager::SetupRenderModule(const std::shared_ptr<RenderModule>& module, RenderWindow& window,
                                      const CountedPtr<Scene>& scene, std::uint32_t cameraID)
{
    // The changes reach the module as PARAM_CHANGED records and bind it once its thread runs.
    const wxString instance = wxString::Format("%u", unsigned(module->GetModuleID().Instance()));
    ParameterRegistry& parameters = kernel.GetParameters();
    parameters.Set(ParameterID(module->GetName(), "cameraID", instance, wxString()),
                   wxString::Format("%lu", static_cast<unsigned long>(cameraID)), wxString());
    parameters.Set(ParameterID(module->GetName(), "sceneID", instance, wxString()),
                   wxString::Format("%lu", static_cast<unsigned long>(scene->GetSceneID())), wxString());
    // The window keeps the camera's viewport at its size from its first size event on, before the
    // module's thread has taken the changes.
    module->PresetBinding(scene->GetSceneID(), cameraID);
    Handle::StartModuleThread(module);

    // A camera that has never been rendered still has a new camera's size: it takes the window's.
    CountedPtr<SceneNode> node = scene->GetNode(cameraID);
    if (!node || node->type != SceneNode::CAMERA) return;
    bool fresh = false;
    {
        ReadLockGuard lock(*node);
        const auto& camera = static_cast<const Camera&>(*node);
        fresh = camera.lastWidth == 640 && camera.lastHeight == 480;
    }
    if (!fresh) return;
    int width = 0, height = 0;
    window.GetCanvasSize(width, height);
    scene->SetCameraParameters(cameraID, width, height, 0.0f, 0.0f, 0.0f, -1);
}

void RenderManager::ReleaseWindowModule(RenderWindow& window, ModuleID id)
{
    // The module's thread is asked to stop and given a moment: once it has stopped, the module cleans up
    // with the window's GL context current on this thread (onWindowClose). A thread that does not stop
    // in time is not waited for: the GUI thread goes on, the window closes without the module, and the
    // module's instance goes when its thread ends. That thread holds the window's surface, which refuses
    // to draw once the window has gone.
    std::shared_ptr<RenderModule> module = GetModuleInstance(id);
    const bool stopped = !module || ModuleHandleBase::WaitForThread(module.get(), true, closeWaitLimit.load());
    if (!stopped)
        LogHelper("<RenderManager>Render module has not stopped in time; its window closes without it", LOG_WARNING);
    module.reset();
    const auto [sceneID, nodeID] = GetKeepNode();
    window.ReleaseRenderModule(sceneID, nodeID);
    ReleaseInstance(id, stopped);
}

RenderWindow* RenderManager::GetWindow(std::uint16_t windowID)
{
    ReadLockGuard lock(windowsLock);
    return windowID < windows.size() ? windows[windowID].window : nullptr;
}

RenderWindow* RenderManager::FindWindowByModule(const RenderModule* module)
{
    if (!module) return nullptr;
    const ModuleID id = module->GetModuleID();
    ReadLockGuard lock(windowsLock);
    for (const Slot& slot : windows)
        if (slot.window && slot.module == id) return slot.window;
    return nullptr;
}

std::shared_ptr<RenderSurface> RenderManager::FindSurfaceByModule(const RenderModule* module, std::uint16_t* windowID)
{
    if (!module) return nullptr;
    const ModuleID id = module->GetModuleID();
    ReadLockGuard lock(windowsLock);
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i].window && windows[i].module == id) {
            if (windowID) *windowID = std::uint16_t(i);
            return windows[i].window->GetSurface();
        }
    return nullptr;
}

void RenderManager::OpeningEnded()
{
    if (EventHandler* handler = kernel.GetEventHandler()) handler->WakeRenderImageWaiters();
}

bool RenderManager::IsOpeningWindowOf(std::uint16_t sceneID)
{
    ReadLockGuard lock(windowsLock);
    for (const Slot& slot : windows)
        if (slot.ticket != 0 && slot.sceneID == sceneID) return true;
    return false;
}

int RenderManager::FindWindowIDByModule(ModuleID module)
{
    ReadLockGuard lock(windowsLock);
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i].window && windows[i].module == module) return int(i);
    return -1;
}

bool RenderManager::GetWindowBinding(std::uint16_t windowID, std::uint16_t& sceneID, std::uint32_t& cameraID)
{
    ModuleID id;
    {
        ReadLockGuard lock(windowsLock);
        if (windowID >= windows.size() || !windows[windowID].window) return false;
        id = windows[windowID].module;
    }
    std::shared_ptr<RenderModule> module = GetModuleInstance(id);
    if (!module) return false;
    sceneID = module->GetSceneID();
    cameraID = module->GetCameraID();
    return true;
}

bool RenderManager::GetWindowSize(std::uint16_t windowID, int& width, int& height)
{
    // A listed window is alive: windows leave their slot before they are destroyed.
    ReadLockGuard lock(windowsLock);
    if (windowID >= windows.size() || !windows[windowID].window) return false;
    windows[windowID].window->GetCanvasSize(width, height);
    return true;
}

RenderWindow* RenderManager::GetActiveWindow()
{
    {
        ReadLockGuard lock(windowsLock);
        for (const Slot& slot : windows)
            if (slot.window && slot.window->HasKeyboardFocus()) return slot.window;
    }
    KernelGui* gui = kernel.GetGui();
    return gui ? gui->GetSelectedRenderWindow() : nullptr;
}

std::vector<std::uint16_t> RenderManager::GetWindowIDs()
{
    std::vector<std::uint16_t> ids;
    ReadLockGuard lock(windowsLock);
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i].window) ids.push_back(std::uint16_t(i));
    return ids;
}

bool RenderManager::TakeLeaving(RenderWindow* window, ModuleID& module)
{
    WriteLockGuard lock(windowsLock);
    for (auto it = leaving.begin(); it != leaving.end(); ++it) {
        if (it->window != window) continue;
        module = it->module;
        leaving.erase(it);
        return true;
    }
    return false;
}

void RenderManager::Dispose(RenderWindow* window, ModuleID module)
{
    if (!module.IsNone()) ReleaseWindowModule(*window, module);
    window->DetachFromManager();
    window->DestroyWindow();
}

void RenderManager::RemoveWindow(RenderWindow* window)
{
    if (!window) return;
    ModuleID id;
    bool listed = false;
    {
        WriteLockGuard lock(windowsLock);
        const std::uint16_t windowID = window->GetWindowID();
        if (windowID < windows.size() && windows[windowID].window == window) {
            id = std::exchange(windows[windowID].module, ModuleID());
            windows[windowID].window = nullptr;
            listed = true;
        }
    }
    // A window that was waiting to be destroyed and goes by other means still takes its module along.
    if (!listed) listed = TakeLeaving(window, id);
    if (listed && !id.IsNone()) ReleaseWindowModule(*window, id);
}

void RenderManager::DestroyWindowOfModule(ModuleID module)
{
    RenderWindow* window = nullptr;
    {
        WriteLockGuard lock(windowsLock);
        for (Slot& slot : windows) {
            if (slot.window && slot.module == module) {
                window = std::exchange(slot.window, nullptr);
                slot.module = ModuleID();
                leaving.push_back({window, ModuleID()});
                break;
            }
        }
    }
    if (!window) return;
    // The window may have gone meanwhile (its page closed): then it is no longer in the leaving list.
    OnGui([this, window]() {
        if (ModuleID none; TakeLeaving(window, none)) Dispose(window, none);
    });
}

void RenderManager::CloseWindow(std::uint16_t windowID)
{
    OnGui([this, windowID]() {
        if (RenderWindow* window = GetWindow(windowID)) window->DestroyWindow();
    });
}

wxString RenderManager::WindowTitle(std::uint16_t windowID, const Scene& scene)
{
    wxString title = wxString::Format("%lu (", static_cast<unsigned long>(windowID)) + scene.GetName() + ")";
    ReadLockGuard lock(windowsLock);
    for (const auto& [sceneID, marked] : failedScenes)
        if (sceneID == scene.GetSceneID() && marked == &scene) return title + " - import failed";
    return title;
}

void RenderManager::MarkImportFailed(const CountedPtr<Scene>& scene)
{
    if (!scene) return;
    // The marks of scenes that have gone since are dropped on the way (looked up outside the windows
    // lock, which is never held while the scene table's is taken).
    std::vector<std::pair<std::uint16_t, const Scene*>> marks;
    {
        ReadLockGuard lock(windowsLock);
        marks = failedScenes;
    }
    SceneManager* scenes = kernel.GetSceneManager();
    std::erase_if(marks, [&](const auto& mark) { return !scenes || scenes->GetScene(mark.first).Get() != mark.second; });
    marks.emplace_back(scene->GetSceneID(), scene.Get());
    {
        WriteLockGuard lock(windowsLock);
        failedScenes = std::move(marks);
    }
    OnGui([this, scene] {
        for (std::uint16_t id : GetWindowIDs()) {
            std::uint16_t sceneID = 0xFFFF;
            std::uint32_t cameraID = 0;
            if (!GetWindowBinding(id, sceneID, cameraID) || sceneID != scene->GetSceneID()) continue;
            if (RenderWindow* window = GetWindow(id)) window->SetCaption(WindowTitle(id, *scene));
        }
    });
}

void RenderManager::CloseWindowsOfScene(std::uint16_t sceneID)
{
    std::vector<std::uint16_t> open;
    {
        WriteLockGuard lock(windowsLock);
        for (std::size_t id = 0; id < windows.size(); ++id) {
            Slot& slot = windows[id];
            if (slot.sceneID != sceneID) continue;
            slot.ticket = 0;   // a window on its way is not made: its request finds itself superseded
            if (slot.window) open.push_back(std::uint16_t(id));
        }
    }
    OpeningEnded();
    for (std::uint16_t id : open) CloseWindow(id);
}

void RenderManager::SetKeepNode(std::uint16_t sceneID, std::uint32_t nodeID)
{
    std::lock_guard<std::mutex> guard(keepLock);
    keepSceneID = sceneID;
    keepNodeID = nodeID;
}

std::pair<std::uint16_t, std::uint32_t> RenderManager::GetKeepNode() const
{
    std::lock_guard<std::mutex> guard(keepLock);
    return {keepSceneID, keepNodeID};
}

void RenderManager::Clear()
{
    for (;;) {
        RenderWindow* window = nullptr;
        ModuleID id;
        {
            WriteLockGuard lock(windowsLock);
            for (Slot& slot : windows) {
                slot.ticket = 0;   // requests still on their way to the GUI thread make nothing
                if (!window && slot.window) {
                    window = std::exchange(slot.window, nullptr);
                    id = std::exchange(slot.module, ModuleID());
                }
            }
            if (!window && !leaving.empty()) {
                window = leaving.back().window;
                id = leaving.back().module;
                leaving.pop_back();
            }
        }
        if (!window) break;
        Dispose(window, id);
    }
    {
        WriteLockGuard lock(windowsLock);
        windows.clear();
    }
    ServerBase<RenderModule>::Clear();
}

}  // namespace KELO
