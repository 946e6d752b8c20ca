/*
 * Builds the program's controls from XRC layout nodes. A handler accepts nodes of its class, and
 * DoCreateResource then runs one fixed sequence: get the object, make its window in CreateWindow,
 * finish it in SetUp, apply the common window properties. The base class supplies what several
 * handlers share: number reading, style names, button and combo box steps. Style names are
 * registered in the constructors, because GetStyle can translate only names it already knows when
 * a node is read. Each handler works from its own copy of the control context and passes parts of
 * it on to the controls that need the kernel.
 */
#include "gui/controls/controlxmlhandlers.h"

#include "gui/controls/colourpicker.h"
#include "gui/controls/dropsourcecontrol.h"
#include "gui/controls/filecontrol.h"
#include "gui/controls/listctrl.h"
#include "gui/controls/nodeidcontrol.h"
#include "gui/controls/numberinput.h"
#include "gui/controls/sceneidcontrol.h"
#include "gui/controls/shortcutpicker.h"
#include "gui/controls/spinctrldouble.h"
#include "kernel/params/numbertext.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>

namespace KELO {

// ---- shared steps ----------------------------------------------------------------------------------

template <class Control> wxObject* ControlXmlHandler<Control>::DoCreateResource()
{
    // Tells the two failure cases apart: an object made here is deleted when its window fails, one
    // that XRC supplied still belongs to the caller.
    Control* control = nullptr;
    bool made = false;
    if (m_instance) {
        control = dynamic_cast<Control*>(m_instance);
        if (!control) {
            ReportError("the object to load onto is not of the class of this node");
            return nullptr;
        }
    } else {
        // The default constructor makes no window, so nothing that needs a window handle may run
        // before CreateWindow has succeeded.
        control = new Control;
        made = true;
    }
    // Hiding comes before creation so that the window starts out hidden instead of flashing up and
    // vanishing.
    if (GetBool("hidden", false)) control->Hide();
    if (!CreateWindow(*control)) {
        ReportError("the control's window could not be created");
        // Without a window the object has no parent that would delete it.
        if (made) delete control;
        return nullptr;
    }
    // SetUp needs the window. SetupWindow comes after it so that the node's own properties win: a
    // ColourPicker's SetUp paints the background, and a background colour given in the layout then
    // replaces it.
    SetUp(*control);
    SetupWindow(control);
    return control;
}

// A missing property gives the default quietly, a malformed one gives it with an error report. A
// SpinCtrlDouble node whose "max" cannot be parsed is reported and still gets 100.0.
double ControlXmlHandlerBase::GetDouble(const wxString& param, double defaultValue)
{
    if (!HasParam(param)) return defaultValue;
    const std::optional<double> value = ParseNumberText(GetParamValue(param));
    if (!value) {
        ReportParamError(param, "not a number");
        return defaultValue;
    }
    return *value;
}

void ControlXmlHandlerBase::SetupButton(wxButton& button)
{
    if (GetBool("default", false)) button.SetDefault();
    // The bitmap is touched only when the node has one, so other buttons keep their plain look.
    // Without "bitmapposition" it sits left of the label.
    if (GetParamNode("bitmap")) button.SetBitmap(GetBitmap("bitmap", wxART_BUTTON), GetDirection("bitmapposition", wxLEFT));
}

// The # operator takes the argument as spelled, before macro expansion, so the layout name is the
// constant's own name even where wxWidgets defines the constant as a macro.
#define KELO_ADD_STYLE(style) AddStyle(#style, style)

void ControlXmlHandlerBase::AddButtonStyles()
{
    KELO_ADD_STYLE(wxBU_LEFT);
    KELO_ADD_STYLE(wxBU_RIGHT);
    KELO_ADD_STYLE(wxBU_TOP);
    KELO_ADD_STYLE(wxBU_BOTTOM);
    KELO_ADD_STYLE(wxBU_EXACTFIT);
}

// Registering a name only lets a layout write it; CreateIDComboBox adds wxCB_READONLY whether or
// not the node does.
void ControlXmlHandlerBase::AddIDComboBoxStyles()
{
    KELO_ADD_STYLE(wxCB_SIMPLE);
    KELO_ADD_STYLE(wxCB_SORT);
    KELO_ADD_STYLE(wxCB_READONLY);
    KELO_ADD_STYLE(wxCB_DROPDOWN);
    KELO_ADD_STYLE(wxTE_PROCESS_ENTER);
}

bool ControlXmlHandlerBase::CreateIDComboBox(wxComboBox& control)
{
    // The node's name becomes the window name, which is what PostControlParamChanged reads a
    // parameter from.
    return control.Create(m_parentAsWindow, GetID(), GetText("value"), GetPosition(), GetSize(), 0, nullptr,
                          GetStyle() | wxCB_READONLY, wxDefaultValidator, GetName());
}

namespace {

// The selection an ID control's node names, when it names an existing item.
void SelectFromNode(wxComboBox& box, long selection)
{
    // Out-of-range indices are ignored: with 3 items, 0 to 2 select, while 3 and the default -1
    // change nothing. The qualified call bypasses any SetSelection of the derived control and
    // moves only the toolkit's selection.
    if (selection >= 0 && static_cast<unsigned long>(selection) < box.GetCount()) box.wxComboBox::SetSelection(int(selection));
}

}  // namespace

// ---- SceneIDControl --------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(SceneIDControlXmlHandler, wxXmlResourceHandler);

SceneIDControlXmlHandler::SceneIDControlXmlHandler(const ControlContext& handlerContext)
    : ControlXmlHandler(handlerContext, "SceneIDControl")
{
    AddIDComboBoxStyles();
    AddWindowStyles();
}

bool SceneIDControlXmlHandler::CreateWindow(SceneIDControl& control) { return CreateIDComboBox(control); }

void SceneIDControlXmlHandler::SetUp(SceneIDControl& control)
{
    // The combo box was created without items, so the selection is tried last, against whatever
    // the list holds by then.
    control.BindEvents(context);
    SelectFromNode(control, GetLong("selection", -1));
}

// ---- NodeIDControl ---------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(NodeIDControlXmlHandler, wxXmlResourceHandler);

NodeIDControlXmlHandler::NodeIDControlXmlHandler(const ControlContext& handlerContext)
    : ControlXmlHandler(handlerContext, "NodeIDControl")
{
    AddIDComboBoxStyles();
    AddWindowStyles();
}

bool NodeIDControlXmlHandler::CreateWindow(NodeIDControl& control) { return CreateIDComboBox(control); }

void NodeIDControlXmlHandler::SetUp(NodeIDControl& control)
{
    // Scene and type mask are fixed here, not read from the node, and are set before BindEvents,
    // in the order the control context's notes give for this control.
    control.SetSceneID(0xFFFF);
    control.SetNodeTypeMask(NodeIDControl::ALL_NODE_TYPES);
    control.BindEvents(context);
    SelectFromNode(control, GetLong("selection", -1));
}

// ---- ColourPicker ----------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(ColourPickerXmlHandler, wxXmlResourceHandler);

ColourPickerXmlHandler::ColourPickerXmlHandler(const ControlContext& handlerContext)
    : ControlXmlHandler(handlerContext, "ColourPicker")
{
    AddButtonStyles();
    AddWindowStyles();
}

bool ColourPickerXmlHandler::CreateWindow(ColourPicker& control)
{
    return control.Create(m_parentAsWindow, GetID(), GetText("label"), GetPosition(), GetSize(), GetStyle(),
                          wxDefaultValidator, GetName());
}

void ColourPickerXmlHandler::SetUp(ColourPicker& control)
{
    // Init leaves the settings source alone, so setting it first is enough for every later click.
    control.SetSettings(context.settings);
    // The constructor's Init had no window to paint. This second run clears the value first, so
    // the default text does not count as unchanged and ShowColour now reaches the real background.
    control.Init(wxString());
    SetupButton(control);
}

// ---- FileControl -----------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(FileControlXmlHandler, wxXmlResourceHandler);

FileControlXmlHandler::FileControlXmlHandler(const ControlContext& handlerContext)
    : ControlXmlHandler(handlerContext, "FileControl")
{
    AddWindowStyles();
}

bool FileControlXmlHandler::CreateWindow(FileControl& control)
{
    return control.Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), GetName());
}

