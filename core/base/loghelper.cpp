#include "base/loghelper.h"

#include <atomic>
#include <iterator>

namespace KELO {

namespace {
// Every module thread sets the level when it handles a log-level record, while every thread reads it.
// The GUI library keeps a plain copy of its own, which nothing here writes: its messages reach the sink,
// which filters them by this level.
std::atomic<unsigned long> logLevel{10000};
std::atomic<LogSink*> logSink{nullptr};
thread_local FirstErrorNote* errorNote = nullptr;
}  // namespace

FirstErrorNote::FirstErrorNote() : outer(errorNote) { errorNote = this; }

FirstErrorNote::~FirstErrorNote() { errorNote = outer; }

void LogHelper(const wxString& text, LogLevel level)
{
    if (level < 0) return;
    if (level <= LOG_ERROR && errorNote && errorNote->text.empty()) errorNote->text = text;
    LogSink* sink = logSink.load();
    if (sink && static_cast<unsigned long>(level) <= GetLogLevel()) sink->LogMessage(text, level);
}

wxString LogToken(const wxString& token, std::size_t maxChars)
{
    wxString out;
    std::size_t shown = 0;
    for (wxUniChar c : token) {
        if (shown == maxChars) {
            out << "...";
            break;
        }
        const auto code = c.GetValue();
        // Control characters, and bytes a file's text could not be decoded from (kept as surrogates or
        // the replacement character), are shown by their codes.
        if (code < 0x20 || code == 0x7F || (code >= 0xD800 && code <= 0xDFFF)) out << wxString::Format("\\x%02X", unsigned(code & 0xFF));
        else out << c;
        ++shown;
    }
    return out;
}

void RepeatedLog::Summarise(const wxString& head, const wxString& tail, LogLevel level)
{
    if (const std::uint64_t heldBack = HeldBack())
        LogHelper(head + wxString::Format("%llu ", static_cast<unsigned long long>(heldBack)) + tail, level);
    count = 0;
}

LogSink* GetLogSink() { return logSink.load(); }

void SetLogSink(LogSink* sink) { logSink.store(sink); }

void ReleaseLogSink(LogSink* sink) { logSink.compare_exchange_strong(sink, nullptr); }

unsigned long GetLogLevel() { return logLevel.load(std::memory_order_relaxed); }

void SetLogLevel(unsigned long level) { logLevel.store(level, std::memory_order_relaxed); }

bool ApplyLogLevel(unsigned index)
{
    static const unsigned long LEVELS[] = {0, 1, 2, 3, 10000};
    if (index >= std::size(LEVELS)) return false;
    SetLogLevel(LEVELS[index]);
    return true;
}

}  // namespace KELO
