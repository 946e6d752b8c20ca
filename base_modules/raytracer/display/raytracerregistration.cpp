#include "kernel/modules/builtinmodules.h"
#include "raytracer/display/windowdisplay.h"

namespace KELO {

// Called by the program before the kernel starts (kelo_builtin_module in this folder's CMakeLists.txt):
// the program's "RayTracer" shows its frames in its render window.
void RegisterRayTracer() { RegisterBuiltinModule("RayTracer", &CreateDisplayedRayTracer); }

}  // namespace KELO
