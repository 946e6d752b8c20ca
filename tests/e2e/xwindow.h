#pragma once
// Talks to the X server like a window manager would: finds a top-level window by title and asks it
// to close (WM_DELETE_WINDOW), as the close button does.

#include <string>

namespace KELO::Testing {

// Waits up to timeoutMs for a mapped window with this title; false when none appears.
bool WaitForWindow(const std::string& title, int timeoutMs);
// Sends the close request; false when no such window exists.
bool RequestClose(const std::string& title);

}  // namespace KELO::Testing
