#include "kernel/io/runningimports.h"

#include <gtest/gtest.h>

#include <thread>

namespace KELO {
namespace {

using namespace std::chrono_literals;

TEST(RunningImports, AnImportEndsOnceAndTellsWhatItLeft)
{
    RunningImports imports;
    imports.Begin(3, 10, "a.obj", true);
    imports.Begin(4, 20, "b.stl", true);
    imports.Begin(4, 30, "c.stl", false);   // another import into scene 4: it is no longer b's own
    EXPECT_EQ(imports.Count(), 3u);
    EXPECT_EQ(imports.Describe(), (std::vector<wxString>{"import of 'a.obj' into scene 3", "import of 'b.stl' into scene 4",
                                                         "import of 'c.stl' into scene 4"}));
    imports.MarkFailed(3, 10);
    imports.MarkFailed(4, 20);

    const struct {
        std::uint16_t scene;
        std::uint32_t root;
        bool found, failed, own;
    } cases[] = {
        {3, 10, true, true, true},      // failed in the scene it made for itself
        {3, 10, false, false, false},   // over already
        {4, 20, true, true, false},     // failed, but the scene is shared
        {4, 30, true, false, false},    // read into a scene that was there
        {9, 1, false, false, false},    // never begun here (a library's own import)
    };
    for (const auto& c : cases) {
        const RunningImports::Ended ended = imports.End(c.scene, c.root);
        EXPECT_EQ(ended.found, c.found) << c.scene << ":" << c.root;
        EXPECT_EQ(ended.failed, c.failed) << c.scene << ":" << c.root;
        EXPECT_EQ(ended.sceneIsItsOwn, c.own) << c.scene << ":" << c.root;
    }
    EXPECT_EQ(imports.Count(), 0u);
}

// The failed imports stay counted after they are over, for the run's exit code: each once, and one that
// never ran among them.
TEST(RunningImports, FailedImportsStayCounted)
{
    RunningImports imports;
    imports.Begin(1, 10, "bad.stl", true);
    imports.Begin(1, 11, "good.stl", false);
    imports.Begin(2, 12, "never.obj", true);
    imports.MarkFailed(1, 10);
    imports.MarkFailed(1, 10);
    imports.MarkFailed(7, 70);   // not begun here
    EXPECT_EQ(imports.FailedCount(), 1u);
    EXPECT_TRUE(imports.End(1, 10).failed);
    EXPECT_FALSE(imports.End(1, 11).failed);
    imports.Abandon(2, 12);
    imports.Abandon(2, 12);   // over already
    EXPECT_EQ(imports.Count(), 0u);
    EXPECT_EQ(imports.FailedCount(), 2u);
}

TEST(RunningImports, WaitingEndsWithTheImportsOfTheSceneOrAtTheDeadline)
{
    RunningImports imports;
    imports.Begin(1, 5, "slow.obj", true);
    imports.Begin(2, 6, "other.obj", true);
    const auto start = RunningImports::Clock::now();
    EXPECT_FALSE(imports.WaitUntilDone(1, start + 30ms));
    EXPECT_GE(RunningImports::Clock::now() - start, 25ms);
    EXPECT_TRUE(imports.WaitUntilDone(3, start));   // nothing runs into scene 3

    std::thread ending([&] { imports.End(1, 5); });
    EXPECT_TRUE(imports.WaitUntilDone(1, RunningImports::Clock::now() + 5s));
    ending.join();
    EXPECT_FALSE(imports.WaitUntilDone(RunningImports::ANY_SCENE, RunningImports::Clock::now()));
    imports.End(2, 6);
    EXPECT_TRUE(imports.WaitUntilDone(RunningImports::ANY_SCENE, RunningImports::Clock::now()));
}

}  // namespace
}  // namespace KELO
