/*
 * Runs RenderTarget against a real OpenGL context through GLRenderTargetBackend and asks the
 * driver what came of it. The fixture installs the backend for one test; the test adds textures
 * and renderbuffers from small descriptions, then compares the target's lists with the GL objects
 * behind them. Several checks rely on GL's current bindings, so the order of calls matters. GLEW
 * comes first because it must precede any other header that brings in the GL declarations.
 */
#include <GL/glew.h>

#include "gui/glrendertargetbackend.h"

#include "core/gui/gltestcontext.h"
#include "kernel/loghelper.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

using namespace Testing;

// The context is declared before the backend and so is destroyed after it. Render targets are
// locals of the test bodies, so they are released while this backend is still installed and the
// context still exists.
class GLRenderTargetBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.IsOk()) << "no OpenGL context";
        previous = RenderTarget::SetBackend(&backend);
    }
    void TearDown() override
    {
        RenderTarget::SetBackend(previous);
        // The context's constructor clears older errors, so one found here was raised during this
        // test.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    GLTestContext gl;
    GLRenderTargetBackend backend;
    RenderTargetBackend* previous = nullptr;
};

TextureAttachmentDesc ColourTexture(int w, int h, std::int32_t samples = 0)
{
    TextureAttachmentDesc d;
    d.width = w;
    d.height = h;
    d.internalFormat = GL_RGBA8;
    d.attachmentPoints = {GL_COLOR_ATTACHMENT0};
    d.format = GL_RGBA;
    d.type = GL_UNSIGNED_BYTE;
    d.samples = samples;
    // GL calls a framebuffer that mixes multisample textures with renderbuffers complete only if
    // the textures use fixed sample locations.
    d.fixedSampleLocations = true;
    return d;
}

RenderbufferAttachmentDesc DepthBuffer(int w, int h, std::int32_t mode = RenderbufferAttachmentDesc::MODE_PLAIN)
{
    RenderbufferAttachmentDesc d;
    d.width = w;
    d.height = h;
    d.internalFormat = GL_DEPTH_COMPONENT24;
    d.attachmentPoints = {GL_DEPTH_ATTACHMENT};
    d.mode = mode;
    // Four samples match the multisampled colour texture of the tests, since attachments with
    // different sample counts make the framebuffer incomplete.
    d.samples = mode == RenderbufferAttachmentDesc::MODE_PLAIN ? 0 : 4;
    d.coverageSamples = 8;
    return d;
}

GLint RenderbufferParameter(GLuint name, GLenum parameter)
{
    // A value of -1 shows that the query failed. The renderbuffer stays bound afterwards.
    GLint value = -1;
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, parameter, &value);
    return value;
}

TEST_F(GLRenderTargetBackendTest, ADisplayTextureMakesACompleteFramebuffer)
{
    CountedPtr<RenderTarget> target(new RenderTarget);
    EXPECT_EQ(target->AddTexture(ColourTexture(64, 32)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    ASSERT_NE(target->framebuffer, 0u);
    TextureAttachment* found = target->FindTexture(GL_COLOR_ATTACHMENT0);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(glIsTexture(found->texture));
    // Reads whichever texture is bound, so this relies on AddTexture leaving the new one bound, as
    // does the pixel read below.
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 64);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), target->framebuffer);

    // Drawn into, the texture holds the colour.
    glViewport(0, 0, 64, 32);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(ReadRGBA(GL_TEXTURE_2D)[0], 255);

    RenderTarget::Unbind();
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(GLRenderTargetBackendTest, ATextureAddedFirstIsFoundFirst)
{
    CountedPtr<RenderTarget> target(new RenderTarget);
    target->AddTexture(ColourTexture(8, 8));
    target->AddTexture(ColourTexture(8, 8));
    // All three textures name the same attachment point. The different format marks the one
    // inserted at position 0, which the search must return.
    TextureAttachmentDesc front = ColourTexture(8, 8);
    front.internalFormat = GL_RGBA16F;
    front.type = GL_FLOAT;
    target->AddTexture(front, 0);
    ASSERT_EQ(target->textures.size(), 3u);
    EXPECT_EQ(target->FindTexture(GL_COLOR_ATTACHMENT0), target->textures[0]);
    EXPECT_EQ(target->textures[0]->desc.internalFormat, GL_RGBA16F);
    EXPECT_EQ(target->FindTexture(GL_COLOR_ATTACHMENT1), nullptr);
}