// The handler macro declares SetUp for each class, so a body is required even with nothing to do.
// Mode, wildcard and path are left to the control's setters.
void FileControlXmlHandler::SetUp(FileControl&) {}

// ---- ListCtrl --------------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(ListCtrlXmlHandler, wxXmlResourceHandler);

ListCtrlXmlHandler::ListCtrlXmlHandler(const ControlContext& handlerContext) : ControlXmlHandler(handlerContext, "ListCtrl")
{
    KELO_ADD_STYLE(wxLC_LIST);
    KELO_ADD_STYLE(wxLC_REPORT);
    KELO_ADD_STYLE(wxLC_ICON);
    KELO_ADD_STYLE(wxLC_SMALL_ICON);
    KELO_ADD_STYLE(wxLC_ALIGN_TOP);
    KELO_ADD_STYLE(wxLC_ALIGN_LEFT);
    KELO_ADD_STYLE(wxLC_AUTOARRANGE);
    KELO_ADD_STYLE(wxLC_USER_TEXT);
    KELO_ADD_STYLE(wxLC_EDIT_LABELS);
    KELO_ADD_STYLE(wxLC_NO_HEADER);
    KELO_ADD_STYLE(wxLC_SINGLE_SEL);
    KELO_ADD_STYLE(wxLC_SORT_ASCENDING);
    KELO_ADD_STYLE(wxLC_SORT_DESCENDING);
    KELO_ADD_STYLE(wxLC_VIRTUAL);
    KELO_ADD_STYLE(wxLC_HRULES);
    KELO_ADD_STYLE(wxLC_VRULES);
    KELO_ADD_STYLE(wxLC_NO_SORT_HEADER);
    AddWindowStyles();
}

