// GUI requests from many threads through both queues, while the GUI thread drains its queue and runs
// what the event thread handed over: every window call must happen on the GUI thread, none lost. Run
// under ThreadSanitizer.
#include "core/kernel/recordinggui.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace KELO {
namespace {

TEST(KernelDispatchStress, GuiRequestsFromEveryThreadEndOnTheGuiThread)
{
    Testing::RecordingGui gui;
    Kernel& kernel = Kernel::Create(&gui, "", &gui);
    ASSERT_TRUE(kernel.Init(2));
    EventHandler& events = *kernel.GetEventHandler();
    events.MainQueue().ReleaseAll();

    constexpr int THREADS = 4, EACH = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&events, t] {
            for (int i = 0; i < EACH; ++i) {
                // Half through the event thread, which must hand them over, half through the GUI queue.
                if ((i + t) % 2) events.PostToSecondQueue(Event::CreatePaneShow(PANE_LOG, std::uint8_t(i & 1)));
                else events.PostToMainThread(Event::CreatePaneShow(PANE_CONSOLE, std::uint8_t(i & 1)));
                events.PostToSecondQueue(NewEvent<Event::PARAM_CHANGED>(ParameterID("kernel", "iconsSize", "0"),
                                                                       wxString::Format("%d", 16 + i % 200), wxString()));
            }
        });

    const std::size_t panes = std::size_t(THREADS) * EACH, icons = panes;
    const auto iconCalls = [&gui] {
        std::size_t count = 0;
        for (const auto& call : gui.Calls()) count += call.what.rfind("icons ", 0) == 0;
        return count;
    };
    // This thread is the GUI thread: it serves the main queue and what was handed over while it waits.
    Testing::WaitUntil(
        [&] {
            events.ProcessMainQueue();
            gui.RunHandedOver();
            return gui.Panes().size() >= panes && iconCalls() >= icons;
        },
        std::chrono::seconds(60));
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(gui.Panes().size(), panes);
    for (const auto& pane : gui.Panes()) ASSERT_EQ(pane.thread, kernel.GetMainThreadID());
    for (const auto& call : gui.Calls()) ASSERT_EQ(call.thread, kernel.GetMainThreadID()) << call.what;
    EXPECT_EQ(iconCalls(), icons);
    Kernel::Destroy();
}

}  // namespace
}  // namespace KELO
