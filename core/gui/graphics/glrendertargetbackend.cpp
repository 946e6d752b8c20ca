/*
 * Creates, attaches, resizes and deletes framebuffer objects with their textures and
 * renderbuffers. The operations first check that the extension's entry points are loaded and do
 * nothing without them. The add and remove calls take the target's lock, bind its framebuffer and
 * keep the target's attachment lists in step with what GL has attached. Resize and
 * DeleteFramebuffer are built from these add and remove calls, which take the lock themselves. An
 * attachment may have several targets as users; its GL object and its record go when the last user
 * lets go.
 */
#include <GL/glew.h>

#include "gui/graphics/glrendertargetbackend.h"

#include "gui/graphics/glextensions.h"

#include "base/loghelper.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <atomic>

namespace KELO {

namespace {

// GLEW's entry points are function pointers that stay null until loaded, so testing them tells
// whether calls are possible. The multisample functions are not in this test, because the add
// methods check for them where they need them and can do without.
bool FramebufferCallsLoaded()
{
    return glGenFramebuffersEXT && glBindFramebufferEXT && glFramebufferTexture2DEXT && glCheckFramebufferStatusEXT &&
           glDeleteFramebuffersEXT && glGenRenderbuffersEXT && glBindRenderbufferEXT && glRenderbufferStorageEXT &&
           glFramebufferRenderbufferEXT && glDeleteRenderbuffersEXT;
}

// The framebuffer-object entry points, loaded for the current context if nobody has done so yet (the
// loader's pointers serve every context of the one driver). False, logged, when the driver has none.
bool FramebufferCalls(const char* operation)
{
    if (FramebufferCallsLoaded()) return true;
    EnsureGLEW();
    if (FramebufferCallsLoaded()) return true;
    LogHelper(wxString("<RenderTarget>") + operation + ": framebuffer objects are not available, nothing done",
              LOG_ERROR);
    return false;
}

// With two entries in the list, position 1 inserts before the second one, while 2, 7 or -1 append.
template <class Attachment>
void Insert(std::vector<Attachment*>& list, Attachment* attachment, int position)
{
    // Anything but a place in the list appends: a stale position must not write past the end.
    if (position < 0 || static_cast<std::size_t>(position) >= list.size())
        list.push_back(attachment);
    else
        list.insert(list.begin() + position, attachment);
}

// Makes the framebuffer object on first use, so a target costs nothing in GL until something is
// bound or attached. The callers hold the target's lock and have checked the entry points; the new
// name is stored in the target.
void BindFramebuffer(RenderTarget& target)
{
    if (target.framebuffer == 0) {
        GLuint name = 0;
        glGenFramebuffersEXT(1, &name);
        target.framebuffer = name;
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
}

// Removes the first entry of a list until it is empty, also if an entry is one the backend cannot
// remove (it is then dropped without a graphics call).
template <class Attachment, class Remove>
void RemoveAll(std::vector<Attachment*>& list, Remove&& remove)
{
    while (!list.empty()) {
        // The size before the call shows whether the remove callback took the entry out itself. If
        // it did not, as for a null entry, the erase below does, so each round shortens the list
        // and the loop ends.
        const std::size_t before = list.size();
        remove(list.front());
        if (list.size() >= before) list.erase(list.begin());
    }
}

}  // namespace

// Leaves the target's framebuffer bound for the drawing that follows, until Unbind or another
// bind.
void GLRenderTargetBackend::Bind(RenderTarget& target)
{
    if (!FramebufferCalls("Bind")) return;
    Platform::CriticalSectionLocker locker(target.lock);
    BindFramebuffer(target);
}

void GLRenderTargetBackend::Unbind()
{
    // Framebuffer 0 is the one the window system provides, so drawing goes to the window again.
    if (!FramebufferCalls("Unbind")) return;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

// Returns the framebuffer status after attaching, or 0 when the entry points are missing and
// nothing was made. The status covers the whole framebuffer, so it may report incomplete while
// more attachments are still to come. The target's framebuffer stays bound afterwards.
std::uint32_t GLRenderTargetBackend::AddTexture(RenderTarget& target, const TextureAttachmentDesc& desc, int position)
{
    if (!FramebufferCalls("AddTexture")) return 0;
    Platform::CriticalSectionLocker locker(target.lock);
    BindFramebuffer(target);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    GLenum textureTarget = GL_TEXTURE_2D;
    // A sample count of 0 selects an ordinary texture. Multisample textures take no filter or wrap
    // parameters, as GL reports an error for them, so only the other branch sets these.
    if (desc.samples != 0) {
        textureTarget = GL_TEXTURE_2D_MULTISAMPLE;
        glBindTexture(textureTarget, texture);
        if (glTexImage2DMultisample)
            glTexImage2DMultisample(textureTarget, desc.samples, desc.internalFormat, desc.width, desc.height,
                                    desc.fixedSampleLocations ? GL_TRUE : GL_FALSE);
        else   // the attachment stays without storage and the status says incomplete
            LogHelper("<RenderTarget>AddTexture: multisample textures are not available", LOG_ERROR);
    } else {
        glBindTexture(textureTarget, texture);
        // GL's default minifying filter reads mip levels. Only level 0 gets storage here, so
        // without a filter like this one the texture would count as incomplete when sampled.
        glTexParameteri(textureTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(textureTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(textureTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(textureTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The null data pointer reserves storage with undefined contents; rendering fills it.
        glTexImage2D(textureTarget, 0, desc.internalFormat, desc.width, desc.height, 0, desc.format, desc.type,
                     nullptr);
    }
    // One texture may serve several attachment points, and they all refer to its level 0.
    for (const std::uint32_t point : desc.attachmentPoints)
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, point, textureTarget, texture, 0);

    // The record starts with this target as its only user. The list holds a plain pointer, and
    // RemoveTexture deletes the record once no user is left.
    Insert(target.textures, new TextureAttachment{desc, texture, {&target}}, position);
    return glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
}

// Picks the storage in falling steps: coverage-sampled, multisample, single-sample. A driver with
// neither multisample function thus takes a coverage request through both checks down to plain
// storage. Returns the framebuffer status, or 0 when nothing was made.
std::uint32_t GLRenderTargetBackend::AddRenderbuffer(RenderTarget& target, const RenderbufferAttachmentDesc& desc,
                                                     int position)
{
    if (!FramebufferCalls("AddRenderbuffer")) return 0;
    Platform::CriticalSectionLocker locker(target.lock);
    BindFramebuffer(target);

    GLuint renderbuffer = 0;
    glGenRenderbuffersEXT(1, &renderbuffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
    std::int32_t mode = desc.mode;
    if (mode == RenderbufferAttachmentDesc::MODE_COVERAGE && !glRenderbufferStorageMultisampleCoverageNV) {
        static std::atomic<bool> warned{false};
        // The exchange returns the old value, so just the first caller sees false and logs, even
        // if several threads arrive together.
        if (!warned.exchange(true))
            LogHelper("<RenderTarget>AddRenderbuffer: coverage-sampled storage is not available, plain multisample "
                      "storage is used",
                      LOG_WARNING);
        // The colour sample count carries over: a request with 8 coverage and 4 colour samples
        // becomes multisample storage with 4. The description kept in the list is unchanged and
        // still names the requested mode, so a later Resize goes through the same choice again.
        mode = RenderbufferAttachmentDesc::MODE_MULTISAMPLE;
    }
    if (mode == RenderbufferAttachmentDesc::MODE_MULTISAMPLE && !glRenderbufferStorageMultisampleEXT) {
        LogHelper("<RenderTarget>AddRenderbuffer: multisample storage is not available, single-sample storage is used",
                  LOG_ERROR);
        mode = RenderbufferAttachmentDesc::MODE_PLAIN;
    }
    switch (mode) {
    case RenderbufferAttachmentDesc::MODE_MULTISAMPLE:
        glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, desc.samples, desc.internalFormat, desc.width,
                                            desc.height);
        break;
    case RenderbufferAttachmentDesc::MODE_COVERAGE:
        glRenderbufferStorageMultisampleCoverageNV(GL_RENDERBUFFER_EXT, desc.coverageSamples, desc.samples,
                                                   desc.internalFormat, desc.width, desc.height);
        break;
    // Also takes any mode value that is not one of the two above.
    default:
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, desc.internalFormat, desc.width, desc.height);
        break;
    }
    for (const std::uint32_t point : desc.attachmentPoints)
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, point, GL_RENDERBUFFER_EXT, renderbuffer);

    Insert(target.renderbuffers, new RenderbufferAttachment{desc, renderbuffer, {&target}}, position);
    return glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
}

// Takes the attachment out of this target only. An attachment that is null or not in the target's
// list is left alone, so a second removal from the same target finds nothing to do as long as the
// record still lives.
void GLRenderTargetBackend::RemoveTexture(RenderTarget& target, TextureAttachment* attachment)
{
    if (!attachment || !FramebufferCalls("RemoveTexture")) return;
    Platform::CriticalSectionLocker locker(target.lock);
    const auto it = std::ranges::find(target.textures, attachment);
    if (it == target.textures.end()) return;
    // Without a framebuffer of its own the target has nothing to detach, and binding name 0 would
    // aim the calls below at the window's framebuffer.
    if (target.framebuffer != 0) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
        for (const std::uint32_t point : attachment->desc.attachmentPoints)
            glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, point, GL_TEXTURE_2D, 0, 0);
    }
    target.textures.erase(it);
    attachment->users.erase(&target);
    // With two targets as users, the first removal leaves one user and the texture lives on; the
    // second empties the set and frees both the GL texture and the record.
    if (attachment->users.empty()) {
        const GLuint texture = attachment->texture;
        glDeleteTextures(1, &texture);
        delete attachment;
    }
}

// Follows the same steps as RemoveTexture: detach from the points, drop from the list, leave the
// users, and free the object with its last user.
void GLRenderTargetBackend::RemoveRenderbuffer(RenderTarget& target, RenderbufferAttachment* attachment)
{
    if (!attachment || !FramebufferCalls("RemoveRenderbuffer")) return;
    Platform::CriticalSectionLocker locker(target.lock);
    const auto it = std::ranges::find(target.renderbuffers, attachment);
    if (it == target.renderbuffers.end()) return;
    if (target.framebuffer != 0) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
        for (const std::uint32_t point : attachment->desc.attachmentPoints)
            glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, point, GL_RENDERBUFFER_EXT, 0);
    }
    target.renderbuffers.erase(it);
    attachment->users.erase(&target);
    // The GL name must be read and deleted before the record that holds it.
    if (attachment->users.empty()) {
        const GLuint renderbuffer = attachment->renderbuffer;
        glDeleteRenderbuffersEXT(1, &renderbuffer);
        delete attachment;
    }
}

