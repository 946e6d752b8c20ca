#pragma once
// Gives the memory that imports freed back to the system once no import has run for a while.
//
// A large import frees tens of megabytes of working memory when it ends. Given back to the system at
// once, that memory has to be faulted in page by page again by the next import, which on a virtual
// machine that backs memory on first touch takes longer than the parse itself; kept for good, it holds
// the program at its largest size. So it goes back once the imports have been idle for a moment: imports
// that follow one another (several files opened together, a script) reuse it, and the program shrinks to
// what its scenes need soon after the last of them.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace KELO {

class RunningImports;
class ThreadPool;

class IdleMemoryRelease : public std::enable_shared_from_this<IdleMemoryRelease> {
public:
    using Clock = std::chrono::steady_clock;
    // How long the imports stay idle before their memory goes back.
    static constexpr std::chrono::milliseconds IDLE{1000};

    // imports: those that count as running (none when null). release gives the freed memory back; by
    // default Platform::ReleaseFreedMemory.
    explicit IdleMemoryRelease(std::shared_ptr<RunningImports> imports, std::chrono::milliseconds idle = IDLE,
                               std::function<void()> release = {});

    // Asks for the release once no import has run for the idle time from now on. The wait runs on a job
    // thread of the pool, one for all requests made before it ends; where that thread cannot start (or
    // there is no pool) the memory goes back at once. A wait that the pool's stop interrupts gives nothing
    // back: the program is ending.
    void Request(ThreadPool* pool);
    // Whether a release is waiting for the imports to be idle.
    bool Waiting() const;

private:
    class Wait;

    // An import ran until now.
    void Active();
    // Until when the release waits, and whether it waits at all; false when it is due now.
    bool StillIdleUntil(Clock::time_point& until);

    const std::shared_ptr<RunningImports> imports;
    const std::chrono::milliseconds idle;
    const std::function<void()> release;
    mutable std::mutex lock;
    Clock::time_point lastActivity;   // the last request, or the end of the imports that ran since
    bool waiting = false;
};

}  // namespace KELO
