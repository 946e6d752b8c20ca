#pragma once
// The base of every texture image a material can refer to. The loaders (wxWidgets formats, DDS,
// Radiance HDR) derive from it; what the material code, the renderers, the image cache and the scene
// files need of any of them is here: whether the image holds pixels, its size, its file names, the
// three flags that its alpha test and its loader keep up to date, and the texture upload.
//
// Images are shared between threads by counted pointers, and a shared image is never changed: the image
// cache puts a changed copy in its place (CopyWithSide). A loader sets the pixels and flags on the
// thread that creates the image, before it is shared; afterwards they are only read.

#include "base/countedptr.h"

#include <wx/filename.h>
#include <wx/string.h>

#include <cstdint>
#include <span>

namespace KELO {

// Which loader made an image; the scene files choose an image block's layout by it.
enum ImageKind : std::uint32_t {
    IMAGE_KIND_OTHER = 0,    // none of the file loaders (an image made in code)
    IMAGE_KIND_COMMON = 1,   // ImageCommon: any format a wxWidgets image handler reads
    IMAGE_KIND_DDS = 2,      // ImageDDS
    IMAGE_KIND_HDR = 3,      // ImageHDR
};

// Flip flags of Image::Load.
enum ImageFlip : std::uint32_t {
    IMAGE_FLIP_LEFT_RIGHT = 1,
    IMAGE_FLIP_TOP_BOTTOM = 2,
};

// A cube map is the main side (0) and five further sides (1-5): +X, -X, +Y, -Y, +Z, -Z.
inline constexpr int IMAGE_SIDE_COUNT = 6;

// The most pixels a decoder accepts for one picture. The files can announce sizes that their data
// cannot fill (a run-length row can be repeated any number of times), so the size is bounded as well
// as checked against the data: 8192 x 8192 or any other shape of as many pixels.
inline constexpr std::uint64_t IMAGE_MAX_PIXELS = std::uint64_t(1) << 26;

// The 8-bit pixels of an image's main picture as the CPU ray tracer reads them, rows in GL order (row 0
// at the bottom): rgb holds width x height x 3 bytes, alpha width x height bytes or null when the
// picture has no alpha channel. Empty (null rgb) for images that keep no such pixels.
struct PixelView8 {
    const std::uint8_t* rgb = nullptr;
    const std::uint8_t* alpha = nullptr;
    int width = 0;
    int height = 0;
};

class Image : public CountableCounterTemplate<wxAtomicReferenceCounter> {
public:
    ~Image() override = default;

    ImageKind GetKind() const { return kind; }

    // True when the image holds pixels (for a cube map, every face).
    virtual bool IsOk() const = 0;
    // Loads the file at path into side (below 1 the main image, 1-5 a further cube side), flipped by
    // flags (ImageFlip); this changes the image, so it is for one that no other thread holds yet. The
    // base only records the name: false when path is not an existing regular
    // file; a side below 1 becomes the main file name and side 0's name, 1-5 that side's name, a side
    // above 5 is not recorded. A loader records the name only once its file has loaded.
    virtual bool Load(const wxString& path, int side, std::uint32_t flags);
    // Uploads the image into the GL texture textureName, as a cube map when cubeRequest is 1, with mip
    // levels when mipmaps is set. Needs a current GL context; the base uploads nothing.
    virtual void BuildOglTexture(std::uint32_t textureName, int cubeRequest, bool mipmaps);
    // The has-alpha flag; with rescan the loader may look at its alpha values again first.
    virtual bool HasAlpha(bool rescan);
    virtual int GetWidth() const { return 0; }
    virtual int GetHeight() const { return 0; }
    // Writes the image to path in the format of its extension. The base writes nothing: false.
    virtual bool Save(const wxString& path);
    // A new image: a copy of this one whose side (below 1 the main image) is source's own side of that
    // index when side is 1-5, else source's main picture; this image stays as it is, as other threads may
    // be reading it. The image cache adds single cube sides this way. Null when this kind holds no
    // separate sides (the base, DDS and Radiance images), source is of another kind or has no such
    // picture.
    virtual CountedPtr<Image> CopyWithSide(const Image& source, int side) const;

    // The main picture's 8-bit pixels, valid while the image lives and is not loaded again. The base has
    // none.
    virtual PixelView8 GetPixels8() const { return {}; }

    // The full path of side 1-5's file; for any other side the main file's. Empty when not loaded.
    wxString GetFileName(int side) const;

    // Some alpha value of the image is not 255: the texture is see-through somewhere.
    bool HasAlphaFlag() const { return hasAlpha != 0; }
    // True until the alpha test meets a value of 10 or less, or 245 or more. While it holds, every alpha
    // value is a soft blend and the alpha channel is no use as a cut-out mask.
    bool IsPartialAlphaOnly() const { return partialAlphaOnly != 0; }
    bool IsCubeMap() const { return cubeMap != 0; }

protected:
    Image(ImageKind kind, bool cubeMap) : kind(kind), cubeMap(cubeMap ? 1 : 0) {}
    explicit Image(bool cubeMap = false) : Image(IMAGE_KIND_OTHER, cubeMap) {}
    Image(const Image&) = default;
    Image& operator=(const Image&) = default;

    // The file names of another image's side (below 1: its main file) as this image's.
    void TakeFileName(const Image& source, int side);
    void SetHasAlphaFlag(bool value) { hasAlpha = value ? 1 : 0; }
    void SetPartialAlphaOnly(bool value) { partialAlphaOnly = value ? 1 : 0; }
    void SetCubeMap(bool value) { cubeMap = value ? 1 : 0; }

    // The alpha test over all alpha values of an image. A value other than 255 sets the has-alpha flag;
    // all 255 leave it as it was. A value of 10 or less or 245 or more clears the partial-alpha flag,
    // which no later scan sets again (a face of a cube map may have cleared it). Returns the has-alpha
    // flag. Scanning the values in pieces gives the same flags as scanning them at once.
    bool ScanAlpha(std::span<const std::uint8_t> alpha);

private:
    wxFileName fileName;
    wxFileName sideFileNames[IMAGE_SIDE_COUNT];
    ImageKind kind;
    std::uint32_t partialAlphaOnly = 1;
    std::uint8_t hasAlpha = 0;
    std::uint8_t cubeMap = 0;
};

}  // namespace KELO
