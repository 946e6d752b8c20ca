#pragma once
// Images held as wxImages: every format a wxWidgets image handler reads (our SGI handler included).
// Pictures are held bottom row first, the row order of GL textures. A cube map is the main picture and
// five side pictures.
//
// The pictures are held read-only and shared by copies (CopyWithSide): a picture is never changed or
// copied as a wxImage once the image is shared, since wxImage's own reference count is not made for
// several threads; the copies share it through a counted pointer that is.

#include "image/image.h"

#include <wx/image.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace KELO {

class ImageCommon : public Image {
public:
    // No picture.
    ImageCommon();
    // Takes the picture over (it may be null), as it is: no flip, no alpha test.
    explicit ImageCommon(std::unique_ptr<wxImage> image, bool cubeMap = false);
    ~ImageCommon() override;

    // A valid main picture, and for a cube map five valid sides.
    bool IsOk() const override;
    // Loads the file into side (below 1 the main picture, 1-5 a cube side; a cube side makes the image a
    // cube map). Flag IMAGE_FLIP_LEFT_RIGHT mirrors it, IMAGE_FLIP_TOP_BOTTOM turns it back to file row
    // order. False for a side above 5 or a file that no handler reads; the slot then keeps its picture.
    bool Load(const wxString& path, int side, std::uint32_t flags) override;
    // Pictures too large for the driver go up halved until they fit; the pictures held here stay as they
    // are, for other users and for the scene files.
    void BuildOglTexture(std::uint32_t textureName, int cubeRequest, bool mipmaps) override;
    // Without a valid image or alpha channel: false. Without rescan: true. With rescan: the alpha test
    // over the main picture.
    bool HasAlpha(bool rescan) override;
    int GetWidth() const override;
    int GetHeight() const override;
    // The main picture's data and alpha channel.
    PixelView8 GetPixels8() const override;
    // Writes the main picture in file row order, in the format of path's extension.
    bool Save(const wxString& path) override;
    // A copy sharing this image's pictures, with another ImageCommon's picture for side (its own side of
    // that index when side is 1-5, else its main picture), and the alpha flags found again.
    CountedPtr<Image> CopyWithSide(const Image& source, int side) const override;

    // Takes picture (wxWidgets' counted copy) as side, already in GL row order: below 1 the main
    // picture, 1-5 a cube side (which makes the image a cube map); a mask colour becomes alpha 0.
    // False for a side above 5 or an invalid picture. Like Load, for an image no other thread holds yet.
    virtual bool SetImage(const wxImage& picture, int side);

    // The main picture for side below 1, else side 1-5's; null when the slot is empty or side is above 5.
    const wxImage* GetImage(int side = 0) const;

    // Makes image smaller by halves until the driver's proxy test for a 2D texture (or for a cube map
    // when cubeRequest is 1) accepts it, logging each step; true when it was made smaller. Needs a
    // current GL context.
    static bool CheckAndFixImageDimensions(wxImage& image, int cubeRequest);
    // The same without touching picture: the smaller copy the driver accepts, or none when picture fits
    // as it is (or is too thin to halve, after the error).
    static std::optional<wxImage> FitToDriver(const wxImage& picture, int cubeRequest);
    // Reads a file with the installed handlers (TGA by its extension, anything else by content) and
    // turns it to GL row order; none when the file is missing or unreadable.
    static std::optional<wxImage> LoadWxImage(const wxString& path);

private:
    // Pixels of the mask colour get alpha 0 (a new alpha channel stays only when some pixel was masked),
    // and the mask goes.
    static void MaskToAlpha(wxImage& picture);
    ImageCommon(const ImageCommon&) = default;
    std::shared_ptr<const wxImage>& Slot(int side);
    // Masks the picture and holds it as side, then runs the alpha test; returns the has-alpha flag.
    bool Hold(wxImage picture, int side);

    std::shared_ptr<const wxImage> image;
    std::shared_ptr<const wxImage> sides[IMAGE_SIDE_COUNT - 1];
};

}  // namespace KELO
