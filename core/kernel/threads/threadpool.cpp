/*
 * Runs queued jobs on a fixed set of threads and long jobs on threads of their own. AddJob links a
 * job into the JobQueue, from which a pool thread in PoolLoop takes, tracks, runs and deletes it;
 * StartJobThread skips the queue and hands the job to JobThreadBody. Both kinds list their job in
 * State::running under jobLock, which is how Stop reaches them. Stop sets the stopping flag first,
 * then wakes the pool threads and requests stops, and only then joins.
 */
#include "kernel/threads/threadpool.h"

#include "base/loghelper.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>
#include <system_error>

namespace KELO {

// ---- JobQueue --------------------------------------------------------------------------------------

JobQueue::JobQueue() : condition(lock) {}

JobQueue::~JobQueue() { DeleteAll(); }

void JobQueue::Push(ThreadPoolJobPtr owned)
{
    if (!owned) return;
    ThreadPoolJob* job = owned.release();   // the chain owns it until Pop hands it out again
    Platform::CriticalSectionLocker guard(lock);
    job->nextNode = nullptr;
    if (tail) tail->nextNode = job;
    else head = job;
    tail = job;
    ++count;
    condition.Signal();
}

ThreadPoolJobPtr JobQueue::Pop(unsigned long timeoutMs)
{
    Platform::CriticalSectionLocker guard(lock);
    if (!head) {
        // With a time-out of 0 an empty queue returns at once. Otherwise there is one wait, and
        // head is tested again after it because another thread may have taken the job first; the
        // caller then gets null.
        if (timeoutMs == 0) return nullptr;
        if (condition.WaitTimeout(timeoutMs) != Condition::WOKEN || !head) return nullptr;
    }
    MPMC_QueueNode* node = head;
    head = node->nextNode;
    // The last job was taken: a tail still pointing at it would make the next Push link onto a
    // node the queue no longer owns.
    if (!head) tail = nullptr;
    if (count > 0) --count;
    node->nextNode = nullptr;
    return ThreadPoolJobPtr(static_cast<ThreadPoolJob*>(node));
}

std::size_t JobQueue::Count() const
{
    Platform::CriticalSectionLocker guard(lock);
    return count;
}

void JobQueue::DeleteAll()
{
    MPMC_QueueNode* chain = nullptr;
    {
        // The chain is cut off under the lock and deleted outside it, so no job destructor runs
        // while the queue is locked.
        Platform::CriticalSectionLocker guard(lock);
        chain = head;
        head = tail = nullptr;
        count = 0;
    }
    while (chain) {
        MPMC_QueueNode* next = chain->nextNode;
        // MPMC_QueueNode has no virtual destructor, so the node has to be deleted as a
        // ThreadPoolJob.
        delete static_cast<ThreadPoolJob*>(chain);
        chain = next;
    }
}

// ---- ThreadPool ------------------------------------------------------------------------------------

namespace {
std::atomic<bool> failNextJobThread{false};

// A job that does nothing: one per pool thread wakes them all at shut-down.
class EmptyJob final : public ThreadPoolJob {
public:
    void Run() override {}
};

// Catches whatever the job throws, so that a pool thread goes on to its next job and the caller's
// Untrack still runs.
void RunJob(ThreadPoolJob& job)
{
    try {
        job.Run();
    } catch (const std::exception& error) {
        LogHelper(wxString("<ThreadPool>Job failed: ") + wxString::FromUTF8(error.what()), LOG_ERROR);
    } catch (...) {
        LogHelper("<ThreadPool>Job failed with an unknown exception", LOG_ERROR);
    }
}
}  // namespace

struct ThreadPool::State {
    JobQueue jobs;
    std::atomic<bool> stopping{false};
    std::atomic<int> runningPoolThreads{0};

    mutable std::mutex jobLock;
    std::vector<ThreadPoolJob*> running;   // jobs being run, so that a stop request reaches them
    std::size_t jobThreads = 0;             // job threads whose job has not ended

    // Declared last, so it is destroyed first: every thread is joined before anything it uses goes.
    ThreadGroup threads;

    void Track(ThreadPoolJob* job)
    {
        std::lock_guard<std::mutex> guard(jobLock);
        // Stop sets stopping before it takes jobLock to walk running. A job added before that walk
        // is therefore reached by it, and one added later sees the flag here.
        if (stopping.load()) job->RequestStop();
        running.push_back(job);
    }

    void Untrack(ThreadPoolJob* job)
    {
        std::lock_guard<std::mutex> guard(jobLock);
        running.erase(std::find(running.begin(), running.end(), job));
    }

    void PoolLoop()
    {
        while (!stopping.load()) {
            // The time-out bounds how long an idle thread goes without looking at stopping when no
            // job wakes it.
            ThreadPoolJobPtr job = jobs.Pop(1000);
            if (!job) continue;
            Track(job.get());
            // Track has already marked the job if the pool is stopping, so a job popped just after
            // Stop began is deleted without running.
            if (!job->StopRequested()) RunJob(*job);
            // Has to come before the delete, as Stop and RunningJobs use the pointers in running.
            Untrack(job.get());
            job.reset();
        }
        runningPoolThreads.fetch_sub(1);
    }

