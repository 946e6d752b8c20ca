// The control of each parameter kind: creating it (or taking over the one an XRC layout placed),
// updating it on a later registration, showing values set elsewhere, enabling and showing it.
#include "gui/params/guienvironment.h"

#include "base/loghelper.h"
#include "gui/params/paramdragdata.h"
#include "gui/params/paramdroptargets.h"
#include "gui/params/parameterswindow.h"
#include "gui/params/paramgrid.h"
#include "gui/controls/colourpicker.h"
#include "gui/controls/dropsourcecontrol.h"
#include "gui/controls/filecontrol.h"
#include "gui/controls/listctrl.h"
#include "gui/controls/nodeidcontrol.h"
#include "gui/controls/numberinput.h"
#include "gui/controls/sceneidcontrol.h"
#include "gui/controls/shortcutpicker.h"
#include "gui/controls/spinctrldouble.h"
#include "gui/controls/scripteditor.h"
#include "gui/services/imagecommon.h"
#include "kernel/kernel.h"
#include "scene/scenemanager.h"

#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>

namespace KELO {

namespace {
// Types above the highest known kind fall back to a text control. This relies on
// CONTROL_NUMBER_INPUT having the highest number: a kind numbered after it would become a text box
// until this bound is raised. SetGUIParamValue switches on the registered type itself, without
// this fallback.
std::uint32_t KindOf(const GUIParamInfo& info) { return info.type > CONTROL_NUMBER_INPUT ? CONTROL_TEXT : info.type; }

// A range end for the integer controls: half away from zero, within int.
int RoundToInt(double x)
{
    // NaN is taken out first because it fails both comparisons below, and converting it to int is
    // undefined. The ends are clamped before the cast for the same reason: -2.5 gives -3, and 1e12
    // gives INT_MAX.
    if (std::isnan(x)) return 0;
    const double rounded = std::round(x);
    if (rounded <= double(INT_MIN)) return INT_MIN;
    if (rounded >= double(INT_MAX)) return INT_MAX;
    return int(rounded);
}

// The decimal integer a text begins with (optional blanks and sign); false when it has none.
bool LeadingInt(const wxString& text, int& out)
{
    // Blanks and a plus sign are skipped by hand because std::from_chars accepts neither. Text
    // after the number is ignored, so "  +7 px" gives 7, while "px 7" and an empty text give false
    // and leave out untouched.
    const std::string utf8 = text.utf8_string();
    std::size_t i = utf8.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    if (utf8[i] == '+') ++i;
    long long value = 0;
    const auto result = std::from_chars(utf8.data() + i, utf8.data() + utf8.size(), value);
    if (result.ec == std::errc::invalid_argument) return false;
    // On overflow from_chars leaves value at 0, so the sign alone decides which end of int is
    // taken. Numbers that fit long long but not int, such as 99999999999, are clamped on the next
    // line.
    if (result.ec == std::errc::result_out_of_range) value = utf8[i] == '-' ? INT_MIN : INT_MAX;
    out = value < INT_MIN ? INT_MIN : (value > INT_MAX ? INT_MAX : int(value));
    return true;
}

// The whole text as a decimal integer within int.
bool WholeInt(const wxString& text, int& out)
{
    // A plus sign is stepped over, then the number has to reach the end of the text: "+12" passes,
    // "12.5" and "12 px" do not. A failed call may still have written the leading number to out,
    // so callers may use out only after true.
    const std::string utf8 = text.utf8_string();
    const char* begin = utf8.data() + (!utf8.empty() && utf8[0] == '+' ? 1 : 0);
    const char* end = utf8.data() + utf8.size();
    const auto result = std::from_chars(begin, end, out);
    return begin != end && result.ec == std::errc() && result.ptr == end;
}

bool WholeDouble(const wxString& text, double& out)
{
    // from_chars reads a decimal point whatever the locale. Unlike in WholeInt a leading plus sign
    // is not skipped, so "+1.5" counts as no number here.
    const std::string utf8 = text.utf8_string();
    const char* end = utf8.data() + utf8.size();
    const auto result = std::from_chars(utf8.data(), end, out);
    return !utf8.empty() && result.ec == std::errc() && result.ptr == end;
}

// The item a value selects: the first equal one, else the last one beginning with it; -1 for none.
int MatchItem(const wxArrayString& items, const wxString& text)
{
    // An exact match anywhere wins over a prefix match, so this loop has to finish before the
    // second one starts. With the items "Low", "Medium" and "Medium High", the text "Medium" gives
    // 1 but "Med" gives 2.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return int(i);
    // Walks backwards to find the last match; i-- > 0 tests before it decrements, so the unsigned
    // index stops cleanly at 0 and an empty list is skipped. Every string starts with an empty
    // text, so an empty value without an equal item selects the last item.
    for (std::size_t i = items.size(); i-- > 0;)
        if (items[i].StartsWith(text)) return int(i);
    return -1;
}

int MatchItem(const wxComboBox& box, const wxString& text)
{
    // Matches against what the box holds now, not against the registered items: a later
    // registration may have replaced the box's items, while the stored description stays the first
    // one.
    wxArrayString items;
    for (unsigned i = 0; i < box.GetCount(); ++i) items.Add(box.GetString(i));
    return MatchItem(items, text);
}

bool Labelled(std::uint32_t kind)
{
    // These kinds show the parameter's name in the control itself, so PlaceControl adds no
    // separate label for them. A kind not listed gets one.
    switch (kind) {
    case CONTROL_BUTTON:
    case CONTROL_COLOUR_PICKER:
    case CONTROL_DROP_SOURCE:
    case CONTROL_STATIC_TEXT:
    case CONTROL_SHORTCUT_PICKER:
    case CONTROL_SCRIPT_EDITOR:
        return false;
    default:
        return true;
    }
}

// Any option but "save" opens, "directory" included; choosing a directory instead of a file is
// passed to the control as a separate flag.
int FileDialogMode(const GUIParamInfo& info) { return info.option == "save" ? wxFD_SAVE : wxFD_OPEN; }

// A control that the page's XRC layout placed under the parameter's name.
wxWindow* FindPlaced(const ParametersWindow& page, const wxString& name)
{
    // The search goes by XRC id, made from the parameter's short name. The full id string becomes
    // the window's name only when RegisterGUIParam takes the control over, and from then on
    // FindParamControl finds it by that name. Null makes MakeControl create the control.
    if (!page.HasLayout()) return nullptr;
    const int id = wxXmlResource::GetXRCID(name, wxID_NONE);
    return id == wxID_NONE ? nullptr : page.FindWindow(id);
}

// The scroll events of a slider, every one an edit.
const wxEventTypeTag<wxScrollEvent> SLIDER_EVENTS[] = {
    wxEVT_SCROLL_TOP,        wxEVT_SCROLL_BOTTOM,     wxEVT_SCROLL_LINEUP,
    wxEVT_SCROLL_LINEDOWN,   wxEVT_SCROLL_PAGEUP,     wxEVT_SCROLL_PAGEDOWN,
    wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED,
};

void ApplyNumberInput(NumberInput& input, const GUIParamInfo& info, const wxString& value)
{
    // The range first: an input that an XRC layout placed has the range [0, 0] until now, which would
    // clamp the value away.
    input.SetRange(info.min, info.max);
    input.SetStep(info.step);
    input.SetFlags(info.numberInputFlags);
    input.SetTextValue(value);
}

void ApplyDropSource(DropSourceControl& control, const GUIParamInfo& info)
{
    // The data object belongs to this function and is destroyed when it returns, so the control
    // must not hold on to the pointer. A description without a data object passes null.
    const std::unique_ptr<wxDataObjectSimple> data = info.dataObject ? NewDataObject(*info.dataObject) : nullptr;
    control.SetDataObject(data.get());
}

// The value steps that a new registration and a new value share: each writes the value into a control
// of its kind unless it shows that value already, and does nothing to a control of another kind.
void ShowText(wxWindow& control, const wxString& value)
{
    // ChangeValue, unlike SetValue, sends no wxEVT_TEXT. An equal text is left alone, which keeps
    // the cursor and selection where the user has them.
    if (auto* text = dynamic_cast<wxTextCtrl*>(&control); text && text->GetValue() != value) text->ChangeValue(value);
}

void ShowCheck(wxWindow& control, const wxString& value)
{
    // The states are compared, not the texts, so another spelling of the state already shown
    // changes nothing.
    const bool checked = ParseBoolParam(value);
    if (auto* box = dynamic_cast<wxCheckBox*>(&control); box && box->GetValue() != checked) box->SetValue(checked);
}

// A control whose value is its text; null when the window is of another kind.
template <class Control> Control* ShowValue(wxWindow& window, const wxString& value)
{
    // The control is returned even when its value was already right, so that the caller can go on
    // to set the other properties of that kind.
    auto* control = dynamic_cast<Control*>(&window);
    if (control && control->GetValue() != value) control->SetValue(value);
    return control;
}

// A slider or a spin control, which take a whole number only.
template <class Control> void ShowWholeInt(wxWindow& window, const wxString& value)
{
    // Text that is not wholly an integer leaves the control as it is. Registration is more lenient
    // for sliders: "7.5" sets a slider to 7 there, but is ignored here.
    int number = 0;
    auto* control = dynamic_cast<Control*>(&window);
    if (control && WholeInt(value, number) && number != control->GetValue()) control->SetValue(number);
}
}  // namespace

// ---- Finding ---------------------------------------------------------------------------------------

wxWindow* GUIEnvironment::FindParamControl(const ParameterID& id) const
{
    // A parameter named by one blank is a spacer: every registration adds one.
    if (id.name == " ") return nullptr;
    // Spacers have been turned away by now, so they take the path of a new control at every
    // registration, and no later value, show or enable call reaches them.
    ParametersWindow* page = FindPage(ParamPageKey(id));
    if (!page) return nullptr;
    // This must be the same string that RegisterGUIParam and ChangeGUIParam give to SetName. If
    // they differed, each registration would miss the existing control and add another one.
    const wxString name = id.ToString();
    // An XRC layout nests its controls in its panel; a page of its own keeps them as children.
    if (page->HasLayout()) return wxWindow::FindWindowByName(name, page);
    // Only direct children are compared, so the inner windows of a compound control cannot be
    // mistaken for a parameter's control.
    for (wxWindow* child : page->GetChildren())
        if (child->GetName() == name) return child;
    return nullptr;
}

// ---- Registering -----------------------------------------------------------------------------------

bool GUIEnvironment::IsRefused(const GUIParamInfo& info) const
{
    // Adding, removing and updating items need a list that exists already. RegisterGUIParam sends
    // a parameter with a control to ChangeGUIParam before it asks here, so those actions are
    // refused only on a first registration.
    const std::uint32_t kind = KindOf(info);
    if (kind == CONTROL_LIST && info.listAction != LIST_REPLACE) {
        LogHelper("GUIEnvironment::RegisterGUIParam() - non-default action for GUI list control.", LOG_WARNING);
        return true;
    }
    if (kind == CONTROL_PANEL) {
        // The page is looked up, not created, so a refused panel does not leave an empty page
        // behind. The same lookup in MakeControl then finds the panel again.
        const ParametersWindow* page = FindPage(ParamPageKey(info.id));
        if (!page || !dynamic_cast<wxPanel*>(FindPlaced(*page, info.id.name))) {
            LogHelper("GUIEnvironment::RegisterGUIParam() - wxPanel can be registered only in GUI defined by XRC", LOG_WARNING);
            return true;
        }
    }
    return false;
}

bool GUIEnvironment::RegisterGUIParam(const GUIParamInfo& info, const wxString& value)
{
    if (!info.id.IsExact()) return false;
    // The control is looked for under the name it was given, so a parameter of every instance ("*")
    // finds its one control again.
    if (FindParamControl(info.id)) return ChangeGUIParam(info, value);
    // A refused registration leaves nothing behind that a rebuilt page would send again.
    if (IsRefused(info)) return false;

    const wxString key = ParamRegistrationKey(info.id);
    // The first description is kept: when a page is built again, its parameters register once more
    // and must not move to the end or replace their entries.
    if (!registrationIndex.count(key)) {
        // The index is taken before the entry is appended, so it is the entry's own position: with
        // three registrations stored, the new one gets 3. In the opposite order it would point one
        // past the entry.
        registrationIndex.emplace(key, registrations.size());
        registrations.emplace_back(key, info);
    }
    const wxString pageKey = ParamPageKey(info.id);
    ParametersWindow* page = FindPage(pageKey);
    if (!page) {
        page = CreatePage(pageKey);
        page->NewGroup();
    }

    // Filling controls below can make them send the same events as user edits, for example when a
    // spin control's value is set. The guard lasts until the function returns, on every path.
    QuietEdits quietly(*this);
    bool reused = false;
    wxWindow* control = MakeControl(*page, info, value, reused);
    if (!control) return false;
    if (auto* source = dynamic_cast<DropSourceControl*>(control)) source->SetToolTip(info.id.description);
    else control->SetToolTip(info.id.description);
    // Replaces the generic names given at construction, such as "text" or "check". Without this
    // step FindParamControl could not find the control again.
    control->SetName(info.id.ToString());
    // A control taken over from the layout already sits in the layout's own sizers, so it must not
    // be added to the page's grid as well; it only needs laying out with its new content.
    if (!reused) PlaceControl(*page, *control, info);
    else page->Layout();
    return true;
}

wxWindow* GUIEnvironment::MakeControl(ParametersWindow& page, const GUIParamInfo& info, const wxString& value, bool& reused)
{
    // Null when the page has no layout or no such control. The dynamic_cast in each case below
    // also turns a placed control of another class into null, and then a new control is made and
    // goes into the page's grid.
    wxWindow* placed = FindPlaced(page, info.id.name);
    const wxPoint pos = wxDefaultPosition;
    const wxSize size = wxDefaultSize;
    // The lower end wins when a range is reversed: min 5.5 and max 2.4 round to 6 and 2, and high
    // becomes 6. This also keeps std::clamp below valid, since it needs low <= high.
    const int low = RoundToInt(info.min);
    const int high = std::max(low, RoundToInt(info.max));
    // The control of the layout when it is of the kind's class, else a new one.
    const auto take = [&]<class T>(T* existing, auto&& make) -> T* {
        reused = existing != nullptr;
        if (existing) existing->Enable();
        return existing ? existing : make();
    };

    switch (KindOf(info)) {
    case CONTROL_TEXT: {
        // Edits are reported when Enter is pressed, not at each key. A text control sends that
        // event only with wxTE_PROCESS_ENTER, which a control from a layout has to bring along
        // itself.
        auto* text = take(dynamic_cast<wxTextCtrl*>(placed), [&] {
            return new wxTextCtrl(&page, wxID_ANY, value, pos, size, wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
        });
        if (reused) text->ChangeValue(value);
        // Handlers are bound here and not in ChangeGUIParam. A registration that finds its control
        // therefore adds no second binding, which would handle each edit twice.
        text->Bind(wxEVT_TEXT_ENTER, &GUIEnvironment::OnControlEdit, this);
        return text;
    }
    case CONTROL_CHECKBOX: {
        auto* box = take(dynamic_cast<wxCheckBox*>(placed), [&] {
            return new wxCheckBox(&page, wxID_ANY, wxString(), pos, size, 0, wxDefaultValidator, "check");
        });
        box->SetValue(ParseBoolParam(value));
        box->Bind(wxEVT_CHECKBOX, &GUIEnvironment::OnControlEdit, this);
        return box;
    }
    case CONTROL_SLIDER: {
        // A value without a leading number puts the slider at its lower end. With a range of 0 to
        // 100, "7.8" gives 7 and "250" shows as 100.
        int position = low;
        if (!LeadingInt(value, position)) position = low;
        auto* slider = take(dynamic_cast<wxSlider*>(placed), [&] {
            return new wxSlider(&page, wxID_ANY, std::clamp(position, low, high), low, high, pos, wxSize(170, -1),
                                wxSL_HORIZONTAL | wxSL_LABELS, wxDefaultValidator, "slider");
        });
        // The range first, so that a value within the new range is not clamped to the old one.
        if (reused) {
            slider->SetRange(low, high);
            slider->SetValue(position);
        }
        // One drag can send several of these types, so the handler may run many times for a single
        // movement. wxScrollEvent derives from wxCommandEvent, which is why the common handler can
        // take it.
        for (const auto& type : SLIDER_EVENTS) slider->Bind(type, &GUIEnvironment::OnControlEdit, this);
        return slider;
    }
    case CONTROL_SPIN: {
        auto* spin = take(dynamic_cast<wxSpinCtrl*>(placed), [&] {
            return new wxSpinCtrl(&page, wxID_ANY, value, pos, size, wxSP_ARROW_KEYS, low, high, 0, "wxSpinCtrl");
        });
        if (reused) {
            spin->SetRange(low, high);
            spin->SetValue(value);
        }
        // wxEVT_TEXT arrives for typing as well as for the arrows, so half-typed numbers reach the
        // handler too.
        spin->Bind(wxEVT_TEXT, &GUIEnvironment::OnControlEdit, this);
        return spin;
    }
    case CONTROL_SPIN_DOUBLE: {
        auto* spin = take(dynamic_cast<wxSpinCtrlDouble*>(placed), [&]() -> wxSpinCtrlDouble* {
            return new SpinCtrlDouble(&page, wxID_ANY, value, pos, size, wxSP_ARROW_KEYS, info.min, info.max, 0,
                                      info.step, "SpinCtrlDouble");
        });
        if (reused) {
            spin->SetRange(info.min, info.max);
            spin->SetValue(value);
            spin->SetIncrement(info.step);
        }
        spin->Bind(wxEVT_TEXT, &GUIEnvironment::OnControlEdit, this);
        return spin;
    }
    case CONTROL_COMBOBOX: {
        // A value may be just the beginning of an item; the box then shows the whole item, so
        // "Med" can appear as "Medium High".
        const int match = MatchItem(info.items, value);
        auto* box = take(dynamic_cast<wxComboBox*>(placed), [&] {
            return new wxComboBox(&page, wxID_ANY, match >= 0 ? info.items[match] : value, pos, size, info.items,
                                  wxCB_READONLY, wxDefaultValidator, "comboBox");
        });
        if (reused) {
            box->Clear();
            box->Append(info.items);
        }
        // Clearing a taken-over box dropped its selection, so the item is selected after the new
        // items are in. Without a match such a box stays unselected.
        if (match >= 0) box->SetSelection(match);
        box->Bind(wxEVT_TEXT, &GUIEnvironment::OnControlEdit, this);
        return box;
    }
    case CONTROL_BUTTON: {
        auto* button = take(dynamic_cast<wxButton*>(placed), [&] {
            return new wxButton(&page, wxID_ANY, info.id.name, pos, size, 0, wxDefaultValidator, "button");
        });
        // A button from a layout loses the caption written there and gets the parameter's name.
        button->SetLabel(info.id.name);
        button->Bind(wxEVT_BUTTON, &GUIEnvironment::OnControlEdit, this);
        return button;
    }
    case CONTROL_GRID: {
        auto* grid = take(dynamic_cast<wxGrid*>(placed), [&]() -> wxGrid* {
            return new Grid(&page, wxID_ANY, pos, size, wxWANTS_CHARS, info.id.name);
        });
        // A grid that has a table already is refilled, because wxGrid::CreateGrid may be called
        // only once for a grid.
        FillGrid(*grid, info.items, grid->GetTable() != nullptr);
        return grid;
    }
    case CONTROL_COLOUR_PICKER: {
        auto* picker = take(dynamic_cast<ColourPicker*>(placed), [&] {
            return new ColourPicker(&page, wxID_ANY, info.id.name, wxString());
        });
        picker->SetSettings(GetControlContext().settings);
        picker->SetValue(value);
        picker->SetColourFlags(info.colourFlags);
        picker->Bind(wxEVT_TEXT_ENTER, &GUIEnvironment::OnControlEdit, this);
        return picker;
    }
    case CONTROL_FILE: {
        auto* file = take(dynamic_cast<FileControl*>(placed), [&] {
            return new FileControl(&page, wxID_ANY, value, FileDialogMode(info), info.wildcard, info.option != "directory");
        });
        // A new control got these settings through its constructor; one from the layout still has
        // those of the XRC file.
        if (reused) {
            file->SetValue(value);
            file->SetMode(FileDialogMode(info));
            file->SetWildcard(info.wildcard);
            file->SetChooseFile(info.option != "directory");
        }
        file->Bind(wxEVT_TEXT_ENTER, &GUIEnvironment::OnControlEdit, this);
        file->SetDescription(info.id.description);
        return file;
    }
    case CONTROL_DROP_SOURCE: {
        auto* source = take(dynamic_cast<DropSourceControl*>(placed), [&] {
            return new DropSourceControl(&page, wxID_ANY, info.id.name, ParamDragIcon(), nullptr);
        });
        ApplyDropSource(*source, info);
        if (reused) {
            // The label and the icon are tested because a control from a layout may lack either.
            if (source->GetLabelControl()) source->GetLabelControl()->SetLabel(info.id.name);
            if (source->GetIcon()) source->GetIcon()->SetBitmap(ParamDragIcon());
        }
        return source;
    }
    case CONTROL_SCENE_ID: {
        auto* scene = take(dynamic_cast<SceneIDControl*>(placed), [&] {
            auto* made = new SceneIDControl(&page, wxID_ANY, wxString(), pos, size, wxCB_READONLY, "comboBox");
            made->SetAutoMode(0);
            made->BindEvents(GetControlContext());
            return made;
        });
        scene->SetValue(value);
        AttachDropTarget(*scene, info);
        return scene;
    }
    case CONTROL_NODE_ID: {
        auto* node = take(dynamic_cast<NodeIDControl*>(placed), [&] {
            auto* made = new NodeIDControl(&page, wxID_ANY, wxString(), pos, size, 0, "comboBox");
            made->SetAutoFromNode(0);
            made->BindEvents(GetControlContext());
            AttachDropTarget(*made, info);
            return made;
        });
        // The scene and the type mask are set before the value, in the same order as in
        // ChangeGUIParam, so that the value meets the node choice it belongs to.
        node->SetSceneID(info.sceneID);
        node->SetNodeTypeMask(info.nodeTypeMask);
        node->SetValue(value);
        return node;
    }
    case CONTROL_STATIC_TEXT:
        // A static text is made anew even when the layout has a control of this name, so it goes
        // through PlaceControl into the page's grid.
        reused = false;
        return new wxStaticText(&page, wxID_ANY, info.id.name, pos, size, 0, "staticText");
    case CONTROL_STATIC_BITMAP: {
        auto* picture = take(dynamic_cast<wxStaticBitmap*>(placed), [&] {
            return new wxStaticBitmap(&page, wxID_ANY, wxNullBitmap, pos, wxSize(64, 64), 0, "staticBitmap");
        });
        // The new picture's 64 by 64 size is also the box into which SetStaticBitmap scales the
        // image. Without a loadable image the control stays as it is.
        SetStaticBitmap(*picture, value);
        return picture;
    }
    case CONTROL_LIST: {
        auto* list = take(dynamic_cast<ListCtrl*>(placed), [&] {
            return new ListCtrl(&page, wxID_ANY, pos, wxSize(150, 100), wxLC_LIST | wxLC_SINGLE_SEL, wxDefaultValidator, "listCtrl");
        });
        list->SetContext(GetControlContext());
        ApplyListItems(*list, info, value, true);
        // Bound after the list is filled, so the selection made while filling does not reach the
        // handler. Selecting an item and activating it both count as edits.
        list->Bind(wxEVT_LIST_ITEM_SELECTED, &GUIEnvironment::OnControlEdit, this);
        list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &GUIEnvironment::OnControlEdit, this);
        AttachDropTarget(*list, info);
        return list;
    }
    case CONTROL_SHORTCUT_PICKER: {
        auto* picker = take(dynamic_cast<ShortCutPicker*>(placed), [&] {
            return new ShortCutPicker(&page, wxID_ANY, info.id.name, wxString(), GetControlContext().shortcuts);
        });
        picker->SetValue(value);
        picker->Bind(wxEVT_TEXT_ENTER, &GUIEnvironment::OnControlEdit, this);
        return picker;
    }
    case CONTROL_SCRIPT_EDITOR: {
        auto* editor = take(dynamic_cast<ScriptEditor*>(placed), [&] {
            return new ScriptEditor(&page, wxID_ANY, info.id.name, wxString());
        });
        editor->SetSettings(GetControlContext().settings);
        editor->SetValue(value);
        editor->Bind(wxEVT_TEXT_ENTER, &GUIEnvironment::OnControlEdit, this);
        return editor;
    }
    case CONTROL_PANEL: {
        // Panels are not created here, as IsRefused has made sure that the layout holds one. No
        // edit handler is bound, since the panel has no value of its own.
        auto* panel = dynamic_cast<wxPanel*>(placed);
        reused = panel != nullptr;
        if (panel) panel->Enable();
        return panel;
    }
    case CONTROL_NUMBER_INPUT: {
        auto* input = take(dynamic_cast<NumberInput*>(placed), [&] {
            // The widest range serves only until the next step, where ApplyNumberInput sets the
            // real range, step, flags and value for new and taken-over inputs alike.
            return new NumberInput(&page, wxID_ANY, wxString(), -DBL_MAX, DBL_MAX, 0, 1, 0, pos, size, 0, wxString());
        });
        ApplyNumberInput(*input, info, value);
        input->Bind(EVT_NUMBER_INPUT_CHANGED, &GUIEnvironment::OnControlEdit, this);
        return input;
    }
    default:
        return nullptr;
    }
}

void GUIEnvironment::PlaceControl(ParametersWindow& page, wxWindow& control, const GUIParamInfo& info)
{
    if (!page.GetGrid()) page.NewGroup();
    wxFlexGridSizer& grid = *page.GetGrid();
    const int flags = wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;
    // With 4 columns and 3 items in place, (3 + 1) % 4 is 0: the label would take the last cell
    // and its control the next row. An empty text fills that cell, so both start the next row
    // together. The grid needs a column count above 0, or the remainder is undefined.
    if (Labelled(KindOf(info))) {
        // A label never stands alone in the last column: it starts the next row instead.
        if ((grid.GetItemCount() + 1) % std::size_t(grid.GetCols()) == 0)
            grid.Add(new wxStaticText(&page, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0, flags);
        grid.Add(new wxStaticText(&page, wxID_ANY, info.id.name, wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0, flags);
    }
    grid.Add(&control, 1, flags);
    page.Layout();
    // Recomputes the scrollable area, so that controls added below the visible part can be
    // scrolled to.
    page.FitInside();
}

void GUIEnvironment::AttachDropTarget(wxWindow& control, const GUIParamInfo& info)
{
    // SetDropTarget takes ownership and deletes an earlier target, so nothing is freed here. The
    // targets receive the kernel source, not a kernel, and can ask for the current one when
    // something is dropped.
    switch (KindOf(info)) {
    case CONTROL_SCENE_ID: control.SetDropTarget(new SceneIDDropTarget(&control, info.id, kernel)); break;
    case CONTROL_NODE_ID:
        if (auto* node = dynamic_cast<NodeIDControl*>(&control)) control.SetDropTarget(new NodeIDDropTarget(node, info.id, kernel));
        break;
    case CONTROL_LIST: control.SetDropTarget(new ListControlDropTarget(&control, info.id, kernel)); break;
    default: break;
    }
}

void GUIEnvironment::SetStaticBitmap(wxWindow& control, const wxString& path)
{
    auto* picture = dynamic_cast<wxStaticBitmap*>(&control);
    Kernel* k = GetKernel();
    SceneManager* scenes = k ? k->GetSceneManager() : nullptr;
    // Every early return in this method keeps the picture shown before, so an empty path or a
    // failed load does not blank the control.
    if (!picture || !scenes || path.empty()) return;
    // The counted pointer must stay in scope to the end: common and main are plain pointers into
    // the image it holds.
    CountedPtr<Image> image = scenes->LoadImage(path, true, -1, wxString(), false, 0);
    auto* common = image && image->GetKind() == IMAGE_KIND_COMMON ? dynamic_cast<ImageCommon*>(image.Get()) : nullptr;
    const wxImage* main = common ? common->GetImage(0) : nullptr;
    if (!main || !main->IsOk()) return;
    // Cached pictures are held bottom row first, as textures want them.
    wxImage shown = main->Mirror(false);
    const wxSize box = picture->GetSize();
    // Larger pictures are shrunk with their proportions kept, smaller ones are not enlarged. In a
    // 64 by 64 box, 256 by 128 gives min(0.25, 0.5) = 0.25 and so 64 by 32. The lower limit of 1
    // is for thin pictures: at 1000 by 2 the height would be cut to 0, a size that Rescale does
    // not accept.
    if (box.x > 0 && box.y > 0 && (shown.GetWidth() > box.x || shown.GetHeight() > box.y)) {
        const double scale = std::min(double(box.x) / shown.GetWidth(), double(box.y) / shown.GetHeight());
        shown.Rescale(std::max(1, int(shown.GetWidth() * scale)), std::max(1, int(shown.GetHeight() * scale)), wxIMAGE_QUALITY_HIGH);
    }
    picture->SetBitmap(wxBitmap(shown));
}

void GUIEnvironment::ApplyListItems(wxWindow& control, const GUIParamInfo& info, const wxString& value, bool replace)
{
    auto* list = dynamic_cast<ListCtrl*>(&control);
    if (!list) return;
    if (replace) list->Clear();
    // Sorting and column sizing run once after all items are in, and the selection comes after
    // them, since an item has to be in the list to be selected.
    for (const wxString& item : info.items) list->AddItem(item, false);
    list->Sort();
    list->ResizeColumns();
    list->SelectFromValue(value);
    // Items added to an existing list leave it with the scene it had.
    if (replace) list->SetSceneID(info.sceneID);
}

// ---- Updating --------------------------------------------------------------------------------------

bool GUIEnvironment::ChangeGUIParam(const GUIParamInfo& info, const wxString& value)
{
    if (!info.id.IsExact()) return false;
    wxWindow* control = FindParamControl(info.id);
    if (!control) return false;
    // Raised before any control is touched, because the handlers bound at creation are still
    // active and would take these changes for edits.
    QuietEdits quietly(*this);
    // The kind is that of the new description, while the control was made for an earlier one. If
    // the two differ, the casts below fail and the value is left alone, but the name and tooltip
    // are still set and the result is true. The stored first description is not changed here.
    const std::uint32_t kind = KindOf(info);
    const int low = RoundToInt(info.min);
    const int high = std::max(low, RoundToInt(info.max));
    switch (kind) {
    case CONTROL_TEXT: ShowText(*control, value); break;
    case CONTROL_CHECKBOX: ShowCheck(*control, value); break;
    case CONTROL_SLIDER:
        if (auto* slider = dynamic_cast<wxSlider*>(control)) {
            int position = low;
            if (!LeadingInt(value, position)) position = low;
            // The range has to change before the value: going from 0..10 to 0..100 with the value
            // 50, the old range would cut it to 10.
            slider->SetRange(low, high);
            slider->SetValue(position);
        }
        break;
    case CONTROL_SPIN:
        if (auto* spin = dynamic_cast<wxSpinCtrl*>(control)) {
            spin->SetRange(low, high);
            spin->SetValue(value);
        }
        break;
    case CONTROL_SPIN_DOUBLE:
        if (auto* spin = dynamic_cast<wxSpinCtrlDouble*>(control)) {
            spin->SetRange(info.min, info.max);
            spin->SetValue(value);
            spin->SetIncrement(info.step);
        }
        break;
    case CONTROL_COMBOBOX:
        if (auto* box = dynamic_cast<wxComboBox*>(control)) {
            // The items are replaced even when they are the same, which drops the selection; it is
            // set again if the value matches one of the new items.
            box->Clear();
            box->Append(info.items);
            if (const int match = MatchItem(info.items, value); match >= 0) box->SetSelection(match);
        }
        break;
    case CONTROL_BUTTON:
        if (auto* button = dynamic_cast<wxButton*>(control)) button->SetLabel(info.id.name);
        break;
    case CONTROL_GRID:
        if (auto* grid = dynamic_cast<wxGrid*>(control)) FillGrid(*grid, info.items, true);
        break;
    case CONTROL_COLOUR_PICKER:
        if (auto* picker = ShowValue<ColourPicker>(*control, value)) picker->SetColourFlags(info.colourFlags);
        break;
    case CONTROL_FILE:
        if (auto* file = ShowValue<FileControl>(*control, value)) file->SetDescription(info.id.description);
        break;
    case CONTROL_DROP_SOURCE:
        if (auto* source = dynamic_cast<DropSourceControl*>(control)) ApplyDropSource(*source, info);
        break;
    case CONTROL_SCENE_ID:
        if (auto* scene = dynamic_cast<SceneIDControl*>(control)) scene->SetValue(value);
        break;
    case CONTROL_NODE_ID:
        if (auto* node = dynamic_cast<NodeIDControl*>(control)) {
            node->SetSceneID(info.sceneID);
            node->SetNodeTypeMask(info.nodeTypeMask);
            node->SetValue(value);
        }
        break;
    case CONTROL_STATIC_BITMAP: SetStaticBitmap(*control, value); break;
    case CONTROL_LIST:
        if (auto* list = dynamic_cast<ListCtrl*>(control)) {
            switch (info.listAction) {
            case LIST_REPLACE: ApplyListItems(*list, info, value, true); break;
            case LIST_ADD: ApplyListItems(*list, info, value, false); break;
            // Removing items leaves the order of the rest intact, so there is no sort here,
            // whereas an update may change what the order depends on. Neither action uses the
            // value, so neither selects an item.
            case LIST_REMOVE:
                for (const wxString& item : info.items) list->RemoveItem(item, false);
                list->ResizeColumns();
                break;
            case LIST_UPDATE:
                for (const wxString& item : info.items) list->UpdateItem(item, false);
                list->Sort();
                list->ResizeColumns();
                break;
            default: LogHelper("GUIEnvironment::ChangeGUIParam() - Unknown action for GUI list control.", LOG_WARNING); break;
            }
        }
        break;
    case CONTROL_SHORTCUT_PICKER: ShowValue<ShortCutPicker>(*control, value); break;
    case CONTROL_SCRIPT_EDITOR: ShowValue<ScriptEditor>(*control, value); break;
    case CONTROL_NUMBER_INPUT:
        if (auto* input = dynamic_cast<NumberInput*>(control)) ApplyNumberInput(*input, info, value);
        break;
    default: break;   // static texts and panels
    }
    control->SetName(info.id.ToString());
    if (auto* source = dynamic_cast<DropSourceControl*>(control)) source->SetToolTip(info.id.description);
    else control->SetToolTip(info.id.description);
    // A new label or new items can change the size a control asks for, so its neighbours are laid
    // out again, except for these three kinds.
    if (kind != CONTROL_COLOUR_PICKER && kind != CONTROL_SHORTCUT_PICKER && kind != CONTROL_SCRIPT_EDITOR && control->GetParent())
        control->GetParent()->Layout();
    return true;
}

void GUIEnvironment::SetGUIParamValue(const ParameterID& id, const wxString& value)
{
    // Only an id and a value arrive, so the kind comes from the first registration. Ranges, items
    // and flags stay as the registrations left them.
    wxWindow* control = FindParamControl(id);
    const GUIParamInfo* registration = FindRegistration(id.ToString());
    if (!control || !registration) return;
    QuietEdits quietly(*this);
    switch (registration->type) {
    case CONTROL_TEXT: ShowText(*control, value); break;
    case CONTROL_CHECKBOX: ShowCheck(*control, value); break;
    case CONTROL_SLIDER: ShowWholeInt<wxSlider>(*control, value); break;
    case CONTROL_SPIN: ShowWholeInt<wxSpinCtrl>(*control, value); break;
    case CONTROL_SPIN_DOUBLE:
        if (auto* spin = dynamic_cast<wxSpinCtrlDouble*>(control)) {
            // Numbers are compared rather than texts, so "1.50" does not rewrite a control that
            // shows 1.5. A text that is not a whole number is handed to the control to interpret.
            double number = 0;
            const double shown = spin->GetValue();
            if (!WholeDouble(value, number) || std::isnan(shown) || number != shown) spin->SetValue(value);
        }
        break;
    case CONTROL_COMBOBOX:
        if (auto* box = dynamic_cast<wxComboBox*>(control)) {
            // A value that matches no item keeps the current selection. An item already shown is
            // not selected again.
            const int match = MatchItem(*box, value);
            if (match >= 0 && box->GetValue() != box->GetString(match)) box->SetSelection(match);
        }
        break;
    case CONTROL_GRID:
        if (auto* grid = dynamic_cast<wxGrid*>(control)) {
            // Both start at -1, so that a position the parser leaves unset fails the range check
            // below and the value is dropped.
            long column = -1, row = -1;
            wxString text;
            ParseGridCellValue(value, column, row, text);
            if (column < 0 || column >= grid->GetNumberCols() || row < 0 || row >= grid->GetNumberRows()) break;
            wxGridCellRenderer* renderer = grid->GetCellRenderer(int(row), int(column));
            // GetCellRenderer returns the renderer with a reference added, which DecRef gives
            // back. The type test has to come first, since the renderer may be gone after its last
            // reference is released.
            const bool button = dynamic_cast<CellButtonRenderer*>(renderer) != nullptr;
            if (renderer) renderer->DecRef();
            // A button's caption is its own, not a value.
            if (!button) grid->SetCellValue(int(row), int(column), text);
        }
        break;
    case CONTROL_COLOUR_PICKER: ShowValue<ColourPicker>(*control, value); break;
    case CONTROL_FILE: ShowValue<FileControl>(*control, value); break;
    case CONTROL_SCENE_ID:
        if (auto* scene = dynamic_cast<SceneIDControl*>(control)) scene->SetValue(value);
        break;
    case CONTROL_NODE_ID:
        if (auto* node = dynamic_cast<NodeIDControl*>(control)) node->SetValue(value);
        break;
    case CONTROL_STATIC_BITMAP: SetStaticBitmap(*control, value); break;
    case CONTROL_LIST:
        // The value only moves the selection; the items change through registrations. The
        // selection event this can send is covered by the guard above.
        if (auto* list = dynamic_cast<ListCtrl*>(control)) list->SelectFromValue(value);
        break;
    case CONTROL_SHORTCUT_PICKER: ShowValue<ShortCutPicker>(*control, value); break;
    case CONTROL_SCRIPT_EDITOR: ShowValue<ScriptEditor>(*control, value); break;
    case CONTROL_NUMBER_INPUT:
        // The texts are compared, so a number written in another form does replace the shown one.
        if (auto* input = dynamic_cast<NumberInput*>(control); input && input->GetTextValue() != value) input->SetTextValue(value);
        break;
    default: break;   // buttons, drop sources, static texts, panels and unknown kinds show no value
    }
}

// ---- Enabling and showing --------------------------------------------------------------------------

bool GUIEnvironment::ShowGUIParam(const ParameterID& id, std::uint8_t flag)
{
    // An id that is not exact, a parameter without a control and a spacer all give false, and
    // nothing is changed for them.
    if (!id.IsExact()) return false;
    wxWindow* control = FindParamControl(id);
    if (!control) return false;
    control->Enable(flag != 0);
    if (control->GetParent()) control->GetParent()->Layout();
    return true;
}

bool GUIEnvironment::EnableGUIParam(const ParameterID& id, std::uint8_t flag)
{
    if (!id.IsExact()) return false;
    wxWindow* control = FindParamControl(id);
    if (!control) return false;
    control->Show(flag != 0);
    control->Layout();
    if (control->GetParent()) control->GetParent()->Layout();
    return true;
}

}  // namespace KELO
