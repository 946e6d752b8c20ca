// The kelo executable: answers -h and malformed command lines without a display, refuses clearly
// when there is no display, and otherwise hands over to the application object.

#include "app/baseapp.h"
#include "kernel/commandline.h"

#include <wx/init.h>
#include <wx/msgout.h>

#include <cstdio>
#include <cstdlib>

wxIMPLEMENT_APP_NO_MAIN(KELO::BaseApp);

int main(int argc, char** argv)
{
    {
        wxInitializer base;   // the command-line parser needs wxWidgets' base library
        wxMessageOutputStderr errors;
        wxMessageOutput* previous = wxMessageOutput::Set(&errors);
        const KELO::CommandLineVerdict verdict = KELO::CheckCommandLine(argc, argv);
        wxMessageOutput::Set(previous);
        if (verdict != KELO::CommandLineVerdict::RUN) {
            std::fputs(KELO::USAGE_TEXT, stdout);
            return -1;
        }
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        std::fputs("kelo needs a graphical display, and none is set (DISPLAY is empty).\n"
                   "Start it from a desktop session, or under a virtual one: xvfb-run -a ./kelo\n",
                   stderr);
        return 1;
    }
    // The OpenGL canvas of this wxWidgets build speaks GLX, so on Wayland run through XWayland.
    setenv("GDK_BACKEND", "x11", 0);
    return wxEntry(argc, argv);
}
