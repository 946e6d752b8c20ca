/*
 * Registers the custom XRC handlers and turns a "ScriptEditor" node into a window. CanHandle picks
 * the node by its class name; DoCreateResource then gets an object from MakeInstance, creates its
 * window, gives it an empty value and applies the node's optional settings. MakeInstance's
 * ownership flag goes along with the pointer, so that a failed creation deletes just an object
 * made here.
 */
#include "gui/params/paramxmlhandlers.h"

#include "gui/controls/controlxmlhandlers.h"
#include "gui/controls/scripteditor.h"

#include <wx/artprov.h>


namespace KELO {

wxIMPLEMENT_DYNAMIC_CLASS(ScriptEditorXmlHandler, wxXmlResourceHandler);

void InstallParamXmlHandlers(const ControlContext& context)
{
    wxXmlResource& resources = *wxXmlResource::Get();
    // XRC asks handlers in the order they were added, so without this a second call would leave
    // the handlers of the earlier context in front.
    resources.ClearHandlers();
    resources.InitAllHandlers();
    AddControlXmlHandlers(resources, context);
    resources.AddHandler(new ScriptEditorXmlHandler);
}

template <class Control> Control* ParamXmlHandler::MakeInstance(bool& owned)
{
    owned = false;
    if (m_instance) {
        // For an object of another class the cast gives null while owned stays false, so the
        // caller stops with nothing to delete.
        auto* existing = dynamic_cast<Control*>(m_instance);
        if (!existing) ReportError("object is not of the control's class");
        return existing;
    }
    owned = true;
    return new Control;
}

namespace {
// Deletes a control made for a node when its window could not be made.
template <class Control> wxObject* Failed(Control* control, bool owned)
{
    if (owned) delete control;
    return nullptr;
}

void AddButtonStyles(wxXmlResourceHandler& handler)
{
    handler.AddStyle("wxBU_LEFT", wxBU_LEFT);
    handler.AddStyle("wxBU_RIGHT", wxBU_RIGHT);
    handler.AddStyle("wxBU_TOP", wxBU_TOP);
    handler.AddStyle("wxBU_BOTTOM", wxBU_BOTTOM);
    handler.AddStyle("wxBU_EXACTFIT", wxBU_EXACTFIT);
}

}  // namespace

// Each handler takes the nodes of its own class name only, exactly as written.
#define KELO_XRC_CAN_HANDLE(Handler, ClassName) \
    bool Handler::CanHandle(wxXmlNode* node) { return IsOfClass(node, ClassName); }

KELO_XRC_CAN_HANDLE(ScriptEditorXmlHandler, "ScriptEditor")
#undef KELO_XRC_CAN_HANDLE

// ---- Button-like controls --------------------------------------------------------------------------

template <class Control> wxObject* ParamXmlHandler::CreateValueButton()
{
    bool owned = false;
    Control* control = MakeInstance<Control>(owned);
    if (!control) return nullptr;
    // Hidden before Create, so that the window is made hidden and does not flash up.
    if (GetBool("hidden", false)) control->Hide();
    if (!control->Create(m_parentAsWindow, GetID(), GetText("label"), GetPosition(), GetSize(), GetStyle("style", 0),
                         wxDefaultValidator, GetName()))
        return Failed(control, owned);
    control->Init(wxString());
    if (GetBool("default", false)) control->SetDefault();
    if (GetParamNode("bitmap")) control->SetBitmap(GetBitmap("bitmap", wxART_BUTTON), GetDirection("bitmapposition"));
    SetupWindow(control);
    return control;
}

ScriptEditorXmlHandler::ScriptEditorXmlHandler()
{
    // GetStyle resolves just the names registered beforehand; another name in a layout is reported
    // as unknown.
    AddButtonStyles(*this);
    AddWindowStyles();
}
wxObject* ScriptEditorXmlHandler::DoCreateResource()
{
    return CreateValueButton<ScriptEditor>();
}

}  // namespace KELO
