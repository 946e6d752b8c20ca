/*
 * Keeps OpenGL framebuffer objects in step with the attachment lists of render targets. Adding
 * binds the target, makes a GL object, attaches it at its points and records it in the list;
 * removing undoes this and frees the object once no target uses it. Resizing and deleting are
 * built from these two steps. Adding and removing leave the target's framebuffer bound, so Resize
 * puts the earlier binding back, while DeleteFramebuffer ends on the default one.
 */
#include <GL/glew.h>

#include "gui/glrendertargetbackend.h"

#include "gui/glextensions.h"
#include "kernel/loghelper.h"

#include <algorithm>
#include <atomic>

namespace KELO {
namespace {

// With neither entry point loaded the name stays as it was, so a target still at 0 tries again at
// its next bind.
void GenFramebuffer(GLuint* name)
{
    if (glGenFramebuffersEXT)
        glGenFramebuffersEXT(1, name);
    else if (glGenFramebuffers)
        glGenFramebuffers(1, name);
}

void BindFramebuffer(GLuint name)
{
    if (glBindFramebufferEXT)
        glBindFramebufferEXT(GL_FRAMEBUFFER, name);
    else if (glBindFramebuffer)
        glBindFramebuffer(GL_FRAMEBUFFER, name);
}

void DeleteFramebufferObject(GLuint name)
{
    if (glDeleteFramebuffersEXT)
        glDeleteFramebuffersEXT(1, &name);
    else if (glDeleteFramebuffers)
        glDeleteFramebuffers(1, &name);
}

// Attaches mipmap level 0 to the framebuffer now bound; texture 0 detaches whatever is at the
// point.
void AttachTexture(GLenum point, GLenum textureTarget, GLuint texture)
{
    if (glFramebufferTexture2DEXT)
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER, point, textureTarget, texture, 0);
    else if (glFramebufferTexture2D)
        glFramebufferTexture2D(GL_FRAMEBUFFER, point, textureTarget, texture, 0);
}

void AttachRenderbuffer(GLenum point, GLuint renderbuffer)
{
    if (glFramebufferRenderbufferEXT)
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, renderbuffer);
    else if (glFramebufferRenderbuffer)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, renderbuffer);
}

// Gives GL_FRAMEBUFFER_COMPLETE for a usable framebuffer, and 0 when no entry point can answer.
GLenum FramebufferStatus()
{
    if (glCheckFramebufferStatusEXT) return glCheckFramebufferStatusEXT(GL_FRAMEBUFFER);
    if (glCheckFramebufferStatus) return glCheckFramebufferStatus(GL_FRAMEBUFFER);
    return 0;
}

// Allocates for the renderbuffer now bound. Without a multisample entry point it falls back to
// single-sample storage, and desc.samples is dropped.
void MultisampleStorage(const RenderbufferAttachmentDesc& desc)
{
    if (glRenderbufferStorageMultisampleEXT)
        glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER, desc.samples, desc.internalFormat, desc.width,
                                            desc.height);
    else if (glRenderbufferStorageMultisample)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, desc.samples, desc.internalFormat, desc.width, desc.height);
    else if (glRenderbufferStorageEXT)
        glRenderbufferStorageEXT(GL_RENDERBUFFER, desc.internalFormat, desc.width, desc.height);
    else if (glRenderbufferStorage)
        glRenderbufferStorage(GL_RENDERBUFFER, desc.internalFormat, desc.width, desc.height);
}

void Storage(const RenderbufferAttachmentDesc& desc)
{
    if (desc.mode == RenderbufferAttachmentDesc::MODE_MULTISAMPLE) {
        MultisampleStorage(desc);
    } else if (desc.mode == RenderbufferAttachmentDesc::MODE_COVERAGE) {
        // Coverage mode passes both counts. With 16 coverage and 4 colour samples, the fallback
        // below allocates just the 4.
        if (glRenderbufferStorageMultisampleCoverageNV) {
            glRenderbufferStorageMultisampleCoverageNV(GL_RENDERBUFFER, desc.coverageSamples, desc.samples,
                                                       desc.internalFormat, desc.width, desc.height);
        } else {
            // Shared by all targets; exchange returns the old flag, so one caller alone logs even
            // if several arrive together.
            static std::atomic<bool> told{false};
            if (!told.exchange(true))
                LogHelper("<RenderTarget>Coverage sampling is not supported by the driver, using multisampling",
                          LOG_WARNING);
            MultisampleStorage(desc);
        }
    } else if (glRenderbufferStorageEXT) {
        glRenderbufferStorageEXT(GL_RENDERBUFFER, desc.internalFormat, desc.width, desc.height);
    } else if (glRenderbufferStorage) {
        glRenderbufferStorage(GL_RENDERBUFFER, desc.internalFormat, desc.width, desc.height);
    }
}

