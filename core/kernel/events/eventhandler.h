#pragma once
// The kernel's post office: the main queue (drained by the GUI thread when idle) and the second queue
// (drained by the event thread), the listener lists, the kernel's own parameters, the thread pool and
// the job threads, and key and mouse input turned into events.

#include "kernel/events/eventqueue.h"
#include "kernel/events/eventscenelistener.h"
#include "kernel/events/inputevents.h"
#include "kernel/modules/moduleid.h"
#include "kernel/params/parameterid.h"
#include "kernel/threads/threadpool.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KELO {

struct Event;
class Module;
class ParameterRegistry;

class EventHandler {
public:
    // Finds a module instance by its ID (normally the kernel's servers; tests install their own).
    using ModuleResolver = std::function<std::shared_ptr<Module>(ModuleID)>;
    // Runs the kernel's dispatcher on a record taken from one of the two queues.
    using Dispatcher = std::function<void(Event*)>;

    // Registers the kernel parameters in the registry, starts the pool (poolThreads 0: one per CPU)
    // and the event thread.
    EventHandler(ParameterRegistry& parameters, unsigned poolThreads = 0);
    ~EventHandler();
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;

    // --- queues
    EventQueue& MainQueue() { return mainQueue; }
    EventQueue& SecondQueue() { return secondQueue; }
    // Pushes into the main queue and wakes the GUI thread's idle processing.
    void PostToMainThread(Event* event, bool front = false);
    void PostToSecondQueue(Event* event, bool front = false);
    // Drains up to "evtsPerIteration" records of the main queue; true when more are waiting.
    bool ProcessMainQueue();

    // --- listeners
    static constexpr std::int32_t ALL_TYPES = 139;
    void RegisterListener(ModuleID module, std::int32_t type);
    // type ALL_TYPES (or above) removes the module from every list.
    void UnregisterListener(ModuleID module, std::int32_t type);
    std::vector<ModuleID> GetListeners(std::int32_t type) const;
    // Hands the record to the listeners of its type: the first gets the record, every other a clone;
    // QUIT goes to the front of their queues. Without a listener the record is released.
    void DistributeEvent(Event* event);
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
    void AddJob(ThreadPoolJob* job);
    // Applies a SCENE_IMAGE_ADD record (a record of another type does nothing): the image it carries, or
    // the one loaded from its path, refreshes the transparency of every material of every scene that
    // names it, on the calling thread (a pool thread for a SceneImageAddJob).
    void AddSceneImage(const Event& record);
    bool StartJobThread(ThreadPoolJob* job);
    ThreadPool& Pool() { return pool; }

    // --- kernel parameters
    bool GetCloneSceneData() const { return cloneSceneData.load(); }
    int GetEvtsPerIteration() const { return evtsPerIteration.load(); }
    bool GetLogSyncEveryMsg() const { return logSyncEveryMsg.load(); }
    bool GetFastExit() const { return fastExit.load(); }
    bool GetPresentationMode() const { return presentationMode.load(); }
    int GetIconsSize() const { return iconsSize.load(); }
    // Applies a changed kernel parameter; false when the ID is not one of them.
    bool ApplyKernelParameter(const ParameterID& id, const wxString& value);
    static const ParameterID& KernelParameterID(int index);

    // --- hooks
    void SetModuleResolver(ModuleResolver resolver);
    void SetDispatcher(Dispatcher dispatcher);
    std::uint32_t GetThreadID() const { return threadID.load(); }
    bool IsThreadRunning() const { return threadRunning.load(); }

    // Ends the pool, the job threads (each waited for at most a bound, then logged and left) and the
    // event thread. The queues stay usable; records in them wait for Shutdown.
    void StopThreads();
    // StopThreads, then drains both queues (shut-down).
    void Shutdown();

private:
    void ThreadLoop();
    void Dispatch(Event* event);
    std::shared_ptr<Module> FindModule(ModuleID id) const;
    std::shared_ptr<const std::vector<ModuleID>> ListenersOf(std::int32_t type) const;
    void RegisterKernelParameters(ParameterRegistry& parameters);

    mutable std::mutex listenerLock;   // guards the list pointers; lists themselves are never changed
    std::array<std::shared_ptr<const std::vector<ModuleID>>, 139> listeners;

    EventQueue mainQueue;
    EventQueue secondQueue;
    ThreadPool pool;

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

    EventSceneListener sceneListener{*this};
};

}  // namespace KELO
