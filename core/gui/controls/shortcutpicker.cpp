/*
 * Lets the user choose a key combination by pressing it. Pick runs a modal dialog whose key hook
 * feeds each press to TakeKey, then formats the chosen key as a value text, stores it and sends it
 * if it is new. The picker holds its value twice, as valueText and as key, and SetValue changes
 * the two together. The registry only informs the user: Ok accepts a key that is already taken.
 */
#include "gui/controls/shortcutpicker.h"

#include "gui/controls/shortcutregistry.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace KELO {

wxIMPLEMENT_DYNAMIC_CLASS(ShortCutPicker, wxButton);

namespace {

constexpr int OK_ID = wxID_OK;           // 5100
constexpr int CANCEL_ID = wxID_CANCEL;   // 5101

}  // namespace

// ---- ShortCutDialog --------------------------------------------------------------------------------

ShortCutDialog::ShortCutDialog(wxWindow* parent, wxWindowID id, const ShortcutKey& initial, const wxString& title,
                               const wxPoint& position, const wxSize& size, long style, const ShortcutRegistry* keys)
    : wxDialog(parent, id, title, position, size, style, "dialog"), registry(keys)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    // Two columns, filled row by row, so the order of the Add calls below is what puts each label
    // beside its field.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(1);
    grid->SetFlexibleDirection(wxBOTH);
    grid->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    auto* shortcutLabel = new wxStaticText(this, wxID_ANY, "shortcut");
    keyText = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    auto* infoLabel = new wxStaticText(this, wxID_ANY, "info");
    stateText = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    grid->Add(shortcutLabel, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(keyText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(infoLabel, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(stateText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, OK_ID, "Ok");
    auto* cancel = new wxButton(this, CANCEL_ID, "Cancel");
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxALL, 5);
    buttons->AddStretchSpacer();
    buttons->Add(cancel, 0, wxALL, 5);
    buttons->AddStretchSpacer();
    top->Add(buttons, 1, wxEXPAND | wxALL, 5);
    SetSizer(top);
    Layout();
    Centre();

    key = initial;
    // Fills both fields; the prompt below then replaces the state text until the first key is
    // taken.
    ShowKey();
    stateText->ChangeValue("press shortcut");
    ok->Bind(wxEVT_BUTTON, &ShortCutDialog::onButton, this);
    cancel->Bind(wxEVT_BUTTON, &ShortCutDialog::onButton, this);
    Bind(wxEVT_CHAR_HOOK, &ShortCutDialog::onCharHook, this);
}

ShortCutDialog::~ShortCutDialog() { Unbind(wxEVT_CHAR_HOOK, &ShortCutDialog::onCharHook, this); }

wxString ShortCutDialog::GetKeyText() const { return keyText->GetValue(); }
wxString ShortCutDialog::GetStateText() const { return stateText->GetValue(); }

// The lookup is by key alone, so the current key of this very parameter also shows as registered
// if it has an entry. Without a registry every key shows as not registered.
void ShortCutDialog::ShowKey()
{
    keyText->ChangeValue(ShortcutKeyName(key));
    const bool taken = registry && registry->IsRegistered(key);
    stateText->ChangeValue(taken ? "already registered" : "still not registered");
}

void ShortCutDialog::TakeKey(int keyCode, int modifiers)
{
    // Ctrl+A arrives as two presses, Ctrl alone and then A with the Ctrl modifier. Taking the
    // first would show Ctrl itself as the chosen key.
    if (keyCode == 0 || keyCode == WXK_SHIFT || keyCode == WXK_ALT || keyCode == WXK_CONTROL || keyCode == WXK_CAPITAL)
        return;
    key.keyCode = keyCode;
    key.modifiers = modifiers;
    ShowKey();
}

void ShortCutDialog::onButton(wxCommandEvent& event) { EndModal(event.GetId() == OK_ID ? OK_ID : CANCEL_ID); }

void ShortCutDialog::onCharHook(wxKeyEvent& event)
{
    const int modifiers = (event.ControlDown() ? ShortcutKey::MOD_CTRL : 0) | (event.ShiftDown() ? ShortcutKey::MOD_SHIFT : 0) |
                          (event.AltDown() ? ShortcutKey::MOD_ALT : 0) | (event.MetaDown() ? ShortcutKey::MOD_META : 0);
    TakeKey(event.GetKeyCode(), modifiers);
    // Not passed on: Enter and Escape are keys to choose here, not ways to close the dialog.
}

// ---- ShortCutPicker --------------------------------------------------------------------------------

ShortCutPicker::ShortCutPicker(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& value,
                               const ShortcutRegistry* keys)
{
    // The base was default-constructed, so the window has to exist before Init sets its label.
    Create(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    Init(value, keys);
}

ShortCutPicker::~ShortCutPicker() = default;

void ShortCutPicker::Init(const wxString& value, const ShortcutRegistry* keys)
{
    registry = keys;
    dialog = nullptr;
    key = ShortcutKey{0, 0};
    // Set before the given value is tried: if that does not parse, valueText and key still agree.
    valueText = FormatShortcutValue(key);
    SetValue(value.empty() ? valueText : value);
    Bind(wxEVT_BUTTON, &ShortCutPicker::onClick, this);
}

void ShortCutPicker::SetValue(const wxString& text)
{
    if (text.empty() || text == valueText) return;
    // Parsed into a local, so a text that fails leaves the old key, text and label in place.
    ShortcutKey parsed;
    if (!ParseShortcutValue(text, parsed)) return;
    valueText = text;
    key = parsed;
    SetLabel(ShortcutKeyName(key));
}

void ShortCutPicker::onClick(wxCommandEvent&) { Pick(); }

void ShortCutPicker::Pick()
{
    ShortCutDialog chooser(this, wxID_ANY, key, "ShortCut Selection Dialog", wxDefaultPosition, wxSize(252, 130),
                           wxDEFAULT_DIALOG_STYLE, registry);
    // Points at a local object, so it must be null again before Pick returns.
    dialog = &chooser;
    wxString text = valueText;
    // Key code 0 means no key was chosen, and Ok then keeps the old value. With the value "0,0",
    // pressing A alone and Ok gives "0,65", which differs and is sent.
    if (chooser.ShowModal() == OK_ID && chooser.GetKey().keyCode != 0) text = FormatShortcutValue(chooser.GetKey());
    dialog = nullptr;
    if (text == valueText) return;
    // Stored before the event goes out, so a handler that calls GetValue reads the new text.
    // SetValue itself sends nothing.
    SetValue(text);
    wxCommandEvent event(wxEVT_TEXT_ENTER, GetId());
    event.SetEventObject(this);
    event.SetString(text);
    ProcessWindowEvent(event);
}

}  // namespace KELO
