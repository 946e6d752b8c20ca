/*
 * Builds DDS headers and data byte by byte and checks how ImageDDS judges them, from the pixel
 * format to the planned texture upload. An image comes either from a file through Load or from a
 * header and data in memory, and PlanUpload then lists the pieces for a flat texture (0) or a cube
 * map (1) without needing a graphics context. Log captures are set up before the calls they watch,
 * since the exact messages are part of what is tested. The last part checks the alpha flags for
 * the different formats.
 */
#include "image/imagedds.h"

#include "base/loghelper.h"
#include "core/image/imagefiles.h"
#include "image/glenums.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace KELO {
namespace {

using namespace Testing;

ImageDDS::HeaderBlock Header(const DdsFields& fields) { return DdsHeader(fields); }

// An embedded image, as the scene files make them.
CountedPtr<ImageDDS> Embedded(const DdsFields& fields, const Bytes& data, bool cube = false)
{
    const ImageDDS::HeaderBlock header = Header(fields);
    return CountedPtr<ImageDDS>(new ImageDDS(header, data, cube));
}

// The wanted values are compared only for accepted formats, so refused cases leave them empty.
struct FormatCase {
    const char* what;
    DdsFields fields;
    bool accepted;
    DdsFormat want;
};

// This helper and the next two change a single field of a DXT1 header that is otherwise accepted,
// so a refusal can be put down to that field.
DdsFields WithMagic(const char* magic)
{
    DdsFields s = DxtFields("DXT1", 4, 4);
    s.magic = magic;
    return s;
}
DdsFields WithHeaderSize(std::uint32_t size)
{
    DdsFields s = DxtFields("DXT1", 4, 4);
    s.headerSize = size;
    return s;
}
DdsFields WithFlags(std::uint32_t flags)
{
    DdsFields s = DxtFields("DXT1", 4, 4);
    s.flags = flags;
    return s;
}

// Compressed formats count in blocks of 4 x 4 texels with 8 or 16 bytes each, the others in blocks
// of one texel. The palette case has 1 byte per block because that is what the file stores per
// texel, although the upload format is BGRA with four.
const FormatCase FORMAT_CASES[] = {
    {"DXT1", DxtFields("DXT1", 4, 4), true, {true, false, 4, 8, GLEnum::COMPRESSED_RGBA_S3TC_DXT1, 0, 0}},
    {"DXT3", DxtFields("DXT3", 4, 4), true, {true, false, 4, 16, GLEnum::COMPRESSED_RGBA_S3TC_DXT3, 0, 0}},
    {"DXT5", DxtFields("DXT5", 4, 4), true, {true, false, 4, 16, GLEnum::COMPRESSED_RGBA_S3TC_DXT5, 0, 0}},
    {"BGRA 32", Bgra32Fields(), true, {false, false, 1, 4, GLEnum::RGBA8, GLEnum::BGRA, GLEnum::UNSIGNED_BYTE}},
    {"BGR 24", Bgr24Fields(), true, {false, false, 1, 3, GLEnum::RGB8, GLEnum::BGR, GLEnum::UNSIGNED_BYTE}},
    {"1-5-5-5",
     Rgb5A1Fields(),
     true,
     {false, false, 1, 2, GLEnum::RGB5_A1, GLEnum::BGRA, GLEnum::UNSIGNED_SHORT_1_5_5_5_REV}},
    {"5-6-5", Rgb565Fields(), true, {false, false, 1, 2, GLEnum::RGB5, GLEnum::RGB, GLEnum::UNSIGNED_SHORT_5_6_5}},
    {"palette", Palette8Fields(), true, {false, true, 1, 1, GLEnum::RGB8, GLEnum::BGRA, GLEnum::UNSIGNED_BYTE}},
    {"DXT2", DxtFields("DXT2", 4, 4), false, {}},
    {"RGB byte order", RgbFields(0x40, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0), false, {}},
    {"32 bits without alpha flag", RgbFields(0x40, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000), false, {}},
    {"luminance", RgbFields(0x20000, 8, 0xFF, 0, 0, 0), false, {}},
};

TEST(ImageDDS, ChoosesTheUploadFormatFromThePixelFormat)
{
    for (const FormatCase& c : FORMAT_CASES) {
        LogCapture capture;
        const std::optional<DdsFormat> format = ImageDDS::ReadHeader(Header(c.fields), "a.dds");
        // This must stop the test when it fails, because the lines below read the format out of
        // the optional.
        ASSERT_EQ(format.has_value(), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_TRUE(capture.Has("<ImageDDS>Unknown pixel format in DDS file 'a.dds'", LOG_ERROR)) << c.what;
            continue;
        }
        EXPECT_EQ(capture.Count(), 0u) << c.what;
        EXPECT_EQ(format->compressed, c.want.compressed) << c.what;
        EXPECT_EQ(format->paletted, c.want.paletted) << c.what;
        EXPECT_EQ(format->blockSize, c.want.blockSize) << c.what;
        EXPECT_EQ(format->bytesPerBlock, c.want.bytesPerBlock) << c.what;
        EXPECT_EQ(format->internalFormat, c.want.internalFormat) << c.what;
        EXPECT_EQ(format->pixelFormat, c.want.pixelFormat) << c.what;
        EXPECT_EQ(format->pixelType, c.want.pixelType) << c.what;
    }
}

TEST(ImageDDS, RefusesHeadersThatAreNoDDS)
{
    // WithFlags replaces the flags instead of adding to them, so the last two headers carry one
    // flag bit each, and neither bit is enough alone.
    const DdsFields bad[] = {WithMagic("DDS_"), WithHeaderSize(100), WithFlags(0x1), WithFlags(0x1000)};
    for (const DdsFields& fields : bad) {
        LogCapture capture;
        EXPECT_FALSE(ImageDDS::ReadHeader(Header(fields), "b.dds"));
        EXPECT_TRUE(capture.Has("<ImageDDS>File 'b.dds' doesn't appear to be a valid .dds file", LOG_ERROR));
    }
}

// The level sizes and data ranges of an upload, as "target level width x height size@offset".
std::vector<std::string> Describe(const ImageDDS& image, const TextureUpload& upload)
{
    std::vector<std::string> out;
    for (const TextureImageUpload& i : upload.images) {
        // The offset has a meaning only while the upload points into the image's own data.
        // Paletted images upload expanded texels instead, so their test compares bytes and does
        // not use this function.
        const std::ptrdiff_t offset = i.data.data() - image.GetData().data();
        // Subtracting TEXTURE_2D makes a flat texture print as target 0.
        out.push_back(std::to_string(i.target - GLEnum::TEXTURE_2D) + " " + std::to_string(i.level) + " " +
                      std::to_string(i.width) + "x" + std::to_string(i.height) + " " + std::to_string(i.data.size()) +
                      "@" + std::to_string(offset));
    }
    return out;
}

TEST(ImageDDS, UploadsEveryLevelOfTheFileWithItsOwnSize)
{
    // DXT5 takes 16 bytes per block: 256 x 256 is 64 x 64 blocks, or 65536 bytes. The levels of 4
    // x 4, 2 x 2 and 1 x 1 still need one whole block each, hence the three 16s at the end.
    const std::uint64_t sizes[] = {65536, 16384, 4096, 1024, 256, 64, 16, 16, 16};
    // Each level is filled with its own number, so the first byte of an upload tells which level
    // it came from.
    Bytes data;
    for (std::size_t level = 0; level < std::size(sizes); ++level)
        data.insert(data.end(), sizes[level], std::uint8_t(level));
    CountedPtr<ImageDDS> image = Embedded(DxtFields("DXT5", 256, 256, 9), data);
    ASSERT_TRUE(image->IsOk());
    EXPECT_EQ(image->GetLevelCount(), 9u);
    const std::optional<TextureUpload> upload = image->PlanUpload(0);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->bindTarget, GLEnum::TEXTURE_2D);
    // This is the index of the last level, one less than the count.
    EXPECT_EQ(upload->maxLevel, 8);
    EXPECT_FALSE(upload->mipmaps);
    ASSERT_EQ(upload->images.size(), 9u);
    std::uint64_t offset = 0;
    for (std::size_t level = 0; level < 9; ++level) {
        const TextureImageUpload& u = upload->images[level];
        EXPECT_EQ(u.data.size(), sizes[level]) << level;
        // The upload points into the image's buffer and holds no copy, so the image has to outlive
        // the plan.
        EXPECT_EQ(u.data.data(), image->GetData().data() + offset) << level;
        EXPECT_EQ(u.data.front(), level) << level;
        EXPECT_EQ(u.width, std::max(256 >> level, 1));
        EXPECT_TRUE(u.compressed);
        EXPECT_EQ(u.internalFormat, GLEnum::COMPRESSED_RGBA_S3TC_DXT5);
        offset += sizes[level];
    }
}

