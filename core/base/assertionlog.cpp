/*
 * Turns a failed wxWidgets assertion into one text and hands it to LogHelper, or straight to
 * stderr.
 */
#include "base/assertionlog.h"

#include "base/loghelper.h"
#include "base/text/validunicode.h"

#include <wx/debug.h>
#include <wx/string.h>

#include <cstdio>

namespace KELO {

namespace {
void LogAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message)
{
    // Set while this thread is logging, so an assertion raised inside the sink takes the stderr
    // branch instead of recursing without end; other threads keep logging.
    thread_local bool logging = false;
    wxString text = wxString::Format("<wxWidgets>Assertion failed at %s:%d in %s: %s", file, line, function, condition);
    if (!message.empty()) text += ": " + message;
    if (logging || !GetLogSink()) {
        const wxString valid = ValidUnicode(text);
        std::fprintf(stderr, "%s\n", static_cast<const char*>(valid.utf8_str()));
        return;
    }
    logging = true;
    LogHelper(text, LOG_ERROR);
    logging = false;
}
}  // namespace

void InstallAssertionLog() { wxSetAssertHandler(&LogAssertion); }

}  // namespace KELO
