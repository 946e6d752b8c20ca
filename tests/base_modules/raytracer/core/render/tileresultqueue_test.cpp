/*
 * Checks that the queue hands out shared tile records first in, first out, and keeps its reference
 * to each only until that record is popped or the queue is destroyed.
 */
#include "raytracer/core/render/tileresultqueue.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(TileResultQueue, PopsInPushOrderThenNothing)
{
    TileResultQueue queue;
    auto first = std::make_shared<RenderTileData>();
    first->tileIndex = 1;
    auto second = std::make_shared<RenderTileData>();
    second->tileIndex = 2;
    queue.Push(first);
    queue.Push(second);
    EXPECT_EQ(queue.Pop()->tileIndex, 1);
    EXPECT_EQ(queue.Pop()->tileIndex, 2);
    // Once drained, Pop returns a null pointer instead of waiting.
    EXPECT_FALSE(queue.Pop());
}

TEST(TileResultQueue, ARecordLivesWhileAHolderHasIt)
{
    TileResultQueue queue;
    auto tile = std::make_shared<RenderTileData>();
    std::weak_ptr<RenderTileData> watch = tile;
    // Moved, not copied: a reference left in the test would keep the record alive and hide what
    // the queue holds.
    queue.Push(std::move(tile));
    EXPECT_FALSE(watch.expired());   // the queue's reference keeps it
    {
        std::shared_ptr<RenderTileData> popped = queue.Pop();
        EXPECT_FALSE(watch.expired());
    }
    // Fails if Pop left a reference behind in the queue.
    EXPECT_TRUE(watch.expired());
    // Records still queued go with the queue.
    auto left = std::make_shared<RenderTileData>();
    std::weak_ptr<RenderTileData> leftWatch = left;
    {
        TileResultQueue other;
        other.Push(std::move(left));
    }
    EXPECT_TRUE(leftWatch.expired());
}

}  // namespace
}  // namespace KELO
