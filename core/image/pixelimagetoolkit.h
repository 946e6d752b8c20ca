#pragma once
// What the scene files need of the images that only the GUI library can hold (ImageCommon, over the
// toolkit's image handlers): making one from raw pixels or from an encoded image file held in memory,
// and reading a picture's pixels back. The headless image library declares it; the GUI library installs
// its implementation at start-up (InstallGraphicsBackends). Without one, such images are neither made
// nor read, and the callers leave them out.

#include "base/countedptr.h"
#include "image/image.h"

#include <cstdint>
#include <span>
#include <vector>

namespace KELO {

// An 8-bit picture as plain bytes, rows in the order the image holds them (bottom row first).
struct PixelPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;     // width x height x 3
    std::vector<std::uint8_t> alpha;   // width x height, or empty when the picture has no alpha channel
};

class PixelImageToolkit {
public:
    virtual ~PixelImageToolkit() = default;

    // A new image (no cube map unless cubeMap) holding picture at side (below 1 the main picture, 1-5 a
    // cube side), its alpha analysed. Null when the picture's sizes and arrays disagree or are empty.
    virtual CountedPtr<Image> FromPixels(const PixelPicture& picture, int side, bool cubeMap) = 0;
    // Decodes an image file held in memory, in any format the handlers read (found from its content),
    // turned to the image's row order, into side of a new image that is no cube map; null when no
    // handler reads it.
    virtual CountedPtr<Image> Decode(std::span<const std::uint8_t> file, int side) = 0;
    // The picture of side (below 1 the main one) of an image the toolkit made (IMAGE_KIND_COMMON);
    // false for other images and empty slots.
    virtual bool Pixels(const Image& image, int side, PixelPicture& out) = 0;
    // Writes the picture to an image file whose format the name's extension picks, top row first.
    // False when the picture is malformed, no handler writes that format or the file cannot be
    // written; a toolkit without writers writes nothing.
    virtual bool Save(const PixelPicture& picture, const wxString& fileName)
    {
        (void)picture;
        (void)fileName;
        return false;
    }

    // The installed toolkit, or null. Set once at start-up; tests install their own and restore it.
    static PixelImageToolkit* Get();
    // Returns the one it replaces.
    static PixelImageToolkit* Set(PixelImageToolkit* toolkit);
};

}  // namespace KELO
