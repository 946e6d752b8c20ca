/*
 * Tests render targets on a live OpenGL context through the EXT framebuffer calls, with attention
 * to the bookkeeping around attachments: their positions in the lists, sharing between targets,
 * replacement on resize and deletion with the last user. The fixture installs the backend, the
 * tests change a target, and small query helpers read back what GL itself holds. Those helpers
 * look at or change the current bindings, so a test must have the right framebuffer bound before
 * it asks about attachments.
 */
#include "core/gui/gltestcontext.h"

#include "base/loghelper.h"
#include "gui/graphics/glrendertargetbackend.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace KELO {
namespace {

using Testing::GLTestContext;

class GLRenderTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a context.
        ASSERT_TRUE(gl.IsOk()) << "no OpenGL context";
        previous = RenderTarget::SetBackend(&backend);
    }
    void TearDown() override
    {
        RenderTarget::SetBackend(previous);
        // GL keeps an error flag until it is read, so this catches a bad call made anywhere in the
        // test.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    GLTestContext gl;
    GLRenderTargetBackend backend;
    RenderTargetBackend* previous = nullptr;
};

// Takes a list of points because one texture may be attached at several. With samples at 0 the
// result is an ordinary 2D texture, otherwise a multisample one.
TextureAttachmentDesc ColourTexture(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> points,
                                    std::int32_t samples = 0)
{
    TextureAttachmentDesc desc;
    desc.width = width;
    desc.height = height;
    desc.internalFormat = GL_RGBA8;
    desc.attachmentPoints = std::move(points);
    desc.format = GL_RGBA;
    desc.type = GL_UNSIGNED_BYTE;
    desc.samples = samples;
    desc.fixedSampleLocations = true;
    return desc;
}

RenderbufferAttachmentDesc Depth(std::int32_t width, std::int32_t height, std::int32_t mode = 0,
                                 std::int32_t samples = 0)
{
    RenderbufferAttachmentDesc desc;
    desc.width = width;
    desc.height = height;
    desc.internalFormat = GL_DEPTH_COMPONENT24;
    desc.attachmentPoints = {GL_DEPTH_ATTACHMENT_EXT};
    desc.mode = mode;
    desc.samples = samples;
    // Twice the sample count, so 4 samples ask for 8 coverage samples; this matters only to the
    // coverage mode.
    desc.coverageSamples = 2 * samples;
    return desc;
}

// The name of the object attached at point of the bound framebuffer, 0 when nothing is.
GLuint Attached(GLenum point)
{
    GLint name = 0;
    glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT,
                                             &name);
    return static_cast<GLuint>(name);
}

// Rebinds GL_TEXTURE_2D and does not restore it. A multisample texture belongs to another target
// and cannot be asked this way.
GLint TextureWidth(GLuint texture)
{
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width;
}

GLint RenderbufferWidth(GLuint renderbuffer)
{
    GLint width = 0;
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
    glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &width);
    return width;
}

GLint BoundFramebuffer()
{
    // Starts at -1, which no framebuffer has, so a failed query cannot pass for the default
    // framebuffer 0.
    GLint name = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &name);
    return name;
}

TEST_F(GLRenderTargetTest, DisplayTargetIsCompleteAndDrawable)
{
    RenderTarget target;
    // Removing from a target that has nothing attached must leave it fit for the add that follows.
    target.RemoveTextures();
    EXPECT_EQ(target.AddTexture(ColourTexture(64, 32, {GL_COLOR_ATTACHMENT0_EXT})),
              static_cast<std::uint32_t>(GL_FRAMEBUFFER_COMPLETE_EXT));
    ASSERT_NE(target.framebuffer, 0u);
    EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(target.framebuffer));
    TextureAttachment* colour = target.FindTexture(GL_COLOR_ATTACHMENT0_EXT);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour, target.textures.front());
    EXPECT_TRUE(glIsTexture(colour->texture));
    EXPECT_EQ(Attached(GL_COLOR_ATTACHMENT0_EXT), colour->texture);
    // The attachment records which targets use it; this set decides later whether a removal may
    // delete the texture.
    EXPECT_EQ(colour->users, std::set<const RenderTarget*>{&target});

    glViewport(0, 0, 64, 32);
    glClearColor(1, 0.5f, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    // Half of 255 is 127.5, which a driver may store as 127 or 128, hence the tolerance.
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 0);

    RenderTarget::Unbind();
    EXPECT_EQ(BoundFramebuffer(), 0);
    target.Bind();
    EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(target.framebuffer));
}

