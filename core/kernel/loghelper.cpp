#include "kernel/loghelper.h"

#include "kernel/flexilog.h"

#include <wx/log.h>

#include <atomic>

namespace KELO {

void LogHelper(const wxString& text, int level)
{
    if (level < 0) return;
    FlexiLog* log = FlexiLog::GetActive();
    if (log && static_cast<unsigned long>(level) <= GetLogLevel()) log->LogMessage(text, level);
}

namespace {
// Every thread that logs reads the level, and module threads set it from their parameters: it is kept
// here as an atomic, and wxWidgets' own level (a plain static) only follows it for the library's messages.
std::atomic<unsigned long> currentLevel{wxLOG_Max};
}  // namespace

unsigned long GetLogLevel() { return currentLevel.load(std::memory_order_relaxed); }

void SetLogLevel(unsigned long level)
{
    currentLevel.store(level, std::memory_order_relaxed);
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
