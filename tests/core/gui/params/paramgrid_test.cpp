/*
 * Exercises the reading of grid specifications and the grid control filled from them. The parser
 * tests call ParseGridSpec, ParseGridCell and ParseGridCellValue directly and compare results and
 * log messages. The GridTest cases go through the parameter pane: a registration carries the items
 * to the GUI, the grid is looked up by its parameter id, and events sent to it are judged by the
 * value the kernel then stores. Steps within such a test share one grid, so their order matters.
 */
#include "core/gui/params/paramtesting.h"
#include "gui/params/paramgrid.h"
#include "support/logcapture.h"

namespace KELO {
namespace {

using Testing::ParamPaneTest;

// Bars part the entries because commas and semicolons have meanings inside them; the '\0' switches
// off wxSplit's default backslash escape.
wxArrayString Items(const char* text) { return wxSplit(text, '|', '\0'); }

TEST(GridSpec, ReadsHeaderLabelsAndCells)
{
    Testing::LogCapture log;
    // The list runs header, column labels, row labels, cells, here 1 + 2 + 2 + 4 = 9 entries. The
    // header gives columns before rows, and cells follow row by row, so cells[2] is row 1, column
    // 0.
    const std::optional<GridSpec> spec = ParseGridSpec(Items("2,2,20,100|X|Y|r0|r1|0,\"quoted, text\"|1,fixed|2,1|3,a;b;c,b"));
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->columns, 2);
    EXPECT_EQ(spec->rows, 2);
    EXPECT_EQ(spec->columnLabelHeight, 20);
    EXPECT_EQ(spec->rowLabelWidth, 100);
    EXPECT_EQ(spec->columnLabels, (std::vector<wxString>{"X", "Y"}));
    EXPECT_EQ(spec->rowLabels, (std::vector<wxString>{"r0", "r1"}));
    ASSERT_EQ(spec->cells.size(), 4u);
    EXPECT_EQ(spec->cells[0].text, "quoted, text");
    EXPECT_EQ(spec->cells[1].kind, GridCellSpec::READ_ONLY_TEXT);
    EXPECT_EQ(spec->cells[2].text, "1");
    EXPECT_EQ(spec->cells[3].choices, wxSplit("a;b;c", ';'));
    EXPECT_EQ(spec->cells[3].text, "b");
    EXPECT_EQ(log.Count(), 0u);
}

TEST(GridSpec, ReadsEveryKindOfCell)
{
    struct CellCase {
        const char* entry;
        int kind;
        const char* text;
    };
    // Blanks before the comma are tolerated, blanks after it belong to the text. A check box keeps
    // only "1" or nothing, so "yes" reads as cleared. A number that names no kind gives UNCHANGED,
    // while an entry without a leading number is PLAIN and kept whole.
    const CellCase cases[] = {
        {"0,plain", GridCellSpec::TEXT, "plain"},        {"0 ,  spaced", GridCellSpec::TEXT, "  spaced"},
        {"1,\"q\"", GridCellSpec::READ_ONLY_TEXT, "q"},  {"2,1", GridCellSpec::CHECK_BOX, "1"},
        {"2,  1", GridCellSpec::CHECK_BOX, "1"},         {"2,0", GridCellSpec::CHECK_BOX, ""},
        {"2,yes", GridCellSpec::CHECK_BOX, ""},          {"3,x;y", GridCellSpec::CHOICE, ""},
        {"4,Apply", GridCellSpec::BUTTON, "Apply"},      {"+4,Go", GridCellSpec::BUTTON, "Go"},
        {"7,whatever", GridCellSpec::UNCHANGED, ""},     {"-1,x", GridCellSpec::UNCHANGED, ""},
        {"no number", GridCellSpec::PLAIN, "no number"}, {"", GridCellSpec::PLAIN, ""},
    };
    for (const CellCase& c : cases) {
        const GridCellSpec cell = ParseGridCell(c.entry);
        EXPECT_EQ(cell.kind, c.kind) << c.entry;
        EXPECT_EQ(cell.text, c.text) << c.entry;
    }
}

TEST(GridSpec, RefusesSizesItCannotHoldAndListsShorterThanTheHeader)
{
    struct RefusalCase {
        const char* items;
        const char* message;
    };
    // The needed length is one header, the labels of each side whose size is not 0, and columns
    // times rows cells: "2,2,0,0" needs 1 + 4 = 5, "1,1,10,10" needs 1 + 1 + 1 + 1 = 4. The limit
    // on rows holds even with no columns: 10001 is refused, 10000 accepted below.
    const RefusalCase cases[] = {
        {"2,2,0,0|0,a|0,b|0,c", "GUIEnvironment::FillGrid: grid specification has 4 entries, its header '2,2,0,0' asks for 5"},
        {"1,1,10,10|A", "GUIEnvironment::FillGrid: grid specification has 2 entries, its header '1,1,10,10' asks for 4"},
        {"-1,2,0,0", "GUIEnvironment::FillGrid: grid header '-1,2,0,0' asks for a negative or too large size"},
        {"0,99999999999,0,0", "GUIEnvironment::FillGrid: grid header '0,99999999999,0,0' asks for a negative or too large size"},
        {"0,10001,0,0", "GUIEnvironment::FillGrid: grid header '0,10001,0,0' asks for a negative or too large size"},
        {"0,0,-5,0", "GUIEnvironment::FillGrid: grid header '0,0,-5,0' asks for a negative or too large size"},
        {"0,0,0,20000", "GUIEnvironment::FillGrid: grid header '0,0,0,20000' asks for a negative or too large size"},
    };
    for (const RefusalCase& c : cases) {
        Testing::LogCapture log;
        EXPECT_FALSE(ParseGridSpec(Items(c.items))) << c.items;
        EXPECT_TRUE(log.Has(c.message, 1)) << c.items;
    }
    // Large but within bounds: a column of many rows needs no entries without labels.
    EXPECT_TRUE(ParseGridSpec(Items("0,10000,0,0")));
}

TEST(GridSpec, AHeaderFieldThatIsNoNumberCountsAsZero)
{
    Testing::LogCapture log;
    // A blank after a comma: reading stops there, so this and the fields after it are 0.
    const std::optional<GridSpec> spec = ParseGridSpec(Items("1, 0,20,100|col"));
    // With the label height read as 0 no column label is expected, so the entry "col" is left
    // over; a list longer than needed is still accepted.
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->columns, 1);
    EXPECT_EQ(spec->rows, 0);
    EXPECT_TRUE(log.Has("GUIEnvironment::FillGrid: error parsing rows", 1));
    EXPECT_TRUE(log.Has("GUIEnvironment::FillGrid: error parsing colLabelSize", 1));

