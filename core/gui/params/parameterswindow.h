#pragma once
// One page of the parameter pane: the controls of one parameter pool and instance, in groups of four
// columns (label, control, label, control), below an optional XRC panel that lays the page out.

#include <wx/scrolwin.h>

class wxBoxSizer;
class wxFlexGridSizer;

namespace KELO {

class ParametersWindow : public wxScrolledWindow {
public:
    ParametersWindow(wxWindow* parent, wxWindowID id);
    ~ParametersWindow() override;

    // Starts a new group: a box below the others holding a four-column grid, where new controls go.
    void NewGroup();

    wxBoxSizer* GetTopSizer() const { return topSizer; }
    wxBoxSizer* GetGroupBox() const { return groupBox; }
    wxFlexGridSizer* GetGrid() const { return grid; }

    // Set once an XRC layout was loaded into the page; it stays for the page's life.
    bool HasLayout() const { return xrcLayout; }
    const wxString& GetLayoutFile() const { return layoutFile; }
    void SetLayout(const wxString& fileName);

private:
    wxBoxSizer* topSizer = nullptr;
    wxBoxSizer* groupBox = nullptr;
    wxFlexGridSizer* grid = nullptr;
    bool xrcLayout = false;
    wxString layoutFile;
};

}  // namespace KELO