DdsFields Mipmapped(DdsFields fields, std::uint32_t levels)
{
    fields.mipmaps = levels;
    return fields;
}

struct LevelCase {
    const char* what;
    DdsFields fields;
    std::vector<std::string> want;
};

// Block counts round up: 6 x 6 needs 2 x 2 blocks of 8 bytes, or 32, and 5 x 3 needs 2 x 1 blocks,
// or 16. Each level starts where the one before ends, so the 5 x 5 BGRA levels of 100, 16 and 4
// bytes lie at 0, 100 and 116. Three BGR texels make a row of 9 bytes without padding, so two rows
// are 18.
const LevelCase LEVEL_CASES[] = {
    {"6 x 6 DXT1 is 2 x 2 blocks", DxtFields("DXT1", 6, 6), {"0 0 6x6 32@0"}},
    {"no mipmap flag: one level", DxtFields("DXT1", 8, 8), {"0 0 8x8 32@0"}},
    {"a mipmap count of 0 means one level", DxtFields("DXT1", 8, 8, 0), {"0 0 8x8 32@0"}},
    {"partial blocks at every level", DxtFields("DXT1", 5, 3, 3), {"0 0 5x3 16@0", "0 1 2x1 8@16", "0 2 1x1 8@24"}},
    // Odd sizes halve downwards, as the files store them: 5 x 5 is followed by 2 x 2, not 3 x 3.
    {"odd BGRA sizes", Mipmapped(Bgra32Fields(5, 5), 3), {"0 0 5x5 100@0", "0 1 2x2 16@100", "0 2 1x1 4@116"}},
    {"BGR rows tightly packed", Bgr24Fields(3, 2), {"0 0 3x2 18@0"}},
    {"5-6-5", Rgb565Fields(2, 2), {"0 0 2x2 8@0"}},
};

