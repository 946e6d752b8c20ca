#pragma once
// The one logging call of the whole program.
//
// Levels: 0 fatal error (the process ends), 1 error, 2 warning, 3 message, 4 status, 5 info (verbose
// mode only), 6 debug; 7 and 8 are written as plain messages; higher levels are ignored. A message
// passes only if its level is at most the current log level. The text is the finished message: it is
// written unchanged and never used as a format.

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

namespace KELO {

enum LogLevel : int {
    LOG_FATAL = 0,
    LOG_ERROR = 1,
    LOG_WARNING = 2,
    LOG_MESSAGE_LEVEL = 3,
    LOG_STATUS = 4,
    LOG_INFO = 5,
    LOG_DEBUG = 6,
};

void LogHelper(const wxString& text, LogLevel level);

// Keeps the first error (or fatal error) that its own thread logs while it lives, whatever the log
// level lets through: the reason a piece of work failed, for the one who asked for it. Notes nest: the
// innermost one of a thread takes the errors.
class FirstErrorNote {
public:
    FirstErrorNote();
    ~FirstErrorNote();
    FirstErrorNote(const FirstErrorNote&) = delete;
    FirstErrorNote& operator=(const FirstErrorNote&) = delete;
    // The first error's text, or empty.
    const wxString& Text() const { return text; }

private:
    friend void LogHelper(const wxString& text, LogLevel level);
    wxString text;
    FirstErrorNote* outer;
};

// A token from a file or a command line as a log message quotes it: printable (control characters and
// invalid bytes as \xNN) and at most maxChars long (cut with "..."), so that binary garbage from a bad
// file keeps the log readable.
wxString LogToken(const wxString& token, std::size_t maxChars = 64);

// Messages of one kind about one input (a file's unknown tags, say): the first few are logged, the
// others only counted, so that a file repeating one fault cannot flood the log; the reader then states
// the count in one line.
class RepeatedLog {
public:
    static constexpr std::uint64_t SHOWN = 5;

    explicit RepeatedLog(std::uint64_t shown = SHOWN) : shown(shown) {}
    // Counts one message; true while it is one of the first few, which the caller then logs.
    bool Admit() { return ++count <= shown; }
    // Messages counted but not admitted.
    std::uint64_t HeldBack() const { return count > shown ? count - shown : 0; }
    // When some were held back, logs head, their number, a blank and tail as one line; then counts from
    // zero again.
    void Summarise(const wxString& head, const wxString& tail, LogLevel level);

private:
    std::uint64_t shown;
    std::uint64_t count = 0;
};

// Where LogHelper's messages go once they pass the level: the kernel's log (FlexiLog) is one. The
// foundation knows only this, so every layer can log without depending on the layer that writes.
class LogSink {
public:
    virtual void LogMessage(const wxString& text, int level) = 0;

protected:
    ~LogSink() = default;
};

// The sink LogHelper writes to, or null (messages are dropped). The sink stays its owner's.
LogSink* GetLogSink();
void SetLogSink(LogSink* sink);
// Clears the sink if it is still this one (an owner going away), and leaves any other in place.
void ReleaseLogSink(LogSink* sink);

// The current log level (a message passes when its level is at most this). It starts at 10000.
unsigned long GetLogLevel();
void SetLogLevel(unsigned long level);

// "setloglevel" and the log-level event use an index 0-4 for the levels 0, 1, 2, 3 and 10000.
// An index above 4 changes nothing; returns whether the level was set.
bool ApplyLogLevel(unsigned index);

}  // namespace KELO
