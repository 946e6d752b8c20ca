#include "kernel/events/eventhandler.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/kernel.h"
#include "kernel/log/flexilog.h"
#include "kernel/modules/module.h"
#include "kernel/params/guiparaminfo.h"
#include "kernel/params/parameterregistry.h"
#include "kernel/params/paramparse.h"

#include <wx/app.h>

#include <algorithm>

namespace KELO {

namespace {
struct KernelParameter {
    const char* name;
    const char* defaultValue;
    GUIParamType control;
    const char* description;
};

// In registration order.
const KernelParameter KERNEL_PARAMETERS[] = {
    {"cloneSceneData", "0", CONTROL_CHECKBOX, "Clone scene data in events."},
    {"evtsPerIteration", "128", CONTROL_SPIN, "Number of events processed in one iteration of main thread."},
    {"logSyncEveryMsg", "0", CONTROL_CHECKBOX, "Save log messages to file immediatelly."},
    {"fastExit", "1", CONTROL_CHECKBOX, "Use exit(0) for end of application.\n(It is not \"correct\" but it is fast.)"},
    {"presentationMode", "0", CONTROL_CHECKBOX, "Turn presentaion mode on/off."},
    {"iconsSize", "32", CONTROL_TEXT, "Size of icons used in toolbar."},
};
constexpr int KERNEL_PARAMETER_COUNT = int(std::size(KERNEL_PARAMETERS));

void WakeGuiThread()
{
    if (wxTheApp) wxTheApp->WakeUpIdle();
}
}  // namespace

const ParameterID& EventHandler::KernelParameterID(int index)
{
    static const std::vector<ParameterID> ids = [] {
        std::vector<ParameterID> list;
        for (const KernelParameter& p : KERNEL_PARAMETERS) list.emplace_back("kernel", p.name, "0", p.description);
        return list;
    }();
    return ids.at(std::size_t(index));
}

EventHandler::EventHandler(ParameterRegistry& parameters, unsigned poolThreads)
    : pool(poolThreads ? poolThreads : Platform::CPUCount())
{
    for (auto& list : listeners) list = std::make_shared<const std::vector<ModuleID>>();
    parameters.SetEventHandler(this);
    RegisterKernelParameters(parameters);
    try {
        threadRunning = true;
        thread = std::thread([this] { ThreadLoop(); });
    } catch (const std::exception&) {
        threadRunning = false;   // not started: nothing to wait for at shut-down
    }
}

EventHandler::~EventHandler() { Shutdown(); }

void EventHandler::RegisterKernelParameters(ParameterRegistry& parameters)
{
    for (int i = 0; i < KERNEL_PARAMETER_COUNT; ++i) {
        const ParameterID& id = KernelParameterID(i);
        const wxString value = parameters.Set(id, KERNEL_PARAMETERS[i].defaultValue, wxString());
        ApplyKernelParameter(id, value);
        GUIParamInfo info(id, KERNEL_PARAMETERS[i].control);
        if (id.name == "evtsPerIteration") {
            info.min = 1;
            info.max = 10000;
        }
        PostToMainThread(NewEvent<Event::GUI_PARAM_REGISTER>(info, value));
    }
}

bool EventHandler::ApplyKernelParameter(const ParameterID& id, const wxString& value)
{
    if (id.pool != "kernel") return false;
    const ParameterID full("kernel", id.name, id.inst);
    if (id.name == "cloneSceneData") cloneSceneData = ParseBoolParam(value);
    else if (id.name == "logSyncEveryMsg") {
        logSyncEveryMsg = ParseBoolParam(value);
        if (FlexiLog* log = FlexiLog::GetActive()) log->SetSyncEveryMessage(logSyncEveryMsg);
    } else if (id.name == "fastExit") fastExit = ParseBoolParam(value);
    else if (id.name == "presentationMode") presentationMode = ParseBoolParam(value);
    else if (id.name == "evtsPerIteration") {
        std::int32_t count = evtsPerIteration;
        // Below 1 the main queue would never drain again.
        if (ParseIntParam(value, full, count)) evtsPerIteration = std::max(1, count);
    } else if (id.name == "iconsSize") {
        std::int32_t size = iconsSize;
        if (ParseIntParam(value, full, size)) iconsSize = std::clamp(size, 16, 256);
    } else {
        return false;
    }
    return true;
}

// ---- Queues ---------------------------------------------------------------------------------------

void EventHandler::PostToMainThread(Event* event, bool front)
{
    if (!event) return;
    mainQueue.Push(event, front);
    WakeGuiThread();
}

void EventHandler::PostToSecondQueue(Event* event, bool front)
{
    if (!event) return;
    secondQueue.Push(event, front);
}

void EventHandler::Dispatch(Event* event)
{
    Dispatcher run;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        run = dispatcher;
    }
    if (run) run(event);
}

