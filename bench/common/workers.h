// Passes on several threads run on the kernel's thread pool, whose threads live from pass to pass as
// the renderer's workers do from frame to frame. A pass timed with threads started for it times their
// start too (on a virtual machine some 0.3 ms each, one after the other) and, in every new thread, the
// first touch of its stack: a thread's exit gives the stack's used pages back, and the next thread
// faults them in again.
#pragma once

#include "kernel/threads/parallelfor.h"
#include "kernel/threads/threadpool.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>

namespace KELO::Bench {

// work(0) ... work(threads - 1), on this thread and on a pool of threads - 1 threads kept for the life of
// the program (one pool for each count). Where a pool thread has not begun its part by the time this
// thread is done with its own, this thread does it too, afterwards. Called from one thread at a time.
inline void OnWorkers(unsigned threads, const std::function<void(unsigned)>& work)
{
    if (threads <= 1) {
        work(0);
        return;
    }
    static std::map<unsigned, std::unique_ptr<ThreadPool>> pools;
    std::unique_ptr<ThreadPool>& pool = pools[threads];
    if (!pool) pool = std::make_unique<ThreadPool>(threads - 1);
    ParallelFor(*pool, threads, [&](std::size_t k) { work(unsigned(k)); });
}

}  // namespace KELO::Bench
