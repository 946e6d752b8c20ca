#include "gui/services/wxpixelimagetoolkit.h"

#include "gui/services/imagecommon.h"

#include <wx/log.h>
#include <wx/mstream.h>

#include <cstring>
#include <memory>

namespace KELO {

namespace {

// The picture into a new image; null when the slot refuses it.
CountedPtr<Image> Hold(const wxImage& picture, int side, bool cubeMap)
{
    CountedPtr<ImageCommon> image = MakeCounted<ImageCommon>(nullptr, cubeMap);
    if (!image->SetImage(picture, side)) return CountedPtr<Image>();
    // Other threads see the image only after this: the alpha test runs once, here.
    image->HasAlpha(true);
    return CountedPtr<Image>(image.Get());
}

}  // namespace

CountedPtr<Image> WxPixelImageToolkit::FromPixels(const PixelPicture& picture, int side, bool cubeMap)
{
    if (picture.width <= 0 || picture.height <= 0) return CountedPtr<Image>();
    const std::size_t pixels = std::size_t(picture.width) * std::size_t(picture.height);
    if (picture.rgb.size() != 3 * pixels || (!picture.alpha.empty() && picture.alpha.size() != pixels))
        return CountedPtr<Image>();
    wxImage made(picture.width, picture.height, false);
    if (!made.IsOk()) return CountedPtr<Image>();
    std::memcpy(made.GetData(), picture.rgb.data(), picture.rgb.size());
    if (!picture.alpha.empty()) {
        made.SetAlpha();
        std::memcpy(made.GetAlpha(), picture.alpha.data(), pixels);
    }
    return Hold(made, side, cubeMap);
}

CountedPtr<Image> WxPixelImageToolkit::Decode(std::span<const std::uint8_t> file, int side)
{
    if (file.empty()) return CountedPtr<Image>();
    wxMemoryInputStream stream(file.data(), file.size());
    wxImage decoded;
    {
        wxLogNull quiet;   // a file no handler reads is the caller's to report
        if (!decoded.LoadFile(stream, wxBITMAP_TYPE_ANY) || !decoded.IsOk()) return CountedPtr<Image>();
    }
    // Files hold their top row first; the images hold the bottom row first, as textures do.
    return Hold(decoded.Mirror(false), side, false);
}

bool WxPixelImageToolkit::Pixels(const Image& image, int side, PixelPicture& out)
{
    if (image.GetKind() != IMAGE_KIND_COMMON) return false;
    const wxImage* picture = static_cast<const ImageCommon&>(image).GetImage(side >= 1 ? side : 0);
    if (!picture || !picture->IsOk()) return false;
    out.width = picture->GetWidth();
    out.height = picture->GetHeight();
    const std::size_t pixels = std::size_t(out.width) * std::size_t(out.height);
    out.rgb.assign(picture->GetData(), picture->GetData() + 3 * pixels);
    if (picture->HasAlpha())
        out.alpha.assign(picture->GetAlpha(), picture->GetAlpha() + pixels);
    else
        out.alpha.clear();
    return true;
}

bool WxPixelImageToolkit::Save(const PixelPicture& picture, const wxString& fileName)
{
    if (picture.width <= 0 || picture.height <= 0) return false;
    const std::size_t pixels = std::size_t(picture.width) * std::size_t(picture.height);
    if (picture.rgb.size() != 3 * pixels || (!picture.alpha.empty() && picture.alpha.size() != pixels)) return false;
    wxImage made(picture.width, picture.height, false);
    if (!made.IsOk()) return false;
    std::memcpy(made.GetData(), picture.rgb.data(), picture.rgb.size());
    if (!picture.alpha.empty()) {
        made.SetAlpha();
        std::memcpy(made.GetAlpha(), picture.alpha.data(), pixels);
    }
    // The caller reports the failure with the file's name; the toolkit's own message box must not open.
    wxLogNull quiet;
    // Pictures hold their bottom row first; files their top row.
    return made.Mirror(false).SaveFile(fileName);
}

}  // namespace KELO
