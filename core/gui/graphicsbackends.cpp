#include <GL/glew.h>

#include "gui/graphicsbackends.h"

#include "gui/glrendertargetbackend.h"
#include "gui/gltextureuploader.h"
#include "gui/imagecommon.h"
#include "scene/imagefactory.h"

namespace KELO {

void InstallGraphicsBackends()
{
    // Function statics: they outlive every image and render target, which may be released at exit.
    static GLTextureUploader uploader;
    static GLRenderTargetBackend renderTargets;
    ImageFactory::SetFallback([]() -> Image* { return new ImageCommon; });
    TextureUploader::Set(&uploader);
    RenderTarget::SetBackend(&renderTargets);
}

}  // namespace KELO
