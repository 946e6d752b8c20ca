/*
 * Takes drags over a wx window and turns a drop into work on scenes: files become import events
 * posted to the main thread, while a material is copied into the scene of the window at once.
 * OnDragOver judges the offered format for the pointer feedback; OnData fetches the data and hands
 * it to DropFiles or DropMaterial. Both material paths find their node through FindNodeUnder and
 * PickNode, so the feedback and the drop follow the same pick. The kernel, its managers and the
 * view are looked up afresh for a drag or drop, and a null one refuses it with wxDragNone.
 */
#include "gui/controls/droptarget.h"

#include "base/loghelper.h"
#include "base/math/matrix4.h"
#include "base/math/ray.h"
#include "gui/controls/clipboarddata.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/modules/renderwindow.h"
#include "scene/materials/materialcopyname.h"
#include "scene/nodeid.h"
#include "scene/rayhit.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <cfloat>
#include <cmath>

namespace KELO {

namespace {

// A node of a view's scene under a point of the view, with the scene and the manager it came from.
struct NodeUnder {
    SceneManager* scenes = nullptr;
    CountedPtr<Scene> scene;
    // Callers test this field alone: it differs from NODE_ID_NONE only after the checks on scenes
    // and scene have passed, so both can then be dereferenced.
    std::uint32_t node = NODE_ID_NONE;
};

// NODE_ID_NONE without a view, a scene manager, the view's scene or a node at (x, y) of the window.
NodeUnder FindNodeUnder(DropSceneView* view, Kernel* k, const wxWindow& window, wxCoord x, wxCoord y)
{
    NodeUnder under;
    under.scenes = k ? k->GetSceneManager() : nullptr;
    if (!view || !under.scenes) return under;
    under.scene = under.scenes->GetScene(view->GetDropSceneID());
    if (!under.scene) return under;
    const wxSize size = window.GetClientSize();
    under.node = DropTarget::PickNode(*under.scene, view->GetDropCameraID(), size.GetWidth(), size.GetHeight(), x, y);
    return under;
}

}  // namespace

DropTarget::DropTarget(wxWindow* targetWindow, int formats, bool openWindows, bool ownWindow, KernelSource kernelSource,
                       ActiveViewSource activeViewSource)
    : target(targetWindow), openRenderWindows(openWindows), useOwnWindow(ownWindow), kernel(std::move(kernelSource)),
      activeView(std::move(activeViewSource))
{
    // The composite owns the objects added to it and passes to the drop target with SetDataObject;
    // the members just borrow them. The handlers read a null pointer as a format that was not
    // requested.
    auto* composite = new wxDataObjectComposite;
    if (formats & FORMAT_TEXT) composite->Add(text = new wxTextDataObject(wxString()));
    if (formats & FORMAT_FILES) composite->Add(files = new wxFileDataObject);
    // These IDs are placeholders until a drag delivers data; 0xFFFF is the scene ID that
    // OnDragOver and ApplyDroppedMaterial refuse.
    if (formats & FORMAT_MATERIAL) composite->Add(material = new MaterialDataObject(0xFFFFFFFFu, 0xFFFF));
    if (formats & FORMAT_SCENE_NODES) composite->Add(nodes = new SceneNodesDataObject(0xFFFF));
    SetDataObject(composite);
}

DropTarget::~DropTarget() = default;

wxDataFormat DropTarget::ReceivedFormat() const
{
    // The cast holds because the constructor installs a composite as the data object.
    auto* composite = static_cast<wxDataObjectComposite*>(GetDataObject());
    return composite ? composite->GetReceivedFormat() : wxDataFormat();
}

wxDataFormat DropTarget::OfferedFormat(bool& haveData)
{
#ifdef __WXGTK__
    // On GTK the format is read from what the source offers and the data is not fetched while the
    // drag is still moving. With haveData false, the caller must not rely on the contents of the
    // data objects.
    haveData = false;
    return GetMatchingPair();
#else
    haveData = GetData();
    return haveData ? ReceivedFormat() : wxDataFormat();
#endif
}

DropSceneView* DropTarget::OwnView() const { return dynamic_cast<DropSceneView*>(target); }

DropSceneView* DropTarget::ActiveView() const
{
    // A source given at construction decides alone: if it returns null, the render manager is not
    // asked instead.
    if (activeView) return activeView();
    Kernel* k = GetKernel();
    RenderManager* render = k ? k->GetRenderManager() : nullptr;
    return render ? dynamic_cast<DropSceneView*>(render->GetActiveWindow()) : nullptr;
}

wxDragResult DropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested)
{
    bool haveData = false;
    const wxDataFormat format = OfferedFormat(haveData);
    if (format == wxDF_INVALID) return wxDragNone;
    if (files && format == wxDF_FILENAME) return suggested;
    if (nodes && format == SceneNodesDataFormat()) return suggested;
    // Whatever is left by now and is not a wanted material is refused, dragged text included, even
    // when the target was built with FORMAT_TEXT.
    if (!material || format != MaterialDataFormat()) return wxDragNone;

    // A material is welcome where it would land on a node.
    if (haveData && material->GetSceneID() == 0xFFFF) return wxDragNone;
    DropSceneView* view = OwnView();
    return FindNodeUnder(view, GetKernel(), *target, x, y).node == NODE_ID_NONE ? wxDragNone : suggested;
}

