/*
 * Gives images their common base: it keeps the file names of the main picture and the sides, and
 * the alpha flags. Load here only checks that the file exists and notes its name; no pixels are
 * read. Uploading, saving and copying do nothing or report failure until a derived class overrides
 * them.
 */
#include "image/image.h"

#include <algorithm>

namespace KELO {

bool Image::Load(const wxString& path, int side, std::uint32_t)
{
    if (!wxFileName::FileExists(path)) return false;   // also false for folders and devices
    if (side < 1) {
        fileName.Assign(path);
        // The main picture's name is held twice, in fileName and in slot 0, and TakeFileName keeps
        // the two together.
        sideFileNames[0].Assign(path);
    } else if (side < IMAGE_SIDE_COUNT) {
        sideFileNames[side].Assign(path);
    }
    return true;
}

void Image::BuildOglTexture(std::uint32_t, int, bool) {}

bool Image::HasAlpha(bool) { return hasAlpha != 0; }

bool Image::Save(const wxString&) { return false; }

CountedPtr<Image> Image::CopyWithSide(const Image&, int) const { return CountedPtr<Image>(); }

void Image::TakeFileName(const Image& source, int side)
{
    if (side < 1) {
        fileName = source.fileName;
        sideFileNames[0] = source.sideFileNames[0];
    } else if (side < IMAGE_SIDE_COUNT) {
        sideFileNames[side] = source.sideFileNames[side];
    }
}

wxString Image::GetFileName(int side) const
{
    if (side >= 1 && side < IMAGE_SIDE_COUNT) return sideFileNames[side].GetFullPath();
    return fileName.GetFullPath();
}

bool Image::ScanAlpha(std::span<const std::uint8_t> alpha)
{
    // The flags move one way only, so results add up over several scans and an empty span changes
    // nothing. A lone 128 sets hasAlpha and leaves partialAlphaOnly; 0 sets the first and clears
    // the second; 255 only clears the second.
    const bool seeThrough = std::ranges::any_of(alpha, [](std::uint8_t a) { return a != 255; });
    const bool hard = std::ranges::any_of(alpha, [](std::uint8_t a) { return a <= 10 || a >= 245; });
    if (seeThrough) hasAlpha = 1;
    if (hard) partialAlphaOnly = 0;
    return hasAlpha != 0;
}

}  // namespace KELO
