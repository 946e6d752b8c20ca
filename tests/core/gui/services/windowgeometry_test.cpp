/*
 * Checks that a window's place and size go into a settings object and come back out. The tests
 * build a wxFileConfig in memory from text, pass it with a hidden frame to RestoreWindowGeometry
 * or SaveWindowGeometry, and then look at the frame or at the entries. The group path is handed
 * over with its trailing slash, and the off-screen cases are derived from the geometry of display
 * 0.
 */
#include "gui/services/windowgeometry.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/sstream.h>

#include <memory>

namespace KELO {
namespace {

// The config parses the stream in its constructor, so the stream may end with this function. An
// empty text gives a config without entries.
std::unique_ptr<wxFileConfig> Settings(const wxString& text)
{
    wxStringInputStream stream(text);
    return std::make_unique<wxFileConfig>(stream);
}

// A frame that is never shown: placing it needs no window manager and takes no focus.
struct Frame {
    // No case stores these numbers or passes them as defaults, so an expected size of 333 x 222
    // shows that the size was left alone.
    Frame() : window(new wxFrame(nullptr, wxID_ANY, "geometry", wxPoint(7, 9), wxSize(333, 222))) {}
    // A wxFrame is a top-level window, which wxWidgets wants removed with Destroy() instead of
    // delete.
    ~Frame() { window->Destroy(); }
    wxFrame* window;
};

TEST(WindowGeometry, RestorePlacesFromTheEntriesAndFallsBackEntryByEntry)
{
    struct Case {
        const char* what;
        const char* settings;
        bool withSize;
        wxPoint position;
        wxSize size;
    };
    // Each entry has its own default: with size_x=300 alone, the width comes from the entry and
    // the height from the default 130, giving 300 x 130.
    const Case cases[] = {
        {"first start", "", true, {100, 100}, {252, 130}},
        {"first start, position only", "", false, {100, 100}, {333, 222}},
        {"all four entries", "[Dialog]\npos_x=40\npos_y=60\nsize_x=300\nsize_y=200\n", true, {40, 60}, {300, 200}},
        {"size not asked for", "[Dialog]\npos_x=40\npos_y=60\nsize_x=300\nsize_y=200\n", false, {40, 60}, {333, 222}},
        {"x no number, y kept", "[Dialog]\npos_x=left\npos_y=60\n", false, {100, 60}, {333, 222}},
        {"height missing", "[Dialog]\nsize_x=300\n", true, {100, 100}, {300, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame frame;
        RestoreWindowGeometry(*Settings(c.settings), *frame.window, "/Dialog/", wxPoint(100, 100), wxSize(252, 130), c.withSize);
        EXPECT_EQ(frame.window->GetPosition(), c.position);
        EXPECT_EQ(frame.window->GetSize(), c.size);
    }
}

// A window kept on a display that has gone since (a monitor unplugged) comes back on one that is there.
TEST(WindowGeometry, AWindowThatWouldLieOnNoDisplayGoesToTheOrigin)
{
    // The suffix selects the constructor that takes an index, as a plain 0 could also mean a null
    // window pointer.
    const wxRect screen = wxDisplay(0u).GetGeometry();
    const wxPoint PLACES[] = {{screen.GetRight() + 500, 40}, {40, screen.GetBottom() + 500}, {-5000, -5000}, {30000, 30000}};
    for (const wxPoint& place : PLACES) {
        SCOPED_TRACE(testing::Message() << place.x << "," << place.y);
        Frame frame;
        auto settings = Settings(wxString::Format("[Dialog]\npos_x=%d\npos_y=%d\n", place.x, place.y));
        // The default 100, 100 is not the origin, so the check below tells the two fallbacks
        // apart.
        RestoreWindowGeometry(*settings, *frame.window, "/Dialog/", wxPoint(100, 100), wxSize(252, 130), false);
        EXPECT_EQ(frame.window->GetPosition(), wxPoint(0, 0));
    }
    // One that still touches the screen stays where it was left.
    Frame frame;
    // On a screen 1920 wide at x = 0, GetRight() is 1919 and the frame starts at 1819, leaving 101
    // of its 333 columns visible.
    auto settings = Settings(wxString::Format("[Dialog]\npos_x=%d\npos_y=20\n", screen.GetRight() - 100));
    RestoreWindowGeometry(*settings, *frame.window, "/Dialog/", wxPoint(100, 100), wxSize(252, 130), false);
    EXPECT_EQ(frame.window->GetPosition(), wxPoint(screen.GetRight() - 100, 20));
}

TEST(WindowGeometry, SaveWritesThePositionAndOnlyWhenAskedTheSize)
{
    for (bool withSize : {false, true}) {
        Frame frame;
        frame.window->SetSize(wxRect(21, 34, 410, 280));
        auto settings = Settings("");
        SaveWindowGeometry(*settings, *frame.window, "/ColourDialog/", withSize);
        settings->SetPath("/ColourDialog");
        EXPECT_EQ(settings->GetNumberOfEntries(), withSize ? 4u : 2u);
        EXPECT_EQ(settings->ReadLong("pos_x", -1), 21);
        EXPECT_EQ(settings->ReadLong("pos_y", -1), 34);
        // The -1 is the read default, so getting it back proves that no entry was written.
        EXPECT_EQ(settings->ReadLong("size_x", -1), withSize ? 410 : -1);
        EXPECT_EQ(settings->ReadLong("size_y", -1), withSize ? 280 : -1);
        // What was saved puts a window back at the same place and size.
        Frame other;
        settings->SetPath("/");
        // The defaults differ from the saved numbers, so a match must come from the entries.
        RestoreWindowGeometry(*settings, *other.window, "/ColourDialog/", wxPoint(1, 1), wxSize(100, 100), withSize);
        EXPECT_EQ(other.window->GetPosition(), wxPoint(21, 34));
        if (withSize) {
            EXPECT_EQ(other.window->GetSize(), wxSize(410, 280));
        }
    }
}

}  // namespace
}  // namespace KELO