bool EventHandler::ProcessMainQueue()
{
    const int limit = std::max(1, evtsPerIteration.load());
    Kernel* kernel = Kernel::Get();
    for (int count = 0; !mainQueue.IsEmpty(); ) {
        if (count >= limit) return true;
        ++count;
        Event* event = mainQueue.Pop(0);
        if (!event) continue;
        event->next = nullptr;
        if (kernel && kernel->IsShuttingDown() && event->type != Event::LOG_MESSAGE) {
            ReleaseEvent(event);
            continue;
        }
        Dispatch(event);
        DistributeEvent(event);
    }
    return false;
}

void EventHandler::ThreadLoop()
{
    threadID = Platform::CurrentThreadID();
    while (!threadStop.load()) {
        Event* event = secondQueue.Pop(1000);
        if (!event) continue;
        event->next = nullptr;
        Kernel* kernel = Kernel::Get();
        if (kernel && kernel->IsShuttingDown() && event->type != Event::LOG_MESSAGE) {
            ReleaseEvent(event);
            continue;
        }
        Dispatch(event);
        if (event->type == Event::LOG_MESSAGE) ReleaseEvent(event);
        else DistributeEvent(event);
    }
    threadRunning = false;
}

// ---- Listeners ------------------------------------------------------------------------------------

void EventHandler::RegisterListener(ModuleID module, std::int32_t type)
{
    if (type < 0 || type >= ALL_TYPES) {
        LogHelper("<EventHandler>Error registering listener, invalid event type", LOG_ERROR);
        return;
    }
    std::lock_guard<std::mutex> guard(listenerLock);
    const auto& current = *listeners[std::size_t(type)];
    if (std::find(current.begin(), current.end(), module) != current.end()) return;
    // Copy on write: distributions in flight keep reading the list they took.
    auto updated = std::make_shared<std::vector<ModuleID>>(current);
    updated->push_back(module);
    listeners[std::size_t(type)] = std::move(updated);
}

void EventHandler::UnregisterListener(ModuleID module, std::int32_t type)
{
    std::lock_guard<std::mutex> guard(listenerLock);
    const int first = (type >= 0 && type < ALL_TYPES) ? type : 0;
    const int last = (type >= 0 && type < ALL_TYPES) ? type : ALL_TYPES - 1;
    for (int t = first; t <= last; ++t) {
        const auto& current = *listeners[std::size_t(t)];
        if (std::find(current.begin(), current.end(), module) == current.end()) continue;
        auto updated = std::make_shared<std::vector<ModuleID>>();
        for (ModuleID id : current)
            if (!(id == module)) updated->push_back(id);
        listeners[std::size_t(t)] = std::move(updated);
    }
}

std::shared_ptr<const std::vector<ModuleID>> EventHandler::ListenersOf(std::int32_t type) const
{
    if (type < 0 || type >= ALL_TYPES) return nullptr;
    std::lock_guard<std::mutex> guard(listenerLock);
    return listeners[std::size_t(type)];
}