TEST_F(GLRenderTargetTest, AttachmentsKeepTheirPlaces)
{
    RenderTarget target;
    target.AddTexture(ColourTexture(16, 16, {GL_COLOR_ATTACHMENT0_EXT}));
    target.AddTexture(ColourTexture(16, 16, {GL_COLOR_ATTACHMENT1_EXT}));
    // The list holds pointers, so this one stays valid while its place moves from index 1 to 2 by
    // the insertion at the front.
    TextureAttachment* second = target.textures[1];
    // Put first, a texture attached at a point that another one shares is the one found there.
    EXPECT_EQ(target.AddTexture(ColourTexture(16, 16, {GL_COLOR_ATTACHMENT2_EXT, GL_COLOR_ATTACHMENT1_EXT}), 0),
              static_cast<std::uint32_t>(GL_FRAMEBUFFER_COMPLETE_EXT));
    ASSERT_EQ(target.textures.size(), 3u);
    EXPECT_EQ(target.FindTexture(GL_COLOR_ATTACHMENT1_EXT), target.textures[0]);
    EXPECT_EQ(target.FindTexture(GL_COLOR_ATTACHMENT2_EXT), target.textures[0]);
    EXPECT_EQ(target.textures[2], second);
    // The graphics library keeps the last one attached at a point.
    EXPECT_EQ(Attached(GL_COLOR_ATTACHMENT1_EXT), target.textures[0]->texture);

    // A position past the end appends rather than writing beyond the list.
    target.AddTexture(ColourTexture(16, 16, {GL_COLOR_ATTACHMENT3_EXT}), 7);
    ASSERT_EQ(target.textures.size(), 4u);
    EXPECT_EQ(target.textures[3]->desc.attachmentPoints, std::vector<std::uint32_t>{GL_COLOR_ATTACHMENT3_EXT});
    // The renderbuffer list is still empty, so position 3 is past its end and the entry simply
    // becomes the first.
    target.AddRenderbuffer(Depth(16, 16), 3);
    EXPECT_EQ(target.renderbuffers.size(), 1u);
}

