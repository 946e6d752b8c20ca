#pragma once
// The control of shortcut parameters: a button labelled with the key's name. A click opens a dialog in
// which the user presses the wanted combination and sees whether it is already registered; a new
// choice confirmed with Ok is sent as wxEVT_TEXT_ENTER with the value text "<modifiers>,<key code>".
// Setting the value from the program sends nothing.

#include "kernel/params/shortcutkey.h"

#include <wx/button.h>
#include <wx/dialog.h>

class wxTextCtrl;

namespace KELO {

class ShortcutRegistry;

// Shows the key pressed last and whether the main window's registry has it. Every key press while
// it is active becomes the chosen key (Enter and Escape too); only its buttons close it.
class ShortCutDialog : public wxDialog {
public:
    ShortCutDialog(wxWindow* parent, wxWindowID id, const ShortcutKey& initial, const wxString& title,
                   const wxPoint& position, const wxSize& size, long style, const ShortcutRegistry* registry);
    ~ShortCutDialog() override;

    const ShortcutKey& GetKey() const { return key; }
    // The key as the dialog's key hook takes it (modifier keys alone are ignored).
    void TakeKey(int keyCode, int modifiers);
    wxString GetKeyText() const;
    wxString GetStateText() const;

private:
    void ShowKey();
    void onButton(wxCommandEvent& event);
    void onCharHook(wxKeyEvent& event);

    ShortcutKey key{0, -1};
    const ShortcutRegistry* registry;
    wxTextCtrl* keyText = nullptr;
    wxTextCtrl* stateText = nullptr;
};

class ShortCutPicker : public wxButton {
public:
    // For creation by class name: the button's Create, then Init.
    ShortCutPicker() = default;
    ShortCutPicker(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& value,
                   const ShortcutRegistry* registry = nullptr);
    ~ShortCutPicker() override;

    // Value "0,0" (or the given one) and the click handler; registry: where the dialog looks keys up.
    void Init(const wxString& value, const ShortcutRegistry* registry = nullptr);

    wxString GetValue() const { return valueText; }
    // An empty text, the current one, or one that does not parse changes nothing; otherwise the key and
    // the label follow it. No event.
    void SetValue(const wxString& text);
    const ShortcutKey& GetKey() const { return key; }

    // The dialog while a click runs it.
    ShortCutDialog* GetDialog() const { return dialog; }
    // Runs the dialog as a click does.
    void Pick();

private:
    void onClick(wxCommandEvent& event);

    wxString valueText;
    ShortcutKey key{0, -1};
    ShortCutDialog* dialog = nullptr;
    const ShortcutRegistry* registry = nullptr;

    wxDECLARE_DYNAMIC_CLASS(ShortCutPicker);
};

}  // namespace KELO