void GLRenderTargetBackend::Resize(RenderTarget& target, std::int32_t width, std::int32_t height)
{
    if (!FramebufferCalls("Resize")) return;
    // GL names are never negative, so -1 marks a value the query did not write.
    GLint previous = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous);

    // Each attachment whose size differs is made again in its own place, so the list keeps its order.
    for (std::size_t i = 0; i < target.textures.size(); ++i) {
        TextureAttachment* attachment = target.textures[i];
        if (!attachment || (attachment->desc.width == width && attachment->desc.height == height)) continue;
        // A copy, because RemoveTexture may delete the attachment together with its description.
        TextureAttachmentDesc desc = attachment->desc;
        desc.width = width;
        desc.height = height;
        RemoveTexture(target, attachment);
        // The removal has closed the gap, so inserting at i restores the old place. For the last
        // of three entries, i is 2 and the list now has two, so Insert appends, which is again
        // place 2.
        AddTexture(target, desc, static_cast<int>(i));
    }
    for (std::size_t i = 0; i < target.renderbuffers.size(); ++i) {
        RenderbufferAttachment* attachment = target.renderbuffers[i];
        if (!attachment || (attachment->desc.width == width && attachment->desc.height == height)) continue;
        // Copied for the same reason as the texture description above. The new renderbuffer gets
        // the old mode, samples and attachment points, with only the size changed.
        RenderbufferAttachmentDesc desc = attachment->desc;
        desc.width = width;
        desc.height = height;
        RemoveRenderbuffer(target, attachment);
        AddRenderbuffer(target, desc, static_cast<int>(i));
    }
    // A query that left the value unset gives no framebuffer to go back to.
    if (previous >= 0) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous));
}

void GLRenderTargetBackend::DeleteFramebuffer(RenderTarget& target)
{
    if (!FramebufferCalls("DeleteFramebuffer")) return;
    // The attachments go first, while the framebuffer still exists to detach them from. Those
    // shared with other targets survive, since only this target is taken from their users.
    RemoveAll(target.textures, [&](TextureAttachment* a) { RemoveTexture(target, a); });
    RemoveAll(target.renderbuffers, [&](RenderbufferAttachment* a) { RemoveRenderbuffer(target, a); });
    // Locked only now, since each removal above takes and releases this lock itself.
    Platform::CriticalSectionLocker locker(target.lock);
    if (target.framebuffer != 0) {
        const GLuint framebuffer = target.framebuffer;
        glDeleteFramebuffersEXT(1, &framebuffer);
        // A zero name makes BindFramebuffer create a new object if the target is used again.
        target.framebuffer = 0;
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

}  // namespace KELO
