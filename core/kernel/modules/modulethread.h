#pragma once
// The thread that runs one module instance's loop. It holds the instance, so an instance whose thread
// is still running is never destroyed under it, whatever its handle decided. Module threads belong to
// the group of the instance's kernel, which its shut-down joins; they are never detached.

#include <memory>

namespace KELO {

class Module;

class ModuleThread {
public:
    // Starts the loop on a new thread of its kernel's module thread group, unless a thread already
    // runs this instance's loop. False when the instance is busy, has no kernel, or the thread could
    // not be created (the last two logged).
    static bool Start(const std::shared_ptr<Module>& module);
};

}  // namespace KELO
