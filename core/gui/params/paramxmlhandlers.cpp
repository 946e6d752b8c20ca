#include "gui/params/paramxmlhandlers.h"

#include "gui/params/standincontrols.h"

#include <wx/artprov.h>

#include <charconv>
#include <memory>

namespace KELO {

wxIMPLEMENT_DYNAMIC_CLASS(SceneIDControlXmlHandler, wxXmlResourceHandler);
wxIMPLEMENT_DYNAMIC_CLASS(NodeIDControlXmlHandler, wxXmlResourceHandler);
wxIMPLEMENT_DYNAMIC_CLASS(ColourPickerXmlHandler, wxXmlResourceHandler);
wxIMPLEMENT_DYNAMIC_CLASS(FileControlXmlHandler, wxXmlResourceHandler);
wxIMPLEMENT_DYNAMIC_CLASS(ListCtrlXmlHandler, wxXmlResourceHandler);
wxIMPLEMENT_DYNAMIC_CLASS(DropSourceControlXmlHandler, wxXmlResourceHandler);
wxIMPLEMENT_DYNAMIC_CLASS(SpinCtrlDoubleXmlHandler, wxXmlResourceHandler);
wxIMPLEMENT_DYNAMIC_CLASS(ShortCutPickerXmlHandler, wxXmlResourceHandler);
wxIMPLEMENT_DYNAMIC_CLASS(ScriptEditorXmlHandler, wxXmlResourceHandler);
wxIMPLEMENT_DYNAMIC_CLASS(NumberInputXmlHandler, wxXmlResourceHandler);

void InstallParamXmlHandlers()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    wxXmlResource& resources = *wxXmlResource::Get();
    resources.InitAllHandlers();
    resources.AddHandler(new SceneIDControlXmlHandler);
    resources.AddHandler(new NodeIDControlXmlHandler);
    resources.AddHandler(new ColourPickerXmlHandler);
    resources.AddHandler(new FileControlXmlHandler);
    resources.AddHandler(new ListCtrlXmlHandler);
    resources.AddHandler(new DropSourceControlXmlHandler);
    resources.AddHandler(new SpinCtrlDoubleXmlHandler);
    resources.AddHandler(new ShortCutPickerXmlHandler);
    resources.AddHandler(new ScriptEditorXmlHandler);
    resources.AddHandler(new NumberInputXmlHandler);
}

template <class Control> Control* ParamXmlHandler::MakeInstance(bool& owned)
{
    owned = false;
    if (m_instance) {
        auto* existing = dynamic_cast<Control*>(m_instance);
        if (!existing) ReportError("object is not of the control's class");
        return existing;
    }
    owned = true;
    return new Control;
}

double ParamXmlHandler::ReadDouble(const wxString& name, double fallback)
{
    wxString raw = GetParamValue(name);
    const std::string text = raw.Trim().Trim(false).utf8_string();
    double value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end ? value : fallback;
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

void AddComboStyles(wxXmlResourceHandler& handler)
{
    handler.AddStyle("wxCB_SIMPLE", wxCB_SIMPLE);
    handler.AddStyle("wxCB_SORT", wxCB_SORT);
    handler.AddStyle("wxCB_READONLY", wxCB_READONLY);
    handler.AddStyle("wxCB_DROPDOWN", wxCB_DROPDOWN);
    handler.AddStyle("wxTE_PROCESS_ENTER", wxTE_PROCESS_ENTER);
}
}  // namespace

// Each handler takes the nodes of its own class name only, exactly as written.
#define KELO_XRC_CAN_HANDLE(Handler, ClassName) \
    bool Handler::CanHandle(wxXmlNode* node) { return IsOfClass(node, ClassName); }

KELO_XRC_CAN_HANDLE(SceneIDControlXmlHandler, "SceneIDControl")
KELO_XRC_CAN_HANDLE(NodeIDControlXmlHandler, "NodeIDControl")
KELO_XRC_CAN_HANDLE(ColourPickerXmlHandler, "ColourPicker")
KELO_XRC_CAN_HANDLE(FileControlXmlHandler, "FileControl")
KELO_XRC_CAN_HANDLE(ListCtrlXmlHandler, "ListCtrl")
KELO_XRC_CAN_HANDLE(DropSourceControlXmlHandler, "DropSourceControl")
KELO_XRC_CAN_HANDLE(SpinCtrlDoubleXmlHandler, "SpinCtrlDouble")
KELO_XRC_CAN_HANDLE(ShortCutPickerXmlHandler, "ShortCutPicker")
KELO_XRC_CAN_HANDLE(ScriptEditorXmlHandler, "ScriptEditor")
KELO_XRC_CAN_HANDLE(NumberInputXmlHandler, "NumberInput")
#undef KELO_XRC_CAN_HANDLE

