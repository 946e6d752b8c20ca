#pragma once
// The kernel's handler of every record taken from its two queues: requests become calls on scenes,
// the scene manager, the GUI, the render windows, the parameter registry, the module servers and the
// interpreter. It runs on the thread that drains the queue and never frees or keeps the record. False
// when the record is not to be handed to the modules: it has been answered for them (an image request
// that no module will render), or the kernel is shutting down.

#include <wx/string.h>

namespace KELO {

struct Event;
struct SceneRenderPayload;
class Kernel;

bool KernelEventDispatch(Kernel& kernel, const Event& event);

// What SCENE_RENDER does: opens a render window on the scene with a new instance of the render module
// the pattern names ("*": a used one, else the first), through a new default camera fitted to the scene
// when the request names no camera, with a navigation for it. The thread that serves the main queue.
void RenderSceneRequest(Kernel& kernel, const SceneRenderPayload& request, const wxString& modulePattern = "*");

}  // namespace KELO