wxDragResult DropTarget::OnData(wxCoord x, wxCoord y, wxDragResult suggested)
{
    // GetData fills the composite, and ReceivedFormat tells which part was filled, so this call
    // has to come first.
    if (!GetData()) return wxDragNone;
    const wxDataFormat format = ReceivedFormat();
    if (files && format == wxDF_FILENAME) return DropFiles(files->GetFilenames(), suggested);
    if (material && format == MaterialDataFormat())
        return DropMaterial(material->GetMaterialID(), material->GetSceneID(), x, y, suggested);
    if (nodes && format == SceneNodesDataFormat()) {
        LogHelper("Drop Scene Nodes not supported for this type of drop target!", LOG_MESSAGE_LEVEL);
        return suggested;
    }
    return suggested;
}

wxDragResult DropTarget::DropFiles(const wxArrayString& names, wxDragResult result)
{
    Kernel* k = GetKernel();
    EventHandler* handler = k ? k->GetEventHandler() : nullptr;
    SceneManager* scenes = k ? k->GetSceneManager() : nullptr;
    if (!handler || !scenes || names.empty()) return wxDragNone;
    // A move gives every file a scene of its own; any other result imports all files into one
    // existing scene.
    if (result == wxDragMove) {
        for (const wxString& name : names) {
            const std::uint16_t sceneID = scenes->GetNextSceneID();
            // Files handled before this point stay posted: if the third of five finds no free ID,
            // two imports are already queued although the result is wxDragNone.
            if (sceneID == SceneManager::SCENE_ID_NONE) return wxDragNone;   // the table is full (logged)
            handler->PostToMainThread(NewSceneImportEvent(name, sceneID, NODE_ID_NONE));
            if (openRenderWindows) handler->PostToMainThread(Event::CreateSceneRender(sceneID, NODE_ID_NONE, 0xFFFF, 0));
        }
        return result;
    }
    // Copied files go into the scene a render window shows; without such a window nothing happens.
    DropSceneView* view = useOwnWindow ? OwnView() : ActiveView();
    if (!view) return wxDragNone;
    const std::uint16_t sceneID = view->GetDropSceneID();
    const CountedPtr<Scene> scene = scenes->GetScene(sceneID);
    // The files are imported under the root of the view's scene. If the manager has no scene for
    // that ID, the events still go out, with NODE_ID_NONE as parent.
    const std::uint32_t parent = scene ? scene->GetRootID() : NODE_ID_NONE;
    for (const wxString& name : names) handler->PostToMainThread(NewSceneImportEvent(name, sceneID, parent));
    return result;
}

