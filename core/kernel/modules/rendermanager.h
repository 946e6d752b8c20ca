#pragma once
// The server of the render modules, which also owns the render windows: one window per running render
// module instance, kept in a table whose index is the window ID.
//
// Windows are made and destroyed on the GUI thread only. A request that reaches the manager on another
// thread (the event thread serves scene renders of navigation and the scene stream) reserves its window
// slot at once and hands the rest over to the GUI thread; a later request for the same slot supersedes
// an earlier one that has not made its window yet, so two requests never both make one.

#include "base/countedptr.h"
#include "base/rwlock.h"
#include "kernel/events/event.h"
#include "kernel/modules/modulekinds.h"
#include "kernel/modules/serverbase.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace KELO {

class Kernel;
class RenderSurface;
class RenderWindow;
class Scene;

class RenderManager : public ServerBase<RenderModule> {
public:
    static constexpr std::uint16_t NO_WINDOW = WINDOW_ID_NONE;

    explicit RenderManager(Kernel& kernel);
    ~RenderManager() override;

    // Opens a window showing the scene through the camera with a new instance of the render module that
    // the pattern names ("*": a used one, else the first): in the slot windowID, replacing the window
    // there, or (NO_WINDOW) in a new slot past the end. The window ID, or NO_WINDOW when no render module
    // could be made (logged). Any thread; the window itself is made on the GUI thread.
    std::uint16_t RenderScene(CountedPtr<Scene> scene, std::uint32_t cameraID, std::uint16_t windowID, bool stereo,
                              const wxString& modulePattern = "*");

    // Lookups under the table's read lock. The window pointers are for the GUI thread only: a window
    // may go while another thread holds its pointer.
    RenderWindow* GetWindow(std::uint16_t windowID);
    RenderWindow* FindWindowByModule(const RenderModule* module);
    // The surface of the module's window and the window's ID; null when the module has no window. Any
    // thread: a render module draws through it on its own thread (rendersurface.h).
    std::shared_ptr<RenderSurface> FindSurfaceByModule(const RenderModule* module, std::uint16_t* windowID = nullptr);
    // The window ID of the module's window, or -1.
    int FindWindowIDByModule(ModuleID module);
    // Whether a window of the scene has been asked for and is still being made (its module not bound
    // yet). Any thread. When that ends, the event handler's waits for render modules are woken
    // (EventHandler::WaitForRenderModules).
    bool IsOpeningWindowOf(std::uint16_t sceneID);
    // The scene and camera of the module bound to the window; false for an empty slot or a window
    // without a live module. Any thread.
    bool GetWindowBinding(std::uint16_t windowID, std::uint16_t& sceneID, std::uint32_t& cameraID);
    // The client size of the window's canvas; false for an empty slot. Any thread.
    bool GetWindowSize(std::uint16_t windowID, int& width, int& height);
    // The window with the keyboard focus, else the one on the notebook's selected page, else null.
    // GUI thread.
    RenderWindow* GetActiveWindow();
    std::vector<std::uint16_t> GetWindowIDs();

    // Called by a window that is being destroyed (GUI thread): empties its slot and releases its render
    // module: the module's thread is stopped first, so nothing draws into the window any more.
    void RemoveWindow(RenderWindow* window);
    // Called by a render module that is being destroyed: its window goes without touching the module
    // again. Any thread.
    void DestroyWindowOfModule(ModuleID module);
    // Destroys the window of that slot, which releases its module. Any thread.
    void CloseWindow(std::uint16_t windowID);
    // Closes every window of the scene, and makes none of those still asked for. Any thread.
    void CloseWindowsOfScene(std::uint16_t sceneID);
    // The scene holds only the part of its file read before the file failed: its windows, those open
    // and those still to come, say so in their titles. Any thread.
    void MarkImportFailed(const CountedPtr<Scene>& scene);
    // A window's title: its ID, the scene's name in parentheses, and the failure mark when the scene
    // has one.
    wxString WindowTitle(std::uint16_t windowID, const Scene& scene);
    // The camera node that survives window closes: a node of one scene.
    void SetKeepNode(std::uint16_t sceneID, std::uint32_t nodeID);
    std::pair<std::uint16_t, std::uint32_t> GetKeepNode() const;

    // Closes every window, then releases every module handle. GUI thread.
    void Clear() override;

    // How long a closing window waits for its module's thread (GUI thread); tests shorten it.
    static void SetCloseWaitLimit(unsigned milliseconds);
    static constexpr unsigned DEFAULT_CLOSE_WAIT_MS = 1000;

private:
    struct Slot {
        RenderWindow* window = nullptr;
        ModuleID module;
        std::uint64_t ticket = 0;   // the request that may make this slot's window; 0: none pending
        std::uint16_t sceneID = 0xFFFF;   // the scene of that request
    };

    bool OnGuiThread() const;
    // Runs the work on the GUI thread: now when called there, else later (dropped when the manager is
    // gone by then).
    void OnGui(std::function<void()> work);
    void OpenWindow(std::uint16_t windowID, std::uint64_t ticket, const std::shared_ptr<RenderModule>& module,
                    const CountedPtr<Scene>& scene, std::uint32_t cameraID, bool stereo);
    void SetupRenderModule(const std::shared_ptr<RenderModule>& module, RenderWindow& window, const CountedPtr<Scene>& scene,
                           std::uint32_t cameraID);
    // Stops the module's thread, detaches the module from the window, then releases the instance.
    void ReleaseWindowModule(RenderWindow& window, ModuleID module);
    // wait: for the instance's thread; without, an instance whose thread still runs is left to it.
    void ReleaseInstance(ModuleID module, bool wait = true);
    // Takes a window out of the leaving list; false when it is not there (it has gone meanwhile).
    bool TakeLeaving(RenderWindow* window, ModuleID& module);
    // Releases the module of a leaving window (when it has one), then destroys the window.
    void Dispose(RenderWindow* window, ModuleID module);
    void Post(EventPtr event, bool mainQueue);
    // A window stopped being made (bound, failed or given up): whoever waits for that tests again.
    void OpeningEnded();

    Kernel& kernel;
    ReadWriteMutex windowsLock;
    std::vector<Slot> windows;
    // Windows out of their slots whose destruction is handed to the GUI thread, with the module to release
    // with them (none: the module is going by itself).
    struct Leaving {
        RenderWindow* window;
        ModuleID module;
    };
    std::vector<Leaving> leaving;
    std::uint64_t nextTicket = 1;
    mutable std::mutex keepLock;
    std::uint16_t keepSceneID = 0xFFFF;
    std::uint32_t keepNodeID = NODE_ID_NONE;
    // The scenes marked by MarkImportFailed, by ID and object (a later scene of the same ID is another
    // one). Guarded by the windows lock.
    std::vector<std::pair<std::uint16_t, const Scene*>> failedScenes;
    // Work handed to the GUI thread holds a weak reference: it does nothing once the manager is gone.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

}  // namespace KELO
