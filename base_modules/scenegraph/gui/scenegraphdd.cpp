/*
 * Decides what may be dropped on the tree and turns a drop into scene changes. OnDragOver only
 * judges the format and the item under the pointer; OnData fetches the data and leaves the rest to
 * Drop, which finds the target node and picks one of three paths by format. Files and nodes are
 * posted as events, while a material is cloned and assigned at once. Materials and nodes first
 * have to pass IsFromThisProcess, because their IDs mean nothing outside this process.
 */
#include "scenegraph/gui/scenegraphdd.h"

#include "base/loghelper.h"
#include "gui/controls/clipboarddata.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "scene/materials/material.h"
#include "scene/materials/materialcopyname.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "scenegraph/gui/scenegraphwindow.h"

#include <wx/treectrl.h>

#include <dlfcn.h>

#include <vector>

namespace KELO {

namespace {
// GTK's answer to "which widget of this application started the drag": none for another process.
using SourceWidgetQuery = void* (*)(void* dragContext);
}  // namespace

// The kernel is passed as a question to the window and not as a pointer:
// SceneGraphWindow::GetKernel answers null once the kernel has gone.
SceneGraphDD::SceneGraphDD(SceneGraphWindow& owner, wxTreeCtrl* treeCtrl)
    : DropTarget(treeCtrl, FORMAT_FILES | FORMAT_MATERIAL | FORMAT_SCENE_NODES, false, false,
                 [&owner] { return owner.GetKernel(); }),
      window(owner), tree(treeCtrl)
{
}

bool SceneGraphDD::IsFromThisProcess() const
{
#ifdef __WXGTK__
    // Looked up once, at run time, among the loaded libraries, so there is no link-time reference
    // to it. If the symbol is absent the answer is false, and material and node drops are refused.
    static const auto query = reinterpret_cast<SourceWidgetQuery>(dlsym(RTLD_DEFAULT, "gtk_drag_get_source_widget"));
    return query && m_dragContext && query(m_dragContext) != nullptr;
#else
    return false;
#endif
}

wxDragResult SceneGraphDD::OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested)
{
    bool haveData = false;
    const wxDataFormat format = OfferedFormat(haveData);
    if (format == wxDF_INVALID) return wxDragNone;
    if (format != wxDF_FILENAME && format != MaterialDataFormat() && format != SceneNodesDataFormat()) return wxDragNone;
    int flags = 0;
    return tree->HitTest(wxPoint(x, y), flags).IsOk() ? suggested : wxDragNone;
}

wxDragResult SceneGraphDD::OnData(wxCoord x, wxCoord y, wxDragResult suggested)
{
    if (!GetData()) return wxDragNone;
    return Drop(x, y, suggested);
}

wxDragResult SceneGraphDD::Drop(wxCoord x, wxCoord y, wxDragResult suggested)
{
    int flags = 0;
    const wxTreeItemId item = tree->HitTest(wxPoint(x, y), flags);
    if (!item.IsOk()) return wxDragNone;
    std::uint32_t targetNode = window.NodeOfItem(item);
    if (targetNode == NODE_ID_NONE) {
        // The scene's own item: the scene's root node.
        const CountedPtr<Scene> scene = window.GetScene();
        if (!scene) return wxDragNone;
        targetNode = scene->GetRootID();
    }
    if (suggested == wxDragError) return wxDragNone;
    const wxDataFormat format = ReceivedFormat();
    if (format == wxDF_FILENAME) return DropFiles(targetNode, suggested);
    if (format == MaterialDataFormat()) return DropMaterial(targetNode, suggested);
    if (format == SceneNodesDataFormat()) return DropNodes(targetNode, suggested);
    return wxDragNone;
}

