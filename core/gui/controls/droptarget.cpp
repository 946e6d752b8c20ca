#include "gui/controls/droptarget.h"

#include "gui/render/glwindow.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/modules/rendermanager.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

namespace KELO {

DropTarget::DropTarget(wxWindow* target, int formats, bool openRenderWindows, bool useOwnWindow, KernelSource kernel)
    : target(target), openRenderWindows(openRenderWindows), useOwnWindow(useOwnWindow), kernel(std::move(kernel))
{
    auto* composite = new wxDataObjectComposite;
    if (formats & FORMAT_TEXT) composite->Add(new wxTextDataObject(wxString()));
    if (formats & FORMAT_FILES) {
        files = new wxFileDataObject;
        composite->Add(files);
    }
    SetDataObject(composite);
}

wxDragResult DropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult suggested)
{
    // Files are welcome anywhere; nothing else is taken here.
    wxDataObjectComposite* composite = static_cast<wxDataObjectComposite*>(GetDataObject());
    const wxDataFormat format = composite ? composite->GetReceivedFormat() : wxDataFormat();
    if (files && (format == wxDF_FILENAME || format == wxDF_INVALID)) return suggested;
    return wxDragNone;
}

wxDragResult DropTarget::OnData(wxCoord, wxCoord, wxDragResult suggested)
{
    if (!GetData()) return wxDragNone;
    auto* composite = static_cast<wxDataObjectComposite*>(GetDataObject());
    if (files && composite->GetReceivedFormat() == wxDF_FILENAME) DropFiles(files->GetFilenames(), suggested);
    return suggested;
}

void DropTarget::DropFiles(const wxArrayString& names, wxDragResult result)
{
    Kernel* k = kernel ? kernel() : nullptr;
    EventHandler* handler = k ? k->GetEventHandler() : nullptr;
    SceneManager* scenes = k ? k->GetSceneManager() : nullptr;
    if (!handler || !scenes) return;
    if (result == wxDragMove) {
        for (const wxString& name : names) {
            const std::uint16_t sceneID = scenes->GetNextSceneID();
            handler->PostToMainThread(NewSceneImportEvent(name, sceneID, NODE_ID_NONE));
            if (openRenderWindows) handler->PostToMainThread(Event::CreateSceneRender(sceneID, NODE_ID_NONE, 0xFFFF, 0));
        }
        return;
    }
    // Copied files go into the scene a render window shows.
    RenderWindow* window = nullptr;
    if (useOwnWindow) window = dynamic_cast<GLWindow*>(target);
    else if (RenderManager* manager = k->GetRenderManager()) window = manager->GetActiveWindow();
    auto* glWindow = dynamic_cast<GLWindow*>(window);
    std::shared_ptr<RenderModule> module = glWindow ? glWindow->GetRenderModule() : nullptr;
    if (!module) return;
    const std::uint16_t sceneID = module->GetSceneID();
    CountedPtr<Scene> scene = scenes->GetScene(sceneID);
    const std::uint32_t parent = scene ? scene->GetRootID() : NODE_ID_NONE;
    for (const wxString& name : names) handler->PostToMainThread(NewSceneImportEvent(name, sceneID, parent));
}

}  // namespace KELO
