// Finding nodes by name in the scene graph window, through its "Find node" dialog.
#include "base_modules/scenegraph/gui/scenegraphtesting.h"

#include "scenegraph/gui/finddialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>

namespace KELO::Testing {
namespace {

using SceneGraphFindTest = SceneGraphWindowTest;

// An inexact search ignores case, finds the text anywhere in a name and understands wildcards: "o"
// finds World, Body and Door. An exact one wants the whole name in the same case, so "Wheel"
// leaves out "Spare WHEEL" and "wheel" finds nothing.
TEST_F(SceneGraphFindTest, FindSelectsTheNodesWhoseNamesMatch)
{
    SceneGraphWindow* window = RunFromConsole();
    ASSERT_NE(window, nullptr);
    const std::uint32_t wheel2 = scene->Insert(Node<GeometryNode>("Spare WHEEL"), rootID);
    ASSERT_TRUE(PumpUntil([&] { return window->FindItem(wheel2).IsOk(); }));
    const struct {
        const char* text;
        bool exact;
        std::vector<std::uint32_t> selected;
    } cases[] = {
        {"wheel", false, {wheelID, wheel2}}, {"Wheel", true, {wheelID}}, {"wheel", true, {}}, {"o", false, {rootID, bodyID, doorID}},
        {"D?or", false, {doorID}},           {"*", false, {rootID, bodyID, wheelID, doorID, cameraID, wheel2}},
        {"nothing", false, {}},
    };
    for (const auto& c : cases) {
        // Each search replaces the selection of the one before, so "nothing" must clear the six
        // nodes that "*" selected.
        window->FindAndSelect(c.text, c.exact);
        EXPECT_EQ(window->GetSelectedNodeIDs(), c.selected) << c.text << (c.exact ? " exact" : "");
    }
}

TEST_F(SceneGraphFindTest, TheDialogEndsWithEnterOrOkAndCancelChangesNothing)
{
    SceneGraphWindow* window = RunFromConsole();
    ASSERT_NE(window, nullptr);
    // What the user does once the modal dialog is up.
    const auto whenOpen = [&](std::function<void(FindDialog&)> act) {
        // Find does not return while its dialog is open, so the action is queued beforehand and
        // runs from the dialog's own event loop. It is captured by value because the parameter no
        // longer exists by then.
        window->CallAfter([window, act] {
            if (FindDialog* dialog = window->GetOpenFindDialog()) act(*dialog);
        });
    };
    const auto press = [](wxWindow* control, wxEventType type) {
        wxCommandEvent event(type, control->GetId());
        event.SetEventObject(control);
        control->GetEventHandler()->ProcessEvent(event);
    };

    wxPoint openedAt;
    whenOpen([&](FindDialog& dialog) {
        openedAt = dialog.GetPosition();
        EXPECT_EQ(dialog.GetTitle(), "Find node");
        dialog.GetTextCtrl()->ChangeValue("door");
        // Moved before closing so that the next opening can show whether the position was
        // remembered.
        dialog.Move(150, 160);
        press(dialog.GetTextCtrl(), wxEVT_TEXT_ENTER);
    });
    window->Find();
    EXPECT_EQ(window->GetSelectedNodeIDs(), std::vector<std::uint32_t>{doorID});
    EXPECT_EQ(openedAt, wxPoint(100, 100));

    whenOpen([&](FindDialog& dialog) {
        openedAt = dialog.GetPosition();
        dialog.GetTextCtrl()->ChangeValue("Eye");
        dialog.GetExactMatch()->SetValue(true);
        press(dialog.GetOkButton(), wxEVT_BUTTON);
    });
    window->Find();
    EXPECT_EQ(window->GetSelectedNodeIDs(), std::vector<std::uint32_t>{cameraID});
    EXPECT_EQ(openedAt, wxPoint(150, 160));   // where it was closed

    whenOpen([&](FindDialog& dialog) {
        dialog.GetTextCtrl()->ChangeValue("Wheel");
        press(dialog.GetCancelButton(), wxEVT_BUTTON);
    });
    window->Find();
    // Wheel would have matched, so finding Eye still selected shows that the cancelled text was
    // not searched for.
    EXPECT_EQ(window->GetSelectedNodeIDs(), std::vector<std::uint32_t>{cameraID});
}

}  // namespace
}  // namespace KELO::Testing
