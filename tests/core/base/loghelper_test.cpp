#include "base/loghelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KELO {
namespace {

class RecordingSink : public LogSink {
public:
    void LogMessage(const wxString& text, int level) override
    {
        records.push_back(text.ToStdString() + '@' + std::to_string(level));
    }
    std::vector<std::string> records;
};

// Puts the sink that was installed before the test back.
class LogSinkTest : public testing::Test {
protected:
    LogSinkTest() : previous(GetLogSink()), previousLevel(GetLogLevel()) {}
    ~LogSinkTest() override
    {
        SetLogSink(previous);
        SetLogLevel(previousLevel);
    }
    LogSink* previous;
    unsigned long previousLevel;
};

TEST_F(LogSinkTest, MessagesThatPassTheLevelReachTheInstalledSink)
{
    RecordingSink sink;
    SetLogSink(&sink);
    SetLogLevel(2);
    LogHelper("kept", LOG_WARNING);
    LogHelper("too detailed", LOG_MESSAGE_LEVEL);
    LogHelper("never", static_cast<LogLevel>(-1));
    SetLogSink(nullptr);
    LogHelper("nowhere", LOG_ERROR);
    EXPECT_EQ(sink.records, (std::vector<std::string>{"kept@2"}));
}

TEST_F(LogSinkTest, ReleasingASinkLeavesAnotherInPlace)
{
    RecordingSink first, second;
    SetLogSink(&first);
    SetLogSink(&second);
    ReleaseLogSink(&first);   // an owner that is no longer installed must not silence the new one
    EXPECT_EQ(GetLogSink(), &second);
    ReleaseLogSink(&second);
    EXPECT_EQ(GetLogSink(), nullptr);
}

// A token quoted from a bad file is shown printable and cut, so one line of binary garbage cannot swamp
// the log.
TEST(LogToken, IsPrintableAndBounded)
{
    const struct {
        wxString token;
        std::size_t limit;
        wxString shown;
    } cases[] = {
        {"vertex 1 2 3", 64, "vertex 1 2 3"},
        {"", 64, ""},
        {wxString("a") + wxUniChar(0x01) + wxUniChar(0x7F) + "b", 64, "a\\x01\\x7Fb"},
        {"tab\there", 64, "tab\\x09here"},
        {wxString(200, 'x'), 64, wxString(64, 'x') + "..."},
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef..."},
        {wxString::FromUTF8("gr\xc3\xbcn"), 64, wxString::FromUTF8("gr\xc3\xbcn")},   // letters stay letters
    };
    for (const auto& c : cases) EXPECT_EQ(LogToken(c.token, c.limit), c.shown) << c.token;
}

}  // namespace
}  // namespace KELO
