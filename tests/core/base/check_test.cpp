/*
 * Proves that a failed check ends the process with a message and that a held one evaluates its
 * condition once. The checks meant to end the process run in child processes whose stderr is
 * matched against a regular expression, so neither the crash nor a handler installed there touches
 * the test process. Expectations on the hot-path check follow DCHECKS, as the two kinds of build
 * differ.
 */
#include "base/check.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace KELO {
namespace {

// Threads of earlier tests may still run in this process: the child starts afresh.
class CheckDeathTest : public testing::Test {
protected:
    // This style runs the test binary again for the child instead of carrying on from a bare fork.
    void SetUp() override { testing::FLAGS_gtest_death_test_style = "threadsafe"; }
};

TEST_F(CheckDeathTest, AFailedCheckEndsTheProcessNamingThePlaceTheMessageAndTheCondition)
{
    int one = 1;
    EXPECT_DEATH(KELO_CHECK(one + one == 3, "sums are off"),
                 "<Check> [^ ]*check_test\\.cpp:[0-9]+: sums are off \\(one \\+ one == 3\\)");
}

void ReportFromHandler(const char* message) { std::fprintf(stderr, "handler saw [%s]\n", message); }
void ReturnFromHandler(const char*) {}

TEST_F(CheckDeathTest, TheHandlerRunsWithTheMessageAndAReturningHandlerStillEndsTheProcess)
{
    EXPECT_DEATH(
        {
            SetCheckFailureHandler(&ReportFromHandler);
            KELO_CHECK(false, "broken on purpose");
        },
        "handler saw \\[<Check> [^]]*: broken on purpose \\(false\\)\\]");
    // This handler prints nothing, so the matched text must come from the check itself.
    EXPECT_DEATH(
        {
            SetCheckFailureHandler(&ReturnFromHandler);
            KELO_CHECK(false, "broken on purpose");
        },
        "broken on purpose");
    EXPECT_EQ(GetCheckFailureHandler(), nullptr) << "the children's handlers stayed in the children";
}

TEST_F(CheckDeathTest, AHotPathCheckEndsTheProcessOnlyInCheckingBuildsAndCostsNothingElsewhere)
{
    int evaluated = 0;
    auto broken = [&] {
        ++evaluated;
        return false;
    };
    if constexpr (DCHECKS) {
        EXPECT_DEATH(KELO_DCHECK(broken(), "hot path broken"), "<Check> [^ ]*check_test\\.cpp:[0-9]+: hot path broken");
    } else {
        KELO_DCHECK(broken(), "hot path broken");
        EXPECT_EQ(evaluated, 0) << "the condition of a hot-path check is not evaluated in release builds";
    }
}

TEST(Check, AHeldInvariantEvaluatesItsConditionOnceAndGoesOn)
{
    int evaluated = 0;
    auto holds = [&] { return ++evaluated > 0; };
    KELO_CHECK(holds(), "never fails");
    EXPECT_EQ(evaluated, 1);
    KELO_DCHECK(holds(), "never fails");
    // One evaluation from KELO_CHECK, plus one from KELO_DCHECK where DCHECKS is on.
    EXPECT_EQ(evaluated, DCHECKS ? 2 : 1);
}

}  // namespace
}  // namespace KELO
