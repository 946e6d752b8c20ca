/*
 * Runs functions on threads and joins each thread after its function has returned. A new thread
 * runs its body, sets its finished flag under the group's lock and then wakes the waiters; that
 * lock also guards the member list. Start, Reap and JoinAll take the lock and hand it to
 * ReapLocked, which does the joining and gives the lock up for that time.
 */
#include "kernel/threads/threadgroup.h"

#include "base/loghelper.h"
#include "kernel/processexit.h"

#include <exception>

namespace KELO {

bool ThreadGroup::Member::Finished() const
{
    std::lock_guard<std::mutex> guard(group.lock);
    return finished;
}

bool ThreadGroup::Member::WaitFinished(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(group.lock);
    return group.changed.wait_for(guard, timeout, [this] { return finished; });
}

ThreadGroup::~ThreadGroup() { JoinAllOrEndProcess(Clock::now() + SHUTDOWN_BOUND, "<ThreadGroup>"); }

std::shared_ptr<const ThreadGroup::Member> ThreadGroup::Start(const wxString& name, std::function<void()> body)
{
    std::unique_lock<std::mutex> guard(lock);
    ReapLocked(guard);
    auto member = std::shared_ptr<Member>(new Member(*this, name));
    // Made under the lock: the thread can mark itself finished, and be joined, only once its handle is
    // stored.
    Member* self = member.get();
    member->thread = std::thread([this, self, body = std::move(body)] {
        // An exception leaving a thread's function would call std::terminate, so both handlers log
        // it and the thread goes on to set its finished flag.
        try {
            body();
        } catch (const std::exception& error) {
            LogHelper("<ThreadGroup>Thread '" + self->name + "' ended by an exception: " + wxString::FromUTF8(error.what()), LOG_ERROR);
        } catch (...) {
            LogHelper("<ThreadGroup>Thread '" + self->name + "' ended by an exception", LOG_ERROR);
        }
        {
            // Set under the lock, so a waiter cannot test the flag, miss this change and then
            // sleep through the notification.
            std::lock_guard<std::mutex> finishing(lock);
            self->finished = true;
        }
        changed.notify_all();
    });
    members.push_back(member);
    return member;
}

void ThreadGroup::ReapLocked(std::unique_lock<std::mutex>& guard)
{
    std::vector<std::shared_ptr<Member>> ended;
    for (auto it = members.begin(); it != members.end();) {
        if ((*it)->finished) {
            // Moved out of the list while the lock is held, so no other caller can join the same
            // thread a second time.
            ended.push_back(std::move(*it));
            it = members.erase(it);
        } else {
            ++it;
        }
    }
    if (ended.empty()) return;
    // Joined without the lock: a thread that has just marked itself finished may still be on its way
    // out of the lock.
    guard.unlock();
    for (auto& member : ended) member->thread.join();
    // Start and JoinAll go on to use members under the guard they passed in.
    guard.lock();
}

void ThreadGroup::Reap()
{
    std::unique_lock<std::mutex> guard(lock);
    ReapLocked(guard);
}

std::vector<wxString> ThreadGroup::JoinAll(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(lock);
    const auto allFinished = [this] {
        for (const auto& member : members)
            if (!member->finished) return false;
        return true;
    };
    // The result is not needed: after a time-out the finished threads are still joined and the
    // members left are reported.
    changed.wait_until(guard, deadline, allFinished);
    ReapLocked(guard);
    std::vector<wxString> running;
    for (const auto& member : members) running.push_back(member->name);
    return running;
}

void ThreadGroup::JoinAllOrEndProcess(Clock::time_point deadline, const wxString& tag)
{
    const std::vector<wxString> running = JoinAll(deadline);
    if (running.empty()) return;
    for (const wxString& name : running)
        LogHelper(tag + "Thread '" + name + "' is still running past the shut-down deadline", LOG_ERROR);
    LogHelper(tag + "Ending the process without tearing down what running threads use", LOG_ERROR);
    EndProcess(EXIT_CODE_THREADS_RUNNING);
}

std::size_t ThreadGroup::Running() const
{
    std::lock_guard<std::mutex> guard(lock);
    std::size_t count = 0;
    for (const auto& member : members)
        if (!member->finished) ++count;
    return count;
}

}  // namespace KELO
