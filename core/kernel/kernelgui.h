#pragma once
// What the kernel needs of the GUI shell. The kernel builds and tests without a display; the main
// window implements this interface and hands it to Kernel::Create.

#include <memory>

class wxConfigBase;
class wxString;

namespace KELO {

class FontGlyphsTexture;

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
};

}  // namespace KELO