    const std::optional<GridSpec> labelsOnly = ParseGridSpec(Items("1,0,20,100|col"));
    ASSERT_TRUE(labelsOnly);
    EXPECT_EQ(labelsOnly->columnLabels, std::vector<wxString>{"col"});
    EXPECT_TRUE(labelsOnly->cells.empty());
}

TEST(GridCellValue, ReadsColumnRowAndTheRestOfTheLine)
{
    struct ValueCase {
        const char* value;
        long column, row;
        const char* text;
    };
    // The text is the rest after the second comma, up to a line end, so it may hold commas. An
    // unreadable column ends the reading of numbers: "x,0,t" leaves the row at -1 too and returns
    // "0,t" as text.
    const ValueCase cases[] = {
        {"1,0,text", 1, 0, "text"}, {" 2 , 3 ,a,b", 2, 3, "a,b"}, {"1,0,first\nsecond", 1, 0, "first"},
        {"x,0,t", -1, -1, "0,t"},  {"", -1, -1, ""},             {"4", 4, -1, ""},
    };
    for (const ValueCase& c : cases) {
        long column = 0, row = 0;
        wxString text;
        ParseGridCellValue(c.value, column, row, text);
        EXPECT_EQ(column, c.column) << c.value;
        EXPECT_EQ(row, c.row) << c.value;
        EXPECT_EQ(text, c.text) << c.value;
    }
}

class GridTest : public ParamPaneTest {
protected:
    wxGrid& RegisterGrid(const char* items)
    {
        GUIParamInfo info(id, CONTROL_GRID);
        info.items = Items(items);
        Register(info, "");
        return dynamic_cast<wxGrid&>(*pane->FindParamControl(id));
    }
    template <class T> bool CellHas(wxGrid& grid, int row, int column, bool editor)
    {
        // wxGrid hands out editors and renderers with a reference the caller must release, so the
        // type is tested first and DecRef called after. Both getters take row before column, the
        // reverse of the order in specifications and parameter values.
        wxGridCellWorker* worker = editor ? static_cast<wxGridCellWorker*>(grid.GetCellEditor(row, column))
                                          : static_cast<wxGridCellWorker*>(grid.GetCellRenderer(row, column));
        const bool is = dynamic_cast<T*>(worker) != nullptr;
        worker->DecRef();
        return is;
    }
    void Click(wxGrid& grid, int row, int column)
    {
        wxGridEvent click(grid.GetId(), wxEVT_GRID_CELL_LEFT_CLICK, &grid, row, column);
        Testing::Send(grid, click);
    }

    const ParameterID id{"Shader", "params", "0"};
};

