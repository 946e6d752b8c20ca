#include "kernel/loghelper.h"

#include "kernel/flexilog.h"

#include <wx/log.h>

namespace KELO {

void LogHelper(const wxString& text, int level)
{
    if (level < 0) return;
    FlexiLog* log = FlexiLog::GetActive();
    if (log && static_cast<unsigned long>(level) <= GetLogLevel()) log->LogMessage(text, level);
}

unsigned long GetLogLevel() { return wxLog::GetLogLevel(); }

void SetLogLevel(unsigned long level) { wxLog::SetLogLevel(level); }

bool ApplyLogLevel(unsigned index)
{
    static const unsigned long LEVELS[] = {0, 1, 2, 3, 10000};
    if (index >= std::size(LEVELS)) return false;
    SetLogLevel(LEVELS[index]);
    return true;
}

}  // namespace KELO
