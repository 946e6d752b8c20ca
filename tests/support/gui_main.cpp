// Test entry for GUI and GL tests: a real wxApp with an active event loop, logging to stderr so that
// no error ever opens a modal dialog under Xvfb.
#include "base/text/filenamebytes.h"

#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/wx.h>

#include <cstdio>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    KELO::UseByteExactFileNames();   // as the program does
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();   // discovery needs no display
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wxEntryStart failed (no DISPLAY?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // A failed toolkit assertion would open a modal dialog, which nobody answers under Xvfb: it fails the
    // test instead.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& function, const wxString& condition,
                          const wxString& message) {
        ADD_FAILURE() << "wxWidgets assertion " << condition.utf8_string() << " failed in " << function.utf8_string() << " ("
                      << file.utf8_string() << ":" << line << "): " << message.utf8_string();
    });
    auto* loop = new wxGUIEventLoop;
    int rc = 0;
    {
        wxEventLoopActivator activator(loop);
        rc = RUN_ALL_TESTS();
    }
    delete loop;
    wxEntryCleanup();
    return rc;
}
