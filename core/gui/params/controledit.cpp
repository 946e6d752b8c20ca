// A user's edit in a parameter control becomes a parameter change in the registry.
#include "gui/params/guienvironment.h"

#include "gui/params/paramgrid.h"
#include "gui/controls/dropsourcecontrol.h"
#include "gui/controls/filecontrol.h"
#include "gui/controls/listctrl.h"
#include "gui/controls/nodeidcontrol.h"
#include "gui/controls/numberinput.h"
#include "gui/controls/sceneidcontrol.h"
#include "gui/controls/shortcutpicker.h"
#include "gui/controls/spinctrldouble.h"
#include "kernel/params/parameterregistry.h"

#include <wx/checkbox.h>
#include <wx/slider.h>

#include <charconv>
#include <climits>

namespace KELO {

namespace {
// The caller casts the event to wxScrollEvent on the strength of this test, so a type may be
// listed here only if wxWidgets sends it with that class.
bool IsSliderEvent(wxEventType type)
{
    return type == wxEVT_SCROLL_TOP || type == wxEVT_SCROLL_BOTTOM || type == wxEVT_SCROLL_LINEUP ||
           type == wxEVT_SCROLL_LINEDOWN || type == wxEVT_SCROLL_PAGEUP || type == wxEVT_SCROLL_PAGEDOWN ||
           type == wxEVT_SCROLL_THUMBTRACK || type == wxEVT_SCROLL_THUMBRELEASE || type == wxEVT_SCROLL_CHANGED;
}

// A button parameter counts its clicks: the stored value read as a decimal integer (0 when it is none),
// plus one.
wxString NextCount(const wxString& stored)
{
    // Blanks and one plus sign are skipped by hand, because from_chars accepts neither. It stops
    // at the first character that is no digit, so " +41x" gives 41 and the result is "42"; empty
    // or blank text leaves the count at 0 and gives "1".
    const std::string utf8 = stored.utf8_string();
    std::size_t i = utf8.find_first_not_of(" \t");
    long long count = 0;
    if (i != std::string::npos) {
        if (utf8[i] == '+') ++i;
        const auto result = std::from_chars(utf8.data() + i, utf8.data() + utf8.size(), count);
        if (result.ec == std::errc::invalid_argument) count = 0;
        else if (result.ec == std::errc::result_out_of_range) count = LLONG_MAX;
    }
    // At LLONG_MAX the count stays where it is, since adding one would overflow a signed integer.
    if (count < LLONG_MAX) ++count;
    return wxString::Format("%lld", count);
}

// The column comes first, the reverse of the (row, column) order of wxGrid's own calls: the text
// abc in row 5, column 2 is sent as "2,5,abc".
wxString CellPrefix(int column, int row) { return wxString::Format("%i,%i,", column, row); }

template <class Editor> bool CellEditorIs(wxGrid& grid, int row, int column)
{
    // GetCellEditor hands out a counted reference, so each call needs its DecRef or the editor
    // leaks. The type is tested before the reference is given back, as the pointer must not be
    // used after that.
    wxGridCellEditor* editor = grid.GetCellEditor(row, column);
    const bool is = dynamic_cast<Editor*>(editor) != nullptr;
    if (editor) editor->DecRef();
    return is;
}

bool CellIsButton(wxGrid& grid, int row, int column)
{
    // The same reference rule holds for renderers as for editors: test first, then DecRef.
    wxGridCellRenderer* renderer = grid.GetCellRenderer(row, column);
    const bool is = dynamic_cast<CellButtonRenderer*>(renderer) != nullptr;
    if (renderer) renderer->DecRef();
    return is;
}
}  // namespace

// One handler serves the different kinds of control: the window's name tells which parameter is
// meant, the event type tells how its new value is read as text, and a single Set at the end
// stores it. Every early return leaves the registry unchanged.
void GUIEnvironment::OnControlEdit(wxCommandEvent& event)
{
    // What a control sends while the pane itself changes it is no edit.
    if (quiet > 0) return;
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!window) return;
    // The control must bear the full text of its parameter's ID as window name. A name that gives
    // a pattern or an incomplete ID is ignored, as an edit has to reach exactly one parameter.
    const ParameterID id = ParameterID::FromText(window->GetName());
    if (!id.IsExact()) return;

