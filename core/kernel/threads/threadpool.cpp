#include "kernel/threads/threadpool.h"

#include "base/loghelper.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace KELO {

// ---- JobQueue --------------------------------------------------------------------------------------

JobQueue::JobQueue() : condition(lock) {}

JobQueue::~JobQueue() { DeleteAll(); }

void JobQueue::Push(ThreadPoolJob* job)
{
    if (!job) return;
    Platform::CriticalSectionLocker guard(lock);
    job->nextNode = nullptr;
    if (tail) tail->nextNode = job;
    else head = job;
    tail = job;
    ++count;
    condition.Signal();
}

ThreadPoolJob* JobQueue::Pop(unsigned long timeoutMs)
{
    Platform::CriticalSectionLocker guard(lock);
    if (!head) {
        if (timeoutMs == 0) return nullptr;
        if (condition.WaitTimeout(timeoutMs) != Condition::WOKEN || !head) return nullptr;
    }
    MPMC_QueueNode* node = head;
    head = node->nextNode;
    if (!head) tail = nullptr;
    if (count > 0) --count;
    node->nextNode = nullptr;
    return static_cast<ThreadPoolJob*>(node);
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
        Platform::CriticalSectionLocker guard(lock);
        chain = head;
        head = tail = nullptr;
        count = 0;
    }
    while (chain) {
        MPMC_QueueNode* next = chain->nextNode;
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

void RunJob(ThreadPoolJob* job)
{
    try {
        job->Run();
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

    std::mutex jobThreadLock;
    struct JobThread {
        std::uint64_t serial;
        ThreadPoolJob* job;   // owned by the thread while it runs
    };
    std::vector<JobThread> jobThreads;
    std::vector<ThreadPoolJob*> poolJobsRunning;   // so that a stop request reaches them too
    std::uint64_t nextSerial = 0;

    void PoolLoop()
    {
        while (!stopping.load()) {
            ThreadPoolJob* job = jobs.Pop(1000);
            if (!job) continue;
            {
                std::lock_guard<std::mutex> guard(jobThreadLock);
                if (stopping.load()) job->RequestStop();
                poolJobsRunning.push_back(job);
            }
            if (!job->StopRequested()) RunJob(job);
            {
                std::lock_guard<std::mutex> guard(jobThreadLock);
                poolJobsRunning.erase(std::find(poolJobsRunning.begin(), poolJobsRunning.end(), job));
            }
            delete job;
        }
        runningPoolThreads.fetch_sub(1);
    }

    void JobThreadBody(std::uint64_t serial, ThreadPoolJob* job)
    {
        RunJob(job);
        std::lock_guard<std::mutex> guard(jobThreadLock);
        jobThreads.erase(std::remove_if(jobThreads.begin(), jobThreads.end(),
                                        [&](const JobThread& t) { return t.serial == serial; }),
                         jobThreads.end());
        delete job;
    }
};

ThreadPool::ThreadPool(unsigned threadCount) : state(std::make_shared<State>())
{
    const unsigned count = std::max(1u, threadCount);
    for (unsigned i = 0; i < count; ++i) {
        try {
            state->runningPoolThreads.fetch_add(1);
            std::thread([s = state] { s->PoolLoop(); }).detach();
            ++poolSize;
        } catch (const std::exception&) {
            state->runningPoolThreads.fetch_sub(1);   // that thread is not started; the others serve
        }
    }
}

ThreadPool::~ThreadPool()
{
    if (!stopped) Stop();
}

void ThreadPool::AddJob(ThreadPoolJob* job)
{
    if (!job) return;
    if (state->stopping.load()) {
        delete job;
        return;
    }
    state->jobs.Push(job);
}

bool ThreadPool::StartJobThread(ThreadPoolJob* job)
{
    if (!job) return false;
    if (state->stopping.load()) {
        delete job;
        return false;
    }
    std::lock_guard<std::mutex> guard(state->jobThreadLock);
    const std::uint64_t serial = state->nextSerial++;
    state->jobThreads.push_back({serial, job});
    try {
        if (failNextJobThread.exchange(false)) throw std::system_error(EAGAIN, std::generic_category());
        std::thread([s = state, serial, job] { s->JobThreadBody(serial, job); }).detach();
    } catch (const std::exception& error) {
        state->jobThreads.pop_back();
        LogHelper(wxString("<EventHandler>Job thread could not be created: ") + wxString::FromUTF8(error.what()), LOG_ERROR);
        delete job;
        return false;
    }
    return true;
}

void ThreadPool::Stop(std::chrono::milliseconds bound)
{
    if (stopped) return;
    stopped = true;
    const auto deadline = std::chrono::steady_clock::now() + bound;

    state->stopping = true;
    for (unsigned i = 0; i < poolSize; ++i) state->jobs.Push(new EmptyJob);
    {
        std::lock_guard<std::mutex> guard(state->jobThreadLock);
        for (auto& t : state->jobThreads) t.job->RequestStop();
        for (ThreadPoolJob* job : state->poolJobsRunning) job->RequestStop();
    }
    // A pool thread finishes the job it has; job threads finish theirs. Neither is waited for forever.
    while (std::chrono::steady_clock::now() < deadline &&
           (state->runningPoolThreads.load() > 0 || RunningJobThreads() > 0))
        Platform::SleepMs(1);

    const int pool = state->runningPoolThreads.load();
    const std::size_t jobThreads = RunningJobThreads();
    if (pool > 0 || jobThreads > 0)
        LogHelper(wxString::Format("<EventHandler>Shut-down abandoned %d pool thread(s) and %zu job thread(s) still "
                                   "running after %lld ms",
                                   pool, jobThreads, static_cast<long long>(bound.count())),
                  LOG_ERROR);
    state->jobs.DeleteAll();
}

void ThreadPool::FailNextJobThreadForTesting() { failNextJobThread = true; }

int ThreadPool::RunningPoolThreads() const { return state->runningPoolThreads.load(); }

std::size_t ThreadPool::RunningJobThreads() const
{
    std::lock_guard<std::mutex> guard(state->jobThreadLock);
    return state->jobThreads.size();
}

std::size_t ThreadPool::QueuedJobs() const { return state->jobs.Count(); }

}  // namespace KELO
