#pragma once
// XRC handlers of the system's own controls, so that a module's XRC layout can place them by class
// name ("NumberInput", "FileControl", ...). They are built over the stand-in controls until the full
// controls bring their own; the handler classes keep their names either way.

#include <wx/xrc/xmlres.h>

namespace KELO {

// Installs wxWidgets' standard handlers and then ours, once per process (the resource object owns them).
void InstallParamXmlHandlers();

// Each handler creates its control for an XRC object node of its class: the node's id, "pos", "size",
// "style" (its own style names and the common window styles) and name, then the control's own set-up.
// A control whose window cannot be created is a failure (null), never a half-made object.
class ParamXmlHandler : public wxXmlResourceHandler {
protected:
    // The object XRC loads onto when it is of the control's class, else a new one (owned: the caller
    // deletes it when its window cannot be made); null for an object of another class.
    template <class Control> Control* MakeInstance(bool& owned);
    template <class Control> wxObject* CreateValueButton();
    template <class Control> wxObject* CreateIDCombo();
    // A number property in double precision; the default when it is missing or no number.
    double ReadDouble(const wxString& name, double fallback);
};

#define KELO_PARAM_XML_HANDLER(Name)                                                   \
    class Name : public ParamXmlHandler {                                              \
    public:                                                                            \
        Name();                                                                        \
        wxObject* DoCreateResource() override;                                         \
        bool CanHandle(wxXmlNode* node) override;                                      \
                                                                                       \
    private:                                                                           \
        wxDECLARE_DYNAMIC_CLASS(Name);                                                 \
    };

KELO_PARAM_XML_HANDLER(SceneIDControlXmlHandler)
KELO_PARAM_XML_HANDLER(NodeIDControlXmlHandler)
KELO_PARAM_XML_HANDLER(ColourPickerXmlHandler)
KELO_PARAM_XML_HANDLER(FileControlXmlHandler)
KELO_PARAM_XML_HANDLER(ListCtrlXmlHandler)
KELO_PARAM_XML_HANDLER(DropSourceControlXmlHandler)
KELO_PARAM_XML_HANDLER(SpinCtrlDoubleXmlHandler)
KELO_PARAM_XML_HANDLER(ShortCutPickerXmlHandler)
KELO_PARAM_XML_HANDLER(ScriptEditorXmlHandler)
KELO_PARAM_XML_HANDLER(NumberInputXmlHandler)

#undef KELO_PARAM_XML_HANDLER

}  // namespace KELO
