/*
 * Carries events between threads and on to the modules that listen for them. Posted events enter a
 * main queue, which ProcessMainQueue drains in bounded batches, or a second queue, drained by a
 * thread started in the constructor. Both paths take the same steps: Handle runs the dispatcher,
 * Handled releases whoever watches the record, and DistributeEvent hands the event or clones of it
 * to the listeners' queues. Hooks and listener lists are taken out under their lock and used after
 * it is released, so foreign code does not run under it. Shut-down stops the threads first and
 * then empties the queues, so that no watcher is left waiting.
 */
#include "kernel/events/eventhandler.h"

#include "base/loghelper.h"
#include "image/imagepixellimit.h"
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
// Defaults are kept as text because they go through the same parsing in ApplyKernelParameter as a
// value set later.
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
    {"maxImagePixels", "268435456", CONTROL_TEXT,
     "Most pixels an image file may decode to (width x height); larger images are not loaded."},
};

// Without a wx application there is nothing to wake; the event then stays queued until
// ProcessMainQueue is next called.
void WakeGuiThread()
{
    if (wxTheApp) wxTheApp->WakeUpIdle();
}
}  // namespace

// Loops run to the header's count and index this table with it, so a row added or removed must
// change both.
static_assert(EventHandler::KERNEL_PARAMETER_COUNT == int(std::size(KERNEL_PARAMETERS)));

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. An index outside the table throws std::out_of_range.
const ParameterID& EventHandler::KernelParameterID(int index)
{
    static const std::vector<ParameterID> ids = [] {
        std::vector<ParameterID> list;
        for (const KernelParameter& p : KERNEL_PARAMETERS) list.emplace_back("kernel", p.name, "0", p.description);
        return list;
    }();
    return ids.at(std::size_t(index));
}

// Zero poolThreads means as many as the CPU count. A null owner is allowed: Handle and FindModule
// test for it. The thread starts last, after the listener lists and parameters it may touch are
// set up.
EventHandler::EventHandler(ParameterRegistry& parameters, unsigned poolThreads, const Kernel* owner)
    : owner(owner), pool(std::make_shared<ThreadPool>(poolThreads ? poolThreads : Platform::CPUCount()))
{
    // No slot may be null: registering and unregistering dereference the list without a test.
    for (auto& list : listeners) list = std::make_shared<const std::vector<ModuleID>>();
    parameters.SetEventHandler(this);
    RegisterKernelParameters(parameters);
    try {
        // Set before the thread exists; set afterwards, it could overwrite the false that
        // ThreadLoop stores when it ends.
        threadRunning = true;
        thread = std::thread([this] { ThreadLoop(); });
    } catch (const std::exception&) {
        threadRunning = false;   // not started: nothing to wait for at shut-down
    }
}

// Harmless after an explicit Shutdown, which returns at once the second time.
EventHandler::~EventHandler() { Shutdown(); }

// Applies and announces the value that Set returns, not the table's default. The GUI records are
// only queued here and take effect once the main queue is processed.
void EventHandler::RegisterKernelParameters(ParameterRegistry& parameters)
{
    for (int i = 0; i < KERNEL_PARAMETER_COUNT; ++i) {
        const ParameterID& id = KernelParameterID(i);
        const wxString value = parameters.Set(id, KERNEL_PARAMETERS[i].defaultValue, wxString());
        ApplyKernelParameter(id, value);
        GUIParamInfo info(id, KERNEL_PARAMETERS[i].control);
        // This range is for the control; ApplyKernelParameter itself enforces only the lower end.
        if (id.name == "evtsPerIteration") {
            info.min = 1;
            info.max = 10000;
        }
        PostToMainThread(NewEvent<Event::GUI_PARAM_REGISTER>(info, value));
    }
}

// The result tells whether the id names a kernel parameter, not whether the value was usable: a
// number that fails to parse leaves the setting as it was and still gives true.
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
        // Out-of-range sizes are pulled to the nearest end: 8 becomes 16 and 1000 becomes 256.
        if (ParseIntParam(value, full, size)) iconsSize = std::clamp(size, 16, 256);
    } else if (id.name == "maxImagePixels") {
        // The table's default of 268435456 equals 16384 x 16384 pixels.
        std::uint32_t pixels = 0;
        if (ParseULongParam(value, full, pixels)) SetImagePixelLimit(pixels);
    } else {
        return false;
    }
    return true;
}

// ---- Queues ---------------------------------------------------------------------------------------

void RecordWatch::Wait()
{
    // Testing the flag lets Wait return at once when MarkDone came first, and sends a spurious
    // wake-up back to sleep.
    std::unique_lock<std::mutex> guard(lock);
    done.wait(guard, [this] { return handled; });
}

