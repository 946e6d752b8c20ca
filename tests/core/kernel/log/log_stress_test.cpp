// Logging from many threads at once while the GUI thread drains and shows: run under ThreadSanitizer.
#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/log/flexilog.h"
#include "platform/platform.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace KELO {
namespace {

class CountingPane : public LogPane {
public:
    void AppendRecord(const wxString&, const wxString& text, int) override
    {
        EXPECT_EQ(Platform::CurrentThreadID(), guiThread);   // a window is touched by the GUI thread only
        std::lock_guard<std::mutex> guard(lock);
        ++shown[Tag(text.utf8_string())];
    }
    void ShowFatal(const wxString&) override {}

    // "w3 17" out of a record's text, wherever the stamps and the thread tag put it.
    static std::string Tag(const std::string& text)
    {
        static const std::regex tag("w\\d+ \\d+");
        std::smatch match;
        return std::regex_search(text, match, tag) ? match.str() : std::string();
    }

    std::uint32_t guiThread = Platform::CurrentThreadID();
    std::mutex lock;
    std::map<std::string, int> shown;
};

TEST(LogStress, EveryThreadsRecordsReachFileAndPaneOnce)
{
    constexpr int THREADS = 8;
    constexpr int MESSAGES = 300;
    Testing::TempDir dir;
    CountingPane pane;
    FlexiLog log(&pane, wxString::FromUTF8(dir.File("stress.log")));
    FlexiLog* previous = FlexiLog::GetActive();
    FlexiLog::SetActive(&log);
    Kernel& kernel = Kernel::Create(nullptr, "");
    ASSERT_TRUE(kernel.Init(2));
    EventHandler& handler = *kernel.GetEventHandler();

    std::atomic<int> running{THREADS};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < MESSAGES; ++i) {
                const wxString text = wxString::Format("w%d %d", t, i);
                // Half through the main queue as another thread's message, half written by the event thread.
                if (i % 2 == 0) LogHelper(text, LOG_WARNING);
                else handler.PostToSecondQueue(NewEvent<Event::LOG_MESSAGE>(text, int(LOG_WARNING)));
            }
            --running;
        });
    }
    // The GUI thread's idle time: drain the main queue and show what the event thread wrote.
    while (running > 0 || !handler.MainQueue().IsEmpty() || !handler.SecondQueue().IsEmpty()) {
        handler.ProcessMainQueue();
        log.Flush();
    }
    for (std::thread& thread : threads) thread.join();
    // Shut-down ends the event thread and writes what the queues still hold; then the pane catches up.
    Kernel::Destroy();
    log.Flush();
    FlexiLog::SetActive(previous);

    std::map<std::string, int> written;
    const std::string file = Testing::ReadFile(dir.File("stress.log"));
    std::size_t start = 0;
    while ((start = file.find('\n', start)) != std::string::npos) {
        const std::size_t end = file.find('\n', start + 1);
        const std::string tag = CountingPane::Tag(file.substr(start, end - start));
        if (!tag.empty()) ++written[tag];
        start = end;
    }
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < MESSAGES; ++i) {
            const std::string tag = "w" + std::to_string(t) + " " + std::to_string(i);
            EXPECT_EQ(written[tag], 1) << tag;
            EXPECT_EQ(pane.shown[tag], 1) << tag;
        }
    }
}

// The level changes on several threads (module threads handle LOG_LEVEL_SET, logs are made) while other
// threads log and ask the library whether its messages pass: the level is the program's one atomic, and
// the library's plain copy, which the library's log calls read on any thread, is never written.
TEST(LogStress, TheLevelChangesWhileEveryThreadLogs)
{
    Testing::TempDir dir;
    FlexiLog log(nullptr, wxString::FromUTF8(dir.File("levels.log")));
    FlexiLog* previous = FlexiLog::GetActive();
    FlexiLog::SetActive(&log);
    const unsigned long savedLevel = GetLogLevel();
    std::atomic<int> libraryPasses{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([t] {
            // Levels 1 to 10000: errors always pass, whichever change comes last.
            for (unsigned i = 0; i < 2000; ++i) ApplyLogLevel(1 + (i + unsigned(t)) % 4);
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) FlexiLog another(nullptr, wxString::FromUTF8(dir.File("another.log")));
    });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                LogHelper(wxString::Format("program %d %d", t, i), static_cast<LogLevel>(1 + i % 3));
                if (wxLog::IsLevelEnabled(wxLOG_Warning, wxString())) ++libraryPasses;
            }
        });
    for (std::thread& thread : threads) thread.join();
    SetLogLevel(savedLevel);
    FlexiLog::SetActive(previous);
    EXPECT_EQ(libraryPasses.load(), 3 * 500);   // the library's own level stays where it was
    EXPECT_NE(Testing::ReadFile(dir.File("levels.log")).find("program "), std::string::npos);
}

}  // namespace
}  // namespace KELO
