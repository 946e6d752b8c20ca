#pragma once
// The thread that runs one module instance's loop. It holds the instance, so an instance whose thread
// is still running is never destroyed under it, whatever its handle decided. Module threads are joined
// by the process-wide group below, never detached.

#include <memory>

namespace KELO {

class Module;
class ThreadGroup;

class ModuleThread {
public:
    // Starts the loop on a new thread, unless a thread already runs this instance's loop. False when
    // the instance is busy or the thread could not be created (logged).
    static bool Start(const std::shared_ptr<Module>& module);
    // The group of every module thread. The kernel's shut-down joins it, and ends the process instead
    // when a module will not end.
    static ThreadGroup& Group();
};

}  // namespace KELO