TEST_F(GLRenderTargetTest, ResizeFollowsTheSizeInPlace)
{
    RenderTarget target;
    target.AddTexture(ColourTexture(640, 480, {GL_COLOR_ATTACHMENT0_EXT}));
    // Already at the size asked for later, so the resize must leave this one alone. Until then the
    // attachments differ in size, which the EXT rules count as incomplete, so no status is checked
    // here.
    target.AddTexture(ColourTexture(800, 600, {GL_COLOR_ATTACHMENT1_EXT}));
    target.AddRenderbuffer(Depth(640, 480));
    TextureAttachment* alreadySized = target.textures[1];
    const GLuint oldTexture = target.textures[0]->texture;

    RenderTarget other;
    other.Bind();   // the binding that the resize must give back
    target.Resize(800, 600);
    EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(other.framebuffer));

    ASSERT_EQ(target.textures.size(), 2u);
    ASSERT_EQ(target.renderbuffers.size(), 1u);
    EXPECT_EQ(target.textures[0]->desc.attachmentPoints, std::vector<std::uint32_t>{GL_COLOR_ATTACHMENT0_EXT});
    EXPECT_EQ(target.textures[0]->desc.width, 800);
    EXPECT_EQ(target.textures[0]->desc.height, 600);
    EXPECT_EQ(TextureWidth(target.textures[0]->texture), 800);
    // GL may hand out a deleted name again, so the old name may still be a texture only if the
    // replacement received it.
    EXPECT_FALSE(glIsTexture(oldTexture) && oldTexture != target.textures[0]->texture);
    EXPECT_EQ(target.textures[1], alreadySized);   // already the size: not made again
    EXPECT_EQ(target.renderbuffers[0]->desc.height, 600);
    EXPECT_EQ(RenderbufferWidth(target.renderbuffers[0]->renderbuffer), 800);

    // The resize gave the binding back to the other target, while the status and attachment
    // queries below read the bound framebuffer.
    target.Bind();
    EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
    EXPECT_EQ(Attached(GL_COLOR_ATTACHMENT0_EXT), target.textures[0]->texture);
    EXPECT_EQ(Attached(GL_DEPTH_ATTACHMENT_EXT), target.renderbuffers[0]->renderbuffer);

    // To the current size: nothing is made again.
    const std::vector<TextureAttachment*> textures = target.textures;
    RenderbufferAttachment* depth = target.renderbuffers[0];
    target.Resize(800, 600);
    EXPECT_EQ(target.textures, textures);
    EXPECT_EQ(target.renderbuffers[0], depth);
    // This time the target itself was bound before the resize, so its own framebuffer is the
    // binding to be kept.
    EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(target.framebuffer));
}

TEST_F(GLRenderTargetTest, RemovalDetachesAndDeletesWithTheLastUser)
{
    RenderTarget target;
    target.AddTexture(ColourTexture(32, 32, {GL_COLOR_ATTACHMENT0_EXT}));
    target.AddRenderbuffer(Depth(32, 32));
    TextureAttachment* colour = target.textures[0];
    // The GL name is saved because the attachment object cannot be relied on once its last user
    // has removed it.
    const GLuint texture = colour->texture;

    // Shared with a second target, the texture outlives its removal from the first.
    RenderTarget second;
    // Sharing is set up by hand on both sides: the second target lists the texture, and the
    // texture counts the second target among its users. Without the second half, removal from the
    // first target would find no user left and delete it.
    second.textures.push_back(colour);
    colour->users.insert(&second);
    target.RemoveTexture(colour);
    EXPECT_TRUE(target.textures.empty());
    EXPECT_EQ(Attached(GL_COLOR_ATTACHMENT0_EXT), 0u);
    EXPECT_TRUE(glIsTexture(texture));
    // A removal by a target that is not a user must not count against the texture, or the second
    // target would lose it here.
    target.RemoveTexture(colour);   // no longer the first target's: nothing happens
    EXPECT_TRUE(glIsTexture(texture));
    second.RemoveTexture(colour);
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_TRUE(second.textures.empty());

    const GLuint renderbuffer = target.renderbuffers[0]->renderbuffer;
    // Null is accepted and removes nothing.
    target.RemoveRenderbuffer(nullptr);
    EXPECT_EQ(target.renderbuffers.size(), 1u);
    target.RemoveRenderbuffer(target.renderbuffers[0]);
    EXPECT_FALSE(glIsRenderbufferEXT(renderbuffer));
    // Attached reads the bound framebuffer, so the target is bound explicitly before asking
    // whether its depth point is empty.
    target.Bind();
    EXPECT_EQ(Attached(GL_DEPTH_ATTACHMENT_EXT), 0u);
}