wxDragResult SceneGraphDD::DropFiles(std::uint32_t targetNode, wxDragResult suggested)
{
    Kernel* k = GetKernel();
    EventHandler* handler = k ? k->GetEventHandler() : nullptr;
    if (!handler || !files || !window.GetScene()) return wxDragNone;
    const wxArrayString names = files->GetFilenames();
    if (names.empty()) return wxDragNone;
    // One event per file, posted in list order; the answer to the drag does not depend on how the
    // imports turn out.
    for (const wxString& name : names) handler->PostToMainThread(NewSceneImportEvent(name, window.GetSceneID(), targetNode));
    return suggested;
}

wxDragResult SceneGraphDD::DropMaterial(std::uint32_t targetNode, wxDragResult suggested)
{
    if (!IsFromThisProcess()) {
        LogHelper("<SceneGraph>A material dragged from another program is not taken.", LOG_WARNING);
        return wxDragNone;
    }
    Kernel* k = GetKernel();
    SceneManager* scenes = k ? k->GetSceneManager() : nullptr;
    if (!scenes || !material) return wxDragNone;
    const CountedPtr<Scene> source = scenes->GetScene(material->GetSceneID());
    const CountedPtr<Material> original = source ? source->GetMaterial(material->GetMaterialID()) : CountedPtr<Material>();
    const CountedPtr<Scene> target = window.GetScene();
    // The window's scene must still carry the ID that the window shows; a mismatch refuses the
    // drop.
    if (!source || !original || !target || target->GetSceneID() != window.GetSceneID()) return wxDragNone;
    // Even a move works on a clone: nothing here removes the material from the source scene.
    CountedPtr<Material> copy(original->Clone());
    // A copy takes a free name. A move keeps its name, unless that would replace another scene's
    // material of that name here.
    const bool sameScene = source.Get() == target.Get();
    // Moving "Steel" from another scene into one that already has a "Steel" gives the clone a new
    // name; a move within one scene keeps the name.
    if (suggested == wxDragCopy || (!sameScene && target->GetMaterialID(copy->name) != NODE_ID_NONE))
        copy->name = UniqueMaterialCopyName(copy->name, *target);
    const std::uint32_t id = target->AddMaterial(copy);
    // No node has been given the material yet, so a failed AddMaterial leaves their assignments as
    // they were.
    if (id == NODE_ID_NONE) return wxDragNone;
    std::vector<std::uint32_t> nodes{targetNode};
    target->GetSubtreeNodeIDs(nodes, targetNode);
    for (std::uint32_t node : nodes) target->SetMaterial(node, id);
    return suggested;
}

wxDragResult SceneGraphDD::DropNodes(std::uint32_t targetNode, wxDragResult suggested)
{
    if (!IsFromThisProcess()) {
        LogHelper("<SceneGraph>Scene nodes dragged from another program are not taken.", LOG_WARNING);
        return wxDragNone;
    }
    LogHelper("Droped scene nodes!", LOG_MESSAGE_LEVEL);
    Kernel* k = GetKernel();
    SceneManager* scenes = k ? k->GetSceneManager() : nullptr;
    EventHandler* handler = k ? k->GetEventHandler() : nullptr;
    if (!scenes || !handler || !nodes) return wxDragNone;
    const std::uint16_t sourceID = nodes->GetSceneID();
    const std::uint16_t targetID = window.GetSceneID();
    // Both scenes are looked up before anything is posted, so a scene that closed during the drag
    // refuses the whole drop.
    if (!scenes->GetScene(sourceID) || !scenes->GetScene(targetID)) return wxDragNone;
    // A move event carries a single scene ID, so nodes of scene 2 dropped into scene 1 have to be
    // copied.
    const bool copy = window.GetAltDown() || sourceID != targetID;
    for (std::uint32_t node : nodes->GetNodes()) {
        if (copy)
            handler->PostToSecondQueue(NewEvent<Event::SCENE_NODE_COPY>(targetID, sourceID, node, targetNode));
        else
            handler->PostToSecondQueue(NewEvent<Event::SCENE_NODE_MOVE>(targetID, node, targetNode));
    }
    return suggested;
}

}  // namespace KELO
