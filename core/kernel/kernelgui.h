#pragma once
// What the kernel needs of the GUI shell. The kernel builds and tests without a display; the main
// window implements this interface and hands it to Kernel::Create.

#include <memory>

class wxConfigBase;
class wxString;

namespace KELO {

class FontGlyphsTexture;
class ParameterID;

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
    virtual void SetGUIParamValue(const ParameterID& id, const wxString& value) = 0;
};

}  // namespace KELO
