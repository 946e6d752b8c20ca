#include "kernel/modules/modulethread.h"

#include "base/loghelper.h"
#include "kernel/kernel.h"
#include "kernel/modules/module.h"
#include "kernel/threads/threadgroup.h"

#include <exception>

namespace KELO {

bool ModuleThread::Start(const std::shared_ptr<Module>& module)
{
    if (!module) return false;
    Kernel* kernel = module->GetKernel();
    if (!kernel) {
        LogHelper("<ModuleThread>Module '" + module->GetName() + "' has no kernel to run its thread", LOG_ERROR);
        return false;
    }
    std::shared_ptr<ThreadGroup> group = kernel->ShareModuleThreads();
    // Claim the instance first: a second start while its loop runs must not run it twice.
    if (!module->ClaimThread()) return false;
    try {
        const wxString name = "module " + module->GetName() + " (" + module->GetModuleID().ToString() + ")";
        auto started = group->Start(name, [instance = module]() mutable {
            try {
                instance->loop();
            } catch (const std::exception& error) {
                LogHelper("<ModuleThread>Module '" + instance->GetName() + "' stopped by an exception: " +
                              wxString::FromUTF8(error.what()),
                          LOG_ERROR);
            } catch (...) {
                LogHelper("<ModuleThread>Module '" + instance->GetName() + "' stopped by an exception", LOG_ERROR);
            }
            // Only now, after onStop and onDone, may a waiting release go on; and only once this
            // thread has let go of the instance, so that the release deletes it on its own thread
            // and nothing of it runs here after the release has returned. An instance whose
            // release gave up waiting goes here, with this last reference.
            const std::shared_ptr<std::atomic<bool>> finished = instance->GetThreadFinishedFlag();
            instance.reset();
            *finished = true;
        });
        module->SetThread(std::move(group), std::move(started));
    } catch (const std::exception&) {
        module->SetThreadFinished();
        LogHelper("<ModuleHandle>Failed to create thread", LOG_ERROR);
        return false;
    }
    return true;
}

}  // namespace KELO
