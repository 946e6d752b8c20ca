#pragma once
// The kernel's post office: the main queue (drained by the GUI thread when idle) and the second queue
// (drained by the event thread), the listener lists, the kernel's own parameters, the thread pool and
// the job threads, and key and mouse input turned into events.

#include "kernel/events/event.h"
#include "kernel/events/eventqueue.h"
#include "kernel/events/eventscenelistener.h"
#include "kernel/events/inputevents.h"
#include "kernel/modules/moduleid.h"
#include "kernel/params/parameterid.h"
#include "kernel/threads/threadpool.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace KELO {

struct Event;
class Kernel;
class Module;
class ParameterRegistry;

// Tells a poster when the dispatcher has handled its record (or the record was dropped because the
// program ends): a script waits for its line's records, so that its lines take effect in order.
class RecordWatch {
public:
    // Waits until the record is handled, or Cancel was called.
    void Wait();
    bool IsDone() const;
    // Counts as handled from now on (the waiter is being stopped).
    void Cancel() { MarkDone(); }
    void MarkDone();

private:
    mutable std::mutex lock;
    std::condition_variable done;
    bool handled = false;
};

class EventHandler {
public:
    // Finds a module instance by its ID (normally the kernel's servers; tests install their own).
    using ModuleResolver = std::function<std::shared_ptr<Module>(ModuleID)>;
    // Runs the kernel's dispatcher on a record taken from one of the two queues (the record stays the
    // drain loop's, which distributes it afterwards unless the dispatcher returns false).
    using Dispatcher = std::function<bool(const Event&)>;

    // Registers the kernel parameters in the registry, starts the pool (poolThreads 0: one per CPU)
    // and the event thread. owner: the kernel whose handler it is, which finds the modules without a
    // resolver and whose shut-down drops the records; null for a handler of its own.
    EventHandler(ParameterRegistry& parameters, unsigned poolThreads = 0, const Kernel* owner = nullptr);
    ~EventHandler();
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;

    // --- queues
    EventQueue& MainQueue() { return mainQueue; }
    EventQueue& SecondQueue() { return secondQueue; }
    // Pushes into the main queue and wakes the GUI thread's idle processing.
    void PostToMainThread(EventPtr event, bool front = false);
    void PostToSecondQueue(EventPtr event, bool front = false);
    // Posts like the two above and returns what tells when the record has been handled.
    std::shared_ptr<RecordWatch> PostWatched(EventPtr event, bool toSecondQueue, bool front = false);
    // Off-line images by file name: how many requests for the file have ended (rendered, failed or
    // taken by no module). A script that asks for an image waits for this count to grow.
    std::uint64_t GetRenderImagesFinished(const wxString& fileName) const;
    void NoteRenderImageFinished(const wxString& fileName);
    // Blocks until the file's count is no longer seen or stopped() holds; stopped is tested again each
    // time WakeRenderImageWaiters is called. True when the count moved on.
    bool WaitForRenderImage(const wxString& fileName, std::uint64_t seen, const std::function<bool()>& stopped);
    // Has the waiting threads test stopped() again: whoever sets what it reads calls this afterwards.
    void WakeRenderImageWaiters();
    // Scene renders and changes of "sceneID" and "cameraID" parameters on their way through the main
    // queue, from their posting until they have been handled and handed to the modules: they make render
    // modules and change which scene and camera one renders. A script's off-line image waits for them
    // (see "renderimage"), so that its request reaches the render modules after them.
    std::size_t GetRenderBindingsOnTheirWay() const { return renderBindingsOnTheirWay.load(); }
    // Drains up to "evtsPerIteration" records of the main queue; true when more are waiting.
    bool ProcessMainQueue();
    // On the GUI thread, when the program is about to end: handles the records waiting in the main
    // queue (the exports and imports asked for before the end among them) until it is empty or the
    // deadline has passed. QUIT records are dropped: the end is under way. Returns the import and
    // export requests still waiting then, described for the log.
    std::vector<wxString> FinishMainQueue(std::chrono::steady_clock::time_point deadline);

    // --- listeners
    static constexpr std::int32_t ALL_TYPES = Event::EVENT_TYPE_COUNT;
    void RegisterListener(ModuleID module, std::int32_t type);
    // type ALL_TYPES (or above) removes the module from every list.
    void UnregisterListener(ModuleID module, std::int32_t type);
    std::vector<ModuleID> GetListeners(std::int32_t type) const;
    // Hands the record to the listeners of its type: the first gets the record, every other a clone;
    // QUIT goes to the front of their queues. Without a listener the record is released.
    void DistributeEvent(EventPtr event);
    // Offers a synchronous record to each listener in order until one answers 1; returns that answer
    // (0 when none did).
    int OfferSync(std::int32_t type, void* payload);
    // The listener to hand to scenes and the scene manager: their notifications become records here.
    SceneListener* GetSceneListener() { return &sceneListener; }

    // --- input from the render windows
    void OnMouse(const MouseInput& input);
    // Returns true when the key asks for the console's focus (Ctrl+Alt+Shift+C released).
    bool OnKey(const KeyInput& input);

