#pragma once
// "SceneGraph": the module that shows one scene's node tree in a floating window of its own and keeps it
// in step with the scene's notifications.
//
// Everything that touches the window or the scene runs on the GUI thread. The module thread only waits
// for records in the module's queue, then posts MODULE_MESSAGE to the main queue and waits until the GUI
// thread has taken a batch (processEventSync, at most about 50 ms a turn). So at most one such message
// of a module is on its way, and the GUI stays responsive while a large scene streams in.
//
// The window is made by the GUI library (gui/), which registers the program's "SceneGraph" with it; the
// module reaches it only as a SceneGraphView. Module and window know each other through a
// SceneGraphLink: when the window is closed the module is released, and when the module is released
// another way (the parameter pane, the kernel's shut-down) the window is closed first, so it never uses
// a module that has gone.

#include "kernel/modules/modulekinds.h"
#include "kernel/params/parameterid.h"
#include "scenegraph/scenegraphview.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace KELO {

class SceneGraph;

// Shared by a module and its window; whichever goes first clears its side under the lock.
struct SceneGraphLink {
    std::mutex lock;
    SceneGraphView* view = nullptr;   // null once the window has gone
    bool moduleAlive = true;
    // Closes the window without releasing the module again (it is being released). GUI thread only.
    std::function<void()> closeView;
};

// Makes the module's window, shown, on the GUI thread. floatOnParent keeps it above the main window.
using SceneGraphViewFactory = std::function<SceneGraphView*(SceneGraph& module, const std::shared_ptr<SceneGraphLink>& link,
                                                            int iconSize, bool floatOnParent)>;

class SceneGraph : public SceneModule {
public:
    static constexpr int DEFAULT_ICON_SIZE = 16;
    // The node-kind pictures are 256 x 256: larger icons show nothing more and cost memory.
    static constexpr int MIN_ICON_SIZE = 1;
    static constexpr int MAX_ICON_SIZE = 256;
    // How long one GUI-thread turn may spend on the module's records (it always takes one).
    static constexpr std::uint64_t TURN_BUDGET_US = 50000;

    // Without a factory the module runs without a window (tests; a program without a GUI).
    SceneGraph(const ModuleID& id, const wxString& name, Kernel* kernel, SceneGraphViewFactory factory = {});
    ~SceneGraph() override;

    void processEvent(Event* event) override;
    void processNextEvent() override;
    void stop() override;
    wxString getDescription() override;
    int processEventSync(int eventType, void* data) override;

    // The view the module drives now (null without one or once its window has gone). GUI thread.
    SceneGraphView* GetView() const;
    const std::shared_ptr<SceneGraphLink>& GetLink() const { return link; }
    int GetIconSize() const { return iconSize; }
    bool GetFloatOnParent() const { return floatOnParent; }
    const ParameterID& GetIconsSizeID() const { return iconsSizeID; }
    const ParameterID& GetFloatOnParentID() const { return floatOnParentID; }

    // "iconsSize" as text: blanks, an optional sign, decimal digits; false without a digit. The value is
    // brought into [MIN_ICON_SIZE, MAX_ICON_SIZE].
    static bool ParseIconSize(const wxString& text, int& size);

private:
    void ShowScene();
    // Hands the GUI thread's turn back to the module thread.
    void HandBack();

    ParameterID iconsSizeID;
    ParameterID floatOnParentID;
    int iconSize = DEFAULT_ICON_SIZE;
    bool floatOnParent = true;
    const std::shared_ptr<SceneGraphLink> link = std::make_shared<SceneGraphLink>();
    // The scene the view shows, so that a repeated binding does not rebuild the tree.
    std::uint16_t shownSceneID = 0xFFFF;
    const Scene* shownScene = nullptr;
    bool shownOnce = false;

    // The hand-over between the module thread and the GUI thread: set by the GUI thread's turn (and
    // by stop), taken by the module thread.
    std::mutex handOverLock;
    std::condition_variable handOverSignal;
    bool handedBack = false;
    // Set by stop and never taken back: the loop's own running flag starts out set when its thread
    // begins, which may be after a stop.
    std::atomic<bool> stopRequested{false};
};

}  // namespace KELO
