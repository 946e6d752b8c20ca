#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/log/flexilog.h"
#include "platform/platform.h"
#include "support/logcapture.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace KELO {
namespace {

using Testing::LogCapture;

struct FilterCase {
    unsigned long currentLevel;
    int level;
    bool verbose;
    bool written;
    int writtenAs;   // the level the sink writes it as
};

TEST(FlexiLog, FiltersByLevelAndVerboseMode)
{
    const FilterCase cases[] = {
        {10000, 9, true, false, 0},    // above 8: always ignored
        {10000, 7, true, true, 3},     // trace and progress are plain messages
        {10000, 8, true, true, 3},
        {6, 7, true, false, 0},        // ... but only while the level lets 7 through
        {2, 3, true, false, 0},
        {2, 2, true, true, 2},
        {2, 1, true, true, 1},
        {0, 1, true, false, 0},
        {10000, 5, true, true, 5},
        {10000, 5, false, false, 0},   // info needs verbose mode
        {10000, 4, true, true, 4},
        {10000, 6, false, true, 6},
        {3, 3, false, true, 3},
    };
    for (const FilterCase& c : cases) {
        LogCapture capture;
        SetLogLevel(c.currentLevel);
        wxLog::SetVerbose(c.verbose);
        LogHelper("probe", static_cast<LogLevel>(c.level));
        const auto records = capture.Records();
        SCOPED_TRACE(testing::Message() << "current " << c.currentLevel << " level " << c.level);
        ASSERT_EQ(records.size(), c.written ? 1u : 0u);
        if (c.written) {
            EXPECT_EQ(records[0].level, c.writtenAs);
        }
    }
    wxLog::SetVerbose(true);
}

TEST(FlexiLog, WritesRecordsInTheLineFormat)
{
    LogCapture capture;
    LogHelper("<Scene>first 100% done %s %d", LOG_WARNING);
    LogHelper("plain", LOG_MESSAGE_LEVEL);
    LogHelper("boom", LOG_ERROR);
    LogHelper("detail", LOG_DEBUG);
    const std::string file = capture.FileContents();
    // Every record starts with a line break, so the file starts with an empty line and ends without one.
    const std::regex format(
        "\n\\d\\d:\\d\\d:\\d\\d \\d+ Warning: <Scene>first 100% done %s %d"
        "\n\\d\\d:\\d\\d:\\d\\d \\d+ plain"
        "\n\\d\\d:\\d\\d:\\d\\d \\d+ Error: boom"
        "\n\\d\\d:\\d\\d:\\d\\d \\d+ Debug: detail");
    EXPECT_TRUE(std::regex_match(file, format)) << file;
}

TEST(FlexiLog, RecordHeadAndAsyncText)
{
    EXPECT_EQ(FlexiLog::RecordHead(2, 1234567, "09:05:01"), "\n09:05:01 1234567 Warning: ");
    EXPECT_EQ(FlexiLog::RecordHead(3, 0, "23:59:59"), "\n23:59:59 0 ");
    EXPECT_EQ(FlexiLog::RecordHead(5, 7, "00:00:00"), "\n00:00:00 7 Debug: ");
    EXPECT_EQ(FlexiLog::AsyncText("<IOObj>parsed", 42, 9001), "42 <IOObj>parsed [async thread=9001]");
}

TEST(FlexiLog, SurvivesLoggingWithoutSinkOrKernel)
{
    ASSERT_EQ(Kernel::Get(), nullptr);
    FlexiLog* previous = FlexiLog::GetActive();
    FlexiLog::SetActive(nullptr);
    LogHelper("nobody listens", LOG_ERROR);   // must simply do nothing
    FlexiLog::SetActive(previous);

    LogCapture capture;
    std::thread worker([] { LogHelper("from a worker before the kernel exists", LOG_MESSAGE_LEVEL); });
    worker.join();
    EXPECT_NE(capture.FileContents().find("from a worker before the kernel exists"), std::string::npos);
}

TEST(FlexiLog, NeverFollowsALinkAtTheLogPath)
{
    Testing::TempDir dir;
    const std::string victim = dir.Write("victim.txt", "precious");
    const std::string link = dir.File("KELO_link.log");
    std::filesystem::create_symlink(victim, link);

    FlexiLog log(nullptr, wxString::FromUTF8(link));
    EXPECT_FALSE(log.HasFile());
    EXPECT_EQ(Testing::ReadFile(victim), "precious");
}

// What someone else may have put at the shared, predictable name in the temporary folder. None of it
// is followed, truncated or waited on; the log moves to the per-user folder instead.
enum class Squatter { LINK, FOREIGN_FILE, FOLDER, PIPE };

TEST(FlexiLog, MovesToThePerUserFolderWhenTheSharedNameIsTaken)
{
    for (const Squatter squatter : {Squatter::LINK, Squatter::FOREIGN_FILE, Squatter::FOLDER, Squatter::PIPE}) {
        SCOPED_TRACE(int(squatter));
        Testing::TempDir tmp, data;
        const std::string victim = tmp.Write("victim.txt", "precious");
        Testing::ScopedEnv tmpHome("TMPDIR", tmp.Path().string()), userData("XDG_DATA_HOME", data.Path().string());
        const std::string shared = FlexiLog::DefaultFilePath().utf8_string();
        bool prepared = true;
        switch (squatter) {
        case Squatter::LINK: std::filesystem::create_symlink(victim, shared); break;
        case Squatter::FOREIGN_FILE:
            tmp.Write(std::filesystem::path(shared).filename().string(), "another user's lines");
            prepared = ::geteuid() == 0 ? ::chown(shared.c_str(), 65534, 65534) == 0 : false;
            break;
        case Squatter::FOLDER: std::filesystem::create_directory(shared); break;
        case Squatter::PIPE: prepared = ::mkfifo(shared.c_str(), 0666) == 0; break;
        }
        if (prepared) {
            FlexiLog log(nullptr);
            EXPECT_TRUE(log.HasFile());
            EXPECT_EQ(log.GetFilePath().utf8_string().rfind((data.Path() / "KELO").string(), 0), 0u) << log.GetFilePath();
            EXPECT_EQ(Testing::ReadFile(victim), "precious");
            if (squatter == Squatter::FOREIGN_FILE) {
                EXPECT_EQ(Testing::ReadFile(shared), "another user's lines");
            }
        }
    }
}

TEST(FlexiLog, TruncatesItsOwnFileAtStart)
{
    Testing::TempDir dir;
    const std::string path = dir.Write("KELO_own.log", "last run's lines");
    {
        FlexiLog log(nullptr, wxString::FromUTF8(path));
        ASSERT_TRUE(log.HasFile());
    }
    EXPECT_EQ(Testing::ReadFile(path), "");
}

// A second running instance never truncates the first one's file: it writes a numbered file beside it
// and says which.
TEST(FlexiLog, ASecondInstanceLeavesTheFirstOnesFileAlone)
{
    Testing::TempDir dir;
    const std::string path = dir.File("KELO_host.log");
    FlexiLog first(nullptr, wxString::FromUTF8(path));
    ASSERT_TRUE(first.HasFile());
    FlexiLog::SetActive(&first);
    LogHelper("written by the first", LOG_MESSAGE_LEVEL);
    FlexiLog::SetActive(nullptr);
    {
        testing::internal::CaptureStderr();
        FlexiLog second(nullptr, wxString::FromUTF8(path));
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(second.HasFile());
        EXPECT_EQ(second.GetFilePath(), wxString::FromUTF8(dir.File("KELO_host_2.log")));
        EXPECT_EQ(second.GetBusyPath(), wxString::FromUTF8(path));
        const std::string note = "<FlexiLog>The log file '" + path + "' is in use by another running instance; this "
                                 "instance logs to '" + dir.File("KELO_host_2.log") + "'";
        EXPECT_NE(said.find(note), std::string::npos) << said;
        EXPECT_NE(Testing::ReadFile(dir.File("KELO_host_2.log")).find("Warning: " + note), std::string::npos);
    }
    EXPECT_NE(Testing::ReadFile(path).find("written by the first"), std::string::npos);
    // Once the second is gone its name is free again for the next one.
    FlexiLog third(nullptr, wxString::FromUTF8(path));
    EXPECT_EQ(third.GetFilePath(), wxString::FromUTF8(dir.File("KELO_host_2.log")));
}

// Runs from a terminal show their errors there too, one line each, without the log's stamps; and every
// record is printable, whatever bytes a message quotes.
TEST(FlexiLog, ErrorsReachStandardErrorAndControlCharactersAreShownAsCodes)
{
    Testing::TempDir dir;
    FlexiLog log(nullptr, wxString::FromUTF8(dir.File("terminal.log")));
    FlexiLog::SetActive(&log);
    log.SetErrorsToStderr(true);
    testing::internal::CaptureStderr();
    LogHelper("<IOModule>File 'missing.obj' not found", LOG_ERROR);
    LogHelper("only in the log", LOG_MESSAGE_LEVEL);
    LogHelper("a warning stays in the log", LOG_WARNING);
    LogHelper(wxString("<OBJParser>Unexpected token: 'a") + wxUniChar(0x01) + wxUniChar(0x1B) + "b\tc'", LOG_ERROR);
    const std::string terminal = testing::internal::GetCapturedStderr();
    FlexiLog::SetActive(nullptr);
    EXPECT_EQ(terminal, "Error: <IOModule>File 'missing.obj' not found\n"
                        "Error: <OBJParser>Unexpected token: 'a\\x01\\x1Bb\tc'\n");
    EXPECT_NE(Testing::ReadFile(dir.File("terminal.log")).find("only in the log"), std::string::npos);
}

// The program's level filters the library's own messages where they arrive; the library's plain copy
// of the level is never written, so threads that read it never race with one that sets the level.
TEST(FlexiLog, TheLibrarysLevelIsLeftAlone)
{
    const wxLogLevel libraryLevel = wxLog::GetLogLevel();
    const unsigned long saved = GetLogLevel();
    LogCapture capture;
    wxLog* previous = wxLog::SetActiveTarget(&capture.Log());   // the library's messages come here too
    SetLogLevel(1);
    EXPECT_EQ(wxLog::GetLogLevel(), libraryLevel);
    wxLogWarning("library warning");
    wxLogError("library error");
    wxLog::SetActiveTarget(previous);
    SetLogLevel(saved);
    EXPECT_FALSE(capture.Contains("library warning"));
    EXPECT_TRUE(capture.Has("library error", 1));
}

TEST(FlexiLog, ThePaneShowsLongLinesCutWithTheirLength)
{
    const wxString longPath(65535, 'p');
    const wxString cutPath = wxString(1000, 'p') + "... (65535 characters)";
    const struct {
        wxString text;
        wxString shown;
    } cases[] = {
        {"", ""},
        {wxString(1000, 'a'), wxString(1000, 'a')},
        {wxString(1001, 'a'), wxString(1000, 'a') + "... (1001 characters)"},
        {longPath, cutPath},
        // Each line of a record is cut by itself; short lines and empty ones stay as they are.
        {"Texture\n" + longPath + "\n\nnot found\n", "Texture\n" + cutPath + "\n\nnot found\n"},
        {wxString(1500, 'b') + "\n" + wxString(999, 'c'), wxString(1000, 'b') + "... (1500 characters)\n" + wxString(999, 'c')},
    };
    for (const auto& c : cases) EXPECT_EQ(CutLongLines(c.text), c.shown) << c.text.length();
}

TEST(FlexiLogDeathTest, FatalMessageReachesTheFileBeforeTheProcessEnds)
{
    testing::FLAGS_gtest_death_test_style = "fast";   // the child must write into this test's folder
    Testing::TempDir dir;
    const std::string path = dir.File("fatal.log");
    EXPECT_DEATH(
        {
            FlexiLog log(nullptr, wxString::FromUTF8(path));
            FlexiLog::SetActive(&log);
            LogHelper("<Kernel>out of everything", LOG_FATAL);
        },
        "out of everything");
    EXPECT_NE(Testing::ReadFile(path).find("Error: <Kernel>out of everything"), std::string::npos);
}

// A pane that notes on which thread each record arrives.
class ThreadNotingPane : public LogPane {
public:
    void AppendRecord(const wxString&, const wxString& text, int) override
    {
        std::lock_guard<std::mutex> guard(lock);
        records.emplace_back(text.utf8_string(), Platform::CurrentThreadID());
    }
    void ShowFatal(const wxString&) override {}
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        records.clear();
    }
    std::vector<std::pair<std::string, std::uint32_t>> Records()
    {
        std::lock_guard<std::mutex> guard(lock);
        return records;
    }

private:
    std::mutex lock;
    std::vector<std::pair<std::string, std::uint32_t>> records;
};