std::vector<ModuleID> EventHandler::GetListeners(std::int32_t type) const
{
    auto list = ListenersOf(type);
    return list ? *list : std::vector<ModuleID>();
}

void EventHandler::SetModuleResolver(ModuleResolver newResolver)
{
    std::lock_guard<std::mutex> guard(hookLock);
    resolver = std::move(newResolver);
}

void EventHandler::SetDispatcher(Dispatcher newDispatcher)
{
    std::lock_guard<std::mutex> guard(hookLock);
    dispatcher = std::move(newDispatcher);
}

std::shared_ptr<Module> EventHandler::FindModule(ModuleID id) const
{
    ModuleResolver find;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        find = resolver;
    }
    if (find) return find(id);
    Kernel* kernel = Kernel::Get();
    return kernel ? kernel->GetModule(id) : nullptr;
}

void EventHandler::DistributeEvent(Event* event)
{
    if (!event) return;
    auto list = ListenersOf(event->type);
    if (!list || list->empty()) {
        ReleaseEvent(event);
        return;
    }
    const bool front = event->type == Event::QUIT;
    for (std::size_t i = 1; i < list->size(); ++i) {
        if (auto module = FindModule((*list)[i])) module->GetQueue().Push(CloneEvent(event), front);
    }
    if (auto first = FindModule((*list)[0])) {
        event->next = nullptr;
        first->GetQueue().Push(event, front);
    } else {
        ReleaseEvent(event);
    }
}

int EventHandler::OfferSync(std::int32_t type, void* payload)
{
    auto list = ListenersOf(type);
    if (!list) return 0;
    for (ModuleID id : *list) {
        auto module = FindModule(id);
        if (!module) continue;
        const int answer = module->processEventSync(type, payload);
        // A variant-state query is answered only by a listener that also says it handled it.
        if (type == Event::SCENE_VARIANT_STATE_QUERY) {
            if (answer != 0 && static_cast<SceneVariantStateQueryPayload*>(payload)->handled) return answer;
        } else if (answer == 1) {
            return 1;
        }
    }
    return 0;
}

// ---- Input ------------------------------------------------------------------------------------------

void EventHandler::OnMouse(const MouseInput& input) { DistributeEvent(NewEvent<Event::INPUT_MOUSE>(input)); }

bool EventHandler::OnKey(const KeyInput& input)
{
    DistributeEvent(NewEvent<Event::INPUT_KEY>(input));
    return input.kind == KeyInput::KEY_UP && (input.keyCode == 67 || input.keyCode == 99) &&
           input.HasModifier(MODIFIER_ALT) && input.HasModifier(MODIFIER_CONTROL) && input.HasModifier(MODIFIER_SHIFT);
}

// ---- Jobs -------------------------------------------------------------------------------------------

void EventHandler::AddJob(ThreadPoolJob* job) { pool.AddJob(job); }

bool EventHandler::StartJobThread(ThreadPoolJob* job) { return pool.StartJobThread(job); }

// ---- Shut-down ----------------------------------------------------------------------------------------

void EventHandler::StopThreads()
{
    pool.Stop();
    threadStop = true;
    secondQueue.WakeAll();
    if (thread.joinable()) thread.join();
}

void EventHandler::Shutdown()
{
    if (shutDown) return;
    shutDown = true;
    StopThreads();
    {
        std::lock_guard<std::mutex> guard(listenerLock);
        for (auto& list : listeners) list = std::make_shared<const std::vector<ModuleID>>();
    }
    // What is left is released without effect; a log line is still written.
    for (EventQueue* queue : {&mainQueue, &secondQueue}) {
        while (Event* event = queue->Pop(0)) {
            event->next = nullptr;
            if (event->type == Event::LOG_MESSAGE) Dispatch(event);
            ReleaseEvent(event);
        }
    }
}

}  // namespace KELO
