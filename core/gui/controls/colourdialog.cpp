/*
 * Keeps one colour in 'current' and shows it in linked groups of number fields. An edit arrives in
 * OnNumberInput, which converts the edited group to RGB, stores it in 'current', refills the other
 * groups from there, repaints the swatch and notifies the owner. The Update methods,
 * SetTemperature and ShowRGB go the other way, from 'current' to the fields, and leave the colour
 * alone. Lab and temperature also depend on 'converter', which has to match 'selectedSystem'.
 * BuildControls must run before anything else touches a field or swatch, since it creates them.
 */
#include "gui/controls/colourdialog.h"

#include "base/loghelper.h"
#include "gui/controls/numberinput.h"
#include "gui/services/windowgeometry.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/config.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cfloat>

namespace KELO {

namespace {

const wxString SETTINGS_PREFIX = "/ColourDialog/";
const wxPoint DEFAULT_POSITION(100, 100);
// Shown when a colour has no correlated temperature; it equals the lower end of the T field's
// range.
constexpr double NO_TEMPERATURE = 1000.0;
constexpr int BORDER = 5;
constexpr int SLIDER_MIN_WIDTH = 200;

wxStaticBoxSizer* GroupBox(wxWindow* parent, int orient, const wxString& label)
{
    auto* sizer = new wxStaticBoxSizer(orient, parent, label);
    sizer->GetStaticBox()->SetName("groupBox");
    return sizer;
}

}  // namespace

// The converter starts with system 0, the initial value of 'selectedSystem'. The handlers are
// bound last, once the fields hold the starting colour and the window has its place.
ColourDialog::ColourDialog(wxWindow* parent, wxWindowID id, const wxString& title, double r, double g, double b, double a,
                           std::int32_t flags, SettingsSource settingsSource)
    : wxDialog(parent, id, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog"),
      current{r, g, b, a}, starting{r, g, b, a}, colourFlags(flags), converter(ColourSystems()[0]),
      settings(std::move(settingsSource))
{
    BuildControls();
    UpdateHSV();
    SetTemperature();
    UpdateCIELab();
    PaintSwatch(*startingSwatch, starting);
    PaintSwatch(*currentSwatch, current);
    Fit();

    // Both an empty source and one that returns null mean there are no settings; the dialog then
    // goes to the default position, which replaces the centring done in BuildControls.
    wxConfigBase* config = settings ? settings() : nullptr;
    if (config) RestoreWindowGeometry(*config, *this, SETTINGS_PREFIX, DEFAULT_POSITION, wxDefaultSize, false);
    else Move(DEFAULT_POSITION);

    for (NumberInput* field : fields) field->Bind(EVT_NUMBER_INPUT_CHANGED, &ColourDialog::OnNumberInput, this);
    systemList->Bind(wxEVT_COMBOBOX, &ColourDialog::OnColourSystem, this);
    resetButton->Bind(wxEVT_BUTTON, &ColourDialog::OnReset, this);
}

ColourDialog::~ColourDialog()
{
    // The source is called again here, so whatever it refers to must outlive the dialog.
    if (wxConfigBase* config = settings ? settings() : nullptr) SaveWindowGeometry(*config, *this, SETTINGS_PREFIX, false);
}

// The field belongs to its parent window, which deletes it; the pointer returned is for access
// only. 'flag' adds alignment to the border flags.
NumberInput* ColourDialog::AddField(wxWindow* parent, wxSizer& sizer, const wxString& label, double minimum, double maximum,
                                    double value, double step, bool slider, int flag)
{
    auto* field = new NumberInput(parent, wxID_ANY, label, minimum, maximum, value, step,
                                  slider ? NumberInput::NUMBER_INPUT_SHOW_SLIDER : 0u, wxDefaultPosition, wxDefaultSize, 0,
                                  wxString());
    if (slider) field->SetSliderMinWidth(SLIDER_MIN_WIDTH);
    sizer.Add(field, 0, wxALL | flag, BORDER);
    return field;
}

void ColourDialog::BuildControls()
{
    auto* dialogSizer = new wxBoxSizer(wxVERTICAL);
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);

    // The preview: the colour being edited beside the one the dialog started from.
    wxStaticBoxSizer* preview = GroupBox(panel, wxHORIZONTAL, "Colour preview");
    // The controls of a group are children of its static box, not of the panel, as wxWidgets
    // advises for static box sizers.
    wxWindow* previewBox = preview->GetStaticBox();
    preview->AddStretchSpacer();
    preview->Add(new wxStaticText(previewBox, wxID_ANY, "current color", wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0,
                 wxALL | wxALIGN_CENTER_VERTICAL, BORDER);
    currentSwatch = new wxWindow(previewBox, wxID_ANY, wxDefaultPosition, wxSize(50, 25), 0, "panel");
    preview->Add(currentSwatch, 0, wxALL | wxALIGN_CENTER_VERTICAL, BORDER);
    preview->Add(new wxStaticText(previewBox, wxID_ANY, "original color", wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0,
                 wxALL | wxALIGN_CENTER_VERTICAL, BORDER);
    startingSwatch = new wxWindow(previewBox, wxID_ANY, wxDefaultPosition, wxSize(50, 25), 0, "panel");
    preview->Add(startingSwatch, 0, wxALL | wxALIGN_CENTER_VERTICAL, BORDER);
    preview->AddStretchSpacer();
    panelSizer->Add(preview, 0, wxALL | wxEXPAND, BORDER);

    auto* grid = new wxGridSizer(2, 0, 0);
    wxStaticBoxSizer* rgb = GroupBox(panel, wxVERTICAL, "RGB");
    fields[FIELD_R] = AddField(rgb->GetStaticBox(), *rgb, "R", 0, 1, current[0], 0.01, true);
    fields[FIELD_G] = AddField(rgb->GetStaticBox(), *rgb, "G", 0, 1, current[1], 0.01, true);
    fields[FIELD_B] = AddField(rgb->GetStaticBox(), *rgb, "B", 0, 1, current[2], 0.01, true);
    grid->Add(rgb, 0, wxALL | wxEXPAND, BORDER);
    wxStaticBoxSizer* hsv = GroupBox(panel, wxVERTICAL, "HSV");
    // The HSV, Lab and temperature fields start with placeholder values; the constructor fills
    // them from 'current' once all of them exist.
    fields[FIELD_H] = AddField(hsv->GetStaticBox(), *hsv, "H", 0, 360, 0, 0.1, true);
    fields[FIELD_S] = AddField(hsv->GetStaticBox(), *hsv, "S", 0, 1, 0, 0.01, true);
    fields[FIELD_V] = AddField(hsv->GetStaticBox(), *hsv, "V", 0, 1, 0, 0.01, true);
    grid->Add(hsv, 0, wxALL | wxEXPAND, BORDER);
    wxStaticBoxSizer* lab = GroupBox(panel, wxVERTICAL, "CIE Lab");
    fields[FIELD_L] = AddField(lab->GetStaticBox(), *lab, "L", 0, 100, 0, 0.1, true);
    fields[FIELD_A] = AddField(lab->GetStaticBox(), *lab, "a", -127, 127, 0, 0.1, true);
    fields[FIELD_LAB_B] = AddField(lab->GetStaticBox(), *lab, "b", -127, 127, 0, 0.1, true);
    grid->Add(lab, 0, wxALL | wxEXPAND, BORDER);
    wxStaticBoxSizer* temperature = GroupBox(panel, wxVERTICAL, "Illuminant color temperature - CIE xy");
    wxArrayString names;
    // Names are added in the order of ColourSystems(), so a list index is also an index into that
    // table, which OnColourSystem relies on.
    for (const ColourSystem& system : ColourSystems()) names.Add(system.name);
    systemList = new wxComboBox(temperature->GetStaticBox(), wxID_ANY, names[selectedSystem], wxDefaultPosition,
                                wxSize(100, 20), names, wxCB_READONLY, wxDefaultValidator, "name");
    systemList->SetSelection(int(selectedSystem));
    temperature->Add(systemList, 0, wxALL, BORDER);
    fields[FIELD_T] = AddField(temperature->GetStaticBox(), *temperature, "T", 1000, 40000, 1000, 0.1, true);
    grid->Add(temperature, 0, wxALL | wxEXPAND, BORDER);
    panelSizer->Add(grid, 1, wxALL | wxEXPAND, BORDER);

    wxStaticBoxSizer* fourth = GroupBox(panel, wxHORIZONTAL, wxString());
    fourth->AddStretchSpacer();
    // An intensity has no practical upper end for a slider to span, so that variant is a plain
    // number field with a coarser step. Both variants sit in the same slot and edit current[3].
    if (colourFlags == 0)
        fields[FIELD_ALPHA] = AddField(fourth->GetStaticBox(), *fourth, "Alpha", 0, 1, current[3], 0.01, true, wxALIGN_CENTER_VERTICAL);
    else
        fields[FIELD_ALPHA] = AddField(fourth->GetStaticBox(), *fourth, "Intensity", 0, FLT_MAX, current[3], 0.1, false,
                                       wxALIGN_CENTER_VERTICAL);
    fourth->AddStretchSpacer();
    panelSizer->Add(fourth, 0, wxALL | wxEXPAND, BORDER);

    panel->SetSizer(panelSizer);
    panel->Layout();
    panelSizer->Fit(panel);

    dialogSizer->Add(panel, 0, wxALL | wxEXPAND, BORDER);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    resetButton = new wxButton(this, wxID_ANY, "Reset", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    buttons->Add(resetButton, 0, wxALL | wxALIGN_CENTER_VERTICAL, BORDER);
    buttons->AddStretchSpacer();
    dialogSizer->Add(buttons, 0, wxALL | wxEXPAND, BORDER);
    SetSizer(dialogSizer);
    Layout();
    Centre();
}

// Replaces the starting colour too, so a later Reset returns to this colour and not to the one
// given to the constructor.
void ColourDialog::SetColour(double r, double g, double b, double a)
{
    current = {r, g, b, a};
    starting = current;
    UpdateControls();
}

void ColourDialog::UpdateHSV()
{
    const Colour3 hsv = RGBToHSV({current[0], current[1], current[2]});
    fields[FIELD_H]->SetValue(hsv[0]);
    fields[FIELD_S]->SetValue(hsv[1]);
    fields[FIELD_V]->SetValue(hsv[2]);
}

void ColourDialog::UpdateCIELab()
{
    // The result depends on the selected colour system as well as on the colour, so this must run
    // again whenever either changes.
    const Colour3 lab = converter.RGBToCIELab({current[0], current[1], current[2]});
    fields[FIELD_L]->SetValue(lab[0]);
    fields[FIELD_A]->SetValue(lab[1]);
    fields[FIELD_LAB_B]->SetValue(lab[2]);
}

void ColourDialog::SetTemperature()
{
    // The stored components as they are: the temperature reads them as linear.
    const std::optional<double> kelvin = XYZToCorrelatedTemperature(converter.RGBToXYZ({current[0], current[1], current[2]}));
    // A colour without a temperature is an ordinary case: only the T field falls back to 1000,
    // while 'current' keeps its value.
    if (!kelvin)
        LogHelper("ColourDialog::SetTemperature() - Correlated color temperature outside the valid range [1666.7K, "
                  "infinity] => setting default value 1000K.",
                  LOG_WARNING);
    fields[FIELD_T]->SetValue(kelvin.value_or(NO_TEMPERATURE));
}

// The new colour comes from the T field and the colour system alone; nothing of the previous red,
// green and blue carries over, while the fourth component stays. The R, G and B fields are
// refreshed here, so the caller has only HSV and Lab left to update.
void ColourDialog::ApplyTemperature()
{
    const Colour3 rgb = ShiftAndNormalise(converter.XYZToRGB(TemperatureToXYZ(fields[FIELD_T]->GetValue())));
    current[0] = rgb[0];
    current[1] = rgb[1];
    current[2] = rgb[2];
    ShowRGB();
}

void ColourDialog::ShowRGB()
{
    fields[FIELD_R]->SetValue(current[0]);
    fields[FIELD_G]->SetValue(current[1]);
    fields[FIELD_B]->SetValue(current[2]);
}

// Refills every form from 'current', for changes that do not come from a field. An edit must not
// go through here, as it would rewrite the form being edited.
void ColourDialog::UpdateControls()
{
    ShowRGB();
    fields[FIELD_ALPHA]->SetValue(current[3]);
    UpdateHSV();
    SetTemperature();
    UpdateCIELab();
    PaintSwatch(*startingSwatch, starting);
    PaintSwatch(*currentSwatch, current);
}

void ColourDialog::PaintSwatch(wxWindow& swatch, const Colour& colour)
{
    // The swatch is opaque: the fourth component, alpha or intensity, does not show in the
    // preview.
    swatch.SetBackgroundColour(wxColour(ColourByte(colour[0]), ColourByte(colour[1]), ColourByte(colour[2]), 255));
    swatch.Refresh();
}

// The event is processed before this returns, so 'current' must already hold the new colour when
// the owner's handler calls GetColour.
void ColourDialog::NotifyColourChanged()
{
    wxCommandEvent changed(wxEVT_SLIDER, GetId());
    changed.SetString(wxString());
    changed.SetInt(0);
    ProcessWindowEvent(changed);
}

void ColourDialog::OnNumberInput(wxCommandEvent& event)
{
    const wxObject* source = event.GetEventObject();
    // Fields are told apart by address, so one handler serves them all.
    const auto is = [&](Field field) { return source == fields[field]; };
    // No other form depends on the fourth component, so nothing is recomputed.
    if (is(FIELD_ALPHA)) {
        current[3] = fields[FIELD_ALPHA]->GetValue();
    } else if (is(FIELD_R) || is(FIELD_G) || is(FIELD_B)) {
        // All three fields are read, whichever was edited.
        current[0] = fields[FIELD_R]->GetValue();
        current[1] = fields[FIELD_G]->GetValue();
        current[2] = fields[FIELD_B]->GetValue();
        UpdateHSV();
        SetTemperature();
        UpdateCIELab();
    } else if (is(FIELD_H) || is(FIELD_S) || is(FIELD_V)) {
        // The inputs come from the fields, not from 'current', because a grey has no hue to
        // recover. With H 120, S 0, V 0.5 the colour is (0.5, 0.5, 0.5), yet H still shows 120, so
        // raising S to 1 gives the green (0, 0.5, 0).
        const Colour3 rgb = HSVToRGB({fields[FIELD_H]->GetValue(), fields[FIELD_S]->GetValue(), fields[FIELD_V]->GetValue()});
        current[0] = rgb[0];
        current[1] = rgb[1];
        current[2] = rgb[2];
        ShowRGB();
        SetTemperature();
        UpdateCIELab();
    } else if (is(FIELD_T)) {
        ApplyTemperature();
        UpdateHSV();
        UpdateCIELab();
    } else if (is(FIELD_L) || is(FIELD_A) || is(FIELD_LAB_B)) {
        // Lab values are read under the selected system; the same three numbers give another RGB
        // after a switch of system.
        const Colour3 rgb =
            converter.CIELabToRGB({fields[FIELD_L]->GetValue(), fields[FIELD_A]->GetValue(), fields[FIELD_LAB_B]->GetValue()});
        current[0] = rgb[0];
        current[1] = rgb[1];
        current[2] = rgb[2];
        ShowRGB();
        UpdateHSV();
        SetTemperature();
    } else {
        // An event from any other control passes on, with no repaint and no report.
        event.Skip();
        return;
    }
    PaintSwatch(*currentSwatch, current);
    NotifyColourChanged();
}

void ColourDialog::OnColourSystem(wxCommandEvent& event)
{
    const int selection = event.GetSelection();
    // A negative index means no selection and must be ruled out before the cast to an unsigned
    // type. Choosing the current system again changes nothing.
    if (selection < 0 || std::size_t(selection) >= ColourSystems().size() || std::size_t(selection) == selectedSystem) return;
    selectedSystem = std::size_t(selection);
    // The index and the converter change together, before the two refreshes below, which read the
    // converter. RGB and HSV do not use it. Since the colour itself stays, the owner is not
    // notified.
    converter = ColourConverter(ColourSystems()[selectedSystem]);
    // The user's colour stays: only the forms that depend on the system are read again under it.
    SetTemperature();
    UpdateCIELab();
}

void ColourDialog::OnReset(wxCommandEvent& event)
{
    if (event.GetEventObject() != resetButton) {
        event.Skip();
        return;
    }
    // 'starting' is left as it is, so Reset can be used again after further edits. Unlike
    // SetColour, this is the user's doing and is reported.
    current = starting;
    UpdateControls();
    NotifyColourChanged();
}

}  // namespace KELO
