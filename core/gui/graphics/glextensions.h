#pragma once
// Loading the GL extension entry points. GLEW's function pointers are process-wide, so one successful
// load after the first context is made current serves every context of the one driver.

namespace KELO {

// Runs the extension loader for the context current on this thread; true when the entry points are
// there. Under an EGL context a GLX-built loader reports a missing GLX display although it has loaded
// everything, which counts as success.
bool InitGLEWForCurrentContext();

// Loads the entry points once: through the kernel when one runs (it knows the GUI), else directly.
// Later calls return at once after a success; after a failure (no current context yet) they try again.
bool EnsureGLEW();

}  // namespace KELO
