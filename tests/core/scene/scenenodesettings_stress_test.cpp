// Threads that change one node's matrix at once: every read-modify-write must take effect, whatever
// interleaving they meet. Run in the normal build and under ThreadSanitizer.
#include "core/scene/scenetesting.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::SceneEvents;

constexpr int ROUNDS = 1500;

// A turn about z by quarter turns, then a shift along z: all such matrices commute, and their entries
// (0, +-1 and whole numbers) multiply exactly, so any order of any number of them gives one exact product.
Matrix4 ScrewMotion(int quarterTurns, float shift)
{
    static const float COS[] = {1, 0, -1, 0};
    static const float SIN[] = {0, 1, 0, -1};
    const int q = ((quarterTurns % 4) + 4) % 4;
    Matrix4 m;
    m[0] = COS[q];
    m[1] = SIN[q];
    m[4] = -SIN[q];
    m[5] = COS[q];
    m[14] = shift;
    return m;
}

// Starts the threads together, so that they meet on the node instead of running one after another.
template <class Body>
void RunTogether(int count, Body body)
{
    std::latch start(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            body(i);
        });
    for (std::thread& t : threads) t.join();
}

class NodeMatrixStress : public testing::Test {
protected:
    NodeMatrixStress() : scene(Testing::NewScene(0, "s", events.Handler()))
    {
        // The listener is asked about every change, and reads the node meanwhile: it is asked outside
        // the node's lock.
        watcher->onSync = [this](int, void* data) {
            const auto* query = static_cast<SceneNodeMatrixQueryPayload*>(data);
            ReadLockGuard guard(*query->node);
            queries.fetch_add(1);
            return 0;
        };
        scene->Insert(Assembly("root"), NODE_ID_NONE);
        scene->Insert(Assembly("node"), 0);
    }

    SceneEvents events;
    std::shared_ptr<Testing::ListeningModule> watcher = events.Listen({Event::SCENE_NODE_MATRIX_QUERY});
    CountedPtr<Scene> scene;
    std::atomic<int> queries{0};
};

TEST_F(NodeMatrixStress, ConcurrentTransformsEndWithTheirExactProduct)
{
    constexpr int THREADS = 8;
    RunTogether(THREADS, [&](int i) {
        const Matrix4 step = ScrewMotion(i % 3 + 1, float(i + 1));
        for (int round = 0; round < ROUNDS; ++round) scene->Transform(1, step);
    });
    int quarterTurns = 0;
    float shift = 0;
    for (int i = 0; i < THREADS; ++i) {
        quarterTurns += (i % 3 + 1) * ROUNDS;
        shift += float(i + 1) * ROUNDS;
    }
    EXPECT_EQ(scene->GetNode(1)->localMatrix, ScrewMotion(quarterTurns, shift));
    EXPECT_GE(queries.load(), THREADS * ROUNDS);   // once per change, again after a clash
}

TEST_F(NodeMatrixStress, SettingTheTranslationLosesNoConcurrentTurn)
{
    // Turns go on while other threads put the translation back to (1, 0, 0): the turns must all be in
    // the end, and the translation must be (1, 0, 0) turned by some of them.
    constexpr int TURNERS = 6, SETTERS = 2;
    RunTogether(TURNERS + SETTERS, [&](int i) {
        for (int round = 0; round < ROUNDS; ++round) {
            if (i < TURNERS) scene->Transform(1, ScrewMotion(1, 0));
            else scene->SetTranslation(1, {1, 0, 0});
        }
    });
    const Matrix4 local = scene->GetNode(1)->localMatrix;
    const Matrix4 turns = ScrewMotion(TURNERS * ROUNDS, 0);
    for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_EQ(local[k], turns[k]) << "element " << k;
    EXPECT_EQ(std::abs(local[12]) + std::abs(local[13]), 1.0f);
    EXPECT_TRUE(local[12] == 0 || local[13] == 0);
    EXPECT_EQ(local[14], 0.0f);
}

}  // namespace
}  // namespace KELO
