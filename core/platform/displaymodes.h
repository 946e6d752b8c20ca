#pragma once
// The displays and their video modes, for the video-mode commands. The toolkit's display API lives in
// the GUI library, so the GUI implements this interface; its calls belong on the GUI thread.

#include <optional>
#include <string>
#include <vector>

namespace KELO::Platform {

struct VideoMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int refresh = 0;

    bool operator==(const VideoMode&) const = default;
};

// Whether a mode the display offers satisfies a request in which 0 means "any": every non-zero field
// equal, except the refresh rate, which may be higher than asked.
inline bool ModeMatches(const VideoMode& offered, const VideoMode& wanted)
{
    return (wanted.width == 0 || offered.width == wanted.width) &&
           (wanted.height == 0 || offered.height == wanted.height) &&
           (wanted.bitsPerPixel == 0 || offered.bitsPerPixel == wanted.bitsPerPixel) &&
           (wanted.refresh == 0 || offered.refresh >= wanted.refresh);
}

struct DisplayInfo {
    std::string name;   // UTF-8
    bool primary = false;
    VideoMode current;
    int x = 0, y = 0, width = 0, height = 0;   // the display's rectangle on the desktop
    std::vector<VideoMode> modes;              // every mode the display offers
};

class DisplayModes {
public:
    virtual ~DisplayModes() = default;

    // The display with this number (counted from 0), or nothing when there is none.
    virtual std::optional<DisplayInfo> Describe(unsigned display) = 0;
    // Switches the display to the mode; false when the system refused.
    virtual bool ChangeMode(unsigned display, const VideoMode& mode) = 0;
    // Whether this system can move the desktop from one display to another.
    virtual bool CanSwitchOutputs() const = 0;
    // Makes the display the primary one in the given mode and detaches its partner; false on failure.
    virtual bool SwitchOutputs(unsigned display, const VideoMode& mode) = 0;
};

}  // namespace KELO::Platform