using Testing::WaitUntil;

// The GUI thread writes its records itself; the event thread writes the file at once and leaves the
// pane to the GUI thread; any other thread hands its message to the GUI thread through the main queue.
TEST(FlexiLog, EachThreadReachesFileAndPaneTheWayItMay)
{
    Testing::TempDir dir;
    ThreadNotingPane pane;
    FlexiLog log(&pane, wxString::FromUTF8(dir.File("threads.log")));
    FlexiLog* previous = FlexiLog::GetActive();
    FlexiLog::SetActive(&log);
    Kernel& kernel = Kernel::Create(nullptr, "");
    ASSERT_TRUE(kernel.Init(1));
    EventHandler& handler = *kernel.GetEventHandler();
    handler.MainQueue().ReleaseAll();
    pane.Clear();
    const std::uint32_t gui = Platform::CurrentThreadID();

    // The event thread: its dispatcher writes this record while serving the second queue.
    handler.PostToSecondQueue(NewEvent<Event::LOG_MESSAGE>(wxString("from the event thread"), 3));
    ASSERT_TRUE(WaitUntil([&] { return Testing::ReadFile(dir.File("threads.log")).find("from the event thread") != std::string::npos; }));
    EXPECT_TRUE(pane.Records().empty());   // never touched from the event thread
    log.Flush();                           // the GUI thread's idle time
    ASSERT_EQ(pane.Records().size(), 1u);
    EXPECT_EQ(pane.Records()[0].first, "from the event thread");
    EXPECT_EQ(pane.Records()[0].second, gui);

    // Another thread: nothing is written until the GUI thread drains the main queue.
    std::uint32_t worker = 0;
    std::thread([&] {
        worker = Platform::CurrentThreadID();
        LogHelper("from a worker", LOG_WARNING);
    }).join();
    EXPECT_EQ(Testing::ReadFile(dir.File("threads.log")).find("from a worker"), std::string::npos);
    handler.ProcessMainQueue();
    const std::string file = Testing::ReadFile(dir.File("threads.log"));
    const std::regex async("\\n\\d\\d:\\d\\d:\\d\\d \\d+ Warning: \\d+ from a worker \\[async thread=" +
                           std::to_string(worker) + "\\]$");
    EXPECT_TRUE(std::regex_search(file, async)) << file;
    ASSERT_EQ(pane.Records().size(), 2u);
    EXPECT_EQ(pane.Records()[1].second, gui);

    Kernel::Destroy();
    FlexiLog::SetActive(previous);
}

TEST(LogLevel, AppliesTheFiveNamedLevels)
{
    const unsigned long saved = GetLogLevel();
    const unsigned long want[] = {0, 1, 2, 3, 10000};
    for (unsigned index = 0; index < 5; ++index) {
        EXPECT_TRUE(ApplyLogLevel(index));
        EXPECT_EQ(GetLogLevel(), want[index]);
    }
    SetLogLevel(2);
    EXPECT_FALSE(ApplyLogLevel(5));
    EXPECT_EQ(GetLogLevel(), 2u);
    SetLogLevel(saved);
}

}  // namespace
}  // namespace KELO
