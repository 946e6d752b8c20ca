/*
 * Checks the pixel format before creating anything, then builds the window and hands it to the
 * notebook as a page.
 */
#include "gui/render/renderpage.h"

#include "gui/controls/droptarget.h"
#include "gui/render/glattributes.h"
#include "gui/render/glwindow.h"

#include <wx/aui/auibook.h>

namespace KELO {

GLWindow* OpenRenderPage(wxAuiNotebook& notebook, Kernel& kernel, RenderManager& owner,
                         const std::shared_ptr<RenderModule>& module, std::uint16_t windowID, const wxString& title,
                         bool stereo, bool& stereoGranted)
{
    const std::vector<int> attributes = ChooseGLAttributes(stereo, stereoGranted);
    // The 8-bit fallback list arrives untested, so it is tested here. stereoGranted is already set
    // even when null is returned.
    if (!wxGLCanvas::IsDisplaySupported(attributes.data())) return nullptr;
    auto* window = new GLWindow(&notebook, kernel, module, windowID, wxDefaultPosition, wxDefaultSize, attributes.data(), title);
    window->SetRenderManager(&owner);
    window->SetFocus();
    notebook.AddPage(window, title, true);
    // AddPage appends, so the new page is the last one.
    notebook.SetPageToolTip(notebook.GetPageCount() - 1, "Right click here to Fit");
    // The window takes ownership of the drop target.
    window->SetDropTarget(new DropTarget(window, DropTarget::FORMAT_FILES | DropTarget::FORMAT_MATERIAL, true, true,
                                         [&kernel] { return &kernel; }));
    return window;
}

}  // namespace KELO