bool RecordWatch::IsDone() const
{
    std::lock_guard<std::mutex> guard(lock);
    return handled;
}

// The flag changes under the lock, so a waiter cannot miss it between its test and its sleep.
void RecordWatch::MarkDone()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        handled = true;
    }
    done.notify_all();
}

// The returned watch is done once the record has been through the dispatcher or was dropped at
// shut-down; listeners may not have received it yet. A null event gives a watch that is already
// done.
std::shared_ptr<RecordWatch> EventHandler::PostWatched(EventPtr event, bool toSecondQueue, bool front)
{
    auto watch = std::make_shared<RecordWatch>();
    if (!event) {
        watch->MarkDone();
        return watch;
    }
    {
        // The entry must exist before the event is posted: another thread could otherwise handle
        // it first, find no watch, and leave the waiter hanging. The key is the event's address,
        // which has to be read before the pointer is moved away.
        std::lock_guard<std::mutex> guard(watchLock);
        watches[event.get()] = watch;
        ++watchCount;
    }
    if (toSecondQueue) PostToSecondQueue(std::move(event), front);
    else PostToMainThread(std::move(event), front);
    return watch;
}

// Gives the number to pass as seen to WaitForRenderImage. Read it before asking for the image, so
// that a finish in between is noticed. A name not yet counted gives 0.
std::uint64_t EventHandler::GetRenderImagesFinished(const wxString& fileName) const
{
    std::lock_guard<std::mutex> guard(renderImageLock);
    const auto found = renderImagesFinished.find(fileName);
    return found == renderImagesFinished.end() ? 0 : found->second;
}

void EventHandler::NoteRenderImageFinished(const wxString& fileName)
{
    {
        std::lock_guard<std::mutex> guard(renderImageLock);
        ++renderImagesFinished[fileName];
    }
    renderImageFinished.notify_all();
}

// Waits until the file's count differs from seen or stopped() says so. With seen 2, a finish that
// raises the count to 3 gives true; false means the wait was stopped with the count unchanged.
// stopped() runs with renderImageLock held, so it must not call the methods here that take that
// lock.
bool EventHandler::WaitForRenderImage(const wxString& fileName, std::uint64_t seen, const std::function<bool()>& stopped)
{
    std::unique_lock<std::mutex> guard(renderImageLock);
    const auto moved = [&] {
        const auto found = renderImagesFinished.find(fileName);
        return (found == renderImagesFinished.end() ? 0 : found->second) != seen;
    };
    renderImageFinished.wait(guard, [&] { return moved() || stopped(); });
    return moved();
}

void EventHandler::WakeRenderImageWaiters()
{
    {
        // Taken once after the caller changed what stopped() reads: no waiter is between its test and
        // its wait now.
        std::lock_guard<std::mutex> guard(renderImageLock);
    }
    renderImageFinished.notify_all();
}

// Call while the event is still alive and before it is moved on. The atomic count spares the lock
// when nobody watches. The entry is erased because a later event may be allocated at the same
// address.
void EventHandler::Handled(const Event& event)
{
    if (watchCount.load() == 0) return;
    std::shared_ptr<RecordWatch> watch;
    {
        std::lock_guard<std::mutex> guard(watchLock);
        const auto found = watches.find(&event);
        if (found == watches.end()) return;
        watch = std::move(found->second);
        watches.erase(found);
        --watchCount;
    }
    watch->MarkDone();
}

namespace {
// Records that make render modules or change the scene or camera one renders (GetRenderBindingsOnTheirWay).
bool BindsRenderModules(const Event& event)
{
    // Evaluated when a record is posted and again when it is taken out. Type and parameter name
    // must not change in between, or renderBindingsOnTheirWay would not return to zero.
    if (event.type == Event::SCENE_RENDER) return true;
    if (event.type != Event::PARAM_CHANGED) return false;
    const wxString& name = PayloadOf<Event::PARAM_CHANGED>(event).id.name;
    return name == "sceneID" || name == "cameraID";
}
}  // namespace

void EventHandler::PostToMainThread(EventPtr event, bool front)
{
    if (!event) return;
    // Counted before the push: the main thread could otherwise take the record out and lower the
    // count first.
    if (BindsRenderModules(*event)) ++renderBindingsOnTheirWay;
    mainQueue.Push(std::move(event), front);
    WakeGuiThread();
}

// ProcessMainQueue calls this after distribution, so the count also covers a record that is being
// handled, not just those queued.
void EventHandler::LeftMainQueue(bool bindsRenderModules)
{
    if (bindsRenderModules) --renderBindingsOnTheirWay;
}

