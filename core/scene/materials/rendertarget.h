#pragma once
// An off-screen target of the graphics library: a framebuffer object with the textures and
// renderbuffers attached to it. Each render module owns one; an environment probe of a scene is one.
//
// The scene model holds the target's data and life cycle only. The graphics-library work (creating and
// binding the framebuffer, adding, removing and resizing attachments) lives with the GL code, which
// installs a RenderTargetBackend at start-up; the scene model never includes a GL header. Without a
// backend those calls log and do nothing.
//
// Every graphics-library operation runs on the thread whose context owns the objects, and so does the
// release of the last reference to a target that has a framebuffer.

#include "base/countedptr.h"
#include "platform/platform.h"

#include <cstdint>
#include <set>
#include <vector>

namespace KELO {

class RenderTarget;

// How to make a texture attachment. The numbers are graphics-library constants (GL_RGBA8,
// GL_COLOR_ATTACHMENT0, ...), kept as plain integers here.
struct TextureAttachmentDesc {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t internalFormat = 0;
    std::vector<std::uint32_t> attachmentPoints;   // one texture may be attached at several points
    std::int32_t format = 0;
    std::int32_t type = 0;
    std::int32_t samples = 0;   // 0: an ordinary 2D texture, else a multisample texture
    bool fixedSampleLocations = false;
};

// How to make a renderbuffer attachment.
struct RenderbufferAttachmentDesc {
    static constexpr std::int32_t MODE_PLAIN = 0;
    static constexpr std::int32_t MODE_MULTISAMPLE = 1;
    static constexpr std::int32_t MODE_COVERAGE = 2;   // coverage-sampled multisample

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t internalFormat = 0;
    std::int32_t samples = 0;           // colour samples (modes 1 and 2)
    std::int32_t coverageSamples = 0;   // mode 2
    std::vector<std::uint32_t> attachmentPoints;
    std::int32_t mode = MODE_PLAIN;
};

// An attached graphics-library object. Created by the backend with its creating target as the only
// user; the backend deletes the object and frees the record when the last user removes it.
struct TextureAttachment {
    TextureAttachmentDesc desc;
    std::uint32_t texture = 0;
    std::set<const RenderTarget*> users;
};

struct RenderbufferAttachment {
    RenderbufferAttachmentDesc desc;
    std::uint32_t renderbuffer = 0;
    std::set<const RenderTarget*> users;
};

// The graphics-library side of render targets. Each operation takes the target's lock where it touches
// the attachment lists, keeps those lists and the framebuffer field up to date, and runs on the thread
// that owns the context.
class RenderTargetBackend {
public:
    virtual ~RenderTargetBackend() = default;

    // Creates the framebuffer on first use, then binds it.
    virtual void Bind(RenderTarget& target) = 0;
    // Binds framebuffer 0.
    virtual void Unbind() = 0;
    // Creates the attachment, attaches it (creating the framebuffer if needed) and records it at
    // position (-1 appends). Returns the framebuffer status.
    virtual std::uint32_t AddTexture(RenderTarget& target, const TextureAttachmentDesc& desc, int position) = 0;
    virtual std::uint32_t AddRenderbuffer(RenderTarget& target, const RenderbufferAttachmentDesc& desc,
                                          int position) = 0;
    // Detaches one attachment and drops it from the target's list; an attachment the target does not
    // hold is ignored.
    virtual void RemoveTexture(RenderTarget& target, TextureAttachment* attachment) = 0;
    virtual void RemoveRenderbuffer(RenderTarget& target, RenderbufferAttachment* attachment) = 0;
    // Re-creates the attachments whose size differs, in their places, and restores the bound framebuffer.
    virtual void Resize(RenderTarget& target, std::int32_t width, std::int32_t height) = 0;
    // Removes every attachment, deletes the framebuffer and binds framebuffer 0.
    virtual void DeleteFramebuffer(RenderTarget& target) = 0;
};

class RenderTarget : public CountableCounterTemplate<wxAtomicReferenceCounter> {
public:
    // No graphics-library objects, count 0.
    RenderTarget() = default;
    // A fresh lock and count 0. The copy starts without graphics-library objects of its own: sharing the
    // source's framebuffer name and attachment records would have both targets delete them.
    RenderTarget(const RenderTarget& other);
    RenderTarget& operator=(const RenderTarget&) = delete;
    // Deletes the framebuffer and every attachment when a framebuffer exists.
    ~RenderTarget() override;

    // The backend that does the graphics-library work, installed by the GL code (not owned; it must
    // outlive every target). Returns the one it replaces.
    static RenderTargetBackend* SetBackend(RenderTargetBackend* backend);
    static RenderTargetBackend* GetBackend();

    void Bind();
    static void Unbind();
    std::uint32_t AddTexture(const TextureAttachmentDesc& desc, int position = -1);
    std::uint32_t AddRenderbuffer(const RenderbufferAttachmentDesc& desc, int position = -1);
    void RemoveTexture(TextureAttachment* attachment);
    void RemoveRenderbuffer(RenderbufferAttachment* attachment);
    // Removes the first texture attachment until none is left.
    void RemoveTextures();
    void Resize(std::int32_t width, std::int32_t height);
    // Removes every attachment and deletes the framebuffer; the target can then start again from
    // framebuffer 0.
    void DeleteFramebuffer();
    // The first texture attachment, in list order, attached at point; null when none is. Reads the lists
    // without the lock: they change only on the thread that uses the target.
    TextureAttachment* FindTexture(std::uint32_t point) const;

    // Held by every graphics-library operation on the target: guards the lists and the framebuffer.
    Platform::CriticalSection lock;
    std::vector<TextureAttachment*> textures;             // in attachment order
    std::vector<RenderbufferAttachment*> renderbuffers;   // in attachment order
    std::uint32_t framebuffer = 0;                        // 0 until the first operation that needs one
    std::uint32_t reserved = 0xFFFFFFFF;                  // not used by the target's own operations
};

}  // namespace KELO
