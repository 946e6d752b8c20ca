#pragma once
// Threads that are always joined, never detached. Each runs one function; once it has returned, the
// thread is joined by the next Start, Reap or JoinAll of its group, so a thread never outlives the
// group that owns it, and nothing it uses is torn down under it: an owner that cannot wait any longer
// ends the process instead (JoinAllOrEndProcess).

#include <wx/string.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KELO {

class ThreadGroup {
public:
    using Clock = std::chrono::steady_clock;

    // One thread of the group, as its starter sees it.
    class Member {
    public:
        // Whether the thread's function has returned.
        bool Finished() const;
        // Waits at most the time-out for the function to return; true when it has.
        bool WaitFinished(std::chrono::milliseconds timeout) const;
        const wxString& Name() const { return name; }

    private:
        friend class ThreadGroup;
        explicit Member(ThreadGroup& group, const wxString& name) : group(group), name(name) {}

        ThreadGroup& group;
        const wxString name;
        bool finished = false;   // under the group's lock
        std::thread thread;
    };

    ThreadGroup() = default;
    // Joins every thread, waiting at most the default shut-down bound; past it, ends the process.
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Runs body on a new thread named for the log. Throws std::system_error when no thread can be
    // made. The threads that have ended are joined first.
    std::shared_ptr<const Member> Start(const wxString& name, std::function<void()> body);
    // Joins the threads whose functions have returned.
    void Reap();
    // Waits until every thread's function has returned, or the deadline has passed, and joins those
    // that have. The names of the threads still running (empty when none is).
    std::vector<wxString> JoinAll(Clock::time_point deadline);
    // JoinAll; when threads are still running past the deadline, logs each by name under the tag and
    // ends the process (EXIT_CODE_THREADS_RUNNING) instead of returning.
    void JoinAllOrEndProcess(Clock::time_point deadline, const wxString& tag);
    // Threads whose functions have not returned yet.
    std::size_t Running() const;

    // The bound of a shut-down that has no deadline of its own.
    static constexpr std::chrono::seconds SHUTDOWN_BOUND{10};

private:
    // Under the lock: joins and drops the finished members.
    void ReapLocked(std::unique_lock<std::mutex>& guard);

    mutable std::mutex lock;
    mutable std::condition_variable changed;   // a member finished
    std::vector<std::shared_ptr<Member>> members;
};

}  // namespace KELO