TEST(ImageDDS, LevelSizesFollowTheFormat)
{
    for (const LevelCase& c : LEVEL_CASES) {
        // The largest case needs 120 bytes. The rest is surplus, which is accepted and must not
        // show up in the plan.
        CountedPtr<ImageDDS> image = Embedded(c.fields, Bytes(200, 0));
        ASSERT_TRUE(image->IsOk()) << c.what;
        const std::optional<TextureUpload> upload = image->PlanUpload(0);
        ASSERT_TRUE(upload) << c.what;
        EXPECT_EQ(Describe(*image, *upload), c.want) << c.what;
        EXPECT_EQ(upload->maxLevel, static_cast<int>(c.want.size()) - 1) << c.what;
    }
}

// Makes a DXT1 cube of 4 x 4 with two levels, 16 bytes per face. The face bits start at 0x400 for
// face 0 and double from face to face, so 0x1000 is face 2, 0x8000 is face 5 and 0xFC00 is the
// full set of six.
DdsFields CubeFields(std::uint32_t faceBits)
{
    DdsFields s = DxtFields("DXT1", 4, 4, 2);
    s.caps |= 0x8;
    s.caps2 = 0x200 | faceBits;
    return s;
}

TEST(ImageDDS, CubeMapFacesFollowOneAnotherWithAllTheirLevels)
{
    // Each face: an 8-byte level 0 and an 8-byte level 1.
    Bytes data;
    for (int face = 0; face < 6; ++face) data.insert(data.end(), 16, std::uint8_t(face));
    CountedPtr<ImageDDS> image = Embedded(CubeFields(0xFC00), data, true);
    ASSERT_TRUE(image->IsOk());
    EXPECT_TRUE(image->IsCubeMap());
    const std::optional<TextureUpload> upload = image->PlanUpload(1);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->bindTarget, GLEnum::TEXTURE_CUBE_MAP);
    EXPECT_EQ(upload->maxLevel, 1);
    ASSERT_EQ(upload->images.size(), 12u);
    for (int face = 0; face < 6; ++face) {
        for (int level = 0; level < 2; ++level) {
            // Uploads are ordered by face first and level second: face 4, level 1 is entry 9 and
            // starts at byte 16 * 4 + 8 = 72.
            const TextureImageUpload& u = upload->images[2 * face + level];
            EXPECT_EQ(u.target, GLEnum::TEXTURE_CUBE_MAP_POSITIVE_X + face);
            EXPECT_EQ(u.level, level);
            EXPECT_EQ(u.data.data(), image->GetData().data() + 16 * face + 8 * level);
        }
    }
    // As a 2D texture the first face goes up.
    const std::optional<TextureUpload> flat = image->PlanUpload(0);
    ASSERT_TRUE(flat);
    EXPECT_EQ(Describe(*image, *flat), (std::vector<std::string>{"0 0 4x4 8@0", "0 1 2x2 8@8"}));
}

