// The block writer's embedded images (block 9). What a block holds is settled before its first byte is
// written, so an image that cannot be written leaves no half block behind.
#include "iokelo/keloserializer.h"

#include "base/loghelper.h"
#include "image/image.h"
#include "image/imagedds.h"
#include "image/pixelimagetoolkit.h"
#include "iokelo/kelostreamformat.h"
#include "scene/scenemanager.h"

#include <wx/filename.h>

#include <fstream>
#include <optional>

namespace KELO {

namespace {

// The byte that tells a reader which payload layout follows the image's name and side. The values
// are part of the stored format, so an existing kind cannot be renumbered without making older
// files unreadable.
enum EmbeddedKind : std::uint8_t {
    EMBEDDED_RAW = 0,
    EMBEDDED_DDS = 1,
    EMBEDDED_FILE = 2,
    EMBEDDED_HDR = 3,
};

// The whole file, when it can be read and holds at most limit bytes.
std::optional<std::vector<std::uint8_t>> ReadFileUpTo(const wxString& path, std::uint64_t limit)
{
    if (path.empty() || !wxFileName::FileExists(path)) return std::nullopt;
    // Opened at its end, so that the first tellg gives the size; the read below has to seek back
    // to the start.
    std::ifstream in(path.fn_str(), std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    // An empty file and the -1 of a failed tellg both stop here, and the limit is checked before
    // the buffer is allocated.
    if (size <= 0 || std::uint64_t(size) > limit) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

}  // namespace

// Works in two passes: the first switch picks the kind and fills either bytes or picture, the
// second writes what was picked. Every refusal has to stay ahead of the first Byte call, because
// written bytes cannot be taken back.
bool KELOSerializer::SCENE_IMAGE_ADD(const wxString& path, int side, bool bareNames)
{
    const CountedPtr<Image> image = images ? images->LoadImage(path, false, -1, wxString(), false, 0) : CountedPtr<Image>();
    if (!image || !image->IsOk()) return false;
    const wxString file = side == -1 ? path : image->GetFileName(side);

    EmbeddedKind kind;
    std::vector<std::uint8_t> bytes;
    PixelPicture picture;
    switch (image->GetKind()) {
    case IMAGE_KIND_COMMON: {
        PixelImageToolkit* toolkit = PixelImageToolkit::Get();
        if (!toolkit || !toolkit->Pixels(*image, side, picture)) return false;
        // The file itself when it is no larger than the pixels it holds (a PNG or JPEG is much smaller).
        const std::uint64_t raw = std::uint64_t(picture.width) * std::uint64_t(picture.height) * (picture.alpha.empty() ? 3 : 4);
        // For 100 x 50 pixels without alpha the limit is 15,000 bytes, with alpha 20,000. A
        // larger, missing or empty file is no error here: the pixels go out raw instead.
        if (auto read = ReadFileUpTo(file, raw)) {
            kind = EMBEDDED_FILE;
            bytes = std::move(*read);
            break;
        }
        // Checked only after the file was turned down, since the file form stores no sides and so
        // has no such bound. A side of 65,536 would not fit its two bytes.
        if (picture.width > MAX_RAW_IMAGE_SIDE || picture.height > MAX_RAW_IMAGE_SIDE) {
            LogHelper(wxString::Format("<KELOSerializer>SCENE_IMAGE_ADD: image '%s' of %i x %i pixels is larger than a scene "
                                       "file can hold (%i x %i); it is not embedded",
                                       path, picture.width, picture.height, MAX_RAW_IMAGE_SIDE, MAX_RAW_IMAGE_SIDE),
                      LOG_ERROR);
            return false;
        }
        kind = EMBEDDED_RAW;
        break;
    }
    case IMAGE_KIND_DDS: {
        const auto& dds = static_cast<const ImageDDS&>(*image);
        kind = EMBEDDED_DDS;
        bytes.assign(dds.GetHeaderBlock().begin(), dds.GetHeaderBlock().end());
        bytes.insert(bytes.end(), dds.GetData().begin(), dds.GetData().end());
        break;
    }
    case IMAGE_KIND_HDR: {
        // A Radiance image keeps only its tone-mapped pixels: the file is read again.
        auto read = ReadFileUpTo(file, 0xFFFFFFFFu);
        // There is no fallback to raw pixels as for common images. The limit passed above is the
        // largest size that the block's four-byte length can state.
        if (!read) {
            LogHelper("<KELOSerializer>SCENE_IMAGE_ADD: the file of image '" + path + "' cannot be read; it is not embedded",
                      LOG_ERROR);
            return false;
        }
        kind = EMBEDDED_HDR;
        bytes = std::move(*read);
        break;
    }
    default:
        return false;
    }
    // Matters for DDS data, which comes from memory and has passed no limit yet. Header and data
    // are counted together here, although the length field covers the data alone.
    if (bytes.size() > 0xFFFFFFFFu) return false;

    Byte(SDT_SCENE_IMAGE_ADD);
    Text(FileName(path, bareNames));
    Byte(image->IsCubeMap() ? 1 : 0);
    // 0xFF stands for the image as a whole; a reader needs this byte to know whether a side's own
    // name follows.
    Byte(side == -1 ? 0xFF : std::uint8_t(side));
    if (side != -1) Text(image->GetFileName(side));
    Byte(kind);
    switch (kind) {
    case EMBEDDED_RAW:
        // The raw form has no length field, so the sides have to give it: 50 and 100 announce
        // 15,000 colour bytes, then the alpha flag, then 5,000 alpha bytes if the flag is 1.
        UInt(std::uint32_t(picture.height), 2);
        UInt(std::uint32_t(picture.width), 2);
        Put(picture.rgb.data(), picture.rgb.size());
        Byte(picture.alpha.empty() ? 0 : 1);
        Put(picture.alpha.data(), picture.alpha.size());
        break;
    case EMBEDDED_DDS:
        // The header goes out without a length, being of fixed size. The split relies on the
        // image's header block holding exactly HEADER_BYTES bytes, as both parts were joined in
        // one buffer above.
        Put(bytes.data(), ImageDDS::HEADER_BYTES);
        UInt(std::uint32_t(bytes.size() - ImageDDS::HEADER_BYTES));
        Put(bytes.data() + ImageDDS::HEADER_BYTES, bytes.size() - ImageDDS::HEADER_BYTES);
        break;
    case EMBEDDED_FILE:
    case EMBEDDED_HDR:
        UInt(std::uint32_t(bytes.size()));
        Put(bytes.data(), bytes.size());
        break;
    }
    EndBlock();
    return true;
}

}  // namespace KELO
