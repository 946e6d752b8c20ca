#pragma once
// The control of one floating-point number: an optional label, a text field and an optional slider in
// one row, with stepping by the Up and Down keys, the mouse wheel and middle-button drags. The step is
// a power of ten; Shift with a key or the wheel moves it a power up or down, and a small popup shows it.
//
// Only the user's changes send EVT_NUMBER_INPUT_CHANGED, and only when the value really changed. The
// field shows the value with six significant digits; the value itself keeps what the user typed, and
// GetTextValue gives it back exactly, so the parameter receives the number as typed.

#include <wx/compositewin.h>
#include <wx/popupwin.h>
#include <wx/window.h>

class wxBoxSizer;
class wxStaticText;
class wxTextCtrl;

namespace KELO {

class SliderDouble;

// Sent by a NumberInput after the user changed its value: id the control's, object the control, no
// text and integer 0. A command event: it goes on to the parent windows.
wxDECLARE_EVENT(EVT_NUMBER_INPUT_CHANGED, wxCommandEvent);

// The step display, a child of the number input's text field.
class NumberInputPopup : public wxPopupWindow {
public:
    NumberInputPopup(wxWindow* parent, const wxString& text);
    void SetText(const wxString& text);
    wxString GetText() const;

private:
    wxWindow* panel = nullptr;
    wxStaticText* text = nullptr;
};

class NumberInput : public wxCompositeWindow<wxWindow> {
public:
    enum Flags : unsigned {
        NUMBER_INPUT_SHOW_SLIDER = 1,
    };

    // For creation by class name (XRC): the window's own Create, then Create with the parts.
    NumberInput() = default;
    NumberInput(wxWindow* parent, wxWindowID id, const wxString& label, double minimum, double maximum, double value,
                double step, unsigned flags, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "NumberInput");

    using wxCompositeWindow<wxWindow>::Create;
    // Builds the label, the text field, the slider and the popup and binds the handlers. A step of 0 or
    // less becomes 1.
    void Create(const wxString& label, double minimum, double maximum, double value, double step, unsigned flags);

    double GetValue() const { return value; }
    // The value as the parameter receives it: the shortest text that reads back as this very double.
    wxString GetTextValue() const;
    // What the field shows for a value ("%g").
    static wxString FormatValue(double value);

    // From the program: nothing is sent. NaN becomes 0; the value is clamped to the range.
    void SetValue(double newValue);
    // A whole-text number in the C locale acts as SetValue; any other text changes nothing (false).
    bool SetTextValue(const wxString& text);
    // NaN or infinite bounds become the largest doubles; a maximum below the minimum pulls the minimum
    // down to it. The value is clamped into the new range, without an event.
    void SetRange(double minimum, double maximum);
    // The step becomes the power of ten of the requested step (1 for 0 or less).
    void SetStep(double step);
    void SetFlags(unsigned newFlags);
    void SetSliderMinWidth(int width);

    double GetMinimum() const { return minimum; }
    double GetMaximum() const { return maximum; }
    double GetStep() const { return step; }
    unsigned GetFlags() const { return flags; }
    bool IsDragging() const { return dragging; }

    wxStaticText* GetLabelControl() const { return label; }
    wxTextCtrl* GetTextControl() const { return text; }
    SliderDouble* GetSlider() const { return slider; }
    NumberInputPopup* GetPopup() const { return popup; }

protected:
    wxWindowList GetCompositeWindowParts() const override;

private:
    // NaN becomes 0, the value is clamped; an unchanged value does nothing. notify: the user's change.
    void ApplyValue(double x, bool notify);
    // Writes the value's text into the field when it shows something else, and moves the slider.
    void UpdateText();
    // Reads the field: a number is applied as the user's change; anything else is replaced by the
    // value's text. A field still showing the value's own text is no change: its six digits would
    // otherwise overwrite a value typed more precisely.
    void CommitText();
    void ShowStepPopup();
    void ChangeStep(int direction);
    double Clamped(double x) const;

    void onKeyDown(wxKeyEvent& event);
    void onKeyUp(wxKeyEvent& event);
    void onMouseWheel(wxMouseEvent& event);
    void onMiddleDown(wxMouseEvent& event);
    void onMiddleUp(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);
    void onKillFocus(wxFocusEvent& event);
    void onTextEnter(wxCommandEvent& event);
    void onSlider(wxCommandEvent& event);

    wxBoxSizer* sizer = nullptr;
    wxStaticText* label = nullptr;
    wxTextCtrl* text = nullptr;
    SliderDouble* slider = nullptr;
    NumberInputPopup* popup = nullptr;
    double minimum = 0.0;
    double maximum = 0.0;
    double value = 0.0;
    double step = 0.0;
    double dragStartValue = 0.0;
    int dragStartX = 0;
    bool dragging = false;
    unsigned flags = 0;

    wxDECLARE_DYNAMIC_CLASS(NumberInput);
};

}  // namespace KELO
