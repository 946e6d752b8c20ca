#include "iofhs/iofhs.h"
#include "kernel/modules/builtinmodules.h"

namespace KELO {

// Called by the program before the kernel starts (kelo_builtin_module in this folder's CMakeLists.txt).
void RegisterIOFhs() { RegisterBuiltinModule("IOFhs", &IOFhs::Create); }

}  // namespace KELO
