#pragma once
// The thread that refines published bottom hierarchies in the background. The renderer allows it once a
// frame that showed them has ended; it then runs the refinement steps one after another, apart from the
// render workers, so that no frame waits for the optimiser. Started at the first allowance.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace KELO {

class BVHRefiner {
public:
    // step(shownBefore) refines one hierarchy published among the first shownBefore builds and returns
    // false once none of them waits; passEnd, when given, follows each pass of steps (also one that a
    // stop or a failure cut short), so that what the steps did can be told once per pass.
    explicit BVHRefiner(std::function<bool(std::uint64_t)> step, std::function<void()> passEnd = {});
    // Waits for a step under way; the steps still waiting are dropped.
    ~BVHRefiner();
    BVHRefiner(const BVHRefiner&) = delete;
    BVHRefiner& operator=(const BVHRefiner&) = delete;

    // A frame that began once shownBefore builds were published has ended: their refinements may run.
    void Allow(std::uint64_t shownBefore);

private:
    void Entry();

    std::function<bool(std::uint64_t)> step;
    std::function<void()> passEnd;
    std::mutex lock;
    std::condition_variable wake;
    std::uint64_t allowed = 0;
    bool pending = false;
    bool stop = false;
    std::thread thread;
};

}  // namespace KELO
