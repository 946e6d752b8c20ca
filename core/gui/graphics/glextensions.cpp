#include <GL/glew.h>

#include "gui/graphics/glextensions.h"

#include <atomic>

namespace KELO {

bool InitGLEWForCurrentContext()
{
    const GLenum result = glewInit();
    return result == GLEW_OK || (result == GLEW_ERROR_NO_GLX_DISPLAY && glCreateShader != nullptr);
}

bool EnsureGLEW()
{
    static std::atomic<bool> loaded{false};
    if (loaded.load()) return true;
    // The same loader the kernel's GUI services use (WxGuiServices::InitGLEW): GLEW's entry points are
    // process-wide, whichever kernel asks.
    const bool ok = InitGLEWForCurrentContext();
    if (ok) loaded = true;
    return ok;
}

}  // namespace KELO
