#include "kernel/modules/modulehandle.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace KELO {

namespace {
std::atomic<unsigned> waitLimit{10000};
}

void ModuleHandleBase::SetWaitLimit(unsigned milliseconds) { waitLimit = milliseconds; }
unsigned ModuleHandleBase::GetWaitLimit() { return waitLimit.load(); }

std::int32_t ModuleHandleBase::CurrentLogLevelIndex()
{
    switch (GetLogLevel()) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    default: return 4;
    }
}

void ModuleHandleBase::Post(EventPtr event) const
{
    if (EventHandler* handler = kernel.GetEventHandler()) handler->PostToMainThread(std::move(event));
}

bool ModuleHandleBase::WaitForThread(Module* instance, bool wait, unsigned limitMs)
{
    if (!instance) return true;
    const wxString label = instance->GetName() + " (" + instance->GetModuleID().ToString() + ")";
    if (!instance->IsRunning() && instance->IsThreadFinished()) {
        instance->WaitForThreadEnd(std::chrono::seconds(1));   // its last steps are quick; then it is joined
        LogHelper("<ModuleHandle>Module thread was already finished '" + label + "'", LOG_MESSAGE_LEVEL);
        return true;
    }
    if (instance->IsRunning()) {
        instance->stop();
        instance->GetQueue().Push(Event::CreateQuit());
    }
    if (!wait) return true;
    // A loop that has stopped may still be in onStop or onDone: wait for the thread itself, telling
    // the log each second how long it may still take.
    const unsigned limit = limitMs != 0 ? limitMs : waitLimit.load();
    unsigned waited = 0;
    while (!instance->WaitForThreadEnd(std::chrono::milliseconds(std::min(1000u, limit - waited)))) {
        waited += std::min(1000u, limit - waited);
        if (waited >= limit) return false;
        LogHelper(wxString::Format("<ModuleHandle>Waiting %i seconds for '", int((limit - waited) / 1000)) + label +
                      "' module's detached thread to finish",
                  LOG_MESSAGE_LEVEL);
    }
    LogHelper("<ModuleHandle>Module thread finished '" + label + "'", LOG_MESSAGE_LEVEL);
    return true;
}

}  // namespace KELO
