/*
 * Keeps one factory slot per entry of the built-in name table, so a name's position there is the
 * index that matching, factory lookup and the server filter share.
 */
#include "kernel/modules/builtinmodules.h"

#include <array>
#include <atomic>

namespace KELO {

namespace {
// Static storage starts each slot at null; the atomics let registration and lookup run on
// different threads without a lock.
std::array<std::atomic<BuiltinModuleFactory>, BUILTIN_MODULE_COUNT> factories{};
}

bool RegisterBuiltinModule(const wxString& name, BuiltinModuleFactory factory)
{
    for (std::size_t i = 0; i < BUILTIN_MODULE_COUNT; ++i) {
        if (name == BUILTIN_MODULE_NAMES[i]) {
            factories[i] = factory;
            return true;
        }
    }
    return false;
}

int MatchBuiltinModule(const wxString& namePart)
{
    // A longer file name still matches: "IOStlOld" gives 3, while "iostl" gives -1.
    for (std::size_t i = 0; i < BUILTIN_MODULE_COUNT; ++i)
        if (namePart.StartsWith(BUILTIN_MODULE_NAMES[i])) return int(i);
    return -1;
}

BuiltinModuleFactory GetBuiltinFactory(std::size_t index)
{
    return index < BUILTIN_MODULE_COUNT ? factories[index].load() : nullptr;
}

bool ServerHasBuiltin(std::uint32_t serverType, std::size_t index)
{
    switch (serverType) {
    case SERVER_MANIPULATOR: return index == 0;
    case SERVER_IO: return index >= 1 && index <= 7;
    case SERVER_RENDER: return index == 8;
    case SERVER_GENERAL: return index < BUILTIN_MODULE_COUNT;
    default: return false;
    }
}

}  // namespace KELO
