#include <GL/glew.h>

#include "gui/graphics/graphicsbackends.h"

#include "gui/graphics/glrendertargetbackend.h"
#include "gui/graphics/gltextureuploader.h"
#include "gui/services/guitextfonttoolkit.h"
#include "gui/services/imagecommon.h"
#include "gui/services/wxpixelimagetoolkit.h"
#include "image/imagefactory.h"

namespace KELO {

void InstallGraphicsBackends()
{
    // The headless scene model reaches the graphics library, the toolkit's images and its fonts through
    // these. Function statics: they outlive every image, render target and text, released at exit.
    static GLTextureUploader uploader;
    static GLRenderTargetBackend renderTargets;
    static GuiTextFontToolkit textFonts;
    static WxPixelImageToolkit pixelImages;
    ImageFactory::SetFallback([]() -> CountedPtr<Image> { return MakeCounted<ImageCommon>(); });
    TextureUploader::Set(&uploader);
    RenderTarget::SetBackend(&renderTargets);
    TextFontToolkit::Set(&textFonts);
    PixelImageToolkit::Set(&pixelImages);
}

}  // namespace KELO
