/*
 * Implements simple parameter controls that parse a value text, show it and hand it back. Text
 * fields are filled with ChangeValue, which sends nothing, while Enter in a field runs a handler
 * that sends a command event in the control's own name. The ID combo boxes and the list go by the
 * number at the start of a text: LeadingID and ParseListItem extract it, and items or rows are
 * found again by it. Controls made with a default constructor have no child windows until their
 * Create or Init has run.
 */
#include "gui/params/standincontrols.h"

#include "gui/params/paramdragdata.h"

#include <wx/dataobj.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

namespace KELO {

wxDEFINE_EVENT(EVT_NUMBER_INPUT_CHANGED, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(NumberInput, wxWindow);
wxIMPLEMENT_DYNAMIC_CLASS(NodeIDControl, wxComboBox);
wxIMPLEMENT_DYNAMIC_CLASS(SceneIDControl, wxComboBox);
wxIMPLEMENT_DYNAMIC_CLASS(FileControl, wxWindow);
wxIMPLEMENT_DYNAMIC_CLASS(DropSourceControl, wxWindow);
// ValueButton has no class information of its own, so its subclasses name wxButton, the nearest
// base that has.
wxIMPLEMENT_DYNAMIC_CLASS(ColourPicker, wxButton);
wxIMPLEMENT_DYNAMIC_CLASS(ScriptEditor, wxButton);
wxIMPLEMENT_DYNAMIC_CLASS(ShortCutPicker, wxButton);
wxIMPLEMENT_DYNAMIC_CLASS(ListCtrl, wxListCtrl);

namespace {
// A whole text read as a number in the C locale.
bool ReadDouble(const wxString& text, double& out)
{
    // from_chars skips no blanks and takes no plus sign, and the end check refuses trailing text:
    // "1.5" is read, " 1.5", "+1.5" and "1.5x" are not. It does accept "nan" and "inf", which
    // Clamp deals with later.
    const std::string utf8 = text.utf8_string();
    if (utf8.empty()) return false;
    const char* end = utf8.data() + utf8.size();
    const auto result = std::from_chars(utf8.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

// NaN would pass both comparisons unchanged, so it becomes 0 first and is then limited like other
// numbers: in the range 5 to 10 it ends as 5.
double Clamp(double x, double low, double high)
{
    if (std::isnan(x)) x = 0;
    return x < low ? low : (x > high ? high : x);
}

// Combo box items whose leading number is id; -1 when none.
int FindItemByID(const wxComboBox& box, std::int64_t id)
{
    for (unsigned i = 0; i < box.GetCount(); ++i) {
        std::int64_t item = 0;
        // An item without digits counts as ID 0, because LeadingID reads it so. The first match
        // wins.
        if (LeadingID(box.GetString(i), item) && item == id) return int(i);
    }
    return -1;
}

// Shows the item for id, appending text as a new item when there is none.
void ShowItem(wxComboBox& box, std::int64_t id, const wxString& text)
{
    // The number decides, not the text: with "5 Box" in the list, a request for "5 Ball" selects
    // that item and appends nothing.
    int index = FindItemByID(box, id);
    if (index < 0) index = box.Append(text);
    box.SetSelection(index);
}
}  // namespace

// Reading stops at the first character that is no digit, so " -12 Box" gives -12 and "Box" gives
// 0, both with true. On a refusal the caller's value stays as it was.
bool LeadingID(const wxString& text, std::int64_t& value)
{
    std::size_t i = 0;
    while (i < text.length() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.length() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t number = 0;
    for (; i < text.length() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        // Checked after each digit, so that number is at most 4294967295 before the next
        // multiplication and a long run of digits cannot overflow 64 bits. 4294967295 passes,
        // 4294967296 is refused.
        if (number > 0xFFFFFFFFll) return false;
    }
    value = negative ? -number : number;
    return true;
}

// ---- NumberInput ------------------------------------------------------------------------------------

NumberInput::NumberInput(wxWindow* parent, wxWindowID id, const wxString& label, double minimum_, double maximum_,
                         double value_, double step_, std::uint32_t flags_, const wxPoint& pos, const wxSize& size,
                         long style, const wxString& name)
{
    // The text field becomes a child of this window, so the parts are built only once the window
    // exists.
    if (wxWindow::Create(parent, id, pos, size, style, name)) Create(label, minimum_, maximum_, value_, step_, flags_);
}

bool NumberInput::Create(const wxString&, double minimum_, double maximum_, double value_, double step_, std::uint32_t flags_)
{
    text = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(80, -1), wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(text, 0, wxALIGN_CENTER_VERTICAL);
    SetSizerAndFit(sizer);
    // The field sends this event only because it was made with wxTE_PROCESS_ENTER.
    text->Bind(wxEVT_TEXT_ENTER, &NumberInput::OnEnter, this);
    SetRange(minimum_, maximum_);
    SetStep(step_);
    SetFlags(flags_);
    // Assigned directly because SetValue returns early for an unchanged number: with a range of 0
    // to 10 and a first value of 0 it would leave the field blank.
    value = Clamp(value_, minimum, maximum);
    ShowValue();
    return true;
}

// "%g" gives six significant digits, so 0.1234567 is shown as 0.123457 while GetValue still
// returns the full number.
wxString NumberInput::GetTextValue() const { return wxString::Format("%g", value); }

void NumberInput::SetValue(double x)
{
    x = Clamp(x, minimum, maximum);
    // An equal value leaves the field alone, along with anything typed there but not yet entered.
    if (x == value) return;
    value = x;
    ShowValue();
}

void NumberInput::SetTextValue(const wxString& newText)
{
    double x = 0;
    if (ReadDouble(newText, x)) SetValue(x);
}

void NumberInput::SetRange(double minimum_, double maximum_)
{
    // NaN or an infinite limit on its own side becomes the widest finite one.
    minimum = std::isnan(minimum_) || minimum_ < -DBL_MAX ? -DBL_MAX : minimum_;
    maximum = std::isnan(maximum_) || maximum_ > DBL_MAX ? DBL_MAX : maximum_;
    // Crossed limits collapse onto the maximum: 10 to 3 becomes 3 to 3, so that Clamp gets an
    // ordered pair.
    if (maximum < minimum) minimum = maximum;
    // Brings the current value into the new range: 8 becomes 5 when the range is now 0 to 5.
    SetValue(value);
}

void NumberInput::SetStep(double step_)
{
    // The step is kept as a power of ten, the exponent cut towards zero: 25 has log10 1.4 and
    // gives 10, 0.05 has -1.3 and gives 0.1. A zero, negative or NaN step gives 1.
    int power = step_ > 0 ? int(std::trunc(std::log10(step_))) : 0;
    // Keeps the power within what a double can hold, neither zero nor infinite.
    power = power < -307 ? -307 : (power > 308 ? 308 : power);
    step = std::pow(10.0, power);
}

void NumberInput::SetFlags(std::uint32_t flags_) { flags = flags_; }

void NumberInput::ShowValue()
{
    // text is null until Create has run. ChangeValue, unlike wxTextCtrl's SetValue, sends no text
    // event.
    if (text && text->GetValue() != GetTextValue()) text->ChangeValue(GetTextValue());
}

void NumberInput::OnEnter(wxCommandEvent&)
{
    double x = 0;
    if (!ReadDouble(text->GetValue(), x)) {
        // Unreadable input is replaced by the last valid value, and no event is sent.
        text->ChangeValue(GetTextValue());
        return;
    }
    x = Clamp(x, minimum, maximum);
    if (x == value) return;
    value = x;
    ShowValue();
    wxCommandEvent changed(EVT_NUMBER_INPUT_CHANGED, GetId());
    changed.SetEventObject(this);
    // Handlers run inside this call; value and field are already updated, so GetValue gives them
    // the new number.
    HandleWindowEvent(changed);
}

// ---- Node and scene ID controls ---------------------------------------------------------------------

NodeIDControl::NodeIDControl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                             const wxSize& size, long style, const wxString& name)
    : wxComboBox(parent, id, wxString(), pos, size, 0, nullptr, style, wxDefaultValidator, name)
{
    // The base starts with empty text, so that the value goes through this class's SetValue and
    // becomes a list item.
    SetValue(value);
}

void NodeIDControl::SetValue(const wxString& text)
{
    std::int64_t id = 0;
    // Empty text must be caught here, since LeadingID would read it as ID 0 and an empty item
    // could be added.
    if (text.empty() || !LeadingID(text, id)) return;
    ShowItem(*this, id, text);
}

SceneIDControl::SceneIDControl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                               const wxSize& size, long style, const wxString& name)
    : wxComboBox(parent, id, wxString(), pos, size, 0, nullptr, style, wxDefaultValidator, name)
{
    SetValue(value);
}

void SceneIDControl::SetValue(const wxString& text)
{
    std::int64_t id = 0;
    if (!LeadingID(text, id)) return;
    // Empty text means ID 0 here; if no item has that ID, the new one reads "0" instead of being
    // blank.
    ShowItem(*this, id, text.empty() ? wxString("0") : text);
}

SpinCtrlDouble::SpinCtrlDouble(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                               const wxSize& size, long style, double minimum, double maximum, double initial,
                               double increment, const wxString& name)
    : wxSpinCtrlDouble(parent, id, value, pos, size, style, minimum, maximum, initial, increment, name)
{
}

// ---- FileControl ------------------------------------------------------------------------------------

FileControl::FileControl(wxWindow* parent, wxWindowID id, const wxString& path, long mode, const wxString& filter, bool file)
{
    if (wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize, 0, "panel")) Init(path, mode, filter, file);
}

bool FileControl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style, const wxString& name)
{
    if (!wxWindow::Create(parent, id, pos, size, style, name)) return false;
    // Two-step creation passes no path or dialog settings, so it starts from the same values as
    // the member initialisers; the setters can change them afterwards.
    Init(wxString(), 1, "*.*", true);
    return true;
}

void FileControl::Init(const wxString& path, long mode, const wxString& filter, bool file)
{
    dialogMode = mode;
    wildcard = filter;
    chooseFile = file;
    text = new wxTextCtrl(this, wxID_ANY, path, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(text, 0);
    SetSizerAndFit(sizer);
    text->Bind(wxEVT_TEXT_ENTER, &FileControl::OnEnter, this);
}

wxString FileControl::GetValue() const { return text ? text->GetValue() : wxString(); }

void FileControl::SetValue(const wxString& path)
{
    // Before the window is created there is no field, and the path is dropped.
    if (text) text->ChangeValue(path);
}

void FileControl::SetDescription(const wxString& description)
{
    message = description;
    if (text) text->SetToolTip(description);
}

void FileControl::OnEnter(wxCommandEvent&)
{
    // The field's own event ends here, as it is not skipped. Listeners get this new one instead,
    // with the control's ID and object and the path as its string.
    wxCommandEvent entered(wxEVT_TEXT_ENTER, GetId());
    entered.SetEventObject(this);
    entered.SetString(GetValue());
    HandleWindowEvent(entered);
}

// ---- DropSourceControl ------------------------------------------------------------------------------

DropSourceControl::DropSourceControl(wxWindow* parent, wxWindowID id, const wxString& text, const wxBitmap& bitmap,
                                     const wxDataObjectSimple* data)
{
    if (Create(parent, id, wxDefaultPosition, wxDefaultSize, 0, "panel")) Init(text, bitmap, data);
}

// Only the data object is deleted by hand; wxWidgets destroys the icon and label with their parent
// window.
DropSourceControl::~DropSourceControl() { delete dataObject; }

// Needs a created window, because the icon and label become its children. After default
// construction, call Create first and then this.
void DropSourceControl::Init(const wxString& text, const wxBitmap& bitmap, const wxDataObjectSimple* data)
{
    icon = new wxStaticBitmap(this, wxID_ANY, bitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    label = new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(icon, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    SetSizerAndFit(sizer);
    SetDataObject(data);
}

void DropSourceControl::SetDataObject(const wxDataObjectSimple* data)
{
    delete dataObject;
    // The copy leaves its smart pointer and belongs to this object, which deletes it on the next
    // call or on destruction. Null leaves no data object.
    dataObject = data ? CopyDataObject(*data).release() : nullptr;
}

void DropSourceControl::SetToolTip(const wxString& text)
{
    if (icon) icon->SetToolTip(text);
}

// ---- Value buttons ----------------------------------------------------------------------------------

ValueButton::ValueButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& text)
    : wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"), value(text)
{
}

// Sends the stored value, so a new one must be set before the call. The event type and string are
// those FileControl sends, so a page can handle both alike.
void ValueButton::NotifyValueChanged()
{
    wxCommandEvent changed(wxEVT_TEXT_ENTER, GetId());
    changed.SetEventObject(this);
    changed.SetString(value);
    HandleWindowEvent(changed);
}

void ShortCutPicker::SetValue(const wxString& text)
{
    long modifiers = 0, key = 0;
    const int comma = text.Find(',');
    // Text is refused, and the old value kept, unless it has a comma with a whole number on both
    // sides. The split is at the first comma, so "1,2,3" fails on "2,3".
    if (comma == wxNOT_FOUND || !text.Left(comma).ToLong(&modifiers) || !text.Mid(comma + 1).ToLong(&key)) return;
    // Written afresh from the numbers, so that equal shortcuts have equal texts: "02,065" is
    // stored as "2,65".
    ValueButton::SetValue(wxString::Format("%i,%i", int(modifiers), int(key)));
}

// ---- ListCtrl ---------------------------------------------------------------------------------------

namespace {
// hasID tells whether id counts, since 0 is a valid ID too.
struct ListItem {
    bool hasID = false;
    std::uint32_t id = 0;
    wxString name;
};

// "ID name,icon,enabled": only the first field matters to the stand-in.
ListItem ParseListItem(const wxString& text)
{
    ListItem item;
    // "+12 Wall,3,1" gives ID 12 and the name "Wall". "12Wall" has no ID, and the whole field
    // becomes the name.
    wxString field = text.BeforeFirst(',');
    field.Trim(false);
    std::size_t digits = 0;
    if (!field.empty() && field[0] == '+') ++digits;
    const std::size_t first = digits;
    while (digits < field.length() && field[digits] >= '0' && field[digits] <= '9') ++digits;
    unsigned long id = 0;
    // An ID needs at least one digit and must be followed by a blank or the end of the field. The
    // largest one accepted is 4294967294.
    if (digits > first && (digits == field.length() || field[digits] == ' ') && field.Mid(first, digits - first).ToULong(&id) &&
        id <= 0xFFFFFFFEul) {
        item.hasID = true;
        item.id = std::uint32_t(id);
        // Skips just the one separating blank; further blanks belong to the name.
        item.name = digits < field.length() ? field.Mid(digits + 1) : wxString();
    } else {
        item.name = field;
    }
    return item;
}
}  // namespace

ListCtrl::ListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                   const wxValidator& validator, const wxString& name)
    : wxListCtrl(parent, id, pos, size, style, validator, name)
{
    Init();
}

bool ListCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                      const wxValidator& validator, const wxString& name)
{
    if (!wxListCtrl::Create(parent, id, pos, size, style, validator, name)) return false;
    Init();
    return true;
}

void ListCtrl::Init()
{
    // Columns exist in report view only; in the other views ShowItem puts ID and name into the
    // item's single text.
    if (!InReportView()) return;
    InsertColumn(0, "ID");
    InsertColumn(1, "Name");
}

// The row must already exist. The name is also kept in names, so that GetSelectionText works the
// same in every view without taking the shown text apart.
void ListCtrl::ShowItem(long row, std::uint32_t itemID, const wxString& name)
{
    names[itemID] = name;
    if (InReportView()) {
        SetItem(row, 0, wxString::Format("%lu", static_cast<unsigned long>(itemID)));
        SetItem(row, 1, name);
    } else {
        SetItemText(row, wxString::Format("%lu ", static_cast<unsigned long>(itemID)) + name);
    }
}

// Rows move when others are deleted, so a row is looked up by the ID in its item data each time
// instead of being remembered.
long ListCtrl::FindRow(std::uint32_t itemID) const
{
    for (long row = 0; row < GetItemCount(); ++row)
        if (GetItemData(row) == itemID) return row;
    return -1;
}

bool ListCtrl::AddItem(const wxString& text, bool)
{
    const ListItem item = ParseListItem(text);
    // A text without an ID or with one already listed adds nothing; UpdateItem is the way to
    // change a listed name.
    if (!item.hasID || FindRow(item.id) >= 0) return false;
    const long row = InsertItem(GetItemCount(), wxString());
    // The ID must be in the item data for FindRow to find the row later.
    SetItemData(row, item.id);
    ShowItem(row, item.id, item.name);
    return true;
}

void ListCtrl::RemoveItem(const wxString& text, bool)
{
    const ListItem item = ParseListItem(text);
    if (!item.hasID) return;
    if (const long row = FindRow(item.id); row >= 0) DeleteItem(row);
    // Row and name go together; without this names would keep entries for deleted rows.
    names.erase(item.id);
}

bool ListCtrl::UpdateItem(const wxString& text, bool)
{
    const ListItem item = ParseListItem(text);
    const long row = item.hasID ? FindRow(item.id) : -1;
    // An unknown ID is not added, the caller just gets false.
    if (row < 0) return false;
    ShowItem(row, item.id, item.name);
    return true;
}

void ListCtrl::DeselectAll()
{
    // The mask limits the change to the selected state, so the focus stays where it is.
    for (long row = 0; row < GetItemCount(); ++row) SetItemState(row, 0, wxLIST_STATE_SELECTED);
}

bool ListCtrl::SelectFromValue(const wxString& value)
{
    // The first two characters are skipped unread: "0,12" leaves "12" and so names ID 12. A value
    // of two characters or fewer names no row.
    const ListItem item = value.length() > 2 ? ParseListItem(value.Mid(2)) : ListItem();
    const long row = item.hasID ? FindRow(item.id) : -1;
    if (row < 0) {
        // A value that matches no row clears the selection, so that the list does not go on
        // showing an old choice.
        DeselectAll();
        return false;
    }
    EnsureVisible(row);
    SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    return true;
}

wxString ListCtrl::GetSelectionText() const
{
    // With several rows selected, the first one counts.
    const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0) return wxString();
    const std::uint32_t itemID = std::uint32_t(GetItemData(row));
    const auto name = names.find(itemID);
    // The result, such as "12 Wall", has the form that AddItem reads. An ID with no stored name
    // gives the number and a blank.
    return wxString::Format("%lu ", static_cast<unsigned long>(itemID)) + (name == names.end() ? wxString() : name->second);
}

}  // namespace KELO
