#include <GL/glew.h>

#include "gui/graphics/glextensions.h"

#include "kernel/kernel.h"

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
    Kernel* kernel = Kernel::Get();
    const bool ok = (kernel && kernel->InitGLEW()) || InitGLEWForCurrentContext();
    if (ok) loaded = true;
    return ok;
}

}  // namespace KELO
