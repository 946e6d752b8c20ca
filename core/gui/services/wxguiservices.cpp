/*
 * Passes font atlas and GL loader requests on to the graphics helpers, and converts between
 * wxImage and the plain RGB block of RGBImage. Both picture methods report failure by their result
 * alone, with wxWidgets' own log messages silenced.
 */
#include "gui/services/wxguiservices.h"

#include "gui/graphics/fontglyphstexture.h"
#include "gui/graphics/glextensions.h"
#include "image/rgbimage.h"

#include <wx/image.h>
#include <wx/log.h>

#include <cstring>

namespace KELO {

std::shared_ptr<GlyphAtlas> WxGuiServices::CreateFontGlyphsTexture(const wxString& fontDescription)
{
    return MakeFontGlyphsTexture(fontDescription);
}

bool WxGuiServices::InitGLEW() { return InitGLEWForCurrentContext(); }

bool WxGuiServices::ReadImage(wxInputStream& input, RGBImage& image)
{
    wxLogNull quiet;   // the caller reports a picture it cannot read
    wxImage picture;
    if (!picture.LoadFile(input, wxBITMAP_TYPE_ANY) || !picture.IsOk()) return false;
    image.width = picture.GetWidth();
    image.height = picture.GetHeight();
    const std::size_t bytes = std::size_t(image.width) * std::size_t(image.height) * 3;
    // Only the colour bytes are copied, since wxImage keeps alpha in a separate buffer. The rows
    // stay in wxImage's order, and image is untouched when loading fails.
    image.pixels.assign(picture.GetData(), picture.GetData() + bytes);
    return true;
}

bool WxGuiServices::WritePNG(const RGBImage& image, wxOutputStream& output)
{
    // The size must match exactly because the copy below takes its length from the pixel vector: a
    // 4 x 2 picture needs 24 bytes, and a longer vector would run past the wxImage's buffer.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 3)
        return false;
    wxImage picture(image.width, image.height, false);
    if (!picture.IsOk()) return false;
    std::memcpy(picture.GetData(), image.pixels.data(), image.pixels.size());
    wxLogNull quiet;   // the caller reports a file it cannot write
    return picture.SaveFile(output, wxBITMAP_TYPE_PNG);
}

}  // namespace KELO