TEST(ImageDDS, ACubeMapWithSomeFacesUploadsThoseInOrder)
{
    // +Y and -Z only: they take the data in that order.
    CountedPtr<ImageDDS> image = Embedded(CubeFields(0x1000 | 0x8000), Bytes(32, 0), true);
    ASSERT_TRUE(image->IsOk());
    const std::optional<TextureUpload> upload = image->PlanUpload(1);
    ASSERT_TRUE(upload);
    // Describe prints targets relative to TEXTURE_2D, so x is the number of the +X face, x + 2
    // that of +Y and x + 5 that of -Z. Absent faces take up no data: -Z begins at byte 16,
    // directly after +Y.
    const std::uint32_t x = GLEnum::TEXTURE_CUBE_MAP_POSITIVE_X - GLEnum::TEXTURE_2D;
    EXPECT_EQ(Describe(*image, *upload),
              (std::vector<std::string>{std::to_string(x + 2) + " 0 4x4 8@0", std::to_string(x + 2) + " 1 2x2 8@8",
                                        std::to_string(x + 5) + " 0 4x4 8@16", std::to_string(x + 5) + " 1 2x2 8@24"}));
}

TEST(ImageDDS, ACubeMapOfAFlatFileIsRefused)
{
    LogCapture capture;
    CountedPtr<ImageDDS> image = Embedded(DxtFields("DXT1", 4, 4), Bytes(8, 0));
    // The image itself is fine and could go up as a flat texture. Just the request for a cube map
    // fails, with a warning instead of an error.
    EXPECT_FALSE(image->PlanUpload(1));
    EXPECT_TRUE(capture.Has("<ImageDDS::BuildOglTexture>Cannot build texture as CUBEMAP", LOG_WARNING));
}

TEST(ImageDDS, PalettedLevelsAreExpandedThroughThePalette)
{
    // Palette entries are B, G, R, A; entry i = (i, 2i, 3i, 255 - i).
    Bytes data(1024);
    // The products are cut to eight bits: entry 200 gets 400 - 256 = 144 as green and 600 - 512 =
    // 88 as red.
    for (int i = 0; i < 256; ++i) {
        data[4 * i] = std::uint8_t(i);
        data[4 * i + 1] = std::uint8_t(2 * i);
        data[4 * i + 2] = std::uint8_t(3 * i);
        data[4 * i + 3] = std::uint8_t(255 - i);
    }
    // The palette of 256 * 4 = 1024 bytes comes first and serves both levels, whose one-byte
    // indices follow it.
    DdsFields fields = Palette8Fields(2, 2);
    fields.mipmaps = 2;
    data.insert(data.end(), {1, 2, 3, 4, 9});   // level 0 (2 x 2), then level 1 (1 x 1)
    CountedPtr<ImageDDS> image = Embedded(fields, data);
    ASSERT_TRUE(image->IsOk());
    const std::optional<TextureUpload> upload = image->PlanUpload(0);
    ASSERT_TRUE(upload);
    ASSERT_EQ(upload->images.size(), 2u);
    const TextureImageUpload& level0 = upload->images[0];
    // The source texels are BGRA but the texture is RGB8, so the palette's alpha is handed over
    // and then dropped.
    EXPECT_EQ(level0.internalFormat, GLEnum::RGB8);
    EXPECT_EQ(level0.format, GLEnum::BGRA);
    // Each index becomes the four bytes of its entry: index 2 gives 2, 4, 6, 253. The four indices
    // of level 0 thus grow to 16 bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(level0.data.begin(), level0.data.end()),
              (std::vector<std::uint8_t>{1, 2, 3, 254, 2, 4, 6, 253, 3, 6, 9, 252, 4, 8, 12, 251}));
    EXPECT_EQ(std::vector<std::uint8_t>(upload->images[1].data.begin(), upload->images[1].data.end()),
              (std::vector<std::uint8_t>{9, 18, 27, 246}));
}

