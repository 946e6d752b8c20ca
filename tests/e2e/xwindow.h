#pragma once
// Talks to the X server like a window manager would: finds a top-level window by title and asks it
// to close (WM_DELETE_WINDOW), as the close button does.

#include <string>

namespace KELO::Testing {

// Several programs may share the test display, so a window is named by its title and by the process
// that owns it (_NET_WM_PID).

// Waits up to timeoutMs for a mapped window of the process with this title; false when none appears.
bool WaitForWindow(int pid, const std::string& title, int timeoutMs);
// Sends the close request; false when no such window exists.
bool RequestClose(int pid, const std::string& title);

}  // namespace KELO::Testing
