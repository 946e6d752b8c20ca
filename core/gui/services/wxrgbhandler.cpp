/*
 * Lets wxImage read SGI files by gathering the stream into memory, having SgiDecoder unpack it and
 * copying the result into the caller's image. The probe looks at the first two bytes only, so a
 * file it accepts can still fail in the full decode.
 */
#include "gui/services/wxrgbhandler.h"

#include "base/loghelper.h"
#include "image/sgidecoder.h"

#include <cstring>
#include <new>
#include <vector>

namespace KELO {

wxRGBHandler::wxRGBHandler()
{
    SetName("RGB file");
    SetExtension("rgb");
    SetType(wxBITMAP_TYPE_ANY);
    SetMimeType("image/rgb");
}

bool wxRGBHandler::LoadFile(wxImage* image, wxInputStream& stream, bool, int)
{
    if (!image) return false;
    // Emptied before anything can fail, so no early return leaves the old picture behind.
    image->Destroy();
    // Run-length rows may lie anywhere in the file, so the decoder gets the whole file at once.
    std::vector<std::uint8_t> bytes;
    try {
        std::uint8_t chunk[16384];
        // Reads until a pass brings nothing: 40000 bytes can arrive as 16384, 16384 and 7232, then
        // 0 ends the loop.
        for (;;) {
            stream.Read(chunk, sizeof chunk);
            const std::size_t got = stream.LastRead();
            if (got == 0) break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        LogHelper("RGB: Out of memory.", LOG_ERROR);
        return false;
    }
    SgiPicture picture;
    if (!SgiDecoder::Decode(bytes, picture)) return false;
    if (!image->Create(static_cast<int>(picture.width), static_cast<int>(picture.height), false)) {
        LogHelper("RGB: Out of memory.", LOG_ERROR);
        return false;
    }
    // Create leaves the pixels unset, so the decoder's rgb must fill the buffer exactly: 12 bytes
    // for a 2 x 2 picture, and 4 for its alpha.
    std::memcpy(image->GetData(), picture.rgb.data(), picture.rgb.size());
    if (!picture.alpha.empty()) {
        image->SetAlpha();
        std::memcpy(image->GetAlpha(), picture.alpha.data(), picture.alpha.size());
    }
    return true;
}

bool wxRGBHandler::SaveFile(wxImage*, wxOutputStream&, bool) { return false; }

int wxRGBHandler::DoGetImageCount(wxInputStream&) { return 1; }

bool wxRGBHandler::DoCanRead(wxInputStream& stream)
{
    std::uint8_t magic[2] = {};
    stream.Read(magic, sizeof magic);
    // A stream of fewer than two bytes is refused before the decoder is asked.
    return stream.LastRead() == sizeof magic && SgiDecoder::CanRead(magic);
}

}  // namespace KELO
