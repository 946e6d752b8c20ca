/*
 * Forwards framebuffer and attachment work to one backend shared by all targets through an atomic
 * pointer. Each operation fetches the backend first and is skipped with a log entry when there is
 * none. The attachment lists are changed by the backend, not here; only the framebuffer field is
 * reset here, after deletion.
 */
#include "scene/materials/rendertarget.h"

#include "base/loghelper.h"

#include <algorithm>
#include <atomic>

namespace KELO {
namespace {

std::atomic<RenderTargetBackend*> installedBackend{nullptr};

// The backend, or null after logging that the operation is skipped.
RenderTargetBackend* BackendFor(const char* operation)
{
    // Loaded once per operation, so the pointer that was tested is the one used, even if another
    // backend is installed meanwhile.
    RenderTargetBackend* backend = installedBackend.load();
    if (!backend)
        LogHelper(wxString("<RenderTarget>") + operation + ": no graphics backend installed, nothing done", LOG_ERROR);
    return backend;
}

}  // namespace

// The lists and the framebuffer keep their default values, so destroying an unused copy makes no
// backend call.
RenderTarget::RenderTarget(const RenderTarget& other) : CountableCounterTemplate(other), reserved(other.reserved) {}

RenderTarget::~RenderTarget()
{
    if (framebuffer != 0) DeleteFramebuffer();
}

RenderTargetBackend* RenderTarget::SetBackend(RenderTargetBackend* backend) { return installedBackend.exchange(backend); }

RenderTargetBackend* RenderTarget::GetBackend() { return installedBackend.load(); }

void RenderTarget::Bind()
{
    if (RenderTargetBackend* backend = BackendFor("Bind")) backend->Bind(*this);
}

void RenderTarget::Unbind()
{
    if (RenderTargetBackend* backend = BackendFor("Unbind")) backend->Unbind();
}

std::uint32_t RenderTarget::AddTexture(const TextureAttachmentDesc& desc, int position)
{
    RenderTargetBackend* backend = BackendFor("AddTexture");
    // Without a backend the caller gets 0 in place of a framebuffer status.
    return backend ? backend->AddTexture(*this, desc, position) : 0;
}

std::uint32_t RenderTarget::AddRenderbuffer(const RenderbufferAttachmentDesc& desc, int position)
{
    RenderTargetBackend* backend = BackendFor("AddRenderbuffer");
    return backend ? backend->AddRenderbuffer(*this, desc, position) : 0;
}

void RenderTarget::RemoveTexture(TextureAttachment* attachment)
{
    if (RenderTargetBackend* backend = BackendFor("RemoveTexture")) backend->RemoveTexture(*this, attachment);
}

void RenderTarget::RemoveRenderbuffer(RenderbufferAttachment* attachment)
{
    if (RenderTargetBackend* backend = BackendFor("RemoveRenderbuffer"))
        backend->RemoveRenderbuffer(*this, attachment);
}

void RenderTarget::RemoveTextures()
{
    while (!textures.empty()) {
        const std::size_t before = textures.size();
        // The front is read afresh on each pass because the backend drops the entry from the list:
        // three textures take three passes.
        RemoveTexture(textures.front());
        if (textures.size() >= before) return;   // nothing was removed (no backend): don't spin
    }
}

void RenderTarget::Resize(std::int32_t width, std::int32_t height)
{
    if (RenderTargetBackend* backend = BackendFor("Resize")) backend->Resize(*this, width, height);
}

void RenderTarget::DeleteFramebuffer()
{
    RenderTargetBackend* backend = BackendFor("DeleteFramebuffer");
    // The framebuffer name is kept here, so a later call with a backend installed can still delete
    // it.
    if (!backend) return;
    // Called before the lock is taken below, since the backend takes the target's lock itself.
    backend->DeleteFramebuffer(*this);
    // A stale name would be bound or deleted again later, by then perhaps another target's framebuffer.
    Platform::CriticalSectionLocker locker(lock);
    framebuffer = 0;
}

TextureAttachment* RenderTarget::FindTexture(std::uint32_t point) const
{
    // Null entries are skipped, and a texture attached at two points is found by either.
    for (TextureAttachment* attachment : textures)
        if (attachment && std::ranges::find(attachment->desc.attachmentPoints, point) !=
                              attachment->desc.attachmentPoints.end())
            return attachment;
    return nullptr;
}

}  // namespace KELO
