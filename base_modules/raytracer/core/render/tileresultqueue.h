#pragma once
// Tiles that another renderer rendered for this one wait here until a worker merges them. The module's
// thread and the workers push, the workers pop; the lock is held for the queue operation only, and the
// record itself is the popping worker's afterwards.

#include "kernel/events/rendertiledata.h"

#include <deque>
#include <memory>
#include <mutex>

namespace KELO {

class TileResultQueue {
public:
    void Push(std::shared_ptr<RenderTileData> tile)
    {
        std::lock_guard<std::mutex> hold(lock);
        queue.push_back(std::move(tile));
    }
    // The oldest record, or an empty reference.
    std::shared_ptr<RenderTileData> Pop()
    {
        std::lock_guard<std::mutex> hold(lock);
        if (queue.empty()) return {};
        std::shared_ptr<RenderTileData> front = std::move(queue.front());
        queue.pop_front();
        return front;
    }
    std::size_t Size() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return queue.size();
    }

private:
    mutable std::mutex lock;
    std::deque<std::shared_ptr<RenderTileData>> queue;
};

}  // namespace KELO
