#pragma once
// What the kernel needs of the GUI shell's windows. The kernel builds and tests without a display; the
// main window implements this interface and hands it to Kernel::Create. The services that need no
// window (images, fonts, GL set-up, displays) are a separate interface (GuiServices).

#include "kernel/modules/moduleid.h"

#include <cstdint>
#include <functional>
#include <memory>

class wxConfigBase;
class wxString;

namespace KELO {

class ParameterPages;
class RenderManager;
class RenderModule;
class RenderWindow;
class ShortcutService;

// The main window's panes, as "showpane" and PANE_SHOW name them.
enum PaneCode : int {
    PANE_CONSOLE = 6008,
    PANE_LOG = 6009,
    PANE_RENDER = 6010,
    PANE_PARAMETERS = 6011,
};

class KernelGui {
public:
    virtual ~KernelGui() = default;

    // Builds the module-parameter pane ("Parameters") with its drop target and docks it. False when
    // it could not be built.
    virtual bool CreateParametersPane() = 0;
    // Drops the parameter pane again (Init failed after creating it).
    virtual void DestroyParametersPane() = 0;
    // Restores the pane layout and the window geometry from the GUI settings.
    virtual void LoadLayout(wxConfigBase& settings) = 0;
    // Fills the ribbon with one tool per known module.
    virtual void CreateModuleTools() = 0;

    // Requests from the kernel's dispatcher, on the GUI thread.
    virtual void RequestClose() = 0;                    // QUIT: close the main window as its close button does
    virtual void CheckLogLevel(int level) = 0;          // check the logging menu's item of that level
    virtual void ResizeIcons(int size) = 0;             // -1: redraw the module tools at the current size
    virtual void ShowPane(int pane, bool show) = 0;     // PANE_SHOW: show or hide one of the PaneCode panes
    virtual void UpdateModuleToolIcon(ModuleID) {}     // MODULE_CREATED, MODULE_RELEASED: redraw that module's tool
    virtual void ShowStatus(const wxString&) {}        // one line where the user looks (why a file did not open)

    // The module parameter pane built by CreateParametersPane, which the dispatcher hands the parameter
    // pages' events to; null without one (they are then dropped).
    virtual ParameterPages* GetParameterPages() { return nullptr; }

    // Render windows, on the GUI thread. A shell without them opens none.
    // Opens a render window bound to the module as a new, selected page of the "Render" notebook,
    // titled title, with its owner set; stereoGranted tells whether a stereo pixel format was given.
    // Null when no window could be made.
    virtual RenderWindow* CreateRenderWindow(RenderManager& /*owner*/, const std::shared_ptr<RenderModule>& /*module*/,
                                             std::uint16_t /*windowID*/, const wxString& /*title*/, bool /*stereo*/,
                                             bool& stereoGranted)
    {
        stereoGranted = false;
        return nullptr;
    }
    // The render window on the notebook's selected page, or null.
    virtual RenderWindow* GetSelectedRenderWindow() { return nullptr; }
    // Gives the console the keyboard focus (Ctrl+Alt+Shift+C released in a render window).
    virtual void FocusConsole() {}

    // Runs work later on the GUI thread, in the order handed over. Safe on any thread: the kernel's
    // dispatcher uses it for GUI requests that reach it on another thread. Work still waiting when the
    // window goes is dropped.
    virtual void CallOnGuiThread(std::function<void()> work) = 0;

    // The application's keyboard shortcuts (the main window's table); null without one. Its requests
    // are safe on any thread; a module keeps the service as long as it may still ask, even past the
    // main window (requests then do nothing).
    virtual std::shared_ptr<ShortcutService> GetShortcuts() { return nullptr; }
};

}  // namespace KELO
