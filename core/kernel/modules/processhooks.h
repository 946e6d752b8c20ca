#pragma once
// The process-wide hooks through which the headless layers reach what the program installs at start-up
// (the GUI's image class and graphics backends, its fonts, the kernel's way out). A module library links
// its own copy of those layers, whose hooks start empty; its instances copy the program's into it
// (Module::AttachCode), so scene code run in a library finds the same loaders and backends as the
// program's. A new hook is added here, to the record and to both functions, and libraries get it too.
// The kernel pointer and the log are attached by Module::AttachCode itself.

#include "base/check.h"
#include "base/rwlock.h"
#include "image/imagefactory.h"

namespace KELO {

class PixelImageToolkit;
class RenderTargetBackend;
class TextFontToolkit;
class TextureUploader;

struct ProcessHooks {
    ImageFactory::Creator imageFallback = nullptr;
    TextureUploader* textureUploader = nullptr;
    PixelImageToolkit* pixelImages = nullptr;
    TextFontToolkit* textFonts = nullptr;
    RenderTargetBackend* renderTargets = nullptr;
    LockCheckFailureHandler lockCheckFailure = nullptr;
    CheckFailureHandler checkFailure = nullptr;
    // RunProcessEndHook of the copy the record was read in: another copy's EndProcess runs the hook
    // that copy holds at that moment, not one it held when the record was read.
    void (*runProcessEndHook)() = nullptr;

    // The hooks as the copy of the code this is compiled into holds them.
    static ProcessHooks Current();
    // Makes them the hooks of the copy of the code this is compiled into; null entries clear them.
    void Install() const;
};

}  // namespace KELO
