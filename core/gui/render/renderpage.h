#pragma once
// Opens a render window as a page of the "Render" notebook, as the render manager asks the main window
// to: the canvas with the pixel format of ChooseGLAttributes, its owner and focus set, a new selected
// page with the window's title and the tab's tool tip.

#include <cstdint>
#include <memory>

class wxAuiNotebook;
class wxString;

namespace KELO {

class GLWindow;
class Kernel;
class RenderManager;
class RenderModule;

// Null when the canvas could not be made.
GLWindow* OpenRenderPage(wxAuiNotebook& notebook, Kernel& kernel, RenderManager& owner,
                         const std::shared_ptr<RenderModule>& module, std::uint16_t windowID, const wxString& title,
                         bool stereo, bool& stereoGranted);

}  // namespace KELO
