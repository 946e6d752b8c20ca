/*
 * Parses the text description of a grid and applies it to a wxGrid. ParseGridSpec reads a header
 * entry with the sizes, then the labels and cells, handing each cell entry to ParseGridCell.
 * FillGrid creates or resizes the grid from that result and gives the cells their editors,
 * renderers and values. Button cells are drawn by CellButtonRenderer. ParseGridCellValue handles a
 * separate text form that addresses a single cell by column and row.
 */
#include "gui/params/paramgrid.h"

#include "base/loghelper.h"
#include "gui/params/guienvironment.h"

#include <wx/dc.h>
#include <wx/renderer.h>

#include <charconv>
#include <climits>

namespace KELO {

namespace {
// An optionally signed decimal integer at i (no blanks); false, i unchanged, when none stands there.
bool ReadInt(const wxString& text, std::size_t& i, long long& out)
{
    // Works on a copy of the position, so that a lone sign such as "-" can be refused without
    // having moved i.
    std::size_t j = i;
    bool negative = false;
    if (j < text.length() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
    const std::size_t digits = j;
    long long value = 0;
    for (; j < text.length() && text[j] >= '0' && text[j] <= '9'; ++j)
        value = value > LLONG_MAX / 100 ? LLONG_MAX / 10 : value * 10 + (text[j] - '0');   // saturates: refused later
    if (j == digits) return false;
    out = negative ? -value : value;
    i = j;
    return true;
}

void SkipBlanks(const wxString& text, std::size_t& i)
{
    while (i < text.length() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
}

bool InRange(long long value, long long limit) { return value >= 0 && value <= limit; }
}  // namespace

// An entry is a kind number, one separator character and the content. An entry that does not start
// with a number is taken whole as plain text; a leading blank is enough for that, since ReadInt
// skips none.
GridCellSpec ParseGridCell(const wxString& entry)
{
    GridCellSpec cell;
    std::size_t i = 0;
    long long kind = 0;
    if (!ReadInt(entry, i, kind)) {
        cell.text = entry;
        return cell;   // PLAIN
    }
    SkipBlanks(entry, i);
    if (i < entry.length()) ++i;   // the separator
    const wxString rest = entry.Mid(i);
    switch (kind) {
    case GridCellSpec::TEXT:
    case GridCellSpec::READ_ONLY_TEXT:
        cell.kind = int(kind);
        // Quotes let the content end early: "ab"cd gives ab. If the closing quote is missing, the
        // text is kept as it stands, opening quote included.
        if (rest.length() >= 2 && rest[0] == '"' && rest.find('"', 1) != wxString::npos)
            cell.text = rest.Mid(1, rest.find('"', 1) - 1);
        else
            cell.text = rest;
        break;
    case GridCellSpec::CHECK_BOX: {
        cell.kind = GridCellSpec::CHECK_BOX;
        std::size_t j = 0;
        SkipBlanks(rest, j);
        // "1" and the empty string are the two values wxGrid's bool editor and renderer use for
        // checked and unchecked.
        cell.text = j < rest.length() && rest[j] == '1' ? "1" : "";
        break;
    }
    case GridCellSpec::CHOICE: {
        cell.kind = GridCellSpec::CHOICE;
        const int comma = rest.Find(',');
        const wxString choices = comma == wxNOT_FOUND ? rest : rest.Left(comma);
        // For "red;green,green" the choices are red and green and the current text is green. The
        // '\0' turns off wxSplit's escape character, so a backslash in a choice stays an ordinary
        // character.
        cell.choices = wxSplit(choices, ';', '\0');
        cell.text = comma == wxNOT_FOUND ? wxString() : rest.Mid(comma + 1);
        break;
    }
    case GridCellSpec::BUTTON:
        cell.kind = GridCellSpec::BUTTON;
        cell.text = rest;
        break;
    // FillGrid skips these cells, so an unknown kind number leaves what the grid already shows.
    default: cell.kind = GridCellSpec::UNCHANGED; break;
    }
    return cell;
}

// The header "3,2,20,40" means 3 columns, 2 rows and both label sizes above zero, so 1 + 3 + 2 + 6
// = 12 entries are needed. An empty list gives a default specification, while nullopt means the
// list was refused.
std::optional<GridSpec> ParseGridSpec(const wxArrayString& items)
{
    GridSpec spec;
    if (items.empty()) return spec;
    static const char* const FIELDS[] = {"cols", "rows", "colLabelSize", "rowLabelSize"};
    long long header[4] = {0, 0, 0, 0};
    const wxString& text = items[0];
    std::size_t i = 0;
    for (int field = 0; field < 4; ++field) {
        while (i < text.length() && text[i] == ',') ++i;
        // A field that cannot be read is logged and counts as 0, and the position stays put. With
        // "3,2" both label sizes therefore become 0 and the grid has no label entries.
        if (!ReadInt(text, i, header[field])) {
            LogHelper(wxString("GUIEnvironment::FillGrid: error parsing ") + FIELDS[field], LOG_ERROR);
            header[field] = 0;
        }
    }
    // The range is checked on the long long values, before the casts to int could cut them down.
    if (!InRange(header[0], MAX_GRID_LINES) || !InRange(header[1], MAX_GRID_LINES) ||
        !InRange(header[2], MAX_GRID_LABEL_SIZE) || !InRange(header[3], MAX_GRID_LABEL_SIZE)) {
        LogHelper("GUIEnvironment::FillGrid: grid header '" + text + "' asks for a negative or too large size", LOG_ERROR);
        return std::nullopt;
    }
    spec.columns = int(header[0]);
    spec.rows = int(header[1]);
    spec.columnLabelHeight = int(header[2]);
    spec.rowLabelWidth = int(header[3]);
    // A label size of 0 means that the list holds no entries for those labels, so the cells move
    // up.
    const std::size_t columnLabels = spec.columnLabelHeight >= 1 ? std::size_t(spec.columns) : 0;
    const std::size_t rowLabels = spec.rowLabelWidth >= 1 ? std::size_t(spec.rows) : 0;
    const std::size_t cells = std::size_t(spec.rows) * std::size_t(spec.columns);
    const std::size_t needed = 1 + columnLabels + rowLabels + cells;
    // This check is what lets the reads below advance through items without testing the end.
    // Surplus entries are ignored.
    if (items.size() < needed) {
        LogHelper(wxString::Format("GUIEnvironment::FillGrid: grid specification has %lu entries, its header '",
                                   static_cast<unsigned long>(items.size())) +
                      text + wxString::Format("' asks for %lu", static_cast<unsigned long>(needed)),
                  LOG_ERROR);
        return std::nullopt;
    }
    std::size_t next = 1;
    for (std::size_t c = 0; c < columnLabels; ++c) spec.columnLabels.push_back(items[next++]);
    for (std::size_t r = 0; r < rowLabels; ++r) spec.rowLabels.push_back(items[next++]);
    spec.cells.reserve(cells);
    for (std::size_t c = 0; c < cells; ++c) spec.cells.push_back(ParseGridCell(items[next++]));
    return spec;
}

// The column comes before the row: "2,5,hello" gives column 2, row 5 and the text hello. A number
// that is missing or does not fit a long becomes -1, and the text stops at the first line break.
void ParseGridCellValue(const wxString& value, long& column, long& row, wxString& text)
{
    std::size_t i = 0;
    long long number = 0;
    SkipBlanks(value, i);
    column = ReadInt(value, i, number) && number >= LONG_MIN && number <= LONG_MAX ? long(number) : -1;
    SkipBlanks(value, i);
    if (i < value.length()) ++i;
    SkipBlanks(value, i);
    row = ReadInt(value, i, number) && number >= LONG_MIN && number <= LONG_MAX ? long(number) : -1;
    SkipBlanks(value, i);
    if (i < value.length()) ++i;
    text = value.Mid(i).BeforeFirst('\n').BeforeFirst('\r');
}

void GUIEnvironment::FillGrid(wxGrid& grid, const wxArrayString& items, bool refill)
{
    wxGridUpdateLocker batch(&grid);
    const std::optional<GridSpec> parsed = ParseGridSpec(items);
    // CreateGrid may run once per grid, and binding again would add the handlers a second time, so
    // both belong to the first fill.
    if (!refill) {
        // A refused specification still leaves a table, so that a later registration can fill it.
        grid.CreateGrid(parsed ? parsed->rows : 0, parsed ? parsed->columns : 0, wxGrid::wxGridSelectCells);
        grid.Bind(wxEVT_GRID_CELL_CHANGED, &GUIEnvironment::OnControlEdit, this);
        grid.Bind(wxEVT_GRID_CELL_LEFT_CLICK, &GUIEnvironment::OnControlEdit, this);
    }
    // On a refill, a refused specification leaves the grid as it was.
    if (!parsed) return;
    const GridSpec& spec = *parsed;
    if (refill) {
        // Surplus lines are removed at the end: going from 5 columns to 3 deletes 2 from index 3.
        // The remaining cells keep their contents, which UNCHANGED cells rely on.
        if (grid.GetNumberCols() > spec.columns) grid.DeleteCols(spec.columns, grid.GetNumberCols() - spec.columns);
        else if (grid.GetNumberCols() < spec.columns) grid.AppendCols(spec.columns - grid.GetNumberCols());
        if (grid.GetNumberRows() > spec.rows) grid.DeleteRows(spec.rows, grid.GetNumberRows() - spec.rows);
        else if (grid.GetNumberRows() < spec.rows) grid.AppendRows(spec.rows - grid.GetNumberRows());
    }
    grid.SetColLabelSize(spec.columnLabelHeight);
    grid.SetRowLabelSize(spec.rowLabelWidth);
    if (items.empty()) return;
    for (std::size_t c = 0; c < spec.columnLabels.size(); ++c) grid.SetColLabelValue(int(c), spec.columnLabels[c]);
    for (std::size_t r = 0; r < spec.rowLabels.size(); ++r) grid.SetRowLabelValue(int(r), spec.rowLabels[r]);
    std::size_t next = 0;
    for (int row = 0; row < spec.rows; ++row) {
        for (int column = 0; column < spec.columns; ++column) {
            // Cells are stored row by row. The index advances before the skip below, so an
            // UNCHANGED cell still uses up its entry.
            const GridCellSpec& cell = spec.cells[next++];
            if (cell.kind == GridCellSpec::UNCHANGED) continue;
            // Check boxes keep this current state; the other kinds handled below set their own.
            bool readOnly = grid.IsReadOnly(row, column);
            // A new attribute replaces the old one, so a cell that was a button loses its button
            // renderer when it becomes text. SetAttr takes over the reference, so nothing is
            // released here.
            auto* attr = new wxGridCellAttr;
            switch (cell.kind) {
            case GridCellSpec::TEXT: readOnly = false; break;
            case GridCellSpec::READ_ONLY_TEXT:
            case GridCellSpec::PLAIN: readOnly = true; break;
            case GridCellSpec::CHECK_BOX:
                attr->SetEditor(new wxGridCellBoolEditor);
                attr->SetRenderer(new wxGridCellBoolRenderer);
                break;
            case GridCellSpec::CHOICE:
                attr->SetEditor(new wxGridCellChoiceEditor(cell.choices, false));
                readOnly = false;
                break;
            case GridCellSpec::BUTTON:
                attr->SetRenderer(new CellButtonRenderer);
                // The cell's text serves as the caption, so it must not be editable; clicks arrive
                // through the left-click binding.
                readOnly = true;
                break;
            default: break;
            }
            attr->SetReadOnly(readOnly);
            grid.SetAttr(row, column, attr);
            grid.SetCellValue(row, column, cell.text);
        }
    }
    if (spec.rows > 0) grid.AutoSizeColumns(true);
}

// ---- Button cells ----------------------------------------------------------------------------------

void CellButtonRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col, bool isSelected)
{
    // The base class paints the cell background first; the button and then its caption go on top.
    wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
    wxRendererNative::Get().DrawPushButton(&grid, dc, rect, 0);
    dc.SetFont(grid.GetFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(grid.GetCellValue(row, col), rect.x + 10, rect.y + 1);
}

wxSize CellButtonRenderer::GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col)
{
    dc.SetFont(attr.GetFont());
    const wxSize text = dc.GetTextExtent(grid.GetCellValue(row, col));
    // The width leaves 10 pixels before the text, where Draw starts it, and 5 after: a 40 x 16
    // caption asks for 55 x 18.
    return wxSize(text.x + 15, text.y + 2);
}

}  // namespace KELO
