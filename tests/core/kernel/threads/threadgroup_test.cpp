#include "kernel/processexit.h"
#include "kernel/threads/threadgroup.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace KELO {
namespace {

using namespace std::chrono_literals;

// A thread whose function returns only when the test lets it.
struct Gate {
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> Body() const
    {
        return [open = open] { Testing::WaitUntil([&] { return open->load(); }, std::chrono::minutes(1)); };
    }
};

TEST(ThreadGroup, ThreadsThatEndedAreJoinedAndTheOthersNamed)
{
    ThreadGroup group;
    Gate quick, slow;
    const auto first = group.Start("quick", quick.Body());
    const auto second = group.Start("slow", slow.Body());
    EXPECT_EQ(group.Running(), 2u);
    EXPECT_FALSE(first->WaitFinished(10ms));

    *quick.open = true;
    EXPECT_TRUE(first->WaitFinished(5s));
    EXPECT_TRUE(first->Finished());
    EXPECT_EQ(group.JoinAll(ThreadGroup::Clock::now() + 50ms), (std::vector<wxString>{"slow"}));
    EXPECT_EQ(group.Running(), 1u);

    *slow.open = true;
    EXPECT_TRUE(group.JoinAll(ThreadGroup::Clock::now() + 5s).empty());
    EXPECT_EQ(group.Running(), 0u);
    EXPECT_TRUE(second->Finished());
}

TEST(ThreadGroup, AnExceptionEndsOnlyItsThreadAndIsLogged)
{
    Testing::LogCapture log;
    ThreadGroup group;
    const auto member = group.Start("thrower", [] { throw std::runtime_error("out of paper"); });
    EXPECT_TRUE(member->WaitFinished(5s));
    EXPECT_TRUE(log.Has("<ThreadGroup>Thread 'thrower' ended by an exception: out of paper", 1));
}

// A group that cannot join its threads in time does not let what they use go: it names them and ends
// the process.
TEST(ThreadGroupDeathTest, ThreadsPastTheDeadlineEndTheProcess)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            setenv("KELO_LOG_STDERR", "1", 1);   // the log's copy on standard error is what is matched
            Testing::TempDir dir;
            FlexiLog log(nullptr, wxString::FromUTF8(dir.File("group.log")));
            FlexiLog::SetActive(&log);
            Gate never;
            ThreadGroup group;
            group.Start("never ending", never.Body());
            group.JoinAllOrEndProcess(ThreadGroup::Clock::now() + 20ms, "<Test>");
            std::_Exit(0);   // not reached
        },
        testing::ExitedWithCode(EXIT_CODE_THREADS_RUNNING), "<Test>Thread 'never ending' is still running past the shut-down deadline");
}

}  // namespace
}  // namespace KELO
