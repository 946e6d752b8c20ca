#pragma once
// wxWidgets asks about a failed assertion in a modal dialog, which blocks the thread that failed (for
// good when nobody is at the screen: a script run, a test under Xvfb). The program logs it instead and
// goes on.

namespace KELO {

// From now on a failed wxWidgets assertion is logged as an error naming its file, line, function,
// condition and message; without a log sink, or when logging it fails another assertion, it goes to
// stderr. The program installs it first thing.
void InstallAssertionLog();

}  // namespace KELO