// ---- Button-like controls --------------------------------------------------------------------------

template <class Control> wxObject* ParamXmlHandler::CreateValueButton()
{
    bool owned = false;
    Control* control = MakeInstance<Control>(owned);
    if (!control) return nullptr;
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

ColourPickerXmlHandler::ColourPickerXmlHandler()
{
    AddButtonStyles(*this);
    AddWindowStyles();
}
wxObject* ColourPickerXmlHandler::DoCreateResource()
{
    return CreateValueButton<ColourPicker>();
}

ScriptEditorXmlHandler::ScriptEditorXmlHandler()
{
    AddButtonStyles(*this);
    AddWindowStyles();
}
wxObject* ScriptEditorXmlHandler::DoCreateResource()
{
    return CreateValueButton<ScriptEditor>();
}

ShortCutPickerXmlHandler::ShortCutPickerXmlHandler()
{
    AddButtonStyles(*this);
    AddWindowStyles();
}
wxObject* ShortCutPickerXmlHandler::DoCreateResource()
{
    return CreateValueButton<ShortCutPicker>();
}

// ---- Windows built by their own set-up ---------------------------------------------------------------

DropSourceControlXmlHandler::DropSourceControlXmlHandler() { AddWindowStyles(); }
wxObject* DropSourceControlXmlHandler::DoCreateResource()
{
    bool owned = false;
    DropSourceControl* control = MakeInstance<DropSourceControl>(owned);
    if (!control) return nullptr;
    if (GetBool("hidden", false)) control->Hide();
    if (!control->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle("style", 0), GetName())) return Failed(control, owned);
    control->Init(wxString(), wxNullBitmap, nullptr);
    SetupWindow(control);
    return control;
}

FileControlXmlHandler::FileControlXmlHandler() { AddWindowStyles(); }
wxObject* FileControlXmlHandler::DoCreateResource()
{
    bool owned = false;
    FileControl* control = MakeInstance<FileControl>(owned);
    if (!control) return nullptr;
    if (GetBool("hidden", false)) control->Hide();
    if (!control->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle("style", 0), GetName())) return Failed(control, owned);
    SetupWindow(control);
    return control;
}

NumberInputXmlHandler::NumberInputXmlHandler() { AddWindowStyles(); }
wxObject* NumberInputXmlHandler::DoCreateResource()
{
    bool owned = false;
    NumberInput* control = MakeInstance<NumberInput>(owned);
    if (!control) return nullptr;
    if (GetBool("hidden", false)) control->Hide();
    if (!control->wxWindow::Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle("style", 0), GetName()))
        return Failed(control, owned);
    control->Create(wxString(), 0, 0, 0, -1, 0);
    SetupWindow(control);
    return control;
}

ListCtrlXmlHandler::ListCtrlXmlHandler()
{
    AddStyle("wxLC_LIST", wxLC_LIST);
    AddStyle("wxLC_REPORT", wxLC_REPORT);
    AddStyle("wxLC_ICON", wxLC_ICON);
    AddStyle("wxLC_SMALL_ICON", wxLC_SMALL_ICON);
    AddStyle("wxLC_ALIGN_TOP", wxLC_ALIGN_TOP);
    AddStyle("wxLC_ALIGN_LEFT", wxLC_ALIGN_LEFT);
    AddStyle("wxLC_AUTOARRANGE", wxLC_AUTOARRANGE);
    AddStyle("wxLC_USER_TEXT", wxLC_USER_TEXT);
    AddStyle("wxLC_EDIT_LABELS", wxLC_EDIT_LABELS);
    AddStyle("wxLC_NO_HEADER", wxLC_NO_HEADER);
    AddStyle("wxLC_SINGLE_SEL", wxLC_SINGLE_SEL);
    AddStyle("wxLC_SORT_ASCENDING", wxLC_SORT_ASCENDING);
    AddStyle("wxLC_SORT_DESCENDING", wxLC_SORT_DESCENDING);
    AddStyle("wxLC_VIRTUAL", wxLC_VIRTUAL);
    AddStyle("wxLC_HRULES", wxLC_HRULES);
    AddStyle("wxLC_VRULES", wxLC_VRULES);
    AddStyle("wxLC_NO_SORT_HEADER", wxLC_NO_SORT_HEADER);
    AddWindowStyles();
}
wxObject* ListCtrlXmlHandler::DoCreateResource()
{
    bool owned = false;
    ListCtrl* control = MakeInstance<ListCtrl>(owned);
    if (!control) return nullptr;
    if (GetBool("hidden", false)) control->Hide();
    // A list without a view style asserts in the toolkit: the list view is the default.
    long style = GetStyle("style", 0);
    if (!(style & (wxLC_LIST | wxLC_REPORT | wxLC_ICON | wxLC_SMALL_ICON))) style |= wxLC_LIST;
    if (!control->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), style, wxDefaultValidator, GetName()))
        return Failed(control, owned);
    SetupWindow(control);
    return control;
}

