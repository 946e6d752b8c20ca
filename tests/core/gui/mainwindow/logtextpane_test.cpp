#include "gui/mainwindow/logtextpane.h"

#include "core/gui/guitesting.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <memory>

namespace KELO {
namespace {

using Testing::PumpGui;
using Testing::PumpUntil;

// A shown log view as the main window makes it, and its pane.
class LogTextPaneTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "log");
        control = new wxTextCtrl(frame, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxTE_AUTO_URL | wxTE_NOHIDESEL);
        frame->Show();
        pane = std::make_unique<LogTextPane>(control);
        // Every change of the control's text is one update of the view.
        control->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ++updates; });
    }
    void TearDown() override
    {
        pane.reset();
        frame->Destroy();
        PumpGui();
    }
    static wxString Head(unsigned i) { return wxString::Format("\n12:00:00 %u ", i); }

    wxFrame* frame = nullptr;
    wxTextCtrl* control = nullptr;
    std::unique_ptr<LogTextPane> pane;
    int updates = 0;
};

// A record naming a 65,535-character path reaches the pane cut, so that laying it out cannot hold the GUI
// thread; the lines around it stay whole.
TEST_F(LogTextPaneTest, ShowsALongLineCutWithItsLength)
{
    const wxString path(65535, 'p');
    pane->AppendRecord("\n12:00:00 1 Error: ", "Texture '" + path + "' not found", LOG_ERROR);
    pane->AppendRecord("\n12:00:00 2 ", "next", LOG_MESSAGE_LEVEL);
    ASSERT_TRUE(PumpUntil([&] { return control->GetValue().EndsWith("next"); }));
    const wxString shown = control->GetValue();
    // Compared whole, but not printed whole when it differs.
    EXPECT_TRUE(shown == "\n12:00:00 1 Error: Texture '" + path.substr(0, 991) + "... (65555 characters)\n12:00:00 2 next")
        << shown.length() << " characters: " << shown.Right(60);
}

// A burst of records (the lines a background pass writes, handed to the GUI thread one by one) reaches
// the view in a few updates, in order, each in its level's colour, and not one update per record.
TEST_F(LogTextPaneTest, ABurstOfRecordsIsShownInAFewUpdates)
{
    constexpr unsigned RECORDS = 5000;
    wxString expected;
    for (unsigned i = 0; i < RECORDS; ++i) {
        const int level = i % 1000 == 999 ? LOG_WARNING : LOG_INFO;
        const wxString text = wxString::Format("<BVHTop> line %u", i);
        pane->AppendRecord(Head(i) + (level == LOG_WARNING ? "Warning: " : "Debug: "), text, level);
        expected << Head(i) << (level == LOG_WARNING ? "Warning: " : "Debug: ") << text;
    }
    ASSERT_TRUE(PumpUntil([&] { return control->GetValue().length() >= expected.length(); })) << updates << " updates";
    EXPECT_TRUE(control->GetValue() == expected) << control->GetValue().Right(80);
    // Ten runs of one colour: a handful of updates for each.
    EXPECT_LE(updates, 40) << "one update per record holds the GUI thread";
    for (const auto& [needle, colour] : {std::pair<const char*, wxColour>{"<BVHTop> line 999\n", wxColour(128, 0, 0)},
                                         {"<BVHTop> line 1000\n", wxColour(0, 128, 0)}}) {
        const int at = control->GetValue().Find(needle);
        ASSERT_NE(at, wxNOT_FOUND) << needle;
        wxTextAttr style;
        ASSERT_TRUE(control->GetStyle(at + 2, style));
        EXPECT_EQ(style.GetTextColour(), colour) << needle;
    }
}

// However many records wait, the view takes them in slices with the GUI thread's other work between:
// something asked for after a burst of megabytes runs before the burst is all in.
TEST_F(LogTextPaneTest, AHugeBurstLeavesTheGuiThreadFreeBetweenItsSlices)
{
    constexpr unsigned RECORDS = 40000;
    const wxString text(120, 'x');
    for (unsigned i = 0; i < RECORDS; ++i) pane->AppendRecord(Head(i) + "Debug: ", text, LOG_INFO);
    std::size_t shownWhenAsked = 0;
    bool asked = false;
    frame->CallAfter([&] {
        asked = true;
        shownWhenAsked = control->GetValue().length();
    });
    std::size_t whole = 0;
    for (unsigned i = 0; i < RECORDS; ++i) whole += Head(i).length() + 7 + text.length();
    ASSERT_TRUE(PumpUntil([&] { return asked && control->GetValue().length() >= whole; }));
    EXPECT_LT(shownWhenAsked, control->GetValue().length() / 2) << "the burst held the GUI thread";
    EXPECT_TRUE(control->GetValue().EndsWith(Head(RECORDS - 1) + "Debug: " + text));
}

}  // namespace
}  // namespace KELO