    // --- jobs
    void AddJob(ThreadPoolJobPtr job);
    bool StartJobThread(ThreadPoolJobPtr job);
    ThreadPool& Pool() { return *pool; }
    // The pool for jobs that hand work to it themselves: they hold it while they run.
    std::shared_ptr<ThreadPool> SharedPool() const { return pool; }

    // --- kernel parameters
    bool GetCloneSceneData() const { return cloneSceneData.load(); }
    int GetEvtsPerIteration() const { return evtsPerIteration.load(); }
    bool GetLogSyncEveryMsg() const { return logSyncEveryMsg.load(); }
    bool GetFastExit() const { return fastExit.load(); }
    bool GetPresentationMode() const { return presentationMode.load(); }
    int GetIconsSize() const { return iconsSize.load(); }
    // Applies a changed kernel parameter; false when the ID is not one of them.
    bool ApplyKernelParameter(const ParameterID& id, const wxString& value);
    // The kernel's own parameters: "cloneSceneData", "evtsPerIteration", "logSyncEveryMsg", "fastExit",
    // "presentationMode", "iconsSize" and "maxImagePixels" (the image layer's pixel limit), by index in
    // that order.
    static constexpr int KERNEL_PARAMETER_COUNT = 7;
    static const ParameterID& KernelParameterID(int index);

    // --- hooks
    void SetModuleResolver(ModuleResolver resolver);
    // The module instance of an ID: the resolver's when one is installed, else the kernel's.
    std::shared_ptr<Module> FindModule(ModuleID id) const;
    void SetDispatcher(Dispatcher dispatcher);
    // A dispatcher that answers nothing for the modules: every record it handles goes on to them.
    template <class Handler>
        requires std::is_void_v<std::invoke_result_t<Handler&, const Event&>>
    void SetDispatcher(Handler handler)
    {
        SetDispatcher(Dispatcher([handler = std::move(handler)](const Event& event) mutable {
            handler(event);
            return true;
        }));
    }
    std::uint32_t GetThreadID() const { return threadID.load(); }
    bool IsThreadRunning() const { return threadRunning.load(); }

    // Ends the pool, the job threads and the event thread, waiting at most the bound for them, and
    // joins them. False when threads are still running past it (logged with their jobs): the caller
    // must then not tear down what they use. The queues stay usable; records in them wait for Shutdown.
    bool StopThreads(std::chrono::milliseconds bound = ThreadGroup::SHUTDOWN_BOUND);
    // StopThreads, then drains both queues (shut-down); the log records among them are written.
    void Shutdown();
    // Writes the log records still waiting in both queues, in their order, and drops every other record
    // there without its effect. With release clear the other records are not even released: the
    // process is about to end, and their objects may still be in use by threads that run on.
    void WriteQueuedLogRecords(bool release = false);

private:
    void ThreadLoop();
    bool Dispatch(const Event& event);
    // A record taken off a queue: dispatched, or, while the kernel shuts down, released without effect
    // (a log record is still written). False when it is not to be distributed: released, or answered
    // by the dispatcher.
    bool Handle(const Event& event);
    // The record is handled (or dropped): whoever watches it may go on.
    void Handled(const Event& event);
    std::shared_ptr<const std::vector<ModuleID>> ListenersOf(std::int32_t type) const;
    void RegisterKernelParameters(ParameterRegistry& parameters);

    const Kernel* const owner;
    mutable std::mutex listenerLock;   // guards the list pointers; lists themselves are never changed
    std::array<std::shared_ptr<const std::vector<ModuleID>>, Event::EVENT_TYPE_COUNT> listeners;

    EventQueue mainQueue;
    EventQueue secondQueue;
    std::shared_ptr<ThreadPool> pool;

    std::atomic<std::uint32_t> threadID{0};
    std::atomic<bool> threadRunning{false};
    std::atomic<bool> threadStop{false};
    std::thread thread;
    bool shutDown = false;

    std::atomic<bool> cloneSceneData{false};
    std::atomic<int> evtsPerIteration{128};
    std::atomic<bool> logSyncEveryMsg{false};
    std::atomic<bool> fastExit{true};
    std::atomic<bool> presentationMode{false};
    std::atomic<int> iconsSize{32};

    mutable std::mutex hookLock;
    ModuleResolver resolver;
    Dispatcher dispatcher;
    // A record taken out of the main queue has been handled and handed on, or dropped.
    void LeftMainQueue(bool bindsRenderModules);

    // Watched records by address: an entry goes when its record is handled, before the record can be
    // freed, so an address is never mistaken for a later record's.
    std::mutex watchLock;
    mutable std::mutex renderImageLock;
    std::map<wxString, std::uint64_t> renderImagesFinished;
    std::condition_variable renderImageFinished;   // a count grew, or a waiter is being stopped
    std::unordered_map<const Event*, std::shared_ptr<RecordWatch>> watches;
    std::atomic<std::size_t> watchCount{0};
    std::atomic<std::size_t> renderBindingsOnTheirWay{0};

    EventSceneListener sceneListener{*this};
};

}  // namespace KELO