// ---- Combo boxes -----------------------------------------------------------------------------------

template <class Control> wxObject* ParamXmlHandler::CreateIDCombo()
{
    bool owned = false;
    Control* control = MakeInstance<Control>(owned);
    if (!control) return nullptr;
    if (GetBool("hidden", false)) control->Hide();
    // Always read-only: the list is filled from the scenes, never typed.
    if (!control->wxComboBox::Create(m_parentAsWindow, GetID(), GetText("value"), GetPosition(), GetSize(), 0, nullptr,
                                     GetStyle("style", 0) | wxCB_READONLY, wxDefaultValidator, GetName()))
        return Failed(control, owned);
    control->BindEvents();
    const long selection = GetLong("selection", -1);
    if (selection >= 0 && selection < long(control->GetCount())) control->SetSelection(int(selection));
    SetupWindow(control);
    return control;
}

NodeIDControlXmlHandler::NodeIDControlXmlHandler()
{
    AddComboStyles(*this);
    AddWindowStyles();
}
wxObject* NodeIDControlXmlHandler::DoCreateResource()
{
    wxObject* created = CreateIDCombo<NodeIDControl>();
    if (auto* control = dynamic_cast<NodeIDControl*>(created)) {
        control->SetSceneID(0xFFFF);
        control->SetNodeTypeMask(511);
    }
    return created;
}

SceneIDControlXmlHandler::SceneIDControlXmlHandler()
{
    AddComboStyles(*this);
    AddWindowStyles();
}
wxObject* SceneIDControlXmlHandler::DoCreateResource() { return CreateIDCombo<SceneIDControl>(); }

// ---- SpinCtrlDouble --------------------------------------------------------------------------------

SpinCtrlDoubleXmlHandler::SpinCtrlDoubleXmlHandler()
{
    AddStyle("wxSP_HORIZONTAL", wxSP_HORIZONTAL);
    AddStyle("wxSP_VERTICAL", wxSP_VERTICAL);
    AddStyle("wxSP_ARROW_KEYS", wxSP_ARROW_KEYS);
    AddStyle("wxSP_WRAP", wxSP_WRAP);
    AddStyle("wxALIGN_LEFT", wxALIGN_LEFT);
    AddStyle("wxALIGN_CENTER", wxALIGN_CENTER);
    AddStyle("wxALIGN_RIGHT", wxALIGN_RIGHT);
    AddStyle("wxTE_PROCESS_ENTER", wxTE_PROCESS_ENTER);
    AddWindowStyles();
}
wxObject* SpinCtrlDoubleXmlHandler::DoCreateResource()
{
    bool owned = false;
    SpinCtrlDouble* control = MakeInstance<SpinCtrlDouble>(owned);
    if (!control) return nullptr;
    if (GetBool("hidden", false)) control->Hide();
    // Read in double precision, so a range or step of many digits arrives as written.
    if (!control->Create(m_parentAsWindow, GetID(), GetText("value"), GetPosition(), GetSize(),
                         GetStyle("style", wxSP_ARROW_KEYS | wxALIGN_RIGHT), ReadDouble("min", 0),
                         ReadDouble("max", 100), ReadDouble("value", 0), ReadDouble("increment", 1),
                         GetName()))
        return Failed(control, owned);
    control->BindEvents();
    SetupWindow(control);
    return control;
}

}  // namespace KELO
