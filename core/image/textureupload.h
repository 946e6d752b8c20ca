#pragma once
// What an image hands to the graphics library to become a texture: the target to bind, and one entry
// per face and mip level with its format, size and bytes. The images build it without any GL call, so
// the choice of levels, faces and byte ranges is testable without a display; the GL code installs a
// TextureUploader at start-up that carries it out on the thread whose context is current.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace KELO {

// One glTexImage2D (or glCompressedTexImage2D) call.
struct TextureImageUpload {
    std::uint32_t target = 0;   // GLEnum::TEXTURE_2D or a cube-map face
    std::int32_t level = 0;
    std::uint32_t internalFormat = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t format = 0;   // pixel format and type; not used for compressed data
    std::uint32_t type = 0;
    std::int32_t components = 0;   // for GLU's mipmap builder: 3 or 4
    bool compressed = false;
    std::span<const std::uint8_t> data;   // exactly the bytes of this level: rows tightly packed
};

struct TextureUpload {
    std::uint32_t bindTarget = 0;   // GLEnum::TEXTURE_2D or GLEnum::TEXTURE_CUBE_MAP
    bool enableTarget = false;      // glEnable on the bind target first (fixed-function users)
    // Build the mip levels from level 0: glGenerateMipmap where the driver has it, else GLU.
    bool mipmaps = false;
    std::optional<std::int32_t> maxLevel;     // GL_TEXTURE_MAX_LEVEL of the bind target afterwards
    std::vector<TextureImageUpload> images;   // in call order
    // Storage for data that the image does not hold as it goes up (faces cut out, palettes expanded,
    // alpha interleaved). Entries of images may point into it, so it is filled before they are made and
    // not changed afterwards.
    std::vector<std::vector<std::uint8_t>> buffers;
};

// The GL side. Upload needs a current context on the calling thread; it binds textureName to the bind
// target and leaves it bound.
class TextureUploader {
public:
    virtual ~TextureUploader() = default;
    virtual void Upload(std::uint32_t textureName, const TextureUpload& upload) = 0;

    // The installed uploader (not owned; it must outlive every image). Returns the one it replaces.
    static TextureUploader* Set(TextureUploader* uploader);
    static TextureUploader* Get();
    // Hands the upload to the installed uploader; without one, logs that nothing was done.
    static void Run(std::uint32_t textureName, const TextureUpload& upload);
};

}  // namespace KELO
