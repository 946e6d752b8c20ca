#include "gui/mainwindow/logtextpane.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

namespace KELO {
namespace {

// A record naming a 65,535-character path reaches the pane cut, so that laying it out cannot hold the GUI
// thread; the lines around it stay whole.
TEST(LogTextPane, ShowsALongLineCutWithItsLength)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "log");
    auto* control = new wxTextCtrl(frame, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxTE_AUTO_URL | wxTE_NOHIDESEL);
    frame->Show();
    LogTextPane pane(control);
    const wxString path(65535, 'p');
    pane.AppendRecord("\n12:00:00 1 Error: ", "Texture '" + path + "' not found", LOG_ERROR);
    pane.AppendRecord("\n12:00:00 2 ", "next", LOG_MESSAGE_LEVEL);
    const wxString shown = control->GetValue();
    // Compared whole, but not printed whole when it differs.
    EXPECT_TRUE(shown == "\n12:00:00 1 Error: Texture '" + path.substr(0, 991) + "... (65555 characters)\n12:00:00 2 next")
        << shown.length() << " characters: " << shown.Right(60);
    frame->Destroy();
}

}  // namespace
}  // namespace KELO
