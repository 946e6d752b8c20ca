#include "kernel/modules/module.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/log/flexilog.h"
#include "kernel/modules/modulethread.h"
#include "kernel/modules/processhooks.h"
#include "kernel/params/parameterregistry.h"
#include "kernel/params/paramparse.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <mutex>

namespace KELO {

Module::Module(const ModuleID& id, const wxString& name_, std::int32_t moduleType_, Kernel* kernel_)
    : moduleID(id), name(name_), moduleType(moduleType_), kernel(kernel_),
      listeners(kernel_ ? kernel_->ShareEventHandler() : nullptr),
      eventTimeoutID(name_, "eventTimeout", std::uint16_t(id.Instance()), "Timeout for waiting on new event")
{
    wxLog::DontCreateOnDemand();
    bool initFailed = false;
    if (!wxTheApp) {
        initializer = std::make_unique<wxInitializer>();
        initFailed = !initializer->IsOk();
    }
    // A module library carries its own copy of the kernel's globals: point them at the running kernel,
    // its log and the program's hooks, so that everything the module does reaches them.
    if (kernel) attachedCode = AttachCode(kernel);
    if (initFailed) LogHelper("<Module>Error: Cannot initialize wxWidgets, module will not work properly.", LOG_ERROR);

    if (kernel) {
        const wxString value = kernel->GetParameters().Set(eventTimeoutID, "1000", wxString());
        ApplyEventTimeout(value, false);
        if (EventHandler* handler = kernel->GetEventHandler()) {
            handler->RegisterListener(moduleID, Event::QUIT);
            handler->RegisterListener(moduleID, Event::LOG_LEVEL_SET);
            handler->RegisterListener(moduleID, Event::PARAM_CHANGED);
        }
    }
}

Module::~Module()
{
    if (const std::shared_ptr<EventHandler> handler = listeners.lock())
        handler->UnregisterListener(moduleID, EventHandler::ALL_TYPES);
    queue.ReleaseAll();
    if (attachedCode) DetachCode();
    if (initializer) initializer.reset();
}

namespace {
// The instances that made the kernel's log this copy's active log, or the program's hooks this copy's
// hooks. A module library has a copy of the module code (and of the log's pointer and the hooks) of its
// own, which its first instance finds unset; the program's own copy is set by the kernel's owner and
// never counted.
std::mutex attachLock;
int attachedInstances = 0;
bool hooksInstalled = false;
}  // namespace

bool Module::AttachCode(Kernel* kernel)
{
    std::lock_guard<std::mutex> guard(attachLock);
    // Only a library's copy of the process-wide kernel pointer needs setting (the log looks the kernel
    // up through it); the program's own copy names the program's kernel, whichever kernel made this
    // instance.
    if (!kernel->IsProgramCode()) Kernel::SetInstance(kernel);
    bool attached = attachedInstances > 0;   // shares the attachment that an earlier instance of this copy made
    // Every instance takes them afresh: the program may have installed others since.
    if (!kernel->IsProgramCode()) {
        kernel->GetProgramHooks().Install();
        hooksInstalled = true;
        attached = true;
    }
    FlexiLog* target = kernel->GetLogTarget();
    if (target && FlexiLog::GetActive() != target) {
        FlexiLog::SetActive(target);
        attached = true;
    }
    if (attached) ++attachedInstances;
    return attached;
}

void Module::DetachCode()
{
    std::lock_guard<std::mutex> guard(attachLock);
    // The last of them lets the log and the hooks go, so that a library never points at a log or a
    // backend that is gone. Letting go at the first QUIT would silence the instances that still run.
    if (--attachedInstances > 0) return;
    FlexiLog::SetActive(nullptr);
    if (hooksInstalled) ProcessHooks().Install();
    hooksInstalled = false;
}

void Module::ApplyEventTimeout(const wxString& text, bool logFailure)
{
    std::uint32_t value = eventTimeout;
    if (logFailure) {
        if (!ParseULongParam(text, eventTimeoutID, value)) return;
    } else if (!ReadULongText(text, value)) {
        value = DEFAULT_EVENT_TIMEOUT;   // at registration a text without a number is not reported
    }
    eventTimeout = value == 0 ? DEFAULT_EVENT_TIMEOUT : value;
}

void Module::SetThread(std::shared_ptr<ThreadGroup> group, std::shared_ptr<const ThreadGroup::Member> started)
{
    std::lock_guard<std::mutex> guard(threadLock);
    threadGroup = std::move(group);
    thread = std::move(started);
}

bool Module::WaitForThreadEnd(std::chrono::milliseconds timeout)
{
    std::shared_ptr<ThreadGroup> group;
    std::shared_ptr<const ThreadGroup::Member> current;
    {
        std::lock_guard<std::mutex> guard(threadLock);
        group = threadGroup;
        current = thread;
    }
    if (current && !current->WaitFinished(timeout)) return false;
    if (!IsThreadFinished()) return false;   // claimed by a thread that is only being made
    if (group) group->Reap();
    return true;
}

void Module::loop()
{
    *threadFinished = false;   // already claimed by the thread that runs it
    running = true;
    onStart();
    while (running.load()) {
        run();
        processNextEvent();
    }
    onStop();
    onDone();
}

std::uint32_t Module::GetEventWait() const { return std::min(eventTimeout.load(), eventWaitLimit.load()); }

void Module::processNextEvent()
{
    EventPtr event = queue.Pop(GetEventWait());
    if (!event) return;
    processEvent(event.get());   // the module looks at it; it is released here afterwards
}

void Module::processEvent(Event* event)
{
    switch (event->type) {
    case Event::QUIT:
        running = false;
        break;
    case Event::LOG_LEVEL_SET:
        ApplyLogLevel(static_cast<unsigned>(PayloadOf<Event::LOG_LEVEL_SET>(*event).level));
        break;
    case Event::PARAM_CHANGED: {
        const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
        if (change.id == eventTimeoutID) ApplyEventTimeout(change.value, true);
        break;
    }
    default:
        break;
    }
}

int Module::processEventSync(int, void*) { return 0; }

}  // namespace KELO
