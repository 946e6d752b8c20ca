#pragma once
// The built-in modules linked into the program. Each module declares itself in its own folder
// (kelo_builtin_module in base_modules/<name>/CMakeLists.txt); the build writes the definition of
// RegisterLinkedModules from those declarations, so the application names no module.

namespace KELO {

// Registers the factory of every built-in module the program links in (RegisterBuiltinModule).
void RegisterLinkedModules();

}  // namespace KELO
