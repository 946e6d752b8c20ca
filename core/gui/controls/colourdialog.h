#pragma once
// The dialog in which the user chooses the colour of a colour parameter. It shows one colour in four
// linked forms (RGB, HSV, CIE L*a*b* and the correlated colour temperature under a chosen colour
// system) plus an alpha, or an intensity for parameters that ask for one, and a preview of the current
// colour beside the one it started from. Editing a form recomputes the others and never rewrites the
// form being edited. "Reset" returns to the starting colour.
//
// The dialog is modeless. Every change of the colour the user makes is reported at once as one
// wxEVT_SLIDER command event (the dialog's id, no object, no text, integer 0) processed by the dialog
// itself, where its owner binds it; the owner then reads GetColour. Changes made by the program
// (SetColour) report nothing. Its position is kept in the GUI settings under "/ColourDialog/".

#include "base/math/colourconversion.h"
#include "gui/controls/controlcontext.h"

#include <wx/dialog.h>

#include <array>
#include <cstdint>

class wxButton;
class wxComboBox;
class wxSizer;

namespace KELO {

class NumberInput;

class ColourDialog : public wxDialog {
public:
    using ColourSystem = KELO::ColourSystem;
    using Colour = std::array<double, 4>;

    // The number fields, in the order their handlers are bound.
    enum Field : int {
        FIELD_R,
        FIELD_G,
        FIELD_B,
        FIELD_H,
        FIELD_S,
        FIELD_V,
        FIELD_L,
        FIELD_A,
        FIELD_LAB_B,
        FIELD_ALPHA,
        FIELD_T,
        FIELD_COUNT
    };

    // r, g, b, a: the current and the starting colour. colourFlags 0: the fourth component is an alpha
    // in 0..1; any other value: an intensity (no upper bound but the largest float).
    ColourDialog(wxWindow* parent, wxWindowID id, const wxString& title, double r, double g, double b, double a,
                 std::int32_t colourFlags, SettingsSource settings = {});
    ~ColourDialog() override;

    // Both the current and the starting colour; the fields and swatches follow. Reports nothing.
    void SetColour(double r, double g, double b, double a);

    const Colour& GetColour() const { return current; }
    const Colour& GetStartingColour() const { return starting; }
    std::int32_t GetColourFlags() const { return colourFlags; }
    std::size_t GetSelectedSystem() const { return selectedSystem; }
    const ColourConverter& GetConverter() const { return converter; }

    NumberInput* GetField(Field field) const { return fields[field]; }
    wxComboBox* GetSystemList() const { return systemList; }
    wxWindow* GetCurrentSwatch() const { return currentSwatch; }
    wxWindow* GetStartingSwatch() const { return startingSwatch; }
    wxButton* GetResetButton() const { return resetButton; }

private:
    void BuildControls();
    NumberInput* AddField(wxWindow* parent, wxSizer& sizer, const wxString& label, double minimum, double maximum,
                          double value, double step, bool slider, int flag = 0);

    void UpdateHSV();
    void UpdateCIELab();
    void SetTemperature();
    void ApplyTemperature();
    void UpdateControls();
    // The r, g, b of the current colour shown in the R, G and B fields.
    void ShowRGB();
    static void PaintSwatch(wxWindow& swatch, const Colour& colour);
    void NotifyColourChanged();

    void OnNumberInput(wxCommandEvent& event);
    void OnColourSystem(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);

    Colour current{};
    Colour starting{};
    std::int32_t colourFlags = 0;
    std::size_t selectedSystem = 0;
    ColourConverter converter;
    SettingsSource settings;

    std::array<NumberInput*, FIELD_COUNT> fields{};
    wxComboBox* systemList = nullptr;
    wxWindow* currentSwatch = nullptr;
    wxWindow* startingSwatch = nullptr;
    wxButton* resetButton = nullptr;
};

}  // namespace KELO
