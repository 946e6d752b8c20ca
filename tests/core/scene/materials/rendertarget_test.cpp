/*
 * Exercises a reference-counted render target against a backend that records calls and needs no
 * graphics library. Operations on a target go to the one installed backend, which fills in the
 * target's framebuffer name and attachment lists; the tests then read both the target and the
 * recorded calls. A framebuffer name of 0 means there is nothing to delete, so it decides whether
 * the destructor calls the backend. Where calls are recorded, the installer is declared after the
 * backend and before the targets, so that targets are destroyed while the backend is still in
 * place.
 */
#include "scene/materials/rendertarget.h"

#include "base/loghelper.h"
#include "core/scene/materials/recordingbackend.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::BackendInstaller;
using Testing::RecordingBackend;

TextureAttachmentDesc ColourTexture(std::uint32_t point)
{
    TextureAttachmentDesc desc;
    desc.width = 640;
    desc.height = 480;
    desc.internalFormat = 0x8058;   // RGBA8
    desc.attachmentPoints = {point};
    desc.format = 0x1908;   // RGBA
    desc.type = 0x1401;     // unsigned byte
    return desc;
}

constexpr std::uint32_t COLOR0 = 0x8CE0;
constexpr std::uint32_t COLOR1 = 0x8CE1;
constexpr std::uint32_t DEPTH = 0x8D00;

TEST(RenderTarget, NewTargetHasNoGraphicsObjects)
{
    const RenderTarget target;
    EXPECT_EQ(target.GetReferenceCount(), 0);
    EXPECT_EQ(target.framebuffer, 0u);
    EXPECT_TRUE(target.textures.empty());
    EXPECT_TRUE(target.renderbuffers.empty());
    EXPECT_EQ(target.reserved, 0xFFFFFFFFu);
    EXPECT_EQ(target.FindTexture(COLOR0), nullptr);
}

TEST(RenderTarget, DestroyingATargetWithoutFramebufferMakesNoGraphicsCall)
{
    RecordingBackend backend;
    BackendInstaller installed(&backend);
    CountedPtr<RenderTarget> target(new RenderTarget);
    target.Reset();
    EXPECT_TRUE(backend.calls.empty());
}

TEST(RenderTarget, LastReleaseDeletesTheFramebufferAndAttachments)
{
    RecordingBackend backend;
    BackendInstaller installed(&backend);
    CountedPtr<RenderTarget> target(new RenderTarget);
    // Kept only to be compared with the recorded pointers; the target is already gone when CallsOn
    // uses it, so it must not be dereferenced.
    const RenderTarget* address = target.Get();
    EXPECT_EQ(target->AddTexture(ColourTexture(COLOR0)), RecordingBackend::COMPLETE);
    RenderbufferAttachmentDesc depth;
    depth.attachmentPoints = {DEPTH};
    target->AddRenderbuffer(depth);
    ASSERT_NE(target->framebuffer, 0u);

    CountedPtr<RenderTarget> second = target;
    target.Reset();
    EXPECT_EQ(backend.deletedFramebuffers, 0);   // still held
    second.Reset();
    EXPECT_EQ(backend.CallsOn(address), (std::vector<std::string>{"AddTexture", "AddRenderbuffer", "DeleteFramebuffer"}));
    // The target was the sole user of both records, the texture's and the renderbuffer's, so
    // removing it from each frees them.
    EXPECT_EQ(backend.freedRecords, 2);
}

TEST(RenderTarget, DeleteFramebufferForgetsTheName)
{
    // Without this, a later Bind would bind a deleted name and the destructor would delete it a second
    // time, by then perhaps another target's framebuffer.
    RecordingBackend backend;
    BackendInstaller installed(&backend);
    {
        RenderTarget target;
        target.AddTexture(ColourTexture(COLOR0));
        target.DeleteFramebuffer();
        EXPECT_EQ(target.framebuffer, 0u);
        EXPECT_TRUE(target.textures.empty());
        target.Bind();   // starts again with a new framebuffer
        EXPECT_NE(target.framebuffer, 0u);
        // Leaves the name at 0 before the scope ends; if it stayed, the destructor would raise the
        // count below to 3.
        target.DeleteFramebuffer();
    }
    EXPECT_EQ(backend.deletedFramebuffers, 2);   // and the destructor found nothing left to delete
}

TEST(RenderTarget, OperationsReachTheBackend)
{
    RecordingBackend backend;
    BackendInstaller installed(&backend);
    RenderTarget target;
    target.Bind();
    RenderTarget::Unbind();
    target.AddTexture(ColourTexture(COLOR0));
    target.Resize(800, 600);
    target.RemoveTexture(target.textures.front());
    RenderbufferAttachmentDesc depth;
    target.AddRenderbuffer(depth);
    target.RemoveRenderbuffer(target.renderbuffers.front());
    EXPECT_EQ(backend.CallsOn(&target), (std::vector<std::string>{"Bind", "AddTexture", "Resize 800x600",
                                                                  "RemoveTexture", "AddRenderbuffer",
                                                                  "RemoveRenderbuffer"}));
    // Unbind is static and has no target, so the backend files it under null and it is missing
    // from the target's own list.
    EXPECT_EQ(backend.CallsOn(nullptr), std::vector<std::string>{"Unbind"});
    target.DeleteFramebuffer();
}

