// The video-mode commands. The displays belong to the GUI library, so these commands do their work on
// the GUI thread; a line from any other thread is handed over to it.
#include "base/loghelper.h"
#include "kernel/interpreter/commandarguments.h"
#include "kernel/interpreter/interpretercommands.h"
#include "kernel/kernel.h"
#include "kernel/guiservices.h"
#include "platform/displaymodes.h"

#include <algorithm>
#include <climits>

namespace KELO {

namespace {

// Null when the kernel, its GUI services or the displays are absent, so callers have to test the
// result. GetDisplayModes belongs to the GUI thread, which is why the commands call this only
// after OnGuiThreadOrHandOver has returned true.
Platform::DisplayModes* Displays(const CommandArguments& args)
{
    const Kernel* kernel = args.GetKernel();
    GuiServices* services = kernel ? kernel->GetServices() : nullptr;
    return services ? services->GetDisplayModes() : nullptr;
}

wxString ModeText(const char* label, const Platform::VideoMode& mode)
{
    return wxString::Format("%s: %i %i %i %i", label, mode.width, mode.height, mode.bitsPerPixel, mode.refresh);
}

// The display's description; a display that does not exist (or no displays at all) is logged.
std::optional<Platform::DisplayInfo> DescribeDisplay(Platform::DisplayModes* displays, std::uint32_t display)
{
    // Having no displays at all ends in the same empty result and the same message as an unknown
    // display number.
    std::optional<Platform::DisplayInfo> info = displays ? displays->Describe(display) : std::nullopt;
    if (!info)
        LogHelper(wxString::Format("<Interpreter>No display with number %lu", static_cast<unsigned long>(display)),
                  LOG_ERROR);
    return info;
}

// displayID width height bpp refresh, the numbers read as 8-bit words.
bool ReadModeArguments(CommandArguments& args, std::uint32_t& display, Platform::VideoMode& mode)
{
    if (!args.Unsigned(display, true)) return false;
    // The pointers stand in the order of the words on the line, so reordering them would change
    // the command's syntax. The upper limit of INT32_MAX makes the later cast to int lossless. If
    // a word is refused, the fields before it are already set, so callers must drop the mode when
    // this returns false.
    for (int* field : {&mode.width, &mode.height, &mode.bitsPerPixel, &mode.refresh}) {
        std::int64_t value = 0;
        if (!args.Number(args.Latin1(), 0, INT32_MAX, value)) return false;
        *field = int(value);
    }
    return true;
}

}  // namespace

// The result is true on each path, also after a refused argument or an unknown display; failures
// are told through the log alone.
bool CommandGetVideoModes(CommandArguments& args)
{
    std::uint32_t display = 0;
    // A missing number means display 0. AtEnd has to be asked first, because reading a number from
    // an empty rest would be refused as invalid.
    if (!args.AtEnd() && !args.Unsigned(display, true)) return true;
    // The arguments are parsed before this, so a malformed line is refused on the thread it came
    // from and never handed over. On false the line is the GUI thread's business, and nothing more
    // may be done here.
    if (!OnGuiThreadOrHandOver(args)) return true;
    Platform::DisplayModes* displays = Displays(args);
    const std::optional<Platform::DisplayInfo> info = DescribeDisplay(displays, display);
    if (!info) return true;
    // The whole listing is gathered in one text and logged once, so messages of other threads
    // cannot fall between its lines.
    wxString text = "Display <" + wxString::FromUTF8(info->name) + (info->primary ? "> Primary\n" : ">\n");
    text += ModeText("CurrentMode", info->current) + "\n";
    text += wxString::Format("Geometry: %i %i %i %i\n", info->x, info->y, info->width, info->height);
    for (const Platform::VideoMode& mode : info->modes) text += ModeText("Mode", mode) + "\n";
    LogHelper(text, LOG_MESSAGE_LEVEL);
    return true;
}

bool CommandSetVideoMode(CommandArguments& args)
{
    std::uint32_t display = 0;
    Platform::VideoMode wanted;
    if (!ReadModeArguments(args, display, wanted)) return true;
    if (!OnGuiThreadOrHandOver(args)) return true;
    Platform::DisplayModes* displays = Displays(args);
    const std::optional<Platform::DisplayInfo> info = DescribeDisplay(displays, display);
    if (!info) return true;
    bool changed = false;
    // Takes the first listed mode that ModeMatches accepts. That entry, not the typed numbers,
    // goes to ChangeMode and into the log.
    const auto match = std::find_if(info->modes.begin(), info->modes.end(),
                                    [&](const Platform::VideoMode& mode) { return Platform::ModeMatches(mode, wanted); });
    if (match != info->modes.end()) {
        changed = displays->ChangeMode(display, *match);
        LogHelper(ModeText("Mode", *match), LOG_MESSAGE_LEVEL);
    } else {
        LogHelper("Video mode is not valid.", LOG_ERROR);
        // A mode that is not listed is still passed on as typed, so changed holds the result of
        // that attempt and the message below can follow the one above.
        changed = displays->ChangeMode(display, wanted);
    }
    if (!changed)
        LogHelper(wxString::Format("<Interpreter>Display %lu did not change its video mode", static_cast<unsigned long>(display)),
                  LOG_ERROR);
    return true;
}

bool CommandSwitchVideoOuts(CommandArguments& args)
{
    std::uint32_t display = 0;
    Platform::VideoMode mode;
    if (!ReadModeArguments(args, display, mode)) return true;
    if (!OnGuiThreadOrHandOver(args)) return true;
    Platform::DisplayModes* displays = Displays(args);
    // Missing displays and a platform that cannot switch outputs end in the same warning; the null
    // test must stay first. The display is not looked up with DescribeDisplay here, so a wrong
    // number can show only as a failure of SwitchOutputs.
    if (!displays || !displays->CanSwitchOutputs()) {
        LogHelper("<Interpreter>switchvideoouts: moving the desktop to another display is not supported on this platform",
                  LOG_WARNING);
        return true;
    }
    if (!displays->SwitchOutputs(display, mode))
        LogHelper(wxString::Format("<Interpreter>switchvideoouts: display %lu could not be made the primary display",
                                   static_cast<unsigned long>(display)),
                  LOG_ERROR);
    return true;
}

}  // namespace KELO
