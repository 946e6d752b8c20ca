#pragma once
// The GUI library's services for the kernel and the headless layers: image files through the
// registered image handlers, glyph atlases of its fonts, the GL extension loader and the displays.
// The application makes one at start-up, after registering the image handlers, and hands it to the
// kernel; it outlives the kernel.

#include "gui/services/wxdisplaymodes.h"
#include "kernel/guiservices.h"

namespace KELO {

class WxGuiServices : public GuiServices {
public:
    std::shared_ptr<GlyphAtlas> CreateFontGlyphsTexture(const wxString& fontDescription) override;
    bool InitGLEW() override;
    Platform::DisplayModes* GetDisplayModes() override { return &displayModes; }
    bool ReadImage(wxInputStream& input, RGBImage& image) override;
    bool WritePNG(const RGBImage& image, wxOutputStream& output) override;

private:
    WxDisplayModes displayModes;
};

}  // namespace KELO
