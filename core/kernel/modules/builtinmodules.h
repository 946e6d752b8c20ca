#pragma once
// The built-in modules: the thirteen names a module handle tries, in order, and the factories that
// build them. The application registers the factories of the modules it links in; a name without a
// factory creates nothing.

#include "kernel/modules/moduleid.h"

#include <wx/string.h>

#include <cstddef>

namespace KELO {

class Kernel;
class Module;

using BuiltinModuleFactory = Module* (*)(const ModuleID& id, const wxString& name, Kernel* kernel);

inline constexpr const char* BUILTIN_MODULE_NAMES[] = {
    "Navigation", "IOFhs",     "IOCsb",          "IOStl",          "IOVrml",     "IOObj", "IODof",
    "IOKelo",     "RayTracer", "LightEditor",    "MaterialAssign", "MaterialEditor", "SceneGraph",
};
inline constexpr std::size_t BUILTIN_MODULE_COUNT = std::size(BUILTIN_MODULE_NAMES);

// Sets (or, with null, clears) the factory of a built-in name; false for a name outside the table.
bool RegisterBuiltinModule(const wxString& name, BuiltinModuleFactory factory);
// The first built-in name that the file's name part begins with (case-sensitive), or -1.
int MatchBuiltinModule(const wxString& namePart);
BuiltinModuleFactory GetBuiltinFactory(std::size_t index);

// Which built-in names a server of this type registers, in order.
bool ServerHasBuiltin(std::uint32_t serverType, std::size_t index);

}  // namespace KELO
