#include <GL/glew.h>

#include "gui/graphicsbackends.h"

#include "gui/glrendertargetbackend.h"
#include "gui/gltextureuploader.h"
#include "gui/guitextfonttoolkit.h"
#include "gui/imagecommon.h"
#include "gui/wxpixelimagetoolkit.h"
#include "scene/imagefactory.h"

namespace KELO {

void InstallGraphicsBackends()
{
    // The headless scene model reaches the graphics library, the toolkit's images and its fonts through
    // these. Function statics: they outlive every image, render target and text, released at exit.
    static GLTextureUploader uploader;
    static GLRenderTargetBackend renderTargets;
    static GuiTextFontToolkit textFonts;
    static WxPixelImageToolkit pixelImages;
    ImageFactory::SetFallback([]() -> Image* { return new ImageCommon; });
    TextureUploader::Set(&uploader);
    RenderTarget::SetBackend(&renderTargets);
    TextFontToolkit::Set(&textFonts);
    PixelImageToolkit::Set(&pixelImages);
}

}  // namespace KELO
