#pragma once
// The base of every module instance: an identity, a name, its own event queue, the parameter
// "eventTimeout" and a loop that its module thread runs.

#include "kernel/events/eventqueue.h"
#include "kernel/modules/moduleid.h"
#include "kernel/params/parameterid.h"
#include "kernel/threads/threadgroup.h"

#include <wx/string.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

class wxInitializer;

namespace KELO {

class Kernel;
class EventHandler;
struct Event;

// The kinds an instance belongs to.
enum MODULE_TYPE : std::int32_t {
    MODULE_IO = 1,
    MODULE_SCENE = 2,
    MODULE_RENDER = 4,
    MODULE_MANIPULATOR = 8,
    MODULE_CAMERA = 16,
};

// Instances are shared (their table, their thread, their running jobs), so one can hand out a reference
// to itself to the work it starts.
class Module : public std::enable_shared_from_this<Module> {
public:
    Module(const ModuleID& id, const wxString& name, std::int32_t moduleType, Kernel* kernel);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Virtual operations in their established order.
    virtual void processEvent(Event* event);
    virtual void processNextEvent();
    virtual void run() {}
    virtual void onDone() {}
    virtual void onStart() {}
    virtual void onStop() {}
    virtual ~Module();
    virtual void stop() { running = false; }
    virtual wxString getDescription() { return wxString(); }
    virtual int processEventSync(int eventType, void* data);

    // The module loop: only the module thread calls it (ModuleThread).
    void loop();

    // The kernel that made the instance (null for one made without a kernel); it outlives the
    // instance's thread, which its shut-down joins.
    Kernel* GetKernel() const { return kernel; }
    ModuleID GetModuleID() const { return moduleID; }
    const wxString& GetName() const { return name; }
    std::int32_t GetModuleType() const { return moduleType; }
    EventQueue& GetQueue() { return queue; }
    bool IsRunning() const { return running.load(); }
    bool IsThreadFinished() const { return threadFinished->load(); }
    void SetThreadFinished() { *threadFinished = true; }
    // Marks the loop as taken by a new thread; false when a thread runs it already.
    bool ClaimThread()
    {
        bool finished = true;
        return threadFinished->compare_exchange_strong(finished, false);
    }
    // The thread-finished flag itself: a module thread lets go of its instance first and sets the flag
    // after, so a release that saw the flag holds the last reference and deletes the instance itself.
    std::shared_ptr<std::atomic<bool>> GetThreadFinishedFlag() const { return threadFinished; }
    // The thread that runs (or ran) the loop and the group it belongs to; ModuleThread::Start sets them.
    // The instance holds the group, so a release after its kernel has gone still finds it.
    void SetThread(std::shared_ptr<ThreadGroup> group, std::shared_ptr<const ThreadGroup::Member> thread);
    // Waits at most the time-out for the thread that runs the loop to end, and joins it once it has;
    // true when no thread runs it (also when none was ever started).
    bool WaitForThreadEnd(std::chrono::milliseconds timeout);
    std::uint32_t GetEventTimeout() const { return eventTimeout.load(); }
    // The wait for the next event that the loop uses now: "eventTimeout", or less while the module
    // limits it.
    std::uint32_t GetEventWait() const;
    const ParameterID& GetEventTimeoutID() const { return eventTimeoutID; }

    static constexpr std::uint32_t DEFAULT_EVENT_TIMEOUT = 1000;

protected:
    // Shortens the loop's waits for events to at most ms, for a module that paces work of its own between
    // events without sleeping; NO_WAIT_LIMIT lifts the limit again.
    static constexpr std::uint32_t NO_WAIT_LIMIT = 0xFFFFFFFFu;
    void LimitEventWait(std::uint32_t ms) { eventWaitLimit = ms; }

    ModuleID moduleID;
    wxString name;
    std::int32_t moduleType;
    std::atomic<bool> running{true};
    const std::shared_ptr<std::atomic<bool>> threadFinished = std::make_shared<std::atomic<bool>>(true);

private:
    // Reads an "eventTimeout" text; 0 and texts without a number give the default, so the loop always
    // waits for events instead of spinning.
    void ApplyEventTimeout(const wxString& text, bool logFailure);

    // Points this copy of the kernel's globals at the kernel, its log and, in a module library, the
    // program's process-wide hooks (ProcessHooks); true when this instance holds the attachment, which
    // DetachCode lets go.
    static bool AttachCode(Kernel* kernel);
    static void DetachCode();

    Kernel* const kernel;
    // Where the instance listens; the destructor takes its registrations back only while it is there.
    const std::weak_ptr<EventHandler> listeners;
    std::mutex threadLock;
    std::shared_ptr<ThreadGroup> threadGroup;
    std::shared_ptr<const ThreadGroup::Member> thread;
    std::unique_ptr<wxInitializer> initializer;
    bool attachedCode = false;
    EventQueue queue;
    std::atomic<std::uint32_t> eventTimeout{DEFAULT_EVENT_TIMEOUT};
    std::atomic<std::uint32_t> eventWaitLimit{NO_WAIT_LIMIT};
    ParameterID eventTimeoutID;
};

}  // namespace KELO
