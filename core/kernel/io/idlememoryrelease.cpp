#include "kernel/io/idlememoryrelease.h"

#include "kernel/io/runningimports.h"
#include "kernel/threads/threadpool.h"
#include "platform/platform.h"

#include <algorithm>
#include <thread>

namespace KELO {

namespace {

// How often a waiting release looks at the pool's stop, and at imports that begin while it waits.
constexpr std::chrono::milliseconds LOOK{20};

}  // namespace

class IdleMemoryRelease::Wait : public ThreadPoolJob {
public:
    explicit Wait(std::shared_ptr<IdleMemoryRelease> owner) : owner(std::move(owner)) {}

    void Run() override
    {
        bool importing = false;
        for (;;) {
            if (StopRequested()) {
                std::lock_guard<std::mutex> guard(owner->lock);
                owner->waiting = false;
                return;
            }
            // While imports run, the idle time has not begun: it begins when the last of them has ended,
            // which this look found.
            if (owner->imports && owner->imports->Count() > 0) {
                importing = true;
                owner->imports->WaitUntilDone(RunningImports::ANY_SCENE, Clock::now() + LOOK);
                continue;
            }
            if (importing) owner->Active();
            importing = false;
            Clock::time_point until;
            if (!owner->StillIdleUntil(until)) break;
            std::this_thread::sleep_until(std::min(until, Clock::now() + LOOK));
        }
        owner->release();
    }
    wxString Describe() const override { return "release of the memory imports freed, once they are idle"; }

private:
    std::shared_ptr<IdleMemoryRelease> owner;
};

IdleMemoryRelease::IdleMemoryRelease(std::shared_ptr<RunningImports> imports, std::chrono::milliseconds idle,
                                     std::function<void()> release)
    : imports(std::move(imports)), idle(idle), release(release ? std::move(release) : &Platform::ReleaseFreedMemory)
{
}

void IdleMemoryRelease::Request(ThreadPool* pool)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        lastActivity = Clock::now();
        if (waiting) return;   // the waiting release counts from now on
        waiting = true;
    }
    if (pool && pool->StartJobThread(std::make_unique<Wait>(shared_from_this()))) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        waiting = false;
    }
    release();
}

bool IdleMemoryRelease::Waiting() const
{
    std::lock_guard<std::mutex> guard(lock);
    return waiting;
}

void IdleMemoryRelease::Active()
{
    std::lock_guard<std::mutex> guard(lock);
    lastActivity = Clock::now();
}

bool IdleMemoryRelease::StillIdleUntil(Clock::time_point& until)
{
    std::lock_guard<std::mutex> guard(lock);
    until = lastActivity + idle;
    if (Clock::now() < until) return true;
    waiting = false;   // a request from here on starts a wait of its own
    return false;
}

}  // namespace KELO
