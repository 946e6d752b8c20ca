#pragma once
// The XRC handlers of the program's own controls: an XRC object node of class "NumberInput",
// "FileControl" and so on creates that control (or completes the object XRC loads onto), reads the
// control's properties, and applies the common window properties. A control whose window cannot be
// created is a failure: the handler returns null and leaves no half-made control behind. Numbers are
// read in double precision.
//
// The ID, list and shortcut controls reach the kernel through the context the handlers are given.

#include "gui/controls/controlcontext.h"

#include <wx/xrc/xmlres.h>

class wxButton;

namespace KELO {

// What the handlers share: the context they hand to their controls and the steps every one of them
// takes around the creation of its control.
class ControlXmlHandlerBase : public wxXmlResourceHandler {
protected:
    explicit ControlXmlHandlerBase(const ControlContext& context) : context(context) {}

    // The object XRC loads onto, when it is of the control's class, or a new control (made set); null,
    // reported, for an object of another class. A control whose node says "hidden" is hidden before
    // its window exists.
    template <class Control> Control* TakeInstance(bool& made);
    // After a failed creation: a control made here goes again; nothing is returned.
    template <class Control> wxObject* Fail(Control* control, bool made);
    // A number property read in double precision; the default when the property is missing or no number.
    double GetDouble(const wxString& param, double defaultValue);
    // The style names and the "default", "bitmap" and "bitmapposition" properties of button-like
    // controls.
    void AddButtonStyles();
    void SetupButton(wxButton& button);

    ControlContext context;
};

// One handler class per control, each named after it; they differ only in what they create.
#define KELO_CONTROL_XML_HANDLER(Name)                                     \
    class Name : public ControlXmlHandlerBase {                            \
    public:                                                                \
        Name() : Name(ControlContext{}) {}                                 \
        explicit Name(const ControlContext& context);                      \
        wxObject* DoCreateResource() override;                             \
        bool CanHandle(wxXmlNode* node) override;                          \
                                                                           \
    private:                                                               \
        wxDECLARE_DYNAMIC_CLASS(Name);                                     \
    };

KELO_CONTROL_XML_HANDLER(SceneIDControlXmlHandler)
KELO_CONTROL_XML_HANDLER(NodeIDControlXmlHandler)
KELO_CONTROL_XML_HANDLER(FileControlXmlHandler)
KELO_CONTROL_XML_HANDLER(ListCtrlXmlHandler)
KELO_CONTROL_XML_HANDLER(DropSourceControlXmlHandler)
KELO_CONTROL_XML_HANDLER(SpinCtrlDoubleXmlHandler)
KELO_CONTROL_XML_HANDLER(ShortCutPickerXmlHandler)
KELO_CONTROL_XML_HANDLER(NumberInputXmlHandler)

#undef KELO_CONTROL_XML_HANDLER

// Appends the handlers above to the resource, in the order the GUI environment installs them (after
// wxWidgets' own handlers; the colour picker's and the script editor's come with those controls).
void AddControlXmlHandlers(wxXmlResource& resource, const ControlContext& context);

}  // namespace KELO