wxDragResult DropTarget::DropMaterial(std::uint32_t materialID, std::uint16_t materialSceneID, wxCoord x, wxCoord y,
                                      wxDragResult result)
{
    DropSceneView* view = OwnView();
    const NodeUnder under = FindNodeUnder(view, GetKernel(), *target, x, y);
    if (under.node == NODE_ID_NONE) return wxDragNone;
    const bool applied = ApplyDroppedMaterial(*under.scenes, materialID, materialSceneID, under.node, *under.scene, result);
    return applied ? result : wxDragNone;
}

std::uint32_t DropTarget::PickNode(Scene& scene, std::uint32_t cameraID, int width, int height, int x, int y)
{
    // A window without client area would make the divisions below divide by zero.
    if (width <= 0 || height <= 0) return NODE_ID_NONE;
    const float w = float(width);
    const float h = float(height);
    const Matrix4 projection = scene.GetCameraProjection(cameraID, w / h, false);
    // These two elements scale x and y in the projection. The next lines divide by them to undo
    // it, so a zero means that no ray can be built.
    if (projection[0] == 0.0f || projection[5] == 0.0f) return NODE_ID_NONE;
    // Maps the pixel to -1..1 and then to a slope in camera space. With w = 800, x = 600 and
    // projection[0] = 1.25 this gives (1.5 - 1) / 1.25 = 0.4. For y the sign is turned, as window
    // rows count downwards.
    const float nx = (2.0f * float(x) / w - 1.0f) / projection[0];
    const float ny = (1.0f - 2.0f * float(y) / h) / projection[5];
    const Matrix4 world = scene.GetNodeWorldMatrix(cameraID);
    const Vector3 right{world[0], world[1], world[2]};
    const Vector3 up{world[4], world[5], world[6]};
    const Vector3 back{world[8], world[9], world[10]};
    // The camera looks along its negative third axis, so back is subtracted; nx and ny tilt the
    // ray away from that centre line.
    const Vector3 direction = right * nx + up * ny - back;
    const float length = Length(direction);
    // Written as a negated comparison so that a NaN length fails as well as zero; isfinite then
    // stops an infinite one before the division.
    if (!(length > 0.0f) || !std::isfinite(length)) return NODE_ID_NONE;
    Ray ray;
    ray.origin = Vector3{world[12], world[13], world[14]};
    ray.direction = direction * (1.0f / length);
    ray.maxDistance = FLT_MAX;
    RayHit hit;
    if (!scene.RayIntersect(ray, hit)) return NODE_ID_NONE;
    return hit.nodeID;
}

bool DropTarget::ApplyDroppedMaterial(SceneManager& scenes, std::uint32_t materialID, std::uint16_t materialSceneID,
                                      std::uint32_t nodeID, Scene& windowScene, wxDragResult result)
{
    if (materialID == NODE_ID_NONE || materialSceneID == 0xFFFF) return false;
    const CountedPtr<Scene> source = scenes.GetScene(materialSceneID);
    if (!source) return false;
    const CountedPtr<Material> original = source->GetMaterial(materialID);
    if (!original) return false;
    // The window's scene gets a clone, so the dropped material stays as it was in its source
    // scene, for a move as well as for a copy. The result only decides whether the clone is
    // renamed.
    CountedPtr<Material> copy(original->Clone());
    // The name is settled before AddMaterial, while the clone is not yet one of the scene's
    // materials.
    if (result == wxDragCopy) MakeUniqueMaterialName(copy->name, windowScene);
    const std::uint32_t id = windowScene.AddMaterial(copy);
    // When the scene does not take the clone, the node keeps the material it had.
    if (id == NODE_ID_NONE) return false;
    windowScene.SetMaterial(nodeID, id);
    return true;
}

void DropTarget::MakeUniqueMaterialName(wxString& name, const Scene& scene) { name = UniqueMaterialCopyName(name, scene); }

}  // namespace KELO
