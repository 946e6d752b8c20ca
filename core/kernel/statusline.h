#pragma once
// One line on the main window's status bar: where the user looks when something they asked for did not
// happen (a file that did not open, a headset that is not there), besides the log.

#include <wx/string.h>

#include <cstddef>

namespace KELO {

class Kernel;

// The text as the status bar shows it: its first line, without the log tag at its start ("<IOManager>"),
// with control characters and runs of blanks as one blank, at most maxChars characters (cut with "...").
// A message that quotes a file's text (a tab, a line break) reads as plain words there.
wxString StatusLineText(const wxString& text, std::size_t maxChars = 200);

// Shows the line on the status bar of the kernel's main window; from any thread (another thread's line
// is shown at the GUI thread's next turn, unless the kernel is going by then). Nothing without a main
// window.
void ShowStatusLine(Kernel& kernel, const wxString& line);

}  // namespace KELO
