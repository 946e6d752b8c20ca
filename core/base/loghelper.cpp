#include "base/loghelper.h"

#include <wx/log.h>

#include <atomic>
#include <mutex>

namespace KELO {

namespace {
// Every module thread sets the level when it handles a log-level record, while every thread reads it.
std::atomic<unsigned long> logLevel{10000};
std::atomic<LogSink*> logSink{nullptr};
std::mutex libraryLevelLock;
}  // namespace

void LogHelper(const wxString& text, LogLevel level)
{
    if (level < 0) return;
    LogSink* sink = logSink.load();
    if (sink && static_cast<unsigned long>(level) <= GetLogLevel()) sink->LogMessage(text, level);
}

LogSink* GetLogSink() { return logSink.load(); }

void SetLogSink(LogSink* sink) { logSink.store(sink); }

void ReleaseLogSink(LogSink* sink) { logSink.compare_exchange_strong(sink, nullptr); }

unsigned long GetLogLevel() { return logLevel.load(std::memory_order_relaxed); }

void SetLogLevel(unsigned long level)
{
    logLevel.store(level, std::memory_order_relaxed);
    // wxWidgets filters its own messages by a plain copy of the level.
    std::lock_guard<std::mutex> guard(libraryLevelLock);
    wxLog::SetLogLevel(level);
}

bool ApplyLogLevel(unsigned index)
{
    static const unsigned long LEVELS[] = {0, 1, 2, 3, 10000};
    if (index >= std::size(LEVELS)) return false;
    SetLogLevel(LEVELS[index]);
    return true;
}

}  // namespace KELO
