#pragma once
// The GL records of the ray tracer's display: a texture, a framebuffer over textures and the
// full-screen quad every display pass draws. All calls run on the thread whose GL context is current;
// Release deletes the objects with that context current, Abandon forgets them once the context has gone.

#include <GL/glew.h>

#include <cstdint>
#include <vector>

namespace KELO {

struct GLTexture {
    std::int32_t format = GL_RGBA;
    std::int32_t type = GL_FLOAT;
    std::int32_t internalFormat = GL_RGBA32F;
    std::int32_t magFilter = GL_NEAREST;
    std::int32_t minFilter = GL_NEAREST;
    std::int32_t compareMode = 0;   // 0: not set
    std::uint8_t mirroredRepeat = 1;
    GLuint name = 0;

    // Defines the texture at that size (layers 0: a plain 2D texture, else a 2D array of that depth),
    // deleting the texture it held before.
    void Create(std::int32_t width, std::int32_t height, std::int32_t layers);
    // Create, then level 0 bound to the image unit for writing.
    void CreateImage(std::int32_t width, std::int32_t height, std::uint32_t unit, std::int32_t layers);
    void Bind() const;
    void Release();
    void Abandon() { name = 0; }

    GLenum Target(std::int32_t layers) const { return layers != 0 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D; }
};

struct GLFramebuffer {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t layers = 0;
    GLuint name = 0;
    bool complete = false;

    // A framebuffer over the textures, attached in order at colour attachments 0, 1, ...; with create
    // the textures are (re-)created at the size first. The framebuffer it held before is deleted. An
    // incomplete one is logged ("framebuffer error " and the status) and false is returned; it is
    // then never bound for drawing.
    bool Create(const std::vector<GLTexture*>& textures, std::int32_t width, std::int32_t height, std::int32_t layers,
                bool create);
    // Binds it with a viewport of its size; false, with nothing bound, when it is not complete.
    bool Bind() const;
    void Release();
    void Abandon() { name = 0, complete = false; }
};

class ScreenQuad {
public:
    void Create();
    void Draw() const;
    void Release();
    void Abandon() { vertexBuffer = vertexArray = indirectBuffer = 0; }

private:
    void SetPointers() const;

    GLuint vertexBuffer = 0;
    GLuint vertexArray = 0;
    GLuint indirectBuffer = 0;
    std::uint8_t hasVertexArray = 0;
    std::uint8_t hasIndirect = 0;
};

}  // namespace KELO
