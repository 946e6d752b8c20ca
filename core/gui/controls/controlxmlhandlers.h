#pragma once
// The XRC handlers of the program's own controls: an XRC object node of class "NumberInput",
// "FileControl" and so on creates that control (or completes the object XRC loads onto), reads the
// control's properties, and applies the common window properties. A control whose window cannot be
// created is a failure: the handler returns null and leaves no half-made control behind. Numbers are
// read in double precision.
//
// The ID, list, shortcut and colour controls reach the kernel through the context the handlers are
// given.

#include "gui/controls/controlcontext.h"

#include <wx/xrc/xmlres.h>

class wxButton;
class wxComboBox;

namespace KELO {

// What the handlers share: the context they hand to their controls and the helpers of their set-up.
class ControlXmlHandlerBase : public wxXmlResourceHandler {
protected:
    explicit ControlXmlHandlerBase(const ControlContext& context) : context(context) {}

    // A number property read in double precision; the default when the property is missing or no number.
    double GetDouble(const wxString& param, double defaultValue);
    // The style names and the "default", "bitmap" and "bitmapposition" properties of button-like
    // controls.
    void AddButtonStyles();
    void SetupButton(wxButton& button);
    // The style names of the ID combo boxes, and their window: read-only whatever the node's style says,
    // without items (they fill their lists themselves).
    void AddIDComboBoxStyles();
    bool CreateIDComboBox(wxComboBox& control);

    ControlContext context;
};

// The steps every handler takes around its control: the object XRC loads onto when it is of the
// control's class, else a new one (hidden before its window exists when the node says "hidden"); its
// window, made by the handler; the handler's own set-up; the common window properties. An object of
// another class, or a window the toolkit refuses, is reported and gives null, and a control made here
// then goes again.
template <class Control> class ControlXmlHandler : public ControlXmlHandlerBase {
public:
    bool CanHandle(wxXmlNode* node) final { return IsOfClass(node, className); }
    wxObject* DoCreateResource() final;

protected:
    // className: the node class, exactly as layouts write it.
    ControlXmlHandler(const ControlContext& context, const char* className)
        : ControlXmlHandlerBase(context), className(className)
    {
    }
    virtual bool CreateWindow(Control& control) = 0;
    virtual void SetUp(Control&) {}

private:
    const char* className;
};

// One handler class per control, each named after it; they differ only in their styles, how they make
// the control's window and what they set up after.
#define KELO_CONTROL_XML_HANDLER(Name, Control)                            \
    class Control;                                                         \
    class Name : public ControlXmlHandler<Control> {                       \
    public:                                                                \
        Name() : Name(ControlContext{}) {}                                 \
        explicit Name(const ControlContext& context);                      \
                                                                           \
    protected:                                                             \
        bool CreateWindow(Control& control) override;                      \
        void SetUp(Control& control) override;                             \
                                                                           \
    private:                                                               \
        wxDECLARE_DYNAMIC_CLASS(Name);                                     \
    };

KELO_CONTROL_XML_HANDLER(SceneIDControlXmlHandler, SceneIDControl)
KELO_CONTROL_XML_HANDLER(NodeIDControlXmlHandler, NodeIDControl)
KELO_CONTROL_XML_HANDLER(ColourPickerXmlHandler, ColourPicker)
KELO_CONTROL_XML_HANDLER(FileControlXmlHandler, FileControl)
KELO_CONTROL_XML_HANDLER(ListCtrlXmlHandler, ListCtrl)
KELO_CONTROL_XML_HANDLER(DropSourceControlXmlHandler, DropSourceControl)
KELO_CONTROL_XML_HANDLER(SpinCtrlDoubleXmlHandler, SpinCtrlDouble)
KELO_CONTROL_XML_HANDLER(ShortCutPickerXmlHandler, ShortCutPicker)
KELO_CONTROL_XML_HANDLER(NumberInputXmlHandler, NumberInput)

#undef KELO_CONTROL_XML_HANDLER

// Appends the handlers above to the resource, in the order the GUI environment installs them (after
// wxWidgets' own handlers; the script editor's comes with that control).
void AddControlXmlHandlers(wxXmlResource& resource, const ControlContext& context);

}  // namespace KELO
