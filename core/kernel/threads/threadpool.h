#pragma once
// Work that must not block the GUI, the event thread or a module thread: short jobs on a fixed pool of
// threads (one per processor), long jobs (imports) on a thread of their own.
//
// Every thread is joined: stopping the pool waits for them (at most a bound), and a pool that still has
// threads running past its bound ends the process rather than be torn down under them.

#include "base/condition.h"
#include "kernel/threads/threadgroup.h"
#include "platform/platform.h"

#include <wx/string.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace KELO {

// The link of a job in the job queue.
struct MPMC_QueueNode {
    MPMC_QueueNode* nextNode = nullptr;
};

// A piece of work. Whoever runs it deletes it afterwards.
class ThreadPoolJob : public MPMC_QueueNode {
public:
    virtual ~ThreadPoolJob() = default;
    virtual void Run() = 0;
    // What the job does, for the log when it has to be named ("import of 'model.obj'").
    virtual wxString Describe() const { return "job"; }

    // Set when the program shuts down: long jobs look at it between steps and finish early.
    bool StopRequested() const { return stopRequested.load(std::memory_order_relaxed); }
    void RequestStop() { stopRequested = true; }

private:
    std::atomic<bool> stopRequested{false};
};

using ThreadPoolJobPtr = std::unique_ptr<ThreadPoolJob>;

// The pool's queue of jobs: append only, first in, first out.
class JobQueue {
public:
    JobQueue();
    ~JobQueue();   // deletes the jobs still waiting, without running them
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    void Push(ThreadPoolJobPtr job);
    ThreadPoolJobPtr Pop(unsigned long timeoutMs);
    std::size_t Count() const;
    void DeleteAll();

private:
    mutable Platform::CriticalSection lock;
    Condition condition;
    MPMC_QueueNode* head = nullptr;
    MPMC_QueueNode* tail = nullptr;
    std::uint32_t count = 0;
};

class ThreadPool {
public:
    // threadCount 0 is taken as 1.
    explicit ThreadPool(unsigned threadCount);
    // Stops with the default bound unless Stop ran already; threads still running after it end the
    // process (logged) instead of returning.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a job for the pool (null is ignored). After Stop, the job is deleted without running.
    void AddJob(ThreadPoolJobPtr job);
    // Runs a job on a thread of its own. A job whose thread cannot be created is logged and deleted.
    // Returns whether the thread started.
    bool StartJobThread(ThreadPoolJobPtr job);

    // Stops the pool threads and asks the job threads to finish, waiting at most `bound` in all, and
    // joins every thread that ended. Threads still busy afterwards are logged with their jobs; they stay
    // the pool's, and the result is false. Queued jobs are deleted without running.
    bool Stop(std::chrono::milliseconds bound = ThreadGroup::SHUTDOWN_BOUND);
    // The jobs of the threads still running (pool and job threads), as Describe names them.
    std::vector<wxString> RunningJobs() const;

    // For tests: the next job thread cannot be created, as when the system has no thread left.
    static void FailNextJobThreadForTesting();

    int RunningPoolThreads() const;
    std::size_t RunningJobThreads() const;
    std::size_t QueuedJobs() const;
    unsigned PoolSize() const { return poolSize; }

private:
    struct State;
    // The threads reach it through a plain pointer: it lives until every one of them is joined.
    std::unique_ptr<State> state;
    unsigned poolSize = 0;
    bool stopped = false;
};

}  // namespace KELO