bool ListCtrlXmlHandler::CreateWindow(ListCtrl& control)
{
    // The context goes in before Create, so it is already there for anything the control does
    // while its window is being made.
    control.SetContext(context);
    return control.Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), wxDefaultValidator, GetName());
}

void ListCtrlXmlHandler::SetUp(ListCtrl&) {}

// ---- DropSourceControl -----------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(DropSourceControlXmlHandler, wxXmlResourceHandler);

DropSourceControlXmlHandler::DropSourceControlXmlHandler(const ControlContext& handlerContext)
    : ControlXmlHandler(handlerContext, "DropSourceControl")
{
    AddWindowStyles();
}

bool DropSourceControlXmlHandler::CreateWindow(DropSourceControl& control)
{
    return control.Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), GetName());
}

// A layout gives neither text, picture nor data: the control starts with an empty label and the
// folder icon, and a press on it drags nothing until SetDataObject is called.
void DropSourceControlXmlHandler::SetUp(DropSourceControl& control) { control.Init(wxString(), wxNullBitmap, nullptr); }

// ---- SpinCtrlDouble --------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(SpinCtrlDoubleXmlHandler, wxXmlResourceHandler);

SpinCtrlDoubleXmlHandler::SpinCtrlDoubleXmlHandler(const ControlContext& handlerContext)
    : ControlXmlHandler(handlerContext, "SpinCtrlDouble")
{
    KELO_ADD_STYLE(wxSP_HORIZONTAL);
    KELO_ADD_STYLE(wxSP_VERTICAL);
    KELO_ADD_STYLE(wxSP_ARROW_KEYS);
    KELO_ADD_STYLE(wxSP_WRAP);
    KELO_ADD_STYLE(wxALIGN_LEFT);
    KELO_ADD_STYLE(wxALIGN_CENTER);
    KELO_ADD_STYLE(wxALIGN_RIGHT);
    KELO_ADD_STYLE(wxTE_PROCESS_ENTER);
    AddWindowStyles();
}

