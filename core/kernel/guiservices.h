#pragma once
// What the kernel and the headless layers need of the GUI library that is no window: image files through
// its image handlers, glyph atlases of its fonts, the GL extension loader and the displays. The
// application builds one object of it at start-up and hands it to Kernel::Create.

#include <memory>

class wxInputStream;
class wxOutputStream;
class wxString;

namespace KELO {

namespace Platform {
class DisplayModes;
}

struct GlyphAtlas;
struct RGBImage;

class GuiServices {
public:
    virtual ~GuiServices() = default;

    // Rasterises the glyph atlas of a font, given by its native description. Any thread.
    virtual std::shared_ptr<GlyphAtlas> CreateFontGlyphsTexture(const wxString& fontDescription) = 0;
    // Loads the OpenGL extension entry points for the context current on this thread.
    virtual bool InitGLEW() = 0;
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
