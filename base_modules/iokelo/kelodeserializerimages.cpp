// The block reader's embedded images (block 9): raw pixels, DDS files, image files of any format the
// toolkit reads, and Radiance files, each handed to the image cache on the main thread.
#include "iokelo/kelodeserializer.h"

#include "base/loghelper.h"
#include "image/imagedds.h"
#include "image/imagehdr.h"
#include "image/imagepixellimit.h"
#include "image/pixelimagetoolkit.h"
#include "iokelo/kelostreamformat.h"
#include "iokelo/textparserdeserializer.h"
#include "kernel/events/event.h"
#include "kernel/events/scenerequests.h"

#include <wx/filename.h>

namespace KELO {

namespace {

enum EmbeddedKind : std::uint8_t {
    EMBEDDED_RAW = 0,
    EMBEDDED_DDS = 1,
    EMBEDDED_FILE = 2,
    EMBEDDED_HDR = 3,
};

}  // namespace

bool KELODeSerializer::ImageAdd()
{
    wxString storedPath, name;
    std::uint8_t cubeMap = 0, sideByte = 0, kind = 0;
    if (!(Text(storedPath) && U8(cubeMap) && U8(sideByte))) return false;
    const int side = static_cast<std::int8_t>(sideByte);
    if (sideByte != 0xFF && !Text(name)) return false;
    if (!U8(kind)) return false;

    // A bare name lies beside the stream's file; a path with folders is taken as it is.
    const bool bare = wxFileName(storedPath).GetFullName() == storedPath;
    const wxString path = bare ? context.ResolvePath(storedPath, false) : storedPath;
    const wxString cacheName = sideByte == 0xFF ? path : name;
    PixelImageToolkit* toolkit = PixelImageToolkit::Get();

    CountedPtr<Image> image;
    bool valid = false;
    switch (kind) {
    case EMBEDDED_RAW: {
        std::uint16_t height = 0, width = 0;
        std::uint8_t alphaFlag = 0;
        if (!(U16(height) && U16(width))) return false;
        const std::uint64_t pixels = std::uint64_t(width) * height;
        if (pixels == 0 || pixels > IMAGE_MAX_PIXELS) {
            // Read over, so that the next block is found.
            if (!(Skip(3 * pixels) && U8(alphaFlag) && (alphaFlag != 1 || Skip(pixels)))) return false;
            LogHelper(wxString::Format("<KELODeSerializer>Embedded image '%s' of %u x %u pixels skipped", path,
                                       unsigned(width), unsigned(height)),
                      LOG_WARNING);
            return true;
        }
        PixelPicture picture;
        picture.width = width;
        picture.height = height;
        if (!(Array(picture.rgb, 3 * pixels) && U8(alphaFlag))) return false;
        if (alphaFlag == 1 && !Array(picture.alpha, pixels)) return false;
        if (toolkit) image = toolkit->FromPixels(picture, side, cubeMap != 0);
        valid = bool(image);   // the picture of its slot; a cube map is whole only with all six
        break;
    }
    case EMBEDDED_DDS: {
        std::vector<std::uint8_t> header, data;
        std::uint32_t size = 0;
        if (!(Array(header, ImageDDS::HEADER_BYTES) && U32(size) && Array(data, size))) return false;
        image = MakeCounted<ImageDDS>(std::span<const std::uint8_t, ImageDDS::HEADER_BYTES>(header.data(), ImageDDS::HEADER_BYTES),
                                      data, cubeMap != 0);
        valid = image->IsOk();
        break;
    }
    case EMBEDDED_FILE: {
        std::vector<std::uint8_t> file;
        std::uint32_t size = 0;
        if (!(U32(size) && Array(file, size))) return false;
        // Refused before the decoder allocates the picture its header states.
        if (!ImageWithinPixelLimit(file, path, context.GetFileName())) return true;
        if (toolkit) image = toolkit->Decode(file, side);
        valid = bool(image);
        break;
    }
    case EMBEDDED_HDR: {
        std::vector<std::uint8_t> file;
        std::uint32_t size = 0;
        if (!(U32(size) && Array(file, size))) return false;
        image = MakeCounted<ImageHDR>(file);
        valid = image->IsOk();
        break;
    }
    default:
        return true;   // no data follows an unknown kind
    }
    if (!valid) return true;
    if (context.Sink().ImageUsedByOtherScene(cacheName)) {
        LogHelper("<KELODeSerializer>Embedded image '" + cacheName +
                      "' not taken: another scene shows an image of that name",
                  LOG_WARNING);
        return true;
    }
    context.NoteEmbeddedImage(cacheName);
    Post(NewSceneImageAddEvent(path, image, side, cacheName, 0, 0), SceneStreamSink::Queue::MAIN);
    return true;
}

}  // namespace KELO
