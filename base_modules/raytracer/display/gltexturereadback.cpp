/*
 * Uploads an image as a temporary GL texture and reads level 0 back as RGB floats, for a plain
 * texture or for the faces of a cube map. Sizes are checked before any memory is reserved, the
 * pack state is changed only around the read, and the texture is deleted whether or not the read
 * worked. It needs a current GL context.
 */
#include "raytracer/display/gltexturereadback.h"

#include <GL/glew.h>

#include "base/loghelper.h"
#include "image/image.h"

namespace KELO {

namespace {

GLint LevelSize(GLenum target, GLenum parameter)
{
    // A query that fails writes nothing, so the size then stays 0.
    GLint value = 0;
    glGetTexLevelParameteriv(target, 0, parameter, &value);
    return value;
}

// Pack state of the context, put back as it was found.
class PackState {
public:
    PackState()
    {
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
        // Rows must follow each other without padding: at an alignment of 8, a row of 3 pixels
        // would take 40 bytes instead of 36.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        // With a pack buffer bound, GL would take the destination address as an offset into it.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    ~PackState()
    {
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
    }
    PackState(const PackState&) = delete;
    PackState& operator=(const PackState&) = delete;

private:
    GLint alignment = 4;
    GLint rowLength = 0;
    GLint packBuffer = 0;
};

}  // namespace

std::optional<TextureCopy> GLTextureReadBack::Read(Image& image, bool cubeMap)
{
    // Errors left by earlier calls are drained, so the check after the read sees only those raised
    // from here on.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return std::nullopt;
    // The size queries and the read act on whatever is bound to the target, so they rely on this
    // call leaving the texture bound.
    image.BuildOglTexture(name, cubeMap ? 1 : 0, false);

    TextureCopy copy;
    copy.cubeMap = cubeMap;
    const GLenum first = cubeMap ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : GL_TEXTURE_2D;
    const int faces = cubeMap ? IMAGE_SIDE_COUNT : 1;
    // A texture that did not go up has no level 0: its size reads as 0.
    copy.width = LevelSize(first, GL_TEXTURE_WIDTH);
    copy.height = LevelSize(first, GL_TEXTURE_HEIGHT);
    bool ok = copy.width > 0 && copy.height > 0 &&
              std::uint64_t(copy.width) * std::uint64_t(copy.height) <= IMAGE_MAX_PIXELS;
    // One face size is used for all offsets, so a face of another size is refused before it could
    // write outside its share.
    for (int face = 1; ok && face < faces; ++face)
        ok = LevelSize(first + GLenum(face), GL_TEXTURE_WIDTH) == copy.width &&
             LevelSize(first + GLenum(face), GL_TEXTURE_HEIGHT) == copy.height;
    if (ok) {
        // Faces lie one after another: at 2 by 2 pixels each takes 12 floats, and face 2 starts at
        // float 24.
        const std::size_t faceFloats = 3 * std::size_t(copy.width) * std::size_t(copy.height);
        copy.rgb.resize(faceFloats * std::size_t(faces));
        PackState pack;
        for (int face = 0; face < faces; ++face)
            glGetTexImage(first + GLenum(face), 0, GL_RGB, GL_FLOAT, copy.rgb.data() + faceFloats * std::size_t(face));
        ok = glGetError() == GL_NO_ERROR;
    }
    glDeleteTextures(1, &name);
    if (!ok) {
        LogHelper("<TextureMap>Texture could not be read back: " + image.GetFileName(0), LOG_WARNING);
        return std::nullopt;
    }
    return copy;
}

}  // namespace KELO
