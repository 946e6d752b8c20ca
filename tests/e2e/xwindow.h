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
// Asks the window whether its program is responsive, as a window manager does (_NET_WM_PING): true
// when the answer arrives within timeoutMs, which needs the program's GUI thread to handle its events.
bool Ping(int pid, const std::string& title, int timeoutMs);

}  // namespace KELO::Testing