TEST(RenderTarget, FindTextureTakesTheFirstAttachedAtThePoint)
{
    RecordingBackend backend;
    BackendInstaller installed(&backend);
    RenderTarget target;
    target.AddTexture(ColourTexture(COLOR0));
    // Attached at both points, this one makes COLOR0 ambiguous, and list order has to decide: the
    // plain texture at index 0 wins until another is inserted before it.
    TextureAttachmentDesc both = ColourTexture(COLOR1);
    both.attachmentPoints.push_back(COLOR0);
    target.AddTexture(both);
    ASSERT_EQ(target.textures.size(), 2u);
    EXPECT_EQ(target.FindTexture(COLOR0), target.textures[0]);
    EXPECT_EQ(target.FindTexture(COLOR1), target.textures[1]);
    EXPECT_EQ(target.FindTexture(DEPTH), nullptr);

    // Put first, it is preferred for the point both share.
    target.AddTexture(both, 0);
    EXPECT_EQ(target.FindTexture(COLOR0), target.textures[0]);
    EXPECT_EQ(target.textures[0]->desc.attachmentPoints, both.attachmentPoints);

    target.RemoveTextures();
    EXPECT_TRUE(target.textures.empty());
    // Adding the same description twice made two separate records, so with the plain texture there
    // are three to free.
    EXPECT_EQ(backend.freedRecords, 3);
    target.DeleteFramebuffer();
}

TEST(RenderTarget, CopyStartsWithoutGraphicsObjects)
{
    RecordingBackend backend;
    BackendInstaller installed(&backend);
    CountedPtr<RenderTarget> source(new RenderTarget);
    source->AddTexture(ColourTexture(COLOR0));
    source->reserved = 5;
    {
        const CountedPtr<RenderTarget> copy(new RenderTarget(*source));
        EXPECT_EQ(copy->GetReferenceCount(), 1);
        EXPECT_EQ(copy->framebuffer, 0u);
        EXPECT_TRUE(copy->textures.empty());
        EXPECT_EQ(copy->reserved, 5u);
    }
    EXPECT_EQ(backend.deletedFramebuffers, 0);   // the copy had nothing to delete
    ASSERT_EQ(source->textures.size(), 1u);
    // The copy must not have joined the users of the source's attachment; a second user would keep
    // the record alive when the source goes, and freedRecords would stay 0.
    EXPECT_EQ(source->textures[0]->users.size(), 1u);
    source.Reset();
    EXPECT_EQ(backend.deletedFramebuffers, 1);
    EXPECT_EQ(backend.freedRecords, 1);
}

TEST(RenderTarget, WithoutBackendCallsLogAndDoNothing)
{
    BackendInstaller none(nullptr);
    Testing::LogCapture capture;
    TextureAttachment stray{ColourTexture(COLOR0), 3, {}};
    {
        // The inner scope destroys the target before the records are read, so the destructor's
        // message is among them.
        RenderTarget target;
        target.Bind();
        RenderTarget::Unbind();
        EXPECT_EQ(target.AddTexture(ColourTexture(COLOR0)), 0u);
        EXPECT_EQ(target.AddRenderbuffer(RenderbufferAttachmentDesc{}), 0u);
        target.RemoveRenderbuffer(nullptr);
        target.Resize(10, 10);
        EXPECT_EQ(target.framebuffer, 0u);
        EXPECT_TRUE(target.textures.empty());

        // A list the target cannot shorten must not keep RemoveTextures going.
        target.textures.push_back(&stray);
        target.RemoveTextures();
        EXPECT_EQ(target.textures.size(), 1u);
        // The record lives on the stack and is not the target's to free, so it is taken out by
        // hand before the destructor runs.
        target.textures.clear();

        // A name other than 0 makes the destructor ask for a deletion, which gives the last of the
        // expected messages.
        target.framebuffer = 9;   // a name nothing can delete now
    }
    // One message for each refused call, in call order. RemoveTextures accounts for exactly one
    // RemoveTexture line: it tries the stray record once and gives up as the list stays the same
    // length.
    const std::vector<std::string> want = {
        "<RenderTarget>Bind: no graphics backend installed, nothing done",
        "<RenderTarget>Unbind: no graphics backend installed, nothing done",
        "<RenderTarget>AddTexture: no graphics backend installed, nothing done",
        "<RenderTarget>AddRenderbuffer: no graphics backend installed, nothing done",
        "<RenderTarget>RemoveRenderbuffer: no graphics backend installed, nothing done",
        "<RenderTarget>Resize: no graphics backend installed, nothing done",
        "<RenderTarget>RemoveTexture: no graphics backend installed, nothing done",
        "<RenderTarget>DeleteFramebuffer: no graphics backend installed, nothing done",
    };
    std::vector<std::string> got;
    for (const Testing::LogRecord& r : capture.Records()) {
        EXPECT_EQ(r.level, LOG_ERROR) << r.text;
        got.push_back(r.text);
    }
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace KELO