    const wxEventType type = event.GetEventType();
    wxString value;
    if (type == wxEVT_LIST_ITEM_SELECTED || type == wxEVT_LIST_ITEM_ACTIVATED) {
        auto* list = dynamic_cast<ListCtrl*>(window);
        if (!list) return;
        // The leading digit tells the two gestures apart: selecting the entry abc sends "0,abc",
        // activating it sends "1,abc".
        value = (type == wxEVT_LIST_ITEM_SELECTED ? "0," : "1,") + list->GetSelectionText();
    } else if (type == wxEVT_CHECKBOX) {
        value = event.IsChecked() ? "1" : "0";
    } else if (IsSliderEvent(type)) {
        value = wxString::Format("%i", static_cast<wxScrollEvent&>(event).GetPosition());
    } else if (type == wxEVT_BUTTON) {
        ParameterRegistry* registry = GetRegistry();
        // A button has no value of its own, so the stored count is read and raised by one; each
        // click thereby gives a new value until the count reaches its limit.
        value = NextCount(registry ? registry->Get(id) : wxString());
    } else if (type == wxEVT_TEXT_ENTER) {
        value = event.GetString();
    } else if (type == wxEVT_TEXT) {
        // Spin controls are asked for their number instead of the event's text, so the value is
        // what the control holds: an integer, or a decimal with six places such as "0.500000".
        if (auto* spin = dynamic_cast<wxSpinCtrl*>(window)) value = wxString::Format("%i", spin->GetValue());
        else if (auto* spinDouble = dynamic_cast<wxSpinCtrlDouble*>(window)) value = wxString::Format("%f", spinDouble->GetValue());
        else value = event.GetString();
    } else if (type == EVT_NUMBER_INPUT_CHANGED) {
        auto* input = dynamic_cast<NumberInput*>(window);
        if (!input) return;
        value = input->GetTextValue();
    } else if (type == wxEVT_GRID_CELL_CHANGED) {
        auto* grid = dynamic_cast<wxGrid*>(window);
        auto& cell = static_cast<wxGridEvent&>(event);
        if (!grid) return;
        value = CellPrefix(cell.GetCol(), cell.GetRow()) + grid->GetCellValue(cell.GetRow(), cell.GetCol());
    } else if (type == wxEVT_GRID_CELL_LEFT_CLICK) {
        auto* grid = dynamic_cast<wxGrid*>(window);
        auto& cell = static_cast<wxGridEvent&>(event);
        if (!grid) return;
        const int row = cell.GetRow(), column = cell.GetCol();
        // A choice cell is only made current here, and Skip lets the grid go on with the click.
        // Its value is sent later, when the grid reports the cell as changed.
        if (CellEditorIs<wxGridCellChoiceEditor>(*grid, row, column)) {
            grid->SetGridCursor(row, column);
            event.Skip();
            return;
        }
        if (CellEditorIs<wxGridCellBoolEditor>(*grid, row, column)) {
            // Grid truth values are "1" and the empty string, so a tick in column 0, row 3 sends
            // "0,3,1" and clearing it sends "0,3,". SetCellValue raises no change event, so the
            // toggle is sent once, by this branch.
            const wxString ticked = grid->GetCellValue(row, column) == "1" ? "" : "1";
            value = CellPrefix(column, row) + ticked;
            grid->SetCellValue(row, column, ticked);
        } else if (CellIsButton(*grid, row, column)) {
            // A button cell keeps its text; the click itself is the message, sent with the cell's
            // position.
            value = CellPrefix(column, row) + grid->GetCellValue(row, column);
        } else {
            event.Skip();
            return;
        }
    } else {
        return;
    }

    // SENDER marks the change as coming from this pane. Without a kernel there is no registry and
    // the edit is dropped.
    if (ParameterRegistry* registry = GetRegistry()) registry->Set(id, value, SENDER);
}

}  // namespace KELO