TEST(ImageDDS, APalettedFileWhosePitchDisagreesIsNotUploaded)
{
    DdsFields fields = Palette8Fields(4, 4);
    // A row of four one-byte indices is 4 bytes long, so a pitch of 8 contradicts the width. The
    // pitch is compared when the upload is planned, not when the image is made, which is why
    // IsOk() still holds below.
    fields.pitch = 8;
    LogCapture capture;
    CountedPtr<ImageDDS> image = Embedded(fields, Bytes(1024 + 16, 0));
    ASSERT_TRUE(image->IsOk());
    EXPECT_FALSE(image->PlanUpload(0));
    EXPECT_TRUE(capture.Has("<ImageDDS>Size mismatch", LOG_ERROR));
}

// The message holds a '%' where the path of the temporary file goes, as that is known only at run
// time.
struct RefusalCase {
    const char* what;
    std::string file;
    std::string message;
};

// Sets the size after the other fields are made and adds just 64 bytes of data, so huge sizes can
// be announced without writing them.
std::string Big(DdsFields fields, std::uint32_t w, std::uint32_t h)
{
    fields.width = w;
    fields.height = h;
    return DdsFile(fields, Bytes(64, 0));
}

TEST(ImageDDS, RefusesBrokenFilesWithAMessage)
{
    // The sizes miss by little. DXT5 at 8 x 8 needs 4 blocks of 16 = 64 bytes and gets 63. DXT1 at
    // 8 x 8 with four levels needs 32 + 8 + 8 + 8 = 56 and gets 47. Six cube faces need 96 and get
    // 80. A 4 x 4 image has three levels (4, 2, 1), so four are too many. 65536 * 65536 is 2^32,
    // which would be 0 in 32 bits and seem to fit in any file, so the size must be worked out in a
    // wider type.
    const RefusalCase cases[] = {
        {"shorter than the header", DdsFile(DxtFields("DXT1", 4, 4), {}).substr(0, 100),
         "<ImageDDS>File '%' doesn't appear to be a valid .dds file"},
        {"data shorter than level 0", DdsFile(DxtFields("DXT5", 8, 8), Bytes(63, 0)),
         "<ImageDDS>DDS file '%' is shorter than its pixel data"},
        {"data shorter than its mip levels", DdsFile(DxtFields("DXT1", 8, 8, 4), Bytes(32 + 8 + 7, 0)),
         "<ImageDDS>DDS file '%' is shorter than its pixel data"},
        {"cube faces missing", DdsFile(CubeFields(0xFC00), Bytes(16 * 5, 0)),
         "<ImageDDS>DDS file '%' is shorter than its pixel data"},
        {"no palette", DdsFile(Palette8Fields(2, 2), Bytes(4, 0)),
         "<ImageDDS>DDS file '%' is shorter than its pixel data"},
        {"more levels than 1 x 1 allows", DdsFile(DxtFields("DXT1", 4, 4, 4), Bytes(64, 0)),
         "<ImageDDS>Invalid size or mipmap count in DDS file '%'"},
        {"a huge mipmap count", DdsFile(DxtFields("DXT1", 4, 4, 0xFFFFFFFF), Bytes(64, 0)),
         "<ImageDDS>Invalid size or mipmap count in DDS file '%'"},
        {"width 0", Big(DxtFields("DXT1", 4, 4), 0, 4), "<ImageDDS>Invalid size or mipmap count in DDS file '%'"},
        {"height beyond any texture", Big(Bgra32Fields(), 4, 0x80000000),
         "<ImageDDS>Invalid size or mipmap count in DDS file '%'"},
        {"sizes whose product wraps in 32 bits", Big(Bgra32Fields(), 65536, 65536),
         "<ImageDDS>DDS file '%' is shorter than its pixel data"},
        {"unknown format", DdsFile(DxtFields("ATI2", 4, 4), Bytes(16, 0)),
         "<ImageDDS>Unknown pixel format in DDS file '%'"},
    };
    TempDir dir;
    for (const RefusalCase& c : cases) {
        const std::string path = dir.Write("broken.dds", c.file);
        std::string message = c.message;
        message.replace(message.find('%'), 1, path);
        LogCapture capture;
        // A new image for each case makes sure that width 0 and a false IsOk() are not left over
        // from the case before.
        CountedPtr<ImageDDS> image(new ImageDDS);
        EXPECT_FALSE(image->Load(path, 0, 0)) << c.what;
        EXPECT_FALSE(image->IsOk()) << c.what;
        EXPECT_EQ(image->GetWidth(), 0) << c.what;
        EXPECT_TRUE(capture.Has(message, LOG_ERROR))
            << c.what << ": " << (capture.Count() ? capture.Records()[0].text : "");
        // One message per file: the first check that fails ends the load.
        EXPECT_EQ(capture.Count(), 1u) << c.what;
    }
}

