#pragma once
// Whether the X display named by DISPLAY answers, asked before the toolkit starts: the toolkit crashes
// inside its own start-up when the display cannot be opened.

#include <chrono>
#include <string>

namespace KELO {

enum class DisplayProbe {
    ANSWERS,
    REFUSED,     // no X server there, or it refused the connection
    NO_ANSWER,   // nothing came back within the time-out (a host that does not answer)
};

// Opens the display in a child process, so that a host that never answers costs at most the time-out
// and nothing of the attempt stays in this process.
DisplayProbe ProbeDisplay(const std::string& display, std::chrono::milliseconds timeout);

// How long the program waits for its display before it gives up.
inline constexpr std::chrono::milliseconds DISPLAY_TIMEOUT{5000};

// What the program says when it cannot use a display, and why; empty when it can. display and
// wayland are the values of DISPLAY and WAYLAND_DISPLAY (null when unset).
std::string DisplayProblem(const char* display, const char* wayland, std::chrono::milliseconds timeout);

}  // namespace KELO
