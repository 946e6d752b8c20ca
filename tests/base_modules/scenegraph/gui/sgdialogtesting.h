#pragma once
// The tests of the scene graph window's node dialogs: the window on the fixture's scene, a menu command
// run as the user runs it (the menu opened on one node, others selected), and the user's edits of the
// dialogs' controls.

#include "base_modules/scenegraph/gui/scenegraphtesting.h"

#include "gui/controls/numberinput.h"
#include "scenegraph/gui/sgcommands.h"
#include "scenegraph/gui/sgdialogplace.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

namespace KELO::Testing {

class SceneGraphDialogTest : public SceneGraphWindowTest {
protected:
    void SetUp() override
    {
        SceneGraphWindowTest::SetUp();
        window = RunFromConsole();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return window->FindItem(cameraID).IsOk(); }));
    }
    void TearDown() override
    {
        window = nullptr;
        SceneGraphWindowTest::TearDown();
    }

    // Waits until the node has its item in the tree.
    void WaitForItem(std::uint32_t nodeID) { ASSERT_TRUE(PumpUntil([&] { return window->FindItem(nodeID).IsOk(); })); }

    // The labels of the context menu's submenu, opened on the node.
    std::vector<std::string> SubmenuLabels(std::uint32_t nodeID, const char* title)
    {
        std::unique_ptr<wxMenu> menu = SceneGraphCommands::BuildContextMenu(*window, window->FindItem(nodeID));
        std::vector<std::string> out;
        for (const wxMenuItem* item : menu->GetMenuItems())
            if (item->GetSubMenu() && item->GetItemLabel() == title)
                for (const wxMenuItem* entry : item->GetSubMenu()->GetMenuItems())
                    if (!entry->IsSeparator()) out.push_back(entry->GetItemLabel().utf8_string());
        return out;
    }

    // The menu opened on contextNode with the selection given, then the command chosen.
    void Command(int id, std::uint32_t contextNode, const std::vector<std::uint32_t>& selection)
    {
        window->SelectNodes(selection);
        SceneGraphCommands::BuildContextMenu(*window, window->FindItem(contextNode));
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(window);
        window->ProcessWindowEvent(event);
        PumpGui();
    }

    template <class DialogKind> DialogKind* OpenDialog() const { return FindOpenDialog<DialogKind>(*window); }
    template <class DialogKind> std::size_t DialogCount() const
    {
        std::size_t count = 0;
        for (wxWindow* child : window->GetChildren())
            if (dynamic_cast<DialogKind*>(child) && !child->IsBeingDeleted() && !wxTheApp->IsScheduledForDestruction(child))
                ++count;
        return count;
    }

    // What the user does with the controls.
    static void Send(wxWindow& control, wxEventType type, int value = 0)
    {
        wxCommandEvent event(type, control.GetId());
        event.SetEventObject(&control);
        event.SetInt(value);
        control.GetEventHandler()->ProcessEvent(event);
    }
    static void Type(NumberInput& input, const wxString& text)
    {
        input.GetTextControl()->ChangeValue(text);
        Send(*input.GetTextControl(), wxEVT_TEXT_ENTER);
    }
    // Types the text into a field: one change event, as for a paste.
    static void Type(wxTextCtrl& field, const wxString& text)
    {
        field.ChangeValue(text);
        Send(field, wxEVT_TEXT);
    }
    // Picks the entry from the box's list.
    static void Choose(wxComboBox& box, int entry)
    {
        box.SetSelection(entry);
        Send(box, wxEVT_COMBOBOX, entry);
    }
    // Types over the box's text, then the list is closed on it: the box reports a choice.
    static void ChooseTyped(wxComboBox& box, const wxString& text)
    {
        box.SetValue(text);
        Send(box, wxEVT_COMBOBOX, -1);
    }
    static void Check(wxCheckBox& box, bool on)
    {
        box.SetValue(on);
        Send(box, wxEVT_CHECKBOX, on);
    }
    static void Click(wxButton& button) { Send(button, wxEVT_BUTTON); }

    SceneGraphWindow* window = nullptr;
};

}  // namespace KELO::Testing