TEST(ImageDDS, AFailedReloadKeepsTheGoodImage)
{
    TempDir dir;
    // DXT1 at 8 x 4 is two blocks, so 16 bytes are complete and the 8 bytes of the bad file are
    // half of it.
    const std::string good = dir.Write("good.dds", DdsFile(DxtFields("DXT1", 8, 4), Bytes(16, 7)));
    const std::string bad = dir.Write("bad.dds", DdsFile(DxtFields("DXT1", 8, 4), Bytes(8, 7)));
    CountedPtr<ImageDDS> image(new ImageDDS);
    ASSERT_TRUE(image->Load(good, 0, 0));
    LogCapture capture;
    EXPECT_FALSE(image->Load(bad, 0, 0));
    EXPECT_FALSE(image->Load(dir.File("missing.dds"), 0, 0));
    // Load may replace the header, data and file name only once the new file has passed its
    // checks. Both failures above must leave the three as they were.
    EXPECT_TRUE(image->IsOk());
    EXPECT_EQ(image->GetWidth(), 8);
    EXPECT_EQ(image->GetHeight(), 4);
    EXPECT_EQ(image->GetData().size(), 16u);
    EXPECT_EQ(image->GetFileName(0), good);
}

TEST(ImageDDS, LoadsTheWholeFileAndKeepsItsBytes)
{
    TempDir dir;
    Bytes data;
    for (int i = 0; i < 24; ++i) data.push_back(std::uint8_t(i));   // 16 bytes of level 0, 8 of level 1, ...
    // The extension is in capitals, and the load must not depend on its case.
    const std::string path = dir.Write("t.DDS", DdsFile(DxtFields("DXT1", 8, 4, 2), data));
    CountedPtr<ImageDDS> image(new ImageDDS);
    EXPECT_EQ(image->GetKind(), IMAGE_KIND_DDS);
    EXPECT_FALSE(image->IsOk());
    LogCapture capture;
    ASSERT_TRUE(image->Load(path, 0, 0));
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_EQ(image->GetWidth(), 8);
    EXPECT_EQ(image->GetHeight(), 4);
    // Level 0 of 8 x 4 takes 16 bytes and level 1 of 4 x 2 takes 8, so the 24 bytes are just what
    // the header announces.
    EXPECT_EQ(Bytes(image->GetData().begin(), image->GetData().end()), data);
    EXPECT_EQ(image->GetHeaderBlock(), DdsHeader(DxtFields("DXT1", 8, 4, 2)));
    EXPECT_EQ(image->GetFileName(0), path);
    EXPECT_EQ(image->GetFileName(3), "");
    EXPECT_FALSE(image->IsCubeMap());

    // Cube maps say so in the header.
    const std::string cube = dir.Write("cube.dds", DdsFile(CubeFields(0xFC00), Bytes(96, 0)));
    // The same object is loaded again, so the cube flag has to follow the new header instead of
    // keeping its old value.
    ASSERT_TRUE(image->Load(cube, 0, 0));
    EXPECT_TRUE(image->IsCubeMap());
}

// The header is checked against the file's length before any data is read: a gigabyte file (sparse
// here, so the test writes nothing of it) yields the few bytes its header announces, and a header that
// announces a gigabyte in a short file is refused without reading.
TEST(ImageDDS, ReadsNoMoreThanTheHeaderAnnounces)
{
    TempDir dir;
    const Bytes level0{1, 2, 3, 4, 5, 6, 7, 8};
    const std::string path = dir.Write("huge.dds", DdsFile(DxtFields("DXT1", 4, 4), level0));
    // Growing the file this way fills it with zero bytes after the 8 real ones. They count towards
    // the length but belong to no level.
    std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
    LogCapture capture;
    CountedPtr<ImageDDS> image(new ImageDDS);
    ASSERT_TRUE(image->Load(path, 0, 0));
    EXPECT_EQ(Bytes(image->GetData().begin(), image->GetData().end()), level0);
    EXPECT_EQ(capture.Count(), 0u);

    // 16384 * 16384 texels of 4 bytes are 2^30 bytes, a gigabyte, while the file has 64 bytes
    // after its header.
    const std::string lying = dir.Write("lying.dds", DdsFile(Bgra32Fields(16384, 16384), Bytes(64, 0)));
    EXPECT_FALSE(image->Load(lying, 0, 0));
    EXPECT_TRUE(capture.Has("<ImageDDS>DDS file '" + lying + "' is shorter than its pixel data", LOG_ERROR));
    EXPECT_EQ(image->GetData().size(), 8u);   // the good image stays
}