TEST_F(GLRenderTargetBackendTest, ResizeMakesOnlyOtherSizesAgainInTheirPlaces)
{
    CountedPtr<RenderTarget> target(new RenderTarget);
    target->AddTexture(ColourTexture(640, 480));
    target->AddRenderbuffer(DepthBuffer(640, 480));
    const GLuint oldTexture = target->textures[0]->texture;

    // An unrelated framebuffer is bound so that the test can tell whether Resize, which has to
    // work on the target's own, puts the former binding back.
    GLuint other = 0;
    glGenFramebuffers(1, &other);
    glBindFramebuffer(GL_FRAMEBUFFER, other);
    target->Resize(800, 600);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), other);   // the binding from before is back
    ASSERT_EQ(target->textures.size(), 1u);
    ASSERT_EQ(target->renderbuffers.size(), 1u);
    EXPECT_EQ(target->textures[0]->desc.width, 800);
    EXPECT_EQ(target->renderbuffers[0]->desc.height, 600);
    EXPECT_FALSE(glIsTexture(oldTexture));
    glBindTexture(GL_TEXTURE_2D, target->textures[0]->texture);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 800);
    EXPECT_EQ(RenderbufferParameter(target->renderbuffers[0]->renderbuffer, GL_RENDERBUFFER_HEIGHT), 600);

    // A second resize to the same size must keep the texture, which an unchanged GL name shows.
    const GLuint kept = target->textures[0]->texture;
    target->Resize(800, 600);
    EXPECT_EQ(target->textures[0]->texture, kept);
    target->Bind();
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &other);
}

TEST_F(GLRenderTargetBackendTest, DeletingTheFramebufferFreesEverything)
{
    CountedPtr<RenderTarget> target(new RenderTarget);
    target->AddTexture(ColourTexture(16, 16));
    target->AddRenderbuffer(DepthBuffer(16, 16));
    // The names are copied first because the attachment objects that hold them leave the lists
    // with DeleteFramebuffer.
    const GLuint texture = target->textures[0]->texture;
    const GLuint renderbuffer = target->renderbuffers[0]->renderbuffer;
    const GLuint framebuffer = target->framebuffer;
    target->DeleteFramebuffer();
    EXPECT_TRUE(target->textures.empty());
    EXPECT_TRUE(target->renderbuffers.empty());
    EXPECT_EQ(target->framebuffer, 0u);
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(glIsRenderbuffer(renderbuffer));
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    target->Bind();   // a new framebuffer on the next use
    EXPECT_NE(target->framebuffer, 0u);
}

TEST_F(GLRenderTargetBackendTest, MultisampleAttachments)
{
    CountedPtr<RenderTarget> target(new RenderTarget);
    EXPECT_EQ(target->AddTexture(ColourTexture(32, 32, 4)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, target->textures[0]->texture);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES), 4);
    // Texture and renderbuffer both have 4 samples, so the mixed framebuffer can be complete.
    EXPECT_EQ(target->AddRenderbuffer(DepthBuffer(32, 32, RenderbufferAttachmentDesc::MODE_MULTISAMPLE)),
              GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(RenderbufferParameter(target->renderbuffers[0]->renderbuffer, GL_RENDERBUFFER_SAMPLES), 4);
}

TEST_F(GLRenderTargetBackendTest, CoverageSamplingFallsBackToMultisamplingWithoutTheNVIDIAEntryPoint)
{
    // Whatever this driver offers, the entry point is missing here.
    const auto saved = __glewRenderbufferStorageMultisampleCoverageNV;
    // GLEW keeps each entry point in a global pointer, so clearing it makes the driver look as if
    // it lacked the function.
    __glewRenderbufferStorageMultisampleCoverageNV = nullptr;
    LogCapture capture;
    CountedPtr<RenderTarget> target(new RenderTarget);
    target->AddTexture(ColourTexture(32, 32, 4));
    const std::uint32_t status =
        target->AddRenderbuffer(DepthBuffer(32, 32, RenderbufferAttachmentDesc::MODE_COVERAGE));
    // Added only to show that a second fallback logs nothing more.
    target->AddRenderbuffer(DepthBuffer(32, 32, RenderbufferAttachmentDesc::MODE_COVERAGE));
    // The pointer is shared by the whole process, so it is put back before the results are
    // checked.
    __glewRenderbufferStorageMultisampleCoverageNV = saved;
    EXPECT_EQ(status, GLenum(GL_FRAMEBUFFER_COMPLETE));
    // The fallback uses the 4 samples and not the 8 coverage samples, which keeps it in step with
    // the colour texture.
    EXPECT_EQ(RenderbufferParameter(target->renderbuffers[0]->renderbuffer, GL_RENDERBUFFER_SAMPLES), 4);
    EXPECT_EQ(capture.Count(), 1u);   // said once, not for every renderbuffer
    EXPECT_TRUE(capture.Has("<RenderTarget>Coverage sampling is not supported by the driver, using multisampling",
                            LOG_WARNING));
}

}  // namespace
}  // namespace KELO