// Needs neither the GUI wake-up nor the render-binding count, which belong to the main queue.
void EventHandler::PostToSecondQueue(EventPtr event, bool front)
{
    if (!event) return;
    secondQueue.Push(std::move(event), front);
}

// False keeps the event from the listeners; with no dispatcher set, it goes on to them. The hook
// is copied so that it can post events or replace itself without meeting a held hookLock.
bool EventHandler::Dispatch(const Event& event)
{
    Dispatcher run;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        run = dispatcher;
    }
    return !run || run(event);
}

namespace {
void WriteLogRecord(const Event& event)
{
    const auto& log = PayloadOf<Event::LOG_MESSAGE>(event);
    LogHelper(log.text, static_cast<LogLevel>(log.level));   // any number another thread sent
}
}  // namespace

// Once the owner is shutting down the result is false, so callers distribute nothing further.
bool EventHandler::Handle(const Event& event)
{
    if (!owner || !owner->IsShuttingDown()) return Dispatch(event);
    // The dispatcher ignores everything now; a log line is still written, by this thread.
    if (event.type == Event::LOG_MESSAGE) WriteLogRecord(event);
    return false;
}

// True means the limit was reached with events left, so the caller should come back. With a limit
// of 128 and 200 queued events, the first call handles 128 and returns true, the second handles 72
// and returns false.
bool EventHandler::ProcessMainQueue()
{
    // Read once per call: an event that changes evtsPerIteration affects the next batch, not this
    // one.
    const int limit = std::max(1, evtsPerIteration.load());
    for (int count = 0; !mainQueue.IsEmpty(); ) {
        if (count >= limit) return true;
        ++count;
        EventPtr event = mainQueue.Pop(0);
        if (!event) continue;
        // Worked out now because the event may have been moved away by the time LeftMainQueue
        // needs it.
        const bool binds = BindsRenderModules(*event);
        const bool dispatched = Handle(*event);
        // Must precede DistributeEvent, which takes the event over and may release it.
        Handled(*event);
        if (dispatched) DistributeEvent(std::move(event));
        LeftMainQueue(binds);
    }
    return false;
}

// The bounded Pop returns without an event now and then, so threadStop is tested even when nothing
// is posted.
void EventHandler::ThreadLoop()
{
    threadID = Platform::CurrentThreadID();
    while (!threadStop.load()) {
        EventPtr event = secondQueue.Pop(1000);
        if (!event) continue;
        const bool dispatched = Handle(*event);
        Handled(*event);
        // Log records end here; listeners for them are served only through the main queue.
        if (dispatched && event->type != Event::LOG_MESSAGE) DistributeEvent(std::move(event));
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
    // A second entry would deliver each event of this type to the module twice.
    if (std::find(current.begin(), current.end(), module) != current.end()) return;
    // Copy on write: distributions in flight keep reading the list they took.
    auto updated = std::make_shared<std::vector<ModuleID>>(current);
    updated->push_back(module);
    listeners[std::size_t(type)] = std::move(updated);
}

// A type outside the valid range, such as -1, removes the module from the lists of all types.
// Lists without the module are left alone.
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

// The caller shares an immutable snapshot that stays valid when the slot gets a new list. Null is
// returned only for a type out of range.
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

// A resolver replaces the owner's lookup completely: when it finds nothing, the owner is not
// asked.
std::shared_ptr<Module> EventHandler::FindModule(ModuleID id) const
{
    ModuleResolver find;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        find = resolver;
    }
    if (find) return find(id);
    return owner ? owner->GetModule(id) : nullptr;
}

// With three listeners, the second and third get clones and the first gets the original. The
// original goes last because it is the source of the clones. A module unregistered after the list
// was taken can still receive this event.
void EventHandler::DistributeEvent(EventPtr event)
{
    if (!event) return;
    auto list = ListenersOf(event->type);
    if (!list || list->empty()) return;   // nobody wants it: released here
    // QUIT overtakes whatever the module has waiting.
    const bool front = event->type == Event::QUIT;
    for (std::size_t i = 1; i < list->size(); ++i) {
        if (auto module = FindModule((*list)[i])) module->GetQueue().Push(CloneEvent(event.get()), front);
    }
    if (auto first = FindModule((*list)[0])) first->GetQueue().Push(std::move(event), front);
}

// Asks the listeners directly on the calling thread, in registration order, and stops at the first
// that accepts. They share one payload, so a later listener sees what an earlier one changed. For
// SCENE_VARIANT_STATE_QUERY the payload must be of the type cast to below, and any non-zero answer
// counts if handled is set.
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