TEST(ImageDDS, ASideOrFlipIsLoggedAndTheFileLoadsWhole)
{
    TempDir dir;
    const std::string path = dir.Write("t.dds", DdsFile(DxtFields("DXT1", 4, 4), Bytes(8, 0)));
    LogCapture capture;
    CountedPtr<ImageDDS> image(new ImageDDS);
    // Side 3 and the flip are reported as errors, yet the load succeeds. The name is recorded for
    // side 0, not for the side asked for.
    ASSERT_TRUE(image->Load(path, 3, 1));
    EXPECT_TRUE(capture.Has("ImageDDS::Load load into cubeSide not implemented", LOG_ERROR));
    EXPECT_TRUE(capture.Has("ImageDDS::Load flipping image not implemented", LOG_ERROR));
    EXPECT_EQ(image->GetFileName(0), path);
    EXPECT_EQ(image->GetFileName(3), "");
}

TEST(ImageDDS, CannotSave)
{
    LogCapture capture;
    CountedPtr<ImageDDS> image = Embedded(DxtFields("DXT1", 4, 4), Bytes(8, 0));
    EXPECT_FALSE(image->Save("x.dds"));
    EXPECT_TRUE(capture.Has("ImageDDS::Save not implemented.", LOG_ERROR));
}

TEST(ImageDDS, AnEmbeddedImageWithABadHeaderHoldsNoData)
{
    LogCapture capture;
    CountedPtr<ImageDDS> image = Embedded(WithMagic("XXXX"), Bytes(8, 0), true);
    EXPECT_FALSE(image->IsOk());
    EXPECT_TRUE(image->IsCubeMap());   // the scene file's flag, whatever the data
    // An embedded image has no path, so the name between the quotes is empty.
    EXPECT_TRUE(capture.Has("<ImageDDS>File '' doesn't appear to be a valid .dds file", LOG_ERROR));
    EXPECT_FALSE(image->PlanUpload(0));
}

struct AlphaCase {
    const char* what;
    DdsFields fields;
    Bytes data;
    bool hasAlpha;
    bool partialAlphaOnly;
};

// Colours in 5-6-5 form: red fills the top five bits, blue the lowest five. As numbers RED is
// greater than BLUE, and that order matters: a DXT1 block whose first colour is greater has four
// opaque colours, otherwise it has three and index 3 is transparent.
constexpr std::uint16_t RED = 0xF800, BLUE = 0x001F;

// Makes one texel per alpha value, in the byte order B, G, R, A. The colour is the same
// throughout, so the cases differ in alpha alone.
Bytes Bgra(std::initializer_list<std::uint8_t> alphas)
{
    Bytes out;
    for (std::uint8_t a : alphas) out.insert(out.end(), {10, 20, 30, a});
    return out;
}

// Writes the low byte first, as DDS files store 16-bit texels: 0x8000 becomes 0x00, 0x80.
Bytes Le16(std::initializer_list<std::uint16_t> values)
{
    Bytes out;
    for (std::uint16_t v : values) out.insert(out.end(), {std::uint8_t(v & 0xFF), std::uint8_t(v >> 8)});
    return out;
}

