#pragma once
// The control of colour parameters: a push button whose background shows the colour and whose value is
// the colour as text, "r, g, b, a". A click opens the colour dialog on that colour; every change the
// user makes there becomes the picker's value at once and is sent as wxEVT_TEXT_ENTER from the picker
// (object the picker, text the new value), which the parameter pages turn into a parameter change.
// Setting the value from the program sends nothing.
//
// The process has at most one colour dialog: opening one from any picker closes the one before, and a
// picker takes its dialog with it when it goes.

#include "gui/controls/controlcontext.h"

#include <wx/button.h>

#include <array>
#include <cstdint>

namespace KELO {

class ColourDialog;

class ColourPicker : public wxButton {
public:
    // The value of a picker that was given none.
    static const char* const DEFAULT_VALUE;

    // For creation by class name (XRC): Create, then Init.
    ColourPicker();
    ColourPicker(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& value);
    ~ColourPicker() override;

    // The colour becomes that of value (DEFAULT_VALUE when empty) and the flags 0; binds the click.
    void Init(const wxString& value);

    // Up to four numbers (red, green, blue, alpha) separated by blanks, commas, tabs or line breaks,
    // ending at the text's end or at ')'; missing components are 0. The text becomes the value and the
    // colour is shown, and handed to this picker's open dialog as its new starting colour. An empty or
    // unchanged text does nothing; a text with no number, or with something else where a component
    // should be, is logged and changes nothing either.
    void SetValue(const wxString& text);
    const wxString& GetValue() const { return value; }
    const std::array<double, 4>& GetColour() const { return colour; }

    // Handed to the dialog: 0 makes its fourth field "Alpha", anything else "Intensity".
    void SetColourFlags(std::int32_t flags) { colourFlags = flags; }
    std::int32_t GetColourFlags() const { return colourFlags; }
    // Where the dialog keeps its position.
    void SetSettings(SettingsSource source) { settings = std::move(source); }

    // Sends the value as the user's choice.
    void NotifyValueChanged();
    // Opens the dialog as a click does.
    void OpenDialog();

    // The process's colour dialog, or null.
    static ColourDialog* GetOpenDialog();

private:
    void ShowColour();
    void OnClick(wxCommandEvent& event);
    void OnDialogColour(wxCommandEvent& event);

    wxString value;
    std::array<double, 4> colour{};
    std::int32_t colourFlags = 0;
    SettingsSource settings;

    wxDECLARE_DYNAMIC_CLASS(ColourPicker);
};

}  // namespace KELO
