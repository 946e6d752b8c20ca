#include "gui/controls/colourpicker.h"

#include "base/math/colourconversion.h"
#include "base/text/floattostring.h"
#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "gui/controls/colourdialog.h"

#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <optional>

namespace KELO {

wxIMPLEMENT_DYNAMIC_CLASS(ColourPicker, wxButton);

const char* const ColourPicker::DEFAULT_VALUE = "0.0, 0.0, 0.01, 0.0";

namespace {

// The one colour dialog of the process; cleared by the dialog's own destruction, however it goes.
wxWeakRef<ColourDialog>& OpenDialogRef()
{
    static wxWeakRef<ColourDialog> dialog;
    return dialog;
}

// The four components of a colour text, or none when the text holds no number or something other than
// a number where a component should be.
std::optional<std::array<double, 4>> ReadColour(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    std::array<float, 4> read{};
    const std::size_t count = parser.ReadFloats(read, read.size());
    if (count == 0) return std::nullopt;
    if (count < read.size()) {
        parser.SkipSpace(" ,\t\r\n");
        if (parser.Cursor() != parser.End() && *parser.Cursor() != ')') return std::nullopt;
    }
    return std::array<double, 4>{read[0], read[1], read[2], read[3]};
}

}  // namespace

ColourPicker::ColourPicker() { Init(wxString()); }

ColourPicker::ColourPicker(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& text)
    : wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button")
{
    Init(text);
}

ColourPicker::~ColourPicker()
{
    ColourDialog* dialog = GetOpenDialog();
    if (dialog && dialog->GetParent() == this) delete dialog;
}

void ColourPicker::Init(const wxString& text)
{
    colour = {0.0, 0.0, 0.0, 0.0};
    value.clear();
    colourFlags = 0;
    SetValue(text.empty() ? wxString(DEFAULT_VALUE) : text);
    // XRC initialises a picker twice; one binding is enough.
    Unbind(wxEVT_BUTTON, &ColourPicker::OnClick, this);
    Bind(wxEVT_BUTTON, &ColourPicker::OnClick, this);
}

void ColourPicker::SetValue(const wxString& text)
{
    if (text.empty() || text == value) return;
    const std::optional<std::array<double, 4>> read = ReadColour(text);
    if (!read) {
        LogHelper("ColourPicker::SetValue() - '" + LogToken(text) + "' is no colour for '" + GetName() +
                      "'; the colour stays '" + LogToken(value) + "'",
                  LOG_WARNING);
        return;
    }
    value = text;
    colour = *read;
    ShowColour();
    ColourDialog* dialog = GetOpenDialog();
    if (dialog && dialog->GetParent() == this) dialog->SetColour(colour[0], colour[1], colour[2], colour[3]);
}

void ColourPicker::ShowColour()
{
    // A picker made for XRC has no window yet; it is painted when XRC initialises it again.
    if (!GetHandle()) return;
    SetBackgroundColour(wxColour(ColourByte(colour[0]), ColourByte(colour[1]), ColourByte(colour[2])));
    Refresh();
}

void ColourPicker::NotifyValueChanged()
{
    wxCommandEvent changed(wxEVT_TEXT_ENTER, GetId());
    changed.SetEventObject(this);
    changed.SetString(value);
    changed.SetClientData(&value);
    changed.SetInt(0);
    ProcessWindowEvent(changed);
}

ColourDialog* ColourPicker::GetOpenDialog() { return OpenDialogRef().get(); }

void ColourPicker::OpenDialog()
{
    // Never two dialogs: the one of any other picker (or an earlier one of this) goes first, so that
    // its position is saved before the new one reads it.
    delete GetOpenDialog();
    auto* dialog = new ColourDialog(this, wxID_ANY, "Colour selection - " + GetName(), colour[0], colour[1], colour[2],
                                    colour[3], colourFlags, settings);
    OpenDialogRef() = dialog;
    dialog->Bind(wxEVT_SLIDER, &ColourPicker::OnDialogColour, this);
    dialog->Show();
}

void ColourPicker::OnClick(wxCommandEvent&) { OpenDialog(); }

void ColourPicker::OnDialogColour(wxCommandEvent& event)
{
    ColourDialog* dialog = GetOpenDialog();
    // The dialog's own notification has no object; anything else passing by is not ours.
    if (!dialog || event.GetEventObject() != nullptr) {
        event.Skip();
        return;
    }
    const ColourDialog::Colour& chosen = dialog->GetColour();
    const std::array<float, 4> components = {float(chosen[0]), float(chosen[1]), float(chosen[2]), float(chosen[3])};
    const wxString text = FloatsToString(components.data(), components.size(), ", ");
    if (text == value) return;
    colour = {components[0], components[1], components[2], components[3]};
    value = text;
    ShowColour();
    NotifyValueChanged();
}

}  // namespace KELO
