#pragma once
// The GL side of render targets: framebuffer objects with texture and renderbuffer attachments. Every
// call runs on the thread whose context owns the objects. The framebuffer-object calls use the
// extension's entry points where the driver has them, else the core ones of the same meaning.

#include "scene/rendertarget.h"

namespace KELO {

class GLRenderTargetBackend : public RenderTargetBackend {
public:
    void Bind(RenderTarget& target) override;
    void Unbind() override;
    std::uint32_t AddTexture(RenderTarget& target, const TextureAttachmentDesc& desc, int position) override;
    // Coverage-sampled storage exists on NVIDIA drivers only; elsewhere such a renderbuffer gets plain
    // multisample storage with its colour samples (and says so once).
    std::uint32_t AddRenderbuffer(RenderTarget& target, const RenderbufferAttachmentDesc& desc, int position) override;
    void RemoveTexture(RenderTarget& target, TextureAttachment* attachment) override;
    void RemoveRenderbuffer(RenderTarget& target, RenderbufferAttachment* attachment) override;
    void Resize(RenderTarget& target, std::int32_t width, std::int32_t height) override;
    void DeleteFramebuffer(RenderTarget& target) override;
};

}  // namespace KELO
