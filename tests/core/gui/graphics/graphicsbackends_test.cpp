/*
 * Checks that InstallGraphicsBackends fills three shared slots: the image factory's fallback
 * creator, the texture uploader and the render target backend.
 */
#include <GL/glew.h>

#include "gui/graphics/graphicsbackends.h"

#include "gui/graphics/glrendertargetbackend.h"
#include "gui/graphics/gltextureuploader.h"
#include "image/imagefactory.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(GraphicsBackends, LendTheSceneModelTheGUIsImagesAndGLCalls)
{
    // The setters return what was installed, to be put back at the end. Starting from null shows
    // that whatever is found later came from the install call.
    const ImageFactory::Creator fallback = ImageFactory::SetFallback(nullptr);
    TextureUploader* uploader = TextureUploader::Set(nullptr);
    RenderTargetBackend* renderTargets = RenderTarget::SetBackend(nullptr);

    InstallGraphicsBackends();
    CountedPtr<Image> png = ImageFactory::CreateForFile("wood.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->GetKind(), IMAGE_KIND_COMMON);
    EXPECT_EQ(ImageFactory::CreateForFile("sky.hdr")->GetKind(), IMAGE_KIND_HDR);
    EXPECT_NE(dynamic_cast<GLTextureUploader*>(TextureUploader::Get()), nullptr);
    EXPECT_NE(dynamic_cast<GLRenderTargetBackend*>(RenderTarget::GetBackend()), nullptr);

    ImageFactory::SetFallback(fallback);
    TextureUploader::Set(uploader);
    RenderTarget::SetBackend(renderTargets);
}

}  // namespace
}  // namespace KELO