TEST_F(GridTest, IsBuiltFromItsSpecificationAndRebuiltByALaterRegistration)
{
    wxGrid& grid = RegisterGrid("2,2,20,0|Name|Value|1,gloss|0,0.5|1,tint|3,red;green;blue,green");
    EXPECT_EQ(grid.GetNumberCols(), 2);
    EXPECT_EQ(grid.GetNumberRows(), 2);
    EXPECT_EQ(grid.GetColLabelSize(), 20);
    EXPECT_EQ(grid.GetRowLabelSize(), 0);
    EXPECT_EQ(grid.GetColLabelValue(1), "Value");
    EXPECT_TRUE(grid.IsReadOnly(0, 0));
    EXPECT_FALSE(grid.IsReadOnly(0, 1));
    EXPECT_EQ(grid.GetCellValue(1, 1), "green");
    EXPECT_TRUE(CellHas<wxGridCellChoiceEditor>(grid, 1, 1, true));

    // One row fewer, the other cells rewritten.
    GUIParamInfo info(id, CONTROL_GRID);
    info.items = Items("2,1,20,0|Name|Value|1,gloss|2,1");
    Register(info, "");
    // The reference from the first registration is still used, as the same window is refilled.
    // Cell (0,1) changes from text to check box, so its editor has to be replaced along with its
    // value.
    EXPECT_EQ(grid.GetNumberRows(), 1);
    EXPECT_EQ(grid.GetCellValue(0, 1), "1");
    EXPECT_TRUE(CellHas<wxGridCellBoolEditor>(grid, 0, 1, true));

    // A refused specification leaves the grid as it was.
    Testing::LogCapture log;
    // Nine cells and a header would make 10 entries; only 2 are given, and the refusal has to come
    // before the table is resized.
    info.items = Items("3,3,0,0|0,a");
    Register(info, "");
    EXPECT_EQ(grid.GetNumberCols(), 2);
    EXPECT_EQ(grid.GetNumberRows(), 1);
    EXPECT_TRUE(log.Contains("GUIEnvironment::FillGrid: grid specification has 2 entries"));
}

TEST_F(GridTest, AnEmptySpecificationIsAnEmptyTableWithoutLabels)
{
    wxGrid& grid = RegisterGrid("");
    EXPECT_EQ(grid.GetNumberCols(), 0);
    EXPECT_EQ(grid.GetNumberRows(), 0);
    EXPECT_EQ(grid.GetColLabelSize(), 0);
    EXPECT_EQ(grid.GetRowLabelSize(), 0);
}

TEST_F(GridTest, CellsAnswerClicksAndEditsByTheirKind)
{
    wxGrid& grid = RegisterGrid("4,1,0,0|0,text|2,1|4,Apply|3,a;b,a");
    EXPECT_TRUE(CellHas<CellButtonRenderer>(grid, 0, 2, false));

    Click(grid, 0, 1);   // the check box: cleared, then ticked again
    EXPECT_EQ(Stored(id), "1,0,");
    EXPECT_EQ(grid.GetCellValue(0, 1), "");
    Click(grid, 0, 1);
    EXPECT_EQ(Stored(id), "1,0,1");
    Click(grid, 0, 2);   // the button: its caption
    EXPECT_EQ(Stored(id), "2,0,Apply");
    Click(grid, 0, 0);   // a text cell is only selected
    EXPECT_EQ(Stored(id), "2,0,Apply");
    Click(grid, 0, 3);   // a choice becomes the current cell, to be edited
    EXPECT_EQ(grid.GetGridCursorCol(), 3);
    EXPECT_EQ(Stored(id), "2,0,Apply");

    // SetCellValue raises no event, so the end of an edit is sent by hand. The event carries no
    // text here: the pane has to read "new" from the cell.
    grid.SetCellValue(0, 0, "new");
    wxGridEvent changed(grid.GetId(), wxEVT_GRID_CELL_CHANGED, &grid, 0, 0);
    Testing::Send(grid, changed);
    EXPECT_EQ(Stored(id), "0,0,new");
    // The store is written at once, but the change record comes only when Pump serves the queue.
    // The clicks' records arrive with it, hence back().
    Pump();
    EXPECT_EQ(ChangesBy("core.GUIEnvironment").back(), (Testing::ChangeRecord{"Shader.params.0", "0,0,new", "core.GUIEnvironment"}));

    // Values set elsewhere reach text cells, never a button's caption or a cell out of the table, and
    // are not sent back.
    changes.clear();
    // Column 9 and row -1 lie outside the table of 4 columns and 1 row and must be ignored. The
    // console's sender is empty, so a record under the pane's own name would be an echo.
    for (const char* value : {"0,0,console", "2,0,Renamed", "9,0,x", "0,-1,x"}) SetFromConsole(id, value);
    EXPECT_EQ(grid.GetCellValue(0, 0), "console");
    EXPECT_EQ(grid.GetCellValue(0, 2), "Apply");
    EXPECT_TRUE(ChangesBy("core.GUIEnvironment").empty());
}

}  // namespace
}  // namespace KELO