// Creates the framebuffer on first use and binds it.
void BindTarget(RenderTarget& target)
{
    if (target.framebuffer == 0) GenFramebuffer(&target.framebuffer);
    BindFramebuffer(target.framebuffer);
}

// A negative position or one past the end appends. In a list of three, 1 inserts before the second
// entry, while -1 and 7 both append. The sign is tested first, so the cast to an unsigned size
// sees no negative number.
template <class List, class Attachment>
void Insert(List& list, Attachment* attachment, int position)
{
    const auto at =
        position < 0 || static_cast<std::size_t>(position) > list.size() ? list.end() : list.begin() + position;
    list.insert(at, attachment);
}

}  // namespace

void GLRenderTargetBackend::Bind(RenderTarget& target)
{
    EnsureGLEW();
    // Binding may create the framebuffer and write its name into the target, hence the lock.
    Platform::CriticalSectionLocker locker(target.lock);
    BindTarget(target);
}

void GLRenderTargetBackend::Unbind()
{
    EnsureGLEW();
    // Name 0 is the default framebuffer, the window's own.
    BindFramebuffer(0);
}

// The attachment is recorded whatever the returned status is, so a caller that gets an incomplete
// framebuffer still has to remove it.
std::uint32_t GLRenderTargetBackend::AddTexture(RenderTarget& target, const TextureAttachmentDesc& desc, int position)
{
    EnsureGLEW();
    Platform::CriticalSectionLocker locker(target.lock);
    BindTarget(target);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Any nonzero sample count, even 1, selects a multisample texture.
    const GLenum textureTarget = desc.samples != 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    glBindTexture(textureTarget, texture);
    if (desc.samples != 0) {
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, desc.samples, desc.internalFormat, desc.width, desc.height,
                                desc.fixedSampleLocations ? GL_TRUE : GL_FALSE);
    } else {
        // Only level 0 is allocated, and GL's default minifying filter expects mipmaps, without
        // which the texture would be incomplete. Multisample textures have no filter or wrap
        // state, so that branch sets none.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The null pointer allocates storage without filling it; the contents are undefined until
        // something is drawn or cleared.
        glTexImage2D(GL_TEXTURE_2D, 0, desc.internalFormat, desc.width, desc.height, 0, desc.format, desc.type,
                     nullptr);
    }
    for (std::uint32_t point : desc.attachmentPoints) AttachTexture(point, textureTarget, texture);
    // The record starts with this target as its one user; removal relies on that set to decide
    // when the texture can be freed.
    Insert(target.textures, new TextureAttachment{desc, texture, {&target}}, position);
    return FramebufferStatus();
}

std::uint32_t GLRenderTargetBackend::AddRenderbuffer(RenderTarget& target, const RenderbufferAttachmentDesc& desc,
                                                     int position)
{
    EnsureGLEW();
    Platform::CriticalSectionLocker locker(target.lock);
    BindTarget(target);
    GLuint renderbuffer = 0;
    if (glGenRenderbuffersEXT) {
        glGenRenderbuffersEXT(1, &renderbuffer);
        glBindRenderbufferEXT(GL_RENDERBUFFER, renderbuffer);
    } else if (glGenRenderbuffers) {
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    }
    // Storage works on the bound renderbuffer, so the bind above has to come first.
    Storage(desc);
    for (std::uint32_t point : desc.attachmentPoints) AttachRenderbuffer(point, renderbuffer);
    Insert(target.renderbuffers, new RenderbufferAttachment{desc, renderbuffer, {&target}}, position);
    return FramebufferStatus();
}