    void JobThreadBody(ThreadPoolJob* job)
    {
        {
            ThreadPoolJobPtr owned(job);
            RunJob(*owned);
            Untrack(job);
        }   // deleted here, outside the lock: a job's destructor may do real work
        std::lock_guard<std::mutex> guard(jobLock);
        --jobThreads;
    }
};

ThreadPool::ThreadPool(unsigned threadCount) : state(std::make_unique<State>())
{
    const unsigned count = std::max(1u, threadCount);
    for (unsigned i = 0; i < count; ++i) {
        try {
            // Counted before the thread exists, since PoolLoop subtracts on its way out; the
            // handler takes the count back when Start throws.
            state->runningPoolThreads.fetch_add(1);
            state->threads.Start(wxString::Format("pool thread %u", i), [s = state.get()] { s->PoolLoop(); });
            ++poolSize;
        } catch (const std::exception&) {
            state->runningPoolThreads.fetch_sub(1);   // that thread is not started; the others serve
        }
    }
}

ThreadPool::~ThreadPool()
{
    if (!stopped) Stop();
    // Threads that Stop left running get another bounded wait here before the process is ended.
    state->threads.JoinAllOrEndProcess(ThreadGroup::Clock::now() + ThreadGroup::SHUTDOWN_BOUND, "<ThreadPool>");
}

void ThreadPool::AddJob(ThreadPoolJobPtr job)
{
    if (!job || state->stopping.load()) return;   // after Stop: deleted without running
    state->jobs.Push(std::move(job));
}

bool ThreadPool::StartJobThread(ThreadPoolJobPtr job)
{
    if (!job || state->stopping.load()) return false;
    ThreadPoolJob* raw = job.release();   // the thread owns it from here
    const wxString name = raw->Describe();
    {
        std::lock_guard<std::mutex> guard(state->jobLock);
        // Listed before the thread starts: JobThreadBody removes the entry and lowers the count,
        // and a short job could get there before Start returns.
        state->running.push_back(raw);
        ++state->jobThreads;
    }
    try {
        if (failNextJobThread.exchange(false)) throw std::system_error(EAGAIN, std::generic_category());
        state->threads.Start(name, [s = state.get(), raw] { s->JobThreadBody(raw); });
    } catch (const std::exception& error) {
        {
            std::lock_guard<std::mutex> guard(state->jobLock);
            state->running.erase(std::find(state->running.begin(), state->running.end(), raw));
            --state->jobThreads;
        }
        LogHelper(wxString("<EventHandler>Job thread could not be created: ") + wxString::FromUTF8(error.what()), LOG_ERROR);
        delete raw;
        return false;
    }
    return true;
}

bool ThreadPool::Stop(std::chrono::milliseconds bound)
{
    // A repeated call does not wait again; it only tells whether the threads have finished by now.
    if (stopped) return state->threads.Running() == 0;
    stopped = true;
    const auto deadline = ThreadGroup::Clock::now() + bound;

    state->stopping = true;
    for (unsigned i = 0; i < poolSize; ++i) state->jobs.Push(std::make_unique<EmptyJob>());
    {
        std::lock_guard<std::mutex> guard(state->jobLock);
        for (ThreadPoolJob* job : state->running) job->RequestStop();
    }
    // A pool thread finishes the job it has; job threads finish theirs. Neither is waited for forever.
    const std::vector<wxString> stillRunning = state->threads.JoinAll(deadline);
    state->jobs.DeleteAll();
    if (stillRunning.empty()) return true;

    const int pool = state->runningPoolThreads.load();
    const std::size_t jobThreads = RunningJobThreads();
    LogHelper(wxString::Format("<EventHandler>Shut-down abandoned %d pool thread(s) and %zu job thread(s) still "
                               "running after %lld ms",
                               pool, jobThreads, static_cast<long long>(bound.count())),
              LOG_ERROR);
    for (const wxString& job : RunningJobs()) LogHelper("<EventHandler>Still running: " + job, LOG_ERROR);
    return false;
}

std::vector<wxString> ThreadPool::RunningJobs() const
{
    std::lock_guard<std::mutex> guard(state->jobLock);
    std::vector<wxString> names;
    for (const ThreadPoolJob* job : state->running) names.push_back(job->Describe());
    return names;
}

void ThreadPool::FailNextJobThreadForTesting() { failNextJobThread = true; }

int ThreadPool::RunningPoolThreads() const { return state->runningPoolThreads.load(); }

std::size_t ThreadPool::RunningJobThreads() const
{
    std::lock_guard<std::mutex> guard(state->jobLock);
    return state->jobThreads;
}

std::size_t ThreadPool::QueuedJobs() const { return state->jobs.Count(); }

}  // namespace KELO
