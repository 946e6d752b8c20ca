/*
 * Runs the display probe against the three situations it tells apart: a server that answers, a
 * display name nobody serves, and a server that stays silent. The last test checks the complete
 * text shown to the user for each failure. The first test needs DISPLAY to name a running server;
 * the others bring their own display names.
 */
#include "app/displayprobe.h"

#include "support/silentdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace KELO {
namespace {

using namespace std::chrono_literals;

TEST(DisplayProbe, TheTestDisplayAnswers)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display);
    EXPECT_EQ(ProbeDisplay(display, 10s), DisplayProbe::ANSWERS);
    EXPECT_EQ(DisplayProblem(display, nullptr, 10s), "");
}

TEST(DisplayProbe, ADisplayWithoutServerIsRefused)
{
    EXPECT_EQ(ProbeDisplay(Testing::UnusedDisplay(), 10s), DisplayProbe::REFUSED);
}

TEST(DisplayProbe, AServerThatNeverAnswersEndsAtTheTimeOut)
{
    Testing::SilentDisplay silent;
    ASSERT_TRUE(silent.Ok());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ProbeDisplay(silent.Name(), 300ms), DisplayProbe::NO_ANSWER);
    // The bound is loose so that a slow machine passes, yet a probe that waited far beyond its 300
    // ms limit would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(DisplayProbe, EveryProblemNamesTheCommandThatWorks)
{
    Testing::SilentDisplay silent;
    ASSERT_TRUE(silent.Ok());
    // The table keeps only c_str() of this name, so the string must outlive the loop.
    const std::string unused = Testing::UnusedDisplay();
    const struct {
        const char* display;
        const char* wayland;
        std::string says;
    } cases[] = {
        {nullptr, nullptr, "kelo needs a graphical display, and none is set (DISPLAY is empty).\n"},
        {"", "", "kelo needs a graphical display, and none is set (DISPLAY is empty).\n"},
        {"", "wayland-0", "kelo runs on Wayland through XWayland, and DISPLAY is empty (XWayland is not running).\n"},
        {unused.c_str(), nullptr,
         "kelo cannot open the display '" + unused + "': no X server answers there, or it refused the connection.\n"},
        {silent.Name().c_str(), nullptr,
         "kelo cannot open the display '" + silent.Name() + "': it did not answer within 0.25 seconds.\n"},
    };
    for (const auto& c : cases) {
        // The 250 ms limit is what the silent case reads back as 0.25 seconds.
        EXPECT_EQ(DisplayProblem(c.display, c.wayland, 250ms),
                  c.says + "Start it from a desktop session, or under a virtual one: xvfb-run -a ./run.sh\n")
            << (c.display ? c.display : "(unset)");
    }
}

}  // namespace
}  // namespace KELO
