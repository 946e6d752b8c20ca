/*
 * Builds a scrolled page from nested sizers. The constructor installs the vertical top sizer, and
 * NewGroup adds a box with a new grid to it and makes both current. Until the first NewGroup call,
 * both are null.
 */
#include "gui/params/parameterswindow.h"

#include <wx/sizer.h>

namespace KELO {

ParametersWindow::ParametersWindow(wxWindow* parent, wxWindowID id)
    : wxScrolledWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL, "panel")
{
    topSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(topSizer);
}

ParametersWindow::~ParametersWindow() = default;

void ParametersWindow::NewGroup()
{
    groupBox = new wxBoxSizer(wxVERTICAL);
    topSizer->Add(groupBox, 0, wxEXPAND | wxALL, 5);
    grid = new wxFlexGridSizer(4, 2, 2);
    groupBox->Add(grid, 1, wxEXPAND, 0);
}

void ParametersWindow::SetLayout(const wxString& fileName)
{
    xrcLayout = true;
    layoutFile = fileName;
}

}  // namespace KELO
