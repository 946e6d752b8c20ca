#include "support/logcapture.h"

#include "base/loghelper.h"

#include <algorithm>

namespace KELO::Testing {

LogCapture::LogCapture()
{
    previousLevel = GetLogLevel();
    log = std::make_unique<FlexiLog>(this, wxString::FromUTF8(dir.File("test.log")));
    previous = FlexiLog::GetActive();
    // Only LogHelper's sink changes: the library's own messages keep going to stderr in tests.
    FlexiLog::SetActive(log.get());
}

LogCapture::~LogCapture()
{
    FlexiLog::SetActive(previous);
    SetLogLevel(previousLevel);
}

void LogCapture::AppendRecord(const wxString&, const wxString& text, int level)
{
    std::lock_guard<std::mutex> guard(lock);
    records.push_back({level, text.utf8_string()});
}

void LogCapture::ShowFatal(const wxString&) {}

std::vector<LogRecord> LogCapture::Records() const
{
    log->FlushPane();   // records the event thread wrote, as the GUI thread would show them at idle
    std::lock_guard<std::mutex> guard(lock);
    return records;
}

bool LogCapture::Has(const std::string& text, int level) const
{
    log->FlushPane();   // records the event thread wrote, as the GUI thread would show them at idle
    std::lock_guard<std::mutex> guard(lock);
    return std::any_of(records.begin(), records.end(),
                       [&](const LogRecord& r) { return r.text == text && (level < 0 || r.level == level); });
}

bool LogCapture::Contains(const std::string& part) const
{
    log->FlushPane();   // records the event thread wrote, as the GUI thread would show them at idle
    std::lock_guard<std::mutex> guard(lock);
    return std::any_of(records.begin(), records.end(),
                       [&](const LogRecord& r) { return r.text.find(part) != std::string::npos; });
}

std::size_t LogCapture::Count() const
{
    log->FlushPane();   // records the event thread wrote, as the GUI thread would show them at idle
    std::lock_guard<std::mutex> guard(lock);
    return records.size();
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    records.clear();
}

std::string LogCapture::FileContents() const { return ReadFile(dir.File("test.log")); }

}  // namespace KELO::Testing
