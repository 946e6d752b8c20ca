// Lines from several threads at once, with a script running beside them and the interpreter stopped
// while they go on: run under ThreadSanitizer.
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/kernel.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace KELO {
namespace {

TEST(InterpreterStress, LinesRunOnManyThreadsAtOnce)
{
    Testing::TempDir dir;
    std::string script;
    for (int i = 0; i < 200; ++i) script += "setparam Script.step." + std::to_string(i % 7) + " " + std::to_string(i) + "\n";
    const std::string scriptPath = dir.Write("busy.cfg", script);

    Kernel& kernel = Kernel::Create(nullptr, "");
    ASSERT_TRUE(kernel.Init(2));
    std::atomic<int> dispatched{0};
    kernel.GetEventHandler()->SetDispatcher([&](const Event&) { ++dispatched; });
    Interpreter& interpreter = kernel.GetInterpreter();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(interpreter.RunScript(wxString::FromUTF8(scriptPath)));

    const char* const LINES[] = {"setparam Stress.value.0 1", "getparam Stress.*", "help", "showpane log off",
                                 "importscene \"a b.kelo\" 3", "renderimage 1 2 64 48 x.png", "fit 4", "Exit",
                                 "setloglevel all", "wait 1"};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) interpreter.Execute(LINES[(i + t) % std::size(LINES)]);
        });
    // The GUI thread's part: draining the main queue while lines arrive, until a good many records of
    // every source went through it.
    EXPECT_TRUE(Testing::WaitUntil(
        [&] {
            kernel.GetEventHandler()->ProcessMainQueue();
            return dispatched.load() >= 1000;
        },
        std::chrono::seconds(60)));
    interpreter.StopScripts();
    stop = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(interpreter.IsScriptBusy());
    EXPECT_GT(dispatched.load(), 0);
    Kernel::Destroy();
}

}  // namespace
}  // namespace KELO
