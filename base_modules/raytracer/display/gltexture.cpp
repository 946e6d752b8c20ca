/*
 * Makes, binds and deletes the GL objects that display passes draw from and into: textures,
 * framebuffers over them and a four-vertex quad. Creation first releases what the record held, so
 * calling it again replaces the object, and a name of 0 means there is none. A pass binds a
 * framebuffer, which also sets the viewport, and then draws the quad if that bind returned true.
 * The quad picks its drawing path from what the context supports when it is created, and later
 * draws follow that choice.
 */
#include "raytracer/display/gltexture.h"

#include "base/loghelper.h"

#include <wx/string.h>

namespace KELO {

void GLTexture::Create(std::int32_t width, std::int32_t height, std::int32_t layers)
{
    // Re-created on every resize: the old storage must go first, or each resize leaks it.
    Release();
    const GLenum target = Target(layers);
    glGenTextures(1, &name);
    // The texture stays bound to its target on return. The null pixel pointer below means storage
    // without contents only while no pixel unpack buffer is bound; with one bound, GL would read
    // it as offset 0 into that buffer.
    glBindTexture(target, name);
    if (layers != 0)
        glTexImage3D(target, 0, internalFormat, width, height, layers, 0, GLenum(format), GLenum(type), nullptr);
    else
        glTexImage2D(target, 0, internalFormat, width, height, 0, GLenum(format), GLenum(type), nullptr);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
    // Only level 0 is defined, so this must be a filter without mipmaps: GL's default minifying
    // filter uses them and would leave the texture incomplete.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    if (compareMode != 0) glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, compareMode);
    if (mirroredRepeat) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
    }
}

void GLTexture::CreateImage(std::int32_t width, std::int32_t height, std::uint32_t unit, std::int32_t layers)
{
    Create(width, height, layers);
    glBindImageTexture(unit, name, 0, GL_FALSE, 0, GL_WRITE_ONLY, GLenum(internalFormat));
}

// For textures made with layers 0; an array texture belongs to another target.
void GLTexture::Bind() const { glBindTexture(GL_TEXTURE_2D, name); }

void GLTexture::Release()
{
    if (name != 0) glDeleteTextures(1, &name);
    name = 0;
}

bool GLFramebuffer::Create(const std::vector<GLTexture*>& textures, std::int32_t newWidth, std::int32_t newHeight,
                           std::int32_t newLayers, bool create)
{
    Release();
    width = newWidth;
    height = newHeight;
    layers = newLayers;
    glGenFramebuffers(1, &name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    std::vector<GLenum> attachments;
    for (std::size_t k = 0; k < textures.size(); ++k) {
        // Without create, the textures must already have their storage, since a name of 0 attaches
        // nothing.
        if (create) textures[k]->Create(width, height, layers);
        const GLenum attachment = GLenum(GL_COLOR_ATTACHMENT0 + k);
        // Attaches the whole of level 0, so an array texture becomes a layered attachment rather
        // than a single slice.
        glFramebufferTexture(GL_FRAMEBUFFER, attachment, textures[k]->name, 0);
        attachments.push_back(attachment);
    }
    // A new framebuffer draws to attachment 0 alone; this list, kept in the framebuffer's own
    // state, opens the others to the shader's outputs.
    glDrawBuffers(GLsizei(attachments.size()), attachments.data());
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    complete = status == GL_FRAMEBUFFER_COMPLETE;
    if (!complete) LogHelper(wxString::Format("framebuffer error %u", unsigned(status)), LOG_ERROR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

bool GLFramebuffer::Bind() const
{
    // Drawing into an incomplete framebuffer is an error on every pass; the pass is skipped instead.
    if (!complete) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    // The viewport belongs to the context, not the framebuffer, so it stays at this size until
    // someone sets another.
    glViewport(0, 0, width, height);
    return true;
}

void GLFramebuffer::Release()
{
    if (name != 0) glDeleteFramebuffers(1, &name);
    name = 0;
    complete = false;
}

void ScreenQuad::Create()
{
    Release();
    hasVertexArray = GLEW_VERSION_3_0 || GLEW_ARB_vertex_array_object;
    hasIndirect = GLEW_VERSION_4_0 || GLEW_ARB_draw_indirect;
    // x, y, s, t in strip order.
    static const float VERTICES[16] = {1, -1, 1, 0, 1, 1, 1, 1, -1, -1, 0, 0, -1, 1, 0, 1};
    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(VERTICES), VERTICES, GL_STATIC_DRAW);
    if (hasVertexArray) {
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        SetPointers();
        // The vertex array has recorded the buffer with each attribute pointer, so unbinding both
        // afterwards loses nothing.
        glBindVertexArray(0);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (hasIndirect) {
        const GLuint command[4] = {4, 1, 0, 0};   // count, instances, first, base instance
        glGenBuffers(1, &indirectBuffer);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, indirectBuffer);
        glBufferData(GL_DRAW_INDIRECT_BUFFER, sizeof(command), command, GL_STATIC_READ);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
    }
}

// Each vertex is four floats, 16 bytes: the position at byte 0 and the texture coordinates at byte
// 8. The pointers refer to the buffer bound when they are set, hence the bind before them.
void ScreenQuad::SetPointers() const
{
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
}

void ScreenQuad::Draw() const
{
    // Nothing is drawn before Create or after Release or Abandon.
    if (vertexBuffer == 0) return;
    if (hasVertexArray) glBindVertexArray(vertexArray);
    else SetPointers();
    if (hasIndirect) {
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, indirectBuffer);
        // The null pointer is offset 0 in the bound indirect buffer, where the command for four
        // vertices and one instance lies.
        glDrawArraysIndirect(GL_TRIANGLE_STRIP, nullptr);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
    } else {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    if (hasVertexArray) glBindVertexArray(0);
}

void ScreenQuad::Release()
{
    if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
    if (vertexBuffer != 0) glDeleteBuffers(1, &vertexBuffer);
    if (indirectBuffer != 0) glDeleteBuffers(1, &indirectBuffer);
    Abandon();
}

}  // namespace KELO