// An attachment that is not in this target's list is ignored; it is compared by address and not
// dereferenced before that check. After a successful call the pointer may be dangling.
void GLRenderTargetBackend::RemoveTexture(RenderTarget& target, TextureAttachment* attachment)
{
    Platform::CriticalSectionLocker locker(target.lock);
    const auto found = std::ranges::find(target.textures, attachment);
    if (found == target.textures.end()) return;
    BindTarget(target);
    // With texture 0 GL ignores the texture target, so GL_TEXTURE_2D also detaches multisample
    // textures.
    for (std::uint32_t point : attachment->desc.attachmentPoints) AttachTexture(point, GL_TEXTURE_2D, 0);
    target.textures.erase(found);
    attachment->users.erase(&target);
    // A texture shared with other targets lives on until the last of them removes it.
    if (attachment->users.empty()) {
        glDeleteTextures(1, &attachment->texture);
        delete attachment;
    }
}

// Works like RemoveTexture: look up, detach, unlist, and free with the last user.
void GLRenderTargetBackend::RemoveRenderbuffer(RenderTarget& target, RenderbufferAttachment* attachment)
{
    Platform::CriticalSectionLocker locker(target.lock);
    const auto found = std::ranges::find(target.renderbuffers, attachment);
    if (found == target.renderbuffers.end()) return;
    BindTarget(target);
    for (std::uint32_t point : attachment->desc.attachmentPoints) AttachRenderbuffer(point, 0);
    target.renderbuffers.erase(found);
    attachment->users.erase(&target);
    if (attachment->users.empty()) {
        if (glDeleteRenderbuffersEXT)
            glDeleteRenderbuffersEXT(1, &attachment->renderbuffer);
        else if (glDeleteRenderbuffers)
            glDeleteRenderbuffers(1, &attachment->renderbuffer);
        delete attachment;
    }
}

// Contents of replaced attachments are lost. A shared attachment is replaced for this target
// alone; its other users keep the old object at the old size.
void GLRenderTargetBackend::Resize(RenderTarget& target, std::int32_t width, std::int32_t height)
{
    EnsureGLEW();
    // Stays -1 if the query writes nothing, and the restore at the end is then left out.
    GLint previous = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // Only attachments of another size are made again, each in its old place.
    for (std::size_t i = 0; i < target.textures.size(); ++i) {
        TextureAttachment* attachment = target.textures[i];
        if (attachment->desc.width == width && attachment->desc.height == height) continue;
        // Copied first, because the removal may delete the attachment that holds it.
        TextureAttachmentDesc desc = attachment->desc;
        desc.width = width;
        desc.height = height;
        // Removing before adding keeps the index valid: of three textures, taking out number 1
        // leaves two, and inserting at 1 restores the order.
        RemoveTexture(target, attachment);
        AddTexture(target, desc, static_cast<int>(i));
    }
    for (std::size_t i = 0; i < target.renderbuffers.size(); ++i) {
        RenderbufferAttachment* attachment = target.renderbuffers[i];
        if (attachment->desc.width == width && attachment->desc.height == height) continue;
        RenderbufferAttachmentDesc desc = attachment->desc;
        desc.width = width;
        desc.height = height;
        RemoveRenderbuffer(target, attachment);
        AddRenderbuffer(target, desc, static_cast<int>(i));
    }
    // Needed because the removals and additions above bind this target's framebuffer.
    if (previous >= 0) BindFramebuffer(static_cast<GLuint>(previous));
}

// Each removal takes an entry off the front, so the loops end with empty lists. The removals take
// the lock themselves; it is taken here for the framebuffer name.
void GLRenderTargetBackend::DeleteFramebuffer(RenderTarget& target)
{
    EnsureGLEW();
    while (!target.textures.empty()) RemoveTexture(target, target.textures.front());
    while (!target.renderbuffers.empty()) RemoveRenderbuffer(target, target.renderbuffers.front());
    Platform::CriticalSectionLocker locker(target.lock);
    if (target.framebuffer != 0) DeleteFramebufferObject(target.framebuffer);
    // Back at 0, the target can be used again: its next bind creates a new framebuffer.
    target.framebuffer = 0;
    BindFramebuffer(0);
}

}  // namespace KELO
