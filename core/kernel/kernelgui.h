#pragma once
// What the kernel needs of the GUI shell. The kernel builds and tests without a display; the main
// window implements this interface and hands it to Kernel::Create.

#include "kernel/modules/moduleid.h"

#include <functional>
#include <memory>

class wxConfigBase;
class wxInputStream;
class wxOutputStream;
class wxString;

namespace KELO {

namespace Platform {
class DisplayModes;
}

class FontGlyphsTexture;
class ParameterID;
class ParameterPages;
struct RGBImage;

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
    // Rasterises the glyph atlas of a font, given by its native description.
    virtual std::shared_ptr<FontGlyphsTexture> CreateFontGlyphsTexture(const wxString& fontDescription) = 0;
    // Loads the OpenGL extension entry points for the context current on this thread.
    virtual bool InitGLEW() = 0;

    // Requests from the kernel's dispatcher, on the GUI thread.
    virtual void RequestClose() = 0;                    // QUIT: close the main window as its close button does
    virtual void CheckLogLevel(int level) = 0;          // check the logging menu's item of that level
    virtual void ResizeIcons(int size) = 0;             // -1: redraw the module tools at the current size
    virtual void ShowPane(int pane, bool show) = 0;     // PANE_SHOW: show or hide one of the PaneCode panes
    virtual void UpdateModuleToolIcon(ModuleID) {}     // MODULE_CREATED, MODULE_RELEASED: redraw that module's tool

    // The module parameter pane built by CreateParametersPane, which the dispatcher hands the parameter
    // pages' events to; null without one (they are then dropped).
    virtual ParameterPages* GetParameterPages() { return nullptr; }

    // Runs work later on the GUI thread, in the order handed over. Safe on any thread: the kernel's
    // dispatcher uses it for GUI requests that reach it on another thread.
    virtual void CallOnGuiThread(std::function<void()> work) = 0;

    // The displays and their video modes. Only the GUI thread may use them.
    virtual Platform::DisplayModes* GetDisplayModes() = 0;

    // Image files through the GUI library's image handlers, which the application registers once at
    // start-up. Safe on any thread: they touch no window and leave the handler list alone.
    // Decodes an image of any registered format (found from its content) into 8-bit RGB.
    virtual bool ReadImage(wxInputStream& input, RGBImage& image) = 0;
    // Encodes the picture as PNG.
    virtual bool WritePNG(const RGBImage& image, wxOutputStream& output) = 0;
};

}  // namespace KELO
