#pragma once
// Test double of the graphics side of render targets.

#include "scene/materials/rendertarget.h"

#include <algorithm>
#include <string>
#include <vector>

namespace KELO::Testing {

// A backend without a graphics library: it numbers framebuffers and keeps the attachment records as
// the real one does, and writes down every call with the target it was made on.
class RecordingBackend : public RenderTargetBackend {
public:
    struct Call {
        std::string what;
        const RenderTarget* target;
    };

    void Bind(RenderTarget& target) override
    {
        calls.push_back({"Bind", &target});
        if (target.framebuffer == 0) target.framebuffer = nextName++;
    }
    void Unbind() override { calls.push_back({"Unbind", nullptr}); }
    std::uint32_t AddTexture(RenderTarget& target, const TextureAttachmentDesc& desc, int position) override
    {
        calls.push_back({"AddTexture", &target});
        if (target.framebuffer == 0) target.framebuffer = nextName++;
        auto* attachment = new TextureAttachment{desc, nextName++, {&target}};
        const auto where = position < 0 ? target.textures.end() : target.textures.begin() + position;
        target.textures.insert(where, attachment);
        return COMPLETE;
    }
    std::uint32_t AddRenderbuffer(RenderTarget& target, const RenderbufferAttachmentDesc& desc,
                                  int position) override
    {
        calls.push_back({"AddRenderbuffer", &target});
        if (target.framebuffer == 0) target.framebuffer = nextName++;
        auto* attachment = new RenderbufferAttachment{desc, nextName++, {&target}};
        const auto where = position < 0 ? target.renderbuffers.end() : target.renderbuffers.begin() + position;
        target.renderbuffers.insert(where, attachment);
        return COMPLETE;
    }
    void RemoveTexture(RenderTarget& target, TextureAttachment* attachment) override
    {
        calls.push_back({"RemoveTexture", &target});
        Remove(target, target.textures, attachment);
    }
    void RemoveRenderbuffer(RenderTarget& target, RenderbufferAttachment* attachment) override
    {
        calls.push_back({"RemoveRenderbuffer", &target});
        Remove(target, target.renderbuffers, attachment);
    }
    void Resize(RenderTarget& target, std::int32_t width, std::int32_t height) override
    {
        calls.push_back({"Resize " + std::to_string(width) + "x" + std::to_string(height), &target});
    }
    // Like the graphics side, removes everything; it leaves the name in place, so the target itself has
    // to forget it.
    void DeleteFramebuffer(RenderTarget& target) override
    {
        calls.push_back({"DeleteFramebuffer", &target});
        while (!target.textures.empty()) Remove(target, target.textures, target.textures.front());
        while (!target.renderbuffers.empty()) Remove(target, target.renderbuffers, target.renderbuffers.front());
        ++deletedFramebuffers;
    }

    std::vector<std::string> CallsOn(const RenderTarget* target) const
    {
        std::vector<std::string> out;
        for (const Call& call : calls)
            if (call.target == target) out.push_back(call.what);
        return out;
    }

    static constexpr std::uint32_t COMPLETE = 0x8CD5;
    std::vector<Call> calls;
    std::uint32_t nextName = 1;
    int deletedFramebuffers = 0;
    int freedRecords = 0;

private:
    template <class Attachment>
    void Remove(RenderTarget& target, std::vector<Attachment*>& list, Attachment* attachment)
    {
        const auto it = std::ranges::find(list, attachment);
        if (it == list.end()) return;
        list.erase(it);
        attachment->users.erase(&target);
        if (attachment->users.empty()) {
            delete attachment;
            ++freedRecords;
        }
    }
};

// Installs a backend for one test and puts back what was there.
class BackendInstaller {
public:
    explicit BackendInstaller(RenderTargetBackend* backend) : previous(RenderTarget::SetBackend(backend)) {}
    ~BackendInstaller() { RenderTarget::SetBackend(previous); }

private:
    RenderTargetBackend* previous;
};

}  // namespace KELO::Testing
