#pragma once
// Splitting one piece of work over the thread pool: task(0) ... task(count - 1) run on the calling
// thread and on pool threads that are free to help, and the call returns when all have returned.
//
// The caller takes tasks itself and waits only for tasks that a helper has already begun, so the call
// finishes even when every pool thread is busy, or when the caller is a pool thread. Helpers that start
// after the work is done find nothing to do and end at once.

#include <cstddef>
#include <functional>

namespace KELO {

class ThreadPool;

// An exception that escapes a task is thrown again by this call once every task has ended; the other
// tasks still run.
void ParallelFor(ThreadPool& pool, std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace KELO
