#pragma once
// The graphics-library side of render targets: framebuffer objects with their texture and renderbuffer
// attachments, through the framebuffer-object extension's entry points. Installed at start-up; every
// call runs on the thread whose context owns the objects.

#include "scene/materials/rendertarget.h"

namespace KELO {

class GLRenderTargetBackend : public RenderTargetBackend {
public:
    void Bind(RenderTarget& target) override;
    void Unbind() override;
    // A position past the end of the list appends, as -1 does.
    std::uint32_t AddTexture(RenderTarget& target, const TextureAttachmentDesc& desc, int position) override;
    // Coverage-sampled storage exists on some drivers only; elsewhere such a renderbuffer gets plain
    // multisample storage with its colour samples, and a warning says so once.
    std::uint32_t AddRenderbuffer(RenderTarget& target, const RenderbufferAttachmentDesc& desc,
                                  int position) override;
    void RemoveTexture(RenderTarget& target, TextureAttachment* attachment) override;
    void RemoveRenderbuffer(RenderTarget& target, RenderbufferAttachment* attachment) override;
    void Resize(RenderTarget& target, std::int32_t width, std::int32_t height) override;
    void DeleteFramebuffer(RenderTarget& target) override;
};

}  // namespace KELO