TEST_F(GLRenderTargetTest, DeleteFramebufferReturnsToTheStart)
{
    // Made on the heap because the holder's release at the end deletes it. The plain pointer is
    // good only while the holder keeps its reference.
    auto* target = new RenderTarget;
    CountedPtr<RenderTarget> holder(target);
    target->AddTexture(ColourTexture(32, 32, {GL_COLOR_ATTACHMENT0_EXT}));
    target->AddTexture(ColourTexture(32, 32, {GL_COLOR_ATTACHMENT1_EXT}));
    target->AddRenderbuffer(Depth(32, 32));
    const GLuint framebuffer = target->framebuffer;
    const GLuint texture = target->textures[1]->texture;
    const GLuint renderbuffer = target->renderbuffers[0]->renderbuffer;

    target->DeleteFramebuffer();
    EXPECT_EQ(target->framebuffer, 0u);
    EXPECT_TRUE(target->textures.empty());
    EXPECT_TRUE(target->renderbuffers.empty());
    EXPECT_FALSE(glIsFramebufferEXT(framebuffer));
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(glIsRenderbufferEXT(renderbuffer));
    // GL falls back to framebuffer 0 when the bound one is deleted.
    EXPECT_EQ(BoundFramebuffer(), 0);

    // The next add starts a new framebuffer; the last release deletes it with its attachment.
    target->AddTexture(ColourTexture(8, 8, {GL_COLOR_ATTACHMENT0_EXT}));
    // Both names are read before the release, after which the target must not be touched.
    const GLuint again = target->framebuffer;
    const GLuint last = target->textures[0]->texture;
    EXPECT_NE(again, 0u);
    holder.Reset();
    EXPECT_FALSE(glIsFramebufferEXT(again));
    EXPECT_FALSE(glIsTexture(last));
}

TEST_F(GLRenderTargetTest, MultisampleAttachments)
{
    // GLEW leaves an entry point null where the driver lacks it, so the test is skipped instead of
    // calling through a null pointer.
    if (!glTexImage2DMultisample || !glRenderbufferStorageMultisampleEXT) GTEST_SKIP() << "no multisampling";
    Testing::LogCapture capture;
    RenderTarget target;
    target.AddTexture(ColourTexture(32, 32, {GL_COLOR_ATTACHMENT0_EXT}, 4));
    TextureAttachment* colour = target.textures[0];
    EXPECT_EQ(Attached(GL_COLOR_ATTACHMENT0_EXT), colour->texture);
    GLint samples = 0;
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, colour->texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, &samples);
    // A driver may give more samples than requested, so 4 is a lower limit.
    EXPECT_GE(samples, 4);

    EXPECT_EQ(target.AddRenderbuffer(Depth(32, 32, RenderbufferAttachmentDesc::MODE_MULTISAMPLE, 4)),
              static_cast<std::uint32_t>(GL_FRAMEBUFFER_COMPLETE_EXT));
    GLint storedSamples = 0;
    // Reads the bound renderbuffer and so relies on AddRenderbuffer leaving the new one bound.
    glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_SAMPLES_EXT, &storedSamples);
    // Compared with the texture's real count instead of 4, because a complete framebuffer needs
    // both to be equal.
    EXPECT_EQ(storedSamples, samples);

    // Coverage sampling, where the driver lacks it, falls back to the colour samples and says so once.
    target.RemoveRenderbuffer(target.renderbuffers[0]);
    target.AddRenderbuffer(Depth(32, 32, RenderbufferAttachmentDesc::MODE_COVERAGE, 4));
    // Resizing makes the coverage renderbuffer a second time, so a warning given at each creation
    // would be counted twice below. The target stays bound, which the status check needs.
    target.Resize(16, 16);
    EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
    // Only a driver without the entry point takes the fallback, so the log is checked in that case
    // alone.
    if (!glRenderbufferStorageMultisampleCoverageNV) {
        EXPECT_EQ(capture.Count(), 1u);
        EXPECT_TRUE(capture.Has("<RenderTarget>AddRenderbuffer: coverage-sampled storage is not available, plain "
                                "multisample storage is used",
                                LOG_WARNING));
    }
    target.DeleteFramebuffer();
}

}  // namespace
}  // namespace KELO
