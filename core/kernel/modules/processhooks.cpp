#include "kernel/modules/processhooks.h"

#include "image/pixelimagetoolkit.h"
#include "image/textureupload.h"
#include "kernel/processexit.h"
#include "scene/geometry/textfont.h"
#include "scene/materials/rendertarget.h"

namespace KELO {

// A hook added to the record is read and installed below as well.
static_assert(sizeof(ProcessHooks) == 8 * sizeof(void*));

ProcessHooks ProcessHooks::Current()
{
    ProcessHooks hooks;
    hooks.imageFallback = ImageFactory::GetFallback();
    hooks.textureUploader = TextureUploader::Get();
    hooks.pixelImages = PixelImageToolkit::Get();
    hooks.textFonts = TextFontToolkit::Get();
    hooks.renderTargets = RenderTarget::GetBackend();
    hooks.lockCheckFailure = GetLockCheckFailureHandler();
    hooks.checkFailure = GetCheckFailureHandler();
    hooks.runProcessEndHook = &RunProcessEndHook;
    return hooks;
}

void ProcessHooks::Install() const
{
    ImageFactory::SetFallback(imageFallback);
    TextureUploader::Set(textureUploader);
    PixelImageToolkit::Set(pixelImages);
    TextFontToolkit::Set(textFonts);
    RenderTarget::SetBackend(renderTargets);
    SetLockCheckFailureHandler(lockCheckFailure);
    SetCheckFailureHandler(checkFailure);
    // This copy's own runner already runs this copy's hook (and would call itself as its hook).
    if (!runProcessEndHook)
        SetProcessEndHook(nullptr);
    else if (runProcessEndHook != &RunProcessEndHook)
        SetProcessEndHook([run = runProcessEndHook] { run(); });
}

}  // namespace KELO
