#pragma once
// Work that must not block the GUI, the event thread or a module thread: short jobs on a fixed pool of
// threads (one per processor), long jobs (imports) on a thread of their own.

#include "base/condition.h"
#include "platform/platform.h"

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

    // Set when the program shuts down: long jobs look at it between steps and finish early.
    bool StopRequested() const { return stopRequested.load(std::memory_order_relaxed); }
    void RequestStop() { stopRequested = true; }

private:
    std::atomic<bool> stopRequested{false};
};

// The pool's queue of jobs: append only, first in, first out.
class JobQueue {
public:
    JobQueue();
    ~JobQueue();   // deletes the jobs still waiting, without running them
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    void Push(ThreadPoolJob* job);
    ThreadPoolJob* Pop(unsigned long timeoutMs);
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
    // Stops with the default bound (10 s) unless Stop ran already.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a job for the pool (null is ignored). After Stop, the job is deleted without running.
    void AddJob(ThreadPoolJob* job);
    // Runs a job on a thread of its own. A job whose thread cannot be created is logged and deleted.
    // Returns whether the thread started.
    bool StartJobThread(ThreadPoolJob* job);

    // Stops the pool threads and asks the job threads to finish, waiting at most `bound` in all.
    // Threads still busy afterwards are logged and left to finish on their own; what they use stays
    // alive until they do. Queued jobs are deleted without running.
    void Stop(std::chrono::milliseconds bound = std::chrono::seconds(10));

    // For tests: the next job thread cannot be created, as when the system has no thread left.
    static void FailNextJobThreadForTesting();

    int RunningPoolThreads() const;
    std::size_t RunningJobThreads() const;
    std::size_t QueuedJobs() const;
    unsigned PoolSize() const { return poolSize; }

private:
    struct State;
    std::shared_ptr<State> state;   // shared with every thread, so none outlives what it uses
    unsigned poolSize = 0;
    bool stopped = false;
};

}  // namespace KELO