bool SpinCtrlDoubleXmlHandler::CreateWindow(SpinCtrlDouble& control)
{
    // The default style counts only when the node has no "style"; a node that names one must list
    // all it wants. "value" is read twice, as text and as number. A node with only "max" 10 gets
    // the range 0 to 10, value 0 and increment 1.
    return control.Create(m_parentAsWindow, GetID(), GetText("value"), GetPosition(), GetSize(),
                          GetStyle("style", wxSP_ARROW_KEYS | wxALIGN_RIGHT), GetDouble("min", 0.0), GetDouble("max", 100.0),
                          GetDouble("value", 0.0), GetDouble("increment", 1.0), GetName());
}

void SpinCtrlDoubleXmlHandler::SetUp(SpinCtrlDouble& control) { control.BindEvents(); }

// ---- ShortCutPicker --------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(ShortCutPickerXmlHandler, wxXmlResourceHandler);

ShortCutPickerXmlHandler::ShortCutPickerXmlHandler(const ControlContext& handlerContext)
    : ControlXmlHandler(handlerContext, "ShortCutPicker")
{
    AddButtonStyles();
    AddWindowStyles();
}

bool ShortCutPickerXmlHandler::CreateWindow(ShortCutPicker& control)
{
    return control.Create(m_parentAsWindow, GetID(), GetText("label"), GetPosition(), GetSize(), GetStyle(),
                          wxDefaultValidator, GetName());
}

void ShortCutPickerXmlHandler::SetUp(ShortCutPicker& control)
{
    // The registry pointer is passed on as it is and may be null.
    control.Init(wxString(), context.shortcuts);
    SetupButton(control);
}

// ---- NumberInput -----------------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(NumberInputXmlHandler, wxXmlResourceHandler);

NumberInputXmlHandler::NumberInputXmlHandler(const ControlContext& handlerContext)
    : ControlXmlHandler(handlerContext, "NumberInput")
{
    AddWindowStyles();
}

bool NumberInputXmlHandler::CreateWindow(NumberInput& control)
{
    // NumberInput has its own Create with other parameters, which hides the toolkit's; the
    // qualified name reaches the one that makes the window.
    return control.wxWindow::Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), GetName());
}

// Despite its name this runs second, on the window made above, with starting values that the
// control's setters can replace.
void NumberInputXmlHandler::SetUp(NumberInput& control) { control.Create(wxString(), 0.0, 0.0, 0.0, -1.0, 0); }

#undef KELO_ADD_STYLE

// The resource takes ownership of the handlers. Each copies the context, so later changes to the
// caller's struct do not reach them, and the objects it points to must outlive their use. A new
// control needs a line here as well as its class.
void AddControlXmlHandlers(wxXmlResource& resource, const ControlContext& context)
{
    resource.AddHandler(new SceneIDControlXmlHandler(context));
    resource.AddHandler(new NodeIDControlXmlHandler(context));
    resource.AddHandler(new ColourPickerXmlHandler(context));
    resource.AddHandler(new FileControlXmlHandler(context));
    resource.AddHandler(new ListCtrlXmlHandler(context));
    resource.AddHandler(new DropSourceControlXmlHandler(context));
    resource.AddHandler(new SpinCtrlDoubleXmlHandler(context));
    resource.AddHandler(new ShortCutPickerXmlHandler(context));
    resource.AddHandler(new NumberInputXmlHandler(context));
}

}  // namespace KELO