// Input skips both queues and the dispatcher and goes straight to the listeners' queues. The
// result is true only when C is released with Alt, Control and Shift held; the listeners get that
// key as well.
bool EventHandler::OnKey(const KeyInput& input)
{
    DistributeEvent(NewEvent<Event::INPUT_KEY>(input));
    return input.kind == KeyInput::KEY_UP && (input.keyCode == KEY_CODE_C || input.keyCode == KEY_CODE_C_LOWER) &&
           input.HasModifier(MODIFIER_ALT) && input.HasModifier(MODIFIER_CONTROL) && input.HasModifier(MODIFIER_SHIFT);
}

// ---- Jobs -------------------------------------------------------------------------------------------

void EventHandler::AddJob(ThreadPoolJobPtr job) { pool->AddJob(std::move(job)); }

bool EventHandler::StartJobThread(ThreadPoolJobPtr job) { return pool->StartJobThread(std::move(job)); }

// ---- Shut-down ----------------------------------------------------------------------------------------

bool EventHandler::StopThreads(std::chrono::milliseconds bound)
{
    // The pool stops while the second queue's thread still runs, so records from finishing jobs
    // can still be handled. The bound limits only this step.
    const bool poolEnded = pool->Stop(bound);
    // Set before the wake-up: a thread woken earlier would see false and wait out another
    // time-out. StopThreads must not run on that thread, which cannot join itself.
    threadStop = true;
    secondQueue.WakeAll();
    if (thread.joinable()) thread.join();   // it waits at most one queue time-out for a record
    return poolEnded;
}

void EventHandler::Shutdown()
{
    if (shutDown) return;
    shutDown = true;
    StopThreads();
    {
        std::lock_guard<std::mutex> guard(listenerLock);
        // Empty lists rather than null ones keep later calls to DistributeEvent and
        // RegisterListener valid.
        for (auto& list : listeners) list = std::make_shared<const std::vector<ModuleID>>();
    }
    // What is left is released without effect; a log line is still written.
    for (EventQueue* queue : {&mainQueue, &secondQueue}) {
        while (EventPtr event = queue->Pop(0)) {
            if (event->type == Event::LOG_MESSAGE) WriteLogRecord(*event);
            Handled(*event);
            if (queue == &mainQueue) LeftMainQueue(BindsRenderModules(*event));
        }
    }
    // Nothing will be handled any more: nobody may wait for it.
    std::lock_guard<std::mutex> guard(watchLock);
    for (auto& [record, watch] : watches) watch->MarkDone();
    watches.clear();
    watchCount = 0;
}

// Empties both queues without dispatching or distributing, so only log lines take effect, though
// watchers are released. The main queue is written first; lines from the two queues are not merged
// by time.
void EventHandler::WriteQueuedLogRecords(bool release)
{
    for (EventQueue* queue : {&mainQueue, &secondQueue}) {
        while (EventPtr event = queue->Pop(0)) {
            if (event->type == Event::LOG_MESSAGE) WriteLogRecord(*event);
            Handled(*event);
            if (queue == &mainQueue) LeftMainQueue(BindsRenderModules(*event));
            if (!release) (void)event.release();   // left as it is: the process ends right after
        }
    }
}

// Works without a batch limit, but tests the deadline only between events, so one slow event can
// overrun it. Returns descriptions of the exports and imports still queued, which is empty once
// the queue has been drained.
std::vector<wxString> EventHandler::FinishMainQueue(std::chrono::steady_clock::time_point deadline)
{
    while (std::chrono::steady_clock::now() < deadline) {
        EventPtr event = mainQueue.Pop(0);
        if (!event) break;
        // Dropped without dispatch, though its watcher is released. LeftMainQueue can be skipped
        // because QUIT is not a counted type.
        if (event->type == Event::QUIT) {
            Handled(*event);
            continue;
        }
        const bool binds = BindsRenderModules(*event);
        const bool dispatched = Handle(*event);
        Handled(*event);
        if (dispatched) DistributeEvent(std::move(event));
        LeftMainQueue(binds);
    }
    std::vector<wxString> waiting;
    mainQueue.ForEach([&](const Event& event) {
        if (event.type == Event::SCENE_EXPORT) {
            const auto& request = PayloadOf<Event::SCENE_EXPORT>(event);
            // Scene 3 and out.obj give "export of scene 3 to 'out.obj'".
            waiting.push_back(wxString::Format("export of scene %u to '", unsigned(request.sceneID)) + request.fileName + "'");
        } else if (event.type == Event::SCENE_IMPORT) {
            waiting.push_back("import of '" + PayloadOf<Event::SCENE_IMPORT>(event).fileName + "'");
        }
    });
    return waiting;
}

}  // namespace KELO
