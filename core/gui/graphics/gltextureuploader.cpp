/*
 * Turns an upload description into GL calls: it binds the texture, sends each image compressed or
 * plain, limits the mip range and builds the missing levels. The description carries GL's own
 * numbers for targets, formats and types, and they are passed on without conversion. The checks at
 * compile time keep the scene model's constants equal to GL's for that reason.
 */
#include <GL/glew.h>

#include "gui/graphics/gltextureuploader.h"

#include "base/loghelper.h"
#include "gui/graphics/glextensions.h"
#include "image/glenums.h"

#include <GL/glu.h>

namespace KELO {

// The scene model names these values without the GL headers.
static_assert(GLEnum::TEXTURE_2D == GL_TEXTURE_2D && GLEnum::TEXTURE_CUBE_MAP == GL_TEXTURE_CUBE_MAP &&
              GLEnum::TEXTURE_CUBE_MAP_POSITIVE_X == GL_TEXTURE_CUBE_MAP_POSITIVE_X);
static_assert(GLEnum::UNSIGNED_BYTE == GL_UNSIGNED_BYTE && GLEnum::FLOAT == GL_FLOAT &&
              GLEnum::UNSIGNED_SHORT_5_6_5 == GL_UNSIGNED_SHORT_5_6_5 &&
              GLEnum::UNSIGNED_SHORT_1_5_5_5_REV == GL_UNSIGNED_SHORT_1_5_5_5_REV);
static_assert(GLEnum::RGB == GL_RGB && GLEnum::RGBA == GL_RGBA && GLEnum::BGR == GL_BGR && GLEnum::BGRA == GL_BGRA &&
              GLEnum::RGB5 == GL_RGB5 && GLEnum::RGB8 == GL_RGB8 && GLEnum::RGB5_A1 == GL_RGB5_A1 &&
              GLEnum::RGBA8 == GL_RGBA8);
// These name the block formats that are handed to glCompressedTexImage2D as they are.
static_assert(GLEnum::COMPRESSED_RGBA_S3TC_DXT1 == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT &&
              GLEnum::COMPRESSED_RGBA_S3TC_DXT3 == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT &&
              GLEnum::COMPRESSED_RGBA_S3TC_DXT5 == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);

namespace {

// Fixed-function texturing is switched on per target in compatibility contexts; a core context has no
// such switch and would only record an error.
bool CanEnableTextureTargets()
{
    // Profiles came with GL 3.2; an older context has no profile mask to ask for and still has the
    // fixed-function switches.
    if (!GLEW_VERSION_3_2) return true;
    // Starts at zero, so a query that writes nothing counts as a compatibility context.
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    return !(mask & GL_CONTEXT_CORE_PROFILE_BIT);
}

}  // namespace

void GLTextureUploader::Upload(std::uint32_t textureName, const TextureUpload& upload)
{
    UploadNow(textureName, upload);
}

// Needs a current context and an existing texture name. The texture stays bound, and the unpack
// alignment stays at 1 after the call.
void GLTextureUploader::UploadNow(std::uint32_t textureName, const TextureUpload& upload)
{
    EnsureGLEW();
    const GLenum bindTarget = upload.bindTarget;
    if (upload.enableTarget && CanEnableTextureTargets()) glEnable(bindTarget);
    glBindTexture(bindTarget, textureName);
    // A row of three RGB pixels with one byte per channel has 9 bytes; with GL's default alignment
    // of 4 it would be read as 12 and the following rows would shift.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);   // rows are tightly packed, whatever their width

    // GLU steps in only when the driver has neither generating function, so at most one of the two
    // flags is set.
    const bool generate = upload.mipmaps && (glGenerateMipmap || glGenerateMipmapEXT);
    const bool withGLU = upload.mipmaps && !generate;
    bool uncompressed = false;
    // The image's own target may differ from the bound one: for a cube map the images go to single
    // faces while the cube map is bound.
    for (const TextureImageUpload& image : upload.images) {
        if (image.compressed) {
            if (!glCompressedTexImage2D) {
                LogHelper("<GLTextureUploader>Compressed textures are not supported by the driver", LOG_ERROR);
                // Ends the whole upload, so neither the level limit nor the mipmaps are set after
                // this.
                return;
            }
            glCompressedTexImage2D(image.target, image.level, image.internalFormat, image.width, image.height, 0,
                                   static_cast<GLsizei>(image.data.size()), image.data.data());
            continue;
        }
        uncompressed = true;
        if (withGLU && image.level == 0)
            gluBuild2DMipmaps(image.target, image.components, image.width, image.height, image.format, image.type,
                              image.data.data());
        else
            glTexImage2D(image.target, image.level, static_cast<GLint>(image.internalFormat), image.width, image.height,
                         0, image.format, image.type, image.data.data());
    }
    if (uncompressed) glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    // Set before the generation below, which builds levels only up to this limit. Without a value
    // the texture keeps its current limit.
    if (upload.maxLevel) glTexParameteri(bindTarget, GL_TEXTURE_MAX_LEVEL, *upload.maxLevel);
    // Runs after all images are in, since the levels derive from the base images and a cube map
    // needs all its faces first.
    if (generate) {
        if (glGenerateMipmap)
            glGenerateMipmap(bindTarget);
        else
            glGenerateMipmapEXT(bindTarget);
    }
}

}  // namespace KELO