// DXT1 indices take two bits per texel, so 3 makes the first texel transparent and 3 << 4 the
// third, which lies outside an image two texels wide. DXT3 alpha has four bits: 0x8 widens to 136,
// a soft value. DXT5 indices take three bits. 0x249249249249 is index 1 throughout and picks the
// second end value, 100. With the end values 100 and 200 in rising order, index 6 stands for alpha
// 0, a hard value.
const AlphaCase ALPHA_CASES[] = {
    // Formats that can carry alpha are scanned, and an opaque texel counts as a hard alpha value.
    {"DXT1, four colours", DxtFields("DXT1", 4, 4), Dxt1Block(RED, BLUE, AllIndices(3)), false, false},
    {"DXT1, three colours, no transparent index", DxtFields("DXT1", 4, 4), Dxt1Block(BLUE, RED, AllIndices(2)), false,
     false},
    {"DXT1, punch-through", DxtFields("DXT1", 4, 4), Dxt1Block(BLUE, RED, 3), true, false},
    // The transparent texel lies outside the 2 x 2 image, in the padding of the block.
    {"DXT1, transparent only beyond the edge", DxtFields("DXT1", 2, 2), Dxt1Block(BLUE, RED, 3u << 4), false, false},
    {"DXT3, opaque", DxtFields("DXT3", 4, 4), Dxt3Block(0xF, Dxt1Block(RED, BLUE, 0)), false, false},
    {"DXT3, half", DxtFields("DXT3", 4, 4), Dxt3Block(0x8, Dxt1Block(RED, BLUE, 0)), true, true},
    {"DXT5, opaque", DxtFields("DXT5", 4, 4), Dxt5Block(255, 255, 0, Dxt1Block(RED, BLUE, 0)), false, false},
    {"DXT5, soft", DxtFields("DXT5", 4, 4), Dxt5Block(200, 100, 0x249249249249, Dxt1Block(RED, BLUE, 0)), true, true},
    {"DXT5, index 6 of the short table is 0", DxtFields("DXT5", 4, 4), Dxt5Block(100, 200, 6, Dxt1Block(RED, BLUE, 0)),
     true, false},
    {"BGRA, opaque", Bgra32Fields(2, 2), Bgra({255, 255, 255, 255}), false, false},
    {"BGRA, soft", Bgra32Fields(2, 2), Bgra({128, 128, 100, 200}), true, true},
    {"BGRA, cut-out", Bgra32Fields(2, 2), Bgra({255, 0, 255, 255}), true, false},
    {"1-5-5-5, opaque", Rgb5A1Fields(2, 1), Le16({0x8000, 0xFFFF}), false, false},
    {"1-5-5-5, cut-out", Rgb5A1Fields(2, 1), Le16({0x8000, 0x7FFF}), true, false},
    // Formats without alpha are not scanned.
    {"BGR has no alpha", Bgr24Fields(2, 1), Bytes(6, 0), false, true},
    {"5-6-5 has no alpha", Rgb565Fields(2, 1), Bytes(4, 0), false, true},
    // The texture is made RGB, so the palette's alpha never shows.
    {"palette alpha is not used", Palette8Fields(1, 1), Bytes(1025, 0), false, true},
};

TEST(ImageDDS, HasAlphaOnlyWhenSomeTexelIsSeeThrough)
{
    for (const AlphaCase& c : ALPHA_CASES) {
        CountedPtr<ImageDDS> image = Embedded(c.fields, c.data);
        ASSERT_TRUE(image->IsOk()) << c.what;
        // The argument makes no difference here. The scan ran when the image was made, so both
        // calls and the flag must agree.
        EXPECT_EQ(image->HasAlpha(true), c.hasAlpha) << c.what;
        EXPECT_EQ(image->HasAlpha(false), c.hasAlpha) << c.what;
        EXPECT_EQ(image->HasAlphaFlag(), c.hasAlpha) << c.what;
        EXPECT_EQ(image->IsPartialAlphaOnly(), c.partialAlphaOnly) << c.what;
    }
}

TEST(ImageDDS, AlphaOfEveryCubeFaceCounts)
{
    DdsFields fields = CubeFields(0xFC00);
    // With one level, each face is a single DXT1 block of 8 bytes, so the six blocks below are the
    // six faces.
    fields.mipmaps = 1;
    Bytes data = Repeat(Dxt1Block(RED, BLUE, 0), 5);
    const Bytes last = Dxt1Block(BLUE, RED, AllIndices(3));   // the -Z face is transparent
    data.insert(data.end(), last.begin(), last.end());
    CountedPtr<ImageDDS> image = Embedded(fields, data, true);
    ASSERT_TRUE(image->IsOk());
    // Five opaque faces come first, so a scan that ended after the first face would miss the
    // transparent one.
    EXPECT_TRUE(image->HasAlphaFlag());
}

}  // namespace
}  // namespace KELO
