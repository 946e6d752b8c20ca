// The kelo executable: answers -h and malformed command lines without a display, refuses clearly
// when there is no display or it cannot be opened, and otherwise hands over to the application object.

#include "app/baseapp.h"
#include "app/displayprobe.h"
#include "base/assertionlog.h"
#include "base/text/filenamebytes.h"
#include "kernel/commandline.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgout.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

wxIMPLEMENT_APP_NO_MAIN(KELO::BaseApp);

int main(int argc, char** argv)
{
    KELO::UseByteExactFileNames();
    KELO::InstallAssertionLog();   // no assertion may stop a run in a dialog that waits for an answer
    {
        // The command-line parser needs wxWidgets' base library, not the application object: that would
        // start the toolkit, which opens the display (and crashes or hangs when it cannot).
        const wxAppInitializerFunction createApp = wxApp::GetInitializerFunction();
        wxApp::SetInitializerFunction(nullptr);
        wxInitializer base;
        wxMessageOutputStderr errors;
        wxMessageOutput* previous = wxMessageOutput::Set(&errors);
        const KELO::CommandLineVerdict verdict = KELO::CheckCommandLine(argc, argv);
        wxMessageOutput::Set(previous);
        wxApp::SetInitializerFunction(createApp);
        if (verdict != KELO::CommandLineVerdict::RUN) {
            std::fputs(KELO::USAGE_TEXT, stdout);
            return -1;
        }
    }
    // The toolkit crashes in its start-up when it cannot open its display: find out first.
    const std::string problem =
        KELO::DisplayProblem(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), KELO::DISPLAY_TIMEOUT);
    if (!problem.empty()) {
        std::fputs(problem.c_str(), stderr);
        return 1;
    }
    // The OpenGL canvas of this wxWidgets build speaks GLX, so on Wayland run through XWayland.
    setenv("GDK_BACKEND", "x11", 0);
    // wxWidgets would drop an argument that is no text of the locale's encoding (a file name from an
    // older disk): the arguments go in decoded as file names are, so each names its file byte for byte.
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(KELO::FileNameFromBytes(argv[i]).ToStdWstring());
    std::vector<wchar_t*> wideArgv;
    for (std::wstring& argument : arguments) wideArgv.push_back(argument.data());
    wideArgv.push_back(nullptr);
    return wxEntry(argc, wideArgv.data());
}
