#pragma once
// DirectDraw Surface textures. The file's header and data are kept as they are: S3TC blocks go to the
// graphics library undecoded, with every mip level and cube face the file holds, and the scene files
// embed the header and data unchanged. Read formats: DXT1, DXT3, DXT5, 32-bit BGRA, 24-bit BGR, 16-bit
// 1-5-5-5 and 5-6-5, and 8-bit palette; 2D and cube maps. Saving is not supported.

#include "image/image.h"
#include "image/textureupload.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace KELO {

// How the data goes up, decided from the header's pixel format.
struct DdsFormat {
    bool compressed = false;            // S3TC blocks
    bool paletted = false;              // 8-bit indices into a 256-entry B, G, R, A palette
    std::uint32_t blockSize = 1;        // block edge in pixels: 4 for S3TC, else 1
    std::uint32_t bytesPerBlock = 0;    // bytes of one S3TC block, or of one pixel
    std::uint32_t internalFormat = 0;   // GL enumerants (GLEnum)
    std::uint32_t pixelFormat = 0;
    std::uint32_t pixelType = 0;
};

class ImageDDS : public Image {
public:
    static constexpr std::size_t HEADER_BYTES = 128;   // "DDS " and the 124-byte header
    static constexpr std::size_t PALETTE_BYTES = 1024;
    using HeaderBlock = std::array<std::uint8_t, HEADER_BYTES>;

    ImageDDS();
    // An embedded image: copies of the header block and the data, with the cube-map flag the scene file
    // gives. The data is kept only when the header is valid and the data holds every level it announces.
    ImageDDS(std::span<const std::uint8_t, HEADER_BYTES> header, std::span<const std::uint8_t> data, bool cubeMap);

    bool IsOk() const override { return !data.empty(); }
    // Always the whole file as the main image, never flipped: a side index or flip flags are logged and
    // otherwise ignored. A file that fails to load leaves the image as it was.
    bool Load(const wxString& path, int side, std::uint32_t flags) override;
    // The file's own levels go up; mipmaps is not used.
    void BuildOglTexture(std::uint32_t textureName, int cubeRequest, bool mipmaps) override;
    // Whether some texel of level 0 is see-through: found by the alpha test when the data is taken, as
    // the file's data never changes; rescan is not needed.
    bool HasAlpha(bool rescan) override;
    int GetWidth() const override;
    int GetHeight() const override;
    bool Save(const wxString& path) override;

    const HeaderBlock& GetHeaderBlock() const { return header; }
    std::span<const std::uint8_t> GetData() const { return data; }
    const DdsFormat& GetFormat() const { return format; }
    // The levels of each face: the header's mipmap count when it says so, else 1.
    std::uint32_t GetLevelCount() const;
    // The texture calls of BuildOglTexture, pointing into this image's data (and into the upload's own
    // buffers for expanded palettes). None, after a logged message, when there is no data, when a
    // paletted file's pitch disagrees with its width, or when a cube map is asked of a file that holds
    // none.
    std::optional<TextureUpload> PlanUpload(int cubeRequest) const;

    // The upload decision for a header, or none after logging why the file is refused (path names the
    // file in the message; empty for embedded images).
    static std::optional<DdsFormat> ReadHeader(const HeaderBlock& header, const wxString& path);
    // The bytes the data must hold after the header: every level of every face, and the palette. None,
    // after a logged message, when the size or level count is unusable.
    static std::optional<std::uint64_t> RequiredDataSize(const HeaderBlock& header, const DdsFormat& format,
                                                         const wxString& path);

private:
    // Takes header, format and data when they agree; false (logged) leaves the image unchanged.
    bool Take(const HeaderBlock& newHeader, std::vector<std::uint8_t>&& newData, const wxString& path);
    void ScanAlphaOfData();

    DdsFormat format;
    HeaderBlock header{};
    std::vector<std::uint8_t> data;
};

}  // namespace KELO
