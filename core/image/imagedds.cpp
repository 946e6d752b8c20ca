/*
 * Turns a DDS file, or header and data handed over from elsewhere, into a checked image and into
 * the list of texture calls that uploads it. ReadHeader picks a format from the header,
 * RequiredDataSize works out how many bytes that format needs, and Take stores header, format and
 * data together only when they agree, then scans the alpha. Load runs the same two checks before
 * it reads the data, so a refused file changes nothing. PlanUpload and the getters rely on those
 * checks: they read sizes from the stored header and walk the data without testing bounds again.
 */
#include "image/imagedds.h"

#include "base/loghelper.h"
#include "image/glenums.h"

#include <wx/file.h>
#include <wx/log.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace KELO {
namespace {

// Header fields: byte offsets in the 128-byte block.
constexpr std::size_t OFFSET_HEADER_SIZE = 4;
// Offsets count from the "DDS " mark, so they are 4 more than the field's place in the 124-byte
// header: the flags lie at 4 there and at 8 here.
constexpr std::size_t OFFSET_FLAGS = 8;
constexpr std::size_t OFFSET_HEIGHT = 12;
constexpr std::size_t OFFSET_WIDTH = 16;
constexpr std::size_t OFFSET_PITCH = 20;
constexpr std::size_t OFFSET_MIPMAP_COUNT = 28;
constexpr std::size_t OFFSET_PIXEL_FLAGS = 80;
constexpr std::size_t OFFSET_FOURCC = 84;
constexpr std::size_t OFFSET_BIT_COUNT = 88;
constexpr std::size_t OFFSET_RED_MASK = 92;
constexpr std::size_t OFFSET_GREEN_MASK = 96;
constexpr std::size_t OFFSET_BLUE_MASK = 100;
constexpr std::size_t OFFSET_ALPHA_MASK = 104;
constexpr std::size_t OFFSET_CAPS = 108;
constexpr std::size_t OFFSET_CAPS2 = 112;

// The prefixes name the header field a bit belongs to, and bits of different fields share values:
// 0x8 is FLAG_PITCH in the flags but CAPS_COMPLEX in the caps. Test each one only against its own
// field.
constexpr std::uint32_t FLAG_CAPS = 0x1;
constexpr std::uint32_t FLAG_PITCH = 0x8;
constexpr std::uint32_t FLAG_PIXEL_FORMAT = 0x1000;
constexpr std::uint32_t FLAG_MIPMAP_COUNT = 0x20000;
constexpr std::uint32_t PIXEL_ALPHA = 0x1;
constexpr std::uint32_t PIXEL_FOURCC = 0x4;
constexpr std::uint32_t PIXEL_PALETTE8 = 0x20;
constexpr std::uint32_t PIXEL_RGB = 0x40;
constexpr std::uint32_t CAPS_COMPLEX = 0x8;
constexpr std::uint32_t CAPS2_CUBE_MAP = 0x200;
constexpr std::uint32_t CAPS2_FACES[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};   // +X -X +Y -Y +Z -Z

// Far above any texture size a driver takes, and small enough that no size sum can overflow.
constexpr std::uint32_t MAX_EDGE = 65536;

// Builds the value from little-endian bytes, so neither alignment nor the machine's byte order
// matters. The top byte is widened to unsigned before the shift, because 0x80 or more shifted by
// 24 would not fit a signed int.
std::uint32_t U32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint32_t Field(const ImageDDS::HeaderBlock& header, std::size_t offset) { return U32(header.data() + offset); }
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

wxString Quoted(const wxString& path) { return "'" + path + "'"; }

// Both bits are needed: the complex bit in caps and the cube-map bit in caps2. Data size, alpha
// scan and upload all ask this one test, so they agree on how many faces the data has.
bool HasCubeFaces(const ImageDDS::HeaderBlock& header)
{
    return (Field(header, OFFSET_CAPS) & CAPS_COMPLEX) && (Field(header, OFFSET_CAPS2) & CAPS2_CUBE_MAP);
}

// The faces stored in the data, in upload order: those of a cube map, else the one 2D face.
int StoredFaceCount(const ImageDDS::HeaderBlock& header)
{
    if (!HasCubeFaces(header)) return 1;
    const std::uint32_t caps2 = Field(header, OFFSET_CAPS2);
    const int count =
        static_cast<int>(std::ranges::count_if(CAPS2_FACES, [caps2](std::uint32_t bit) { return caps2 & bit; }));
    // A cube map that names no face still counts as one, so the required size never drops to the
    // palette alone or to zero.
    return std::max(count, 1);
}

std::uint32_t LevelCountOf(const ImageDDS::HeaderBlock& header)
{
    if (!(Field(header, OFFSET_FLAGS) & FLAG_MIPMAP_COUNT)) return 1;
    return std::max<std::uint32_t>(Field(header, OFFSET_MIPMAP_COUNT), 1);   // writers put 0 for "just one"
}

// Bytes of one level; both edges are at most MAX_EDGE, so this cannot overflow.
std::uint64_t LevelBytes(const DdsFormat& format, std::uint64_t width, std::uint64_t height)
{
    // S3TC stores whole 4 x 4 blocks, so edges round up: a 5 x 5 level in DXT1 takes 2 x 2 blocks
    // of 8 bytes, 32 in all, and a 1 x 1 level still takes 8.
    if (format.compressed) return ((width + 3) / 4) * ((height + 3) / 4) * format.bytesPerBlock;
    return width * height * format.bytesPerBlock;
}

// An edge stays at 1 while the other goes on shrinking: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x
// 1. Size sums, alpha scan and upload must all step this way, or their offsets drift apart.
std::uint32_t NextEdge(std::uint32_t edge) { return std::max<std::uint32_t>(edge / 2, 1); }

// The alpha values of one 4 x 4 block of S3TC data, texel i at i = 4 * row + column.
void BlockAlpha(const DdsFormat& format, const std::uint8_t* block, std::uint8_t alpha[16])
{
    if (format.internalFormat == GLEnum::COMPRESSED_RGBA_S3TC_DXT1) {
        // A block whose first colour is not above its second has a transparent black entry, index 3.
        const bool punchThrough = U16(block) <= U16(block + 2);
        // Two bits for each texel, lowest first, after the two 16-bit colours. Index 3 means
        // transparent only in a punch-through block; in the other mode it is an ordinary opaque
        // colour.
        const std::uint32_t indices = U32(block + 4);
        for (int i = 0; i < 16; ++i) alpha[i] = punchThrough && ((indices >> (2 * i)) & 3) == 3 ? 0 : 255;
    } else if (format.internalFormat == GLEnum::COMPRESSED_RGBA_S3TC_DXT3) {
        // Four bits for each texel, the even texel in the low half of the byte. Times 17 spreads
        // 0-15 evenly over 0-255: 8 becomes 136 and 15 becomes 255.
        for (int i = 0; i < 16; ++i) alpha[i] = static_cast<std::uint8_t>(((block[i / 2] >> (4 * (i % 2))) & 0xF) * 17);
    } else {
        // The remaining case is DXT5: two end values, then sixteen 3-bit indices into a table of
        // eight. The order of the end values selects how the table is filled.
        const unsigned a0 = block[0], a1 = block[1];
        unsigned table[8] = {a0, a1};
        if (a0 > a1) {
            // Six steps between the ends: with a0 = 200 and a1 = 60, entry 2 is (6 * 200 + 60) / 7
            // = 180 and entry 7 is (200 + 6 * 60) / 7 = 80.
            for (unsigned k = 2; k < 8; ++k) table[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
        } else {
            // Four steps between the ends, leaving the last two entries for exact 0 and 255: with
            // a0 = 50 and a1 = 100, entry 2 is (4 * 50 + 100) / 5 = 60. Equal end values come here
            // too.
            for (unsigned k = 2; k < 6; ++k) table[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
            table[6] = 0;
            table[7] = 255;
        }
        // The 48 index bits are joined into one number first, as a 3-bit index can straddle two
        // bytes: texel 2 uses bits 6 to 8.
        std::uint64_t indices = 0;
        for (int b = 0; b < 6; ++b) indices |= std::uint64_t(block[2 + b]) << (8 * b);
        for (int i = 0; i < 16; ++i) alpha[i] = static_cast<std::uint8_t>(table[(indices >> (3 * i)) & 7]);
    }
}

}  // namespace

ImageDDS::ImageDDS() : Image(IMAGE_KIND_DDS, false) {}

ImageDDS::ImageDDS(std::span<const std::uint8_t, HEADER_BYTES> headerBytes, std::span<const std::uint8_t> bytes,
                   bool cubeMap)
    : Image(IMAGE_KIND_DDS, cubeMap)
{
    HeaderBlock block;
    std::ranges::copy(headerBytes, block.begin());
    std::vector<std::uint8_t> copy;
    try {
        copy.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        LogHelper("<ImageDDS>Out of memory for the embedded image", LOG_ERROR);
        return;
    }
    // The result needs no test: when Take refuses, data stays empty and IsOk reports false. The
    // cube-map flag remains as the caller gave it, since Take does not touch it. Unlike Load, this
    // path also keeps bytes beyond the required size.
    Take(block, std::move(copy), "");
}

std::optional<DdsFormat> ImageDDS::ReadHeader(const HeaderBlock& header, const wxString& path)
{
    const std::uint32_t flags = Field(header, OFFSET_FLAGS);
    if (std::memcmp(header.data(), "DDS ", 4) != 0 || Field(header, OFFSET_HEADER_SIZE) != 124 ||
        (flags & (FLAG_CAPS | FLAG_PIXEL_FORMAT)) != (FLAG_CAPS | FLAG_PIXEL_FORMAT)) {
        LogHelper("<ImageDDS>File " + Quoted(path) + " doesn't appear to be a valid .dds file", LOG_ERROR);
        return std::nullopt;
    }
    const std::uint32_t pixelFlags = Field(header, OFFSET_PIXEL_FLAGS);
    const std::uint32_t bits = Field(header, OFFSET_BIT_COUNT);
    const std::uint32_t masks[4] = {Field(header, OFFSET_RED_MASK), Field(header, OFFSET_GREEN_MASK),
                                    Field(header, OFFSET_BLUE_MASK), Field(header, OFFSET_ALPHA_MASK)};
    // Compares the channel masks exactly; nullopt for alpha means that the alpha mask is not
    // looked at, for the formats without an alpha channel.
    auto masksAre = [&masks](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::optional<std::uint32_t> a) {
        return masks[0] == r && masks[1] == g && masks[2] == b && (!a || masks[3] == *a);
    };
    const std::uint32_t rgbAlpha = pixelFlags & (PIXEL_RGB | PIXEL_ALPHA);

    // A four-character code takes precedence over bit counts and masks. An unknown code skips the
    // other branches and ends at the error below.
    if (pixelFlags & PIXEL_FOURCC) {
        const std::uint8_t* code = header.data() + OFFSET_FOURCC;
        if (std::memcmp(code, "DXT1", 4) == 0)
            return DdsFormat{true, false, 4, 8, GLEnum::COMPRESSED_RGBA_S3TC_DXT1, 0, 0};
        if (std::memcmp(code, "DXT3", 4) == 0)
            return DdsFormat{true, false, 4, 16, GLEnum::COMPRESSED_RGBA_S3TC_DXT3, 0, 0};
        if (std::memcmp(code, "DXT5", 4) == 0)
            return DdsFormat{true, false, 4, 16, GLEnum::COMPRESSED_RGBA_S3TC_DXT5, 0, 0};
    } else if (rgbAlpha == (PIXEL_RGB | PIXEL_ALPHA) && bits == 32 &&
               masksAre(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)) {
        // The masks apply to a little-endian pixel value, so blue, in the lowest bits, is the
        // first byte in memory; hence BGRA here and BGR for 24 bits.
        return DdsFormat{false, false, 1, 4, GLEnum::RGBA8, GLEnum::BGRA, GLEnum::UNSIGNED_BYTE};
    } else if (rgbAlpha == PIXEL_RGB && bits == 24 && masksAre(0xFF0000, 0x00FF00, 0x0000FF, std::nullopt)) {
        return DdsFormat{false, false, 1, 3, GLEnum::RGB8, GLEnum::BGR, GLEnum::UNSIGNED_BYTE};
    } else if (rgbAlpha == (PIXEL_RGB | PIXEL_ALPHA) && bits == 16 && masksAre(0x7C00, 0x03E0, 0x001F, 0x8000)) {
        return DdsFormat{false, false, 1, 2, GLEnum::RGB5_A1, GLEnum::BGRA, GLEnum::UNSIGNED_SHORT_1_5_5_5_REV};
    } else if (rgbAlpha == PIXEL_RGB && bits == 16 && masksAre(0xF800, 0x07E0, 0x001F, std::nullopt)) {
        return DdsFormat{false, false, 1, 2, GLEnum::RGB5, GLEnum::RGB, GLEnum::UNSIGNED_SHORT_5_6_5};
    } else if ((pixelFlags & PIXEL_PALETTE8) && bits == 8) {
        // One byte for each pixel is an index. The pixel format is BGRA because PlanUpload expands
        // the indices through the palette before upload.
        return DdsFormat{false, true, 1, 1, GLEnum::RGB8, GLEnum::BGRA, GLEnum::UNSIGNED_BYTE};
    }
    LogHelper("<ImageDDS>Unknown pixel format in DDS file " + Quoted(path), LOG_ERROR);
    return std::nullopt;
}

std::optional<std::uint64_t> ImageDDS::RequiredDataSize(const HeaderBlock& header, const DdsFormat& format,
                                                        const wxString& path)
{
    std::uint32_t width = Field(header, OFFSET_WIDTH);
    std::uint32_t height = Field(header, OFFSET_HEIGHT);
    const std::uint32_t levels = LevelCountOf(header);
    // A level count past the 1 x 1 level would give levels that the graphics library refuses.
    std::uint32_t fullChain = 1;
    // Counts the levels down to 1 x 1 by halving the longer edge: 256 x 64 gives 9, and 5 x 3
    // gives 3 (5, 2, 1). A zero size leaves the count at 1 and is refused by the next test.
    for (std::uint32_t edge = std::max(width, height); edge > 1; edge /= 2) ++fullChain;
    if (width == 0 || height == 0 || width > MAX_EDGE || height > MAX_EDGE || levels > fullChain) {
        LogHelper("<ImageDDS>Invalid size or mipmap count in DDS file " + Quoted(path), LOG_ERROR);
        return std::nullopt;
    }
    std::uint64_t faceBytes = 0;
    for (std::uint32_t level = 0; level < levels; ++level) {
        faceBytes += LevelBytes(format, width, height);
        width = NextEdge(width);
        height = NextEdge(height);
    }
    // Each face has the same full set of levels, and the palette is stored once. A 4 x 4 DXT1
    // image with 3 levels needs 8 + 8 + 8 = 24 bytes a face, so 144 as a cube map with six faces.
    return (format.paletted ? PALETTE_BYTES : 0) + faceBytes * static_cast<std::uint64_t>(StoredFaceCount(header));
}

bool ImageDDS::Take(const HeaderBlock& newHeader, std::vector<std::uint8_t>&& newData, const wxString& path)
{
    // Everything that can refuse the image comes before the first assignment, so a failure leaves
    // the old header, format and data matching one another.
    const std::optional<DdsFormat> newFormat = ReadHeader(newHeader, path);
    if (!newFormat) return false;
    const std::optional<std::uint64_t> required = RequiredDataSize(newHeader, *newFormat, path);
    if (!required) return false;
    if (newData.size() < *required) {
        LogHelper("<ImageDDS>DDS file " + Quoted(path) + " is shorter than its pixel data", LOG_ERROR);
        return false;
    }
    if (newData.size() > std::numeric_limits<std::uint32_t>::max()) {
        LogHelper("<ImageDDS>DDS file " + Quoted(path) + " is too large", LOG_ERROR);
        return false;
    }
    header = newHeader;
    format = *newFormat;
    data = std::move(newData);
    // The flags must be reset before the scan, because ScanAlpha only ever sets has-alpha and only
    // ever clears partial-alpha; values from an earlier image would otherwise stick. The scan
    // reads the header, format and data stored just above.
    SetHasAlphaFlag(false);
    SetPartialAlphaOnly(true);
    ScanAlphaOfData();
    return true;
}

bool ImageDDS::Load(const wxString& path, int side, std::uint32_t flags)
{
    // The unsupported requests are only logged; loading goes on with the file as the unflipped
    // main image.
    if (side > 0) LogHelper("ImageDDS::Load load into cubeSide not implemented", LOG_ERROR);
    if (flags != 0) LogHelper("ImageDDS::Load flipping image not implemented", LOG_ERROR);
    if (!wxFileName::FileExists(path)) return false;

    wxFile file;
    {
        wxLogNull quiet;   // a file we cannot open is reported by the caller
        if (!file.Open(path)) return false;
    }
    const wxFileOffset length = file.Length();
    HeaderBlock newHeader{};
    // The comparison is signed on purpose: a failed Length gives -1, which counts as too short
    // here instead of wrapping to a huge size.
    if (length < static_cast<wxFileOffset>(HEADER_BYTES) ||
        file.Read(newHeader.data(), HEADER_BYTES) != static_cast<ssize_t>(HEADER_BYTES)) {
        LogHelper("<ImageDDS>File " + Quoted(path) + " doesn't appear to be a valid .dds file", LOG_ERROR);
        return false;
    }
    // The header is checked against the file's size before any data is read: a bad header or a short
    // file never costs an allocation, and of a file longer than its header says only the image is read.
    const std::optional<DdsFormat> newFormat = ReadHeader(newHeader, path);
    if (!newFormat) return false;
    const std::optional<std::uint64_t> required = RequiredDataSize(newHeader, *newFormat, path);
    if (!required) return false;
    const std::uint64_t fileDataBytes = static_cast<std::uint64_t>(length) - HEADER_BYTES;
    if (fileDataBytes < *required) {
        LogHelper("<ImageDDS>DDS file " + Quoted(path) + " is shorter than its pixel data", LOG_ERROR);
        return false;
    }
    const std::uint64_t dataBytes = *required;
    // The same limit as in Take, tested here before memory is asked for.
    if (dataBytes > std::numeric_limits<std::uint32_t>::max()) {
        LogHelper("<ImageDDS>DDS file " + Quoted(path) + " is too large", LOG_ERROR);
        return false;
    }
    std::vector<std::uint8_t> newData;
    try {
        newData.resize(dataBytes);
    } catch (const std::bad_alloc&) {
        LogHelper("<ImageDDS>Out of memory reading " + Quoted(path), LOG_ERROR);
        return false;
    }
    if (file.Read(newData.data(), newData.size()) != static_cast<ssize_t>(newData.size())) {
        LogHelper("<ImageDDS>Cannot read DDS file " + Quoted(path), LOG_ERROR);
        return false;
    }
    // Take repeats the header and size checks, which have already passed for these bytes, and is
    // the first step that changes this image.
    if (!Take(newHeader, std::move(newData), path)) return false;
    // Recorded only now, so that a failed load keeps the earlier file name. Side and flags are 0
    // because the file always becomes the main image.
    Image::Load(path, 0, 0);
    // Reads the member header, which holds the new file's block only after Take has succeeded.
    SetCubeMap(Field(header, OFFSET_CAPS2) & CAPS2_CUBE_MAP);
    return true;
}

std::uint32_t ImageDDS::GetLevelCount() const { return LevelCountOf(header); }

int ImageDDS::GetWidth() const { return IsOk() ? static_cast<int>(Field(header, OFFSET_WIDTH)) : 0; }

int ImageDDS::GetHeight() const { return IsOk() ? static_cast<int>(Field(header, OFFSET_HEIGHT)) : 0; }

bool ImageDDS::HasAlpha(bool) { return IsOk() && HasAlphaFlag(); }

bool ImageDDS::Save(const wxString&)
{
    LogHelper("ImageDDS::Save not implemented.", LOG_ERROR);
    return false;
}

void ImageDDS::ScanAlphaOfData()
{
    const bool bgra8 = format.internalFormat == GLEnum::RGBA8;
    const bool rgb5a1 = format.internalFormat == GLEnum::RGB5_A1;
    // Returning here leaves the flags as Take reset them: no alpha, and partial-alpha still true.
    if (!format.compressed && !bgra8 && !rgb5a1) return;   // no alpha channel in the texture

    const std::uint32_t width = Field(header, OFFSET_WIDTH);
    const std::uint32_t height = Field(header, OFFSET_HEIGHT);
    // Bytes of one face with all its levels, the stride from one face's level 0 to the next. Only
    // level 0 of each face is scanned.
    std::uint64_t faceBytes = 0;
    for (std::uint32_t level = 0, w = width, h = height; level < GetLevelCount();
         ++level, w = NextEdge(w), h = NextEdge(h))
        faceBytes += LevelBytes(format, w, h);

    std::vector<std::uint8_t> values;
    values.reserve(4096);
    // Once a see-through and a hard value have been met, no further texel can change the flags.
    auto flush = [&]() {
        ScanAlpha(values);
        values.clear();
        return HasAlphaFlag() && !IsPartialAlphaOnly();
    };
    for (int face = 0; face < StoredFaceCount(header); ++face) {
        const std::uint8_t* level0 = data.data() + face * faceBytes;
        if (format.compressed) {
            const std::uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
            std::uint8_t alpha[16];
            for (std::uint32_t by = 0; by < blocksY; ++by) {
                for (std::uint32_t bx = 0; bx < blocksX; ++bx) {
                    BlockAlpha(format, level0 + (std::uint64_t(by) * blocksX + bx) * format.bytesPerBlock, alpha);
                    // Texels of a partial block beyond the image's edge are not part of it.
                    for (std::uint32_t i = 0; i < 16; ++i)
                        if (bx * 4 + i % 4 < width && by * 4 + i / 4 < height) values.push_back(alpha[i]);
                }
                // Tested once for each row of blocks, so the buffer can grow past its reserved
                // 4096 on wide images; the vector simply enlarges itself.
                if (values.size() >= 4000 && flush()) return;
            }
        } else {
            const std::uint64_t pixels = std::uint64_t(width) * height;
            for (std::uint64_t i = 0; i < pixels; ++i) {
                // Alpha is the fourth byte of a BGRA pixel, or the top bit of a 1-5-5-5 pixel,
                // which can only mean 255 or 0.
                values.push_back(bgra8 ? level0[4 * i + 3] : (U16(level0 + 2 * i) & 0x8000) ? 255 : 0);
                if (values.size() == 4096 && flush()) return;
            }
        }
        // Passes on what is left of this face, since the tests above fire only at their
        // thresholds.
        if (flush()) return;
    }
}

std::optional<TextureUpload> ImageDDS::PlanUpload(int cubeRequest) const
{
    if (!IsOk()) return std::nullopt;
    const std::uint32_t width = Field(header, OFFSET_WIDTH);
    const std::uint32_t height = Field(header, OFFSET_HEIGHT);
    // The indices are read without row padding, so the pitch must equal the width; height is never
    // 0 here. The products are 64-bit because the pitch can be any 32-bit value.
    if (format.paletted && (!(Field(header, OFFSET_FLAGS) & FLAG_PITCH) || Field(header, OFFSET_BIT_COUNT) != 8 ||
                            std::uint64_t(Field(header, OFFSET_PITCH)) * height != std::uint64_t(width) * height)) {
        LogHelper("<ImageDDS>Size mismatch", LOG_ERROR);
        return std::nullopt;
    }
    const bool cube = cubeRequest == 1;
    if (cube && !HasCubeFaces(header)) {
        // The levels would go to a 2D target while the name is bound as a cube map: nothing usable.
        LogHelper("<ImageDDS::BuildOglTexture>Cannot build texture as CUBEMAP", LOG_WARNING);
        return std::nullopt;
    }

    TextureUpload upload;
    upload.bindTarget = cube ? GLEnum::TEXTURE_CUBE_MAP : GLEnum::TEXTURE_2D;
    const std::uint32_t levels = GetLevelCount();
    upload.maxLevel = static_cast<std::int32_t>(levels - 1);

    // Targets follow the order of the faces in the data. A cube map asked for as a 2D texture
    // gives one target, which receives the first stored face.
    std::vector<std::uint32_t> targets;
    if (!cube) {
        targets.push_back(GLEnum::TEXTURE_2D);
    } else {
        const std::uint32_t caps2 = Field(header, OFFSET_CAPS2);
        // GL numbers the six face targets consecutively from +X. A face the file lacks gets no
        // target and takes no bytes: with only +X and +Y present, the targets are +0 and +2, and
        // +Y's data directly follows +X's.
        for (int face = 0; face < 6; ++face)
            if (caps2 & CAPS2_FACES[face]) targets.push_back(GLEnum::TEXTURE_CUBE_MAP_POSITIVE_X + face);
    }

    // Sizes and offsets were checked against the data when it was taken, so every range lies inside it.
    const std::uint8_t* palette = data.data();
    // Runs on through all faces and levels without a reset, which relies on the data holding all
    // levels of one face before the next face.
    std::uint64_t offset = format.paletted ? PALETTE_BYTES : 0;
    for (std::uint32_t target : targets) {
        std::uint32_t w = width, h = height;
        for (std::uint32_t level = 0; level < levels; ++level, w = NextEdge(w), h = NextEdge(h)) {
            const std::uint64_t size = LevelBytes(format, w, h);
            TextureImageUpload image;
            image.target = target;
            image.level = static_cast<std::int32_t>(level);
            image.internalFormat = format.internalFormat;
            image.width = static_cast<std::int32_t>(w);
            image.height = static_cast<std::int32_t>(h);
            image.format = format.pixelFormat;
            image.type = format.pixelType;
            image.components = 4;
            image.compressed = format.compressed;
            if (format.paletted) {
                // At one byte a pixel, size is also the pixel count, and each index becomes four
                // bytes: a 4 x 4 level grows from 16 to 64. Index 3 copies palette bytes 12 to 15.
                std::vector<std::uint8_t>& colours = upload.buffers.emplace_back(size * 4);
                for (std::uint64_t i = 0; i < size; ++i)
                    std::memcpy(colours.data() + 4 * i, palette + 4 * data[offset + i], 4);
                image.data = colours;
            } else {
                image.data = std::span(data).subspan(offset, size);
            }
            upload.images.push_back(image);
            // Advances by the stored size, not the expanded one, so paletted levels stay in step
            // with their indices.
            offset += size;
        }
    }
    return upload;
}

void ImageDDS::BuildOglTexture(std::uint32_t textureName, int cubeRequest, bool)
{
    if (const std::optional<TextureUpload> upload = PlanUpload(cubeRequest)) TextureUploader::Run(textureName, *upload);
}

}  // namespace KELO
