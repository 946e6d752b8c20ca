#pragma once
// XRC handlers of the system's own controls, so that a module's XRC layout can place them by class
// name ("NumberInput", "FileControl", ...): the custom controls' own handlers, and that of the script
// editor.

#include "gui/controls/controlcontext.h"

#include <wx/xrc/xmlres.h>

namespace KELO {

// Installs wxWidgets' standard handlers and then ours into the global resource object, which owns them.
// Handlers installed before are replaced, so that the controls of a layout loaded next reach the
// kernel parts of the context given now (a later kernel brings other ones).
void InstallParamXmlHandlers(const ControlContext& context = ControlContext{});

// Each handler creates its control for an XRC object node of its class: the node's id, "pos", "size",
// "style" (its own style names and the common window styles) and name, then the control's own set-up.
// A control whose window cannot be created is a failure (null), never a half-made object.
class ParamXmlHandler : public wxXmlResourceHandler {
protected:
    // The object XRC loads onto when it is of the control's class, else a new one (owned: the caller
    // deletes it when its window cannot be made); null for an object of another class.
    template <class Control> Control* MakeInstance(bool& owned);
    template <class Control> wxObject* CreateValueButton();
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

KELO_PARAM_XML_HANDLER(ScriptEditorXmlHandler)

#undef KELO_PARAM_XML_HANDLER

}  // namespace KELO
