// A scene stores a node's flags and IDs without the node's lock while renderers and walks read them
// and editors clone the node. Run in the normal build and under ThreadSanitizer, which reports any of
// these fields that is not atomic.
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/nodes/switchnode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

namespace KELO {
namespace {

constexpr int ROUNDS = 20000;

TEST(SceneNodeStress, FlagsAndIDsStoredWithoutTheLockAreReadAndClonedSafely)
{
    CountedPtr<GeometryNode> geometry(new GeometryNode("g"));
    CountedPtr<SwitchNode> switchNode(new SwitchNode("s"));
    CountedPtr<SoundSourceNode> sound(new SoundSourceNode("a"));
    std::atomic<bool> done{false};
    std::latch start(3);

    std::thread writer([&] {
        start.arrive_and_wait();
        for (int i = 0; i < ROUNDS; ++i) {
            geometry->active = std::uint8_t(i & 1);
            geometry->geometryID = std::uint32_t(i);
            geometry->materialID = std::uint32_t(i);
            geometry->parentID = (i & 1) ? 0u : NODE_ID_NONE;
            geometry->id = std::uint32_t(i);
            switchNode->activeChild = (i & 1) ? -2 : i;
            sound->state = i % 6;
        }
        done = true;
    });
    auto reader = [&] {
        start.arrive_and_wait();
        std::uint64_t seen = 0;
        while (!done) {
            seen += geometry->active + geometry->geometryID + geometry->id + geometry->parentID;
            CountedPtr<GeometryNode> copy(geometry->Clone());
            CountedPtr<SwitchNode> switchCopy(switchNode->Clone());
            CountedPtr<SoundSourceNode> soundCopy(sound->Clone());
            seen += copy->materialID + std::uint64_t(switchCopy->activeChild.load()) + std::uint64_t(soundCopy->state);
        }
        return seen;
    };
    std::thread reader1([&] { reader(); });
    std::thread reader2([&] { reader(); });
    writer.join();
    reader1.join();
    reader2.join();
    EXPECT_EQ(geometry->geometryID.load(), std::uint32_t(ROUNDS - 1));
}

}  // namespace
}  // namespace KELO
