#pragma once
// The grid parameter control: a table whose size, labels and cells all come from the descriptor's
// items. Item 0 is the header "columns,rows,column-label height,row-label width"; then one label per
// column (when the column labels show), one per row (when the row labels show), and one entry per cell,
// row by row: "kind,content" with kind 0 text, 1 read-only text, 2 check box ("1" ticked), 3 choice
// ("a;b;c,current"), 4 button (caption).

#include <wx/arrstr.h>
#include <wx/grid.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace KELO {

class Grid : public wxGrid {
public:
    using wxGrid::wxGrid;
};

// Draws a cell as a push button with its text as the caption.
class CellButtonRenderer : public wxGridCellRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col, bool isSelected) override;
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
    wxGridCellRenderer* Clone() const override { return new CellButtonRenderer; }
};

struct GridCellSpec {
    enum Kind { TEXT = 0, READ_ONLY_TEXT = 1, CHECK_BOX = 2, CHOICE = 3, BUTTON = 4, UNCHANGED = -1, PLAIN = -2 };
    int kind = PLAIN;   // PLAIN: an entry without a kind number, shown whole and read-only
    wxString text;
    wxArrayString choices;
};

struct GridSpec {
    int columns = 0;
    int rows = 0;
    int columnLabelHeight = 0;
    int rowLabelWidth = 0;
    std::vector<wxString> columnLabels;
    std::vector<wxString> rowLabels;
    std::vector<GridCellSpec> cells;   // rows x columns, row by row
};

// The largest grid a specification may ask for, in lines and in label pixels.
inline constexpr int MAX_GRID_LINES = 10000;
inline constexpr int MAX_GRID_LABEL_SIZE = 10000;

// Reads a specification; none (logged) when its sizes are negative or too large or its list is shorter
// than its header asks for. A header field that is no number is logged and read as 0.
std::optional<GridSpec> ParseGridSpec(const wxArrayString& items);
GridCellSpec ParseGridCell(const wxString& entry);

// Reads "column,row,text" (the value text of one cell); -1 for a number that is missing.
void ParseGridCellValue(const wxString& value, long& column, long& row, wxString& text);

}  // namespace KELO
