#include "gui/params/paramdroptargets.h"

#include "base/loghelper.h"
#include "gui/params/paramdragdata.h"
#include "gui/params/standincontrols.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "scene/backgroundnode.h"
#include "scene/geometrynode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <wx/dataobj.h>

namespace KELO {

ParamDropTarget::ParamDropTarget(wxWindow* control_, int formats, const ParameterID& parameter_, GUIEnvironment::KernelSource kernel_)
    : control(control_), parameter(parameter_), kernel(std::move(kernel_))
{
    auto* composite = new wxDataObjectComposite;
    if (formats & FORMAT_MATERIAL) {
        materials = new wxCustomDataObject(wxDataFormat(MATERIAL_FORMAT));
        composite->Add(materials);
    }
    if (formats & FORMAT_SCENE_NODES) {
        sceneNodes = new wxCustomDataObject(wxDataFormat(SCENE_NODES_FORMAT));
        composite->Add(sceneNodes);
    }
    SetDataObject(composite);
}

wxDragResult ParamDropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult suggested)
{
    // The toolkit hands the data over only on the drop itself (GTK fetches it asynchronously), so
    // while dragging only the format is looked at.
    return GetMatchingPair() != wxDF_INVALID ? suggested : wxDragNone;
}

wxDragResult ParamDropTarget::OnData(wxCoord, wxCoord, wxDragResult suggested)
{
    if (!GetData()) return wxDragNone;
    const wxDataFormat format = static_cast<wxDataObjectComposite*>(GetDataObject())->GetReceivedFormat();
    wxCustomDataObject* received = nullptr;
    if (materials && format == materials->GetFormat()) received = materials;
    else if (sceneNodes && format == sceneNodes->GetFormat()) received = sceneNodes;
    if (!received) return wxDragNone;
    return DropData(format.GetId(), received->GetData(), received->GetSize(), suggested);
}

ParameterID ParamDropTarget::SceneParameter() const
{
    return ParameterID(parameter.pool, "sceneID", parameter.inst, parameter.description);
}

void ParamDropTarget::PostSet(const ParameterID& id, const wxString& value) const
{
    Kernel* k = GetKernel();
    if (EventHandler* handler = k ? k->GetEventHandler() : nullptr) handler->PostToMainThread(NewParamSetEvent(id, value));
}

namespace {
wxString Number(std::uint32_t value) { return wxString::Format("%lu", static_cast<unsigned long>(value)); }

CountedPtr<Scene> SceneOf(Kernel* kernel, std::uint16_t sceneID)
{
    SceneManager* scenes = kernel ? kernel->GetSceneManager() : nullptr;
    return scenes && sceneID != 0xFFFF ? scenes->GetScene(sceneID) : CountedPtr<Scene>();
}
}  // namespace

}  // namespace KELO

using namespace KELO;

SceneIDDropTarget::SceneIDDropTarget(wxWindow* control_, const ParameterID& parameter_, GUIEnvironment::KernelSource kernel_)
    : ParamDropTarget(control_, FORMAT_MATERIAL | FORMAT_SCENE_NODES, parameter_, std::move(kernel_))
{
}

wxDragResult SceneIDDropTarget::DropData(const wxString& format, const void* bytes, std::size_t length, wxDragResult suggested)
{
    std::uint16_t sceneID = 0xFFFF;
    if (format == MATERIAL_FORMAT) {
        LogHelper("Droped material!", LOG_MESSAGE_LEVEL);
        sceneID = ReadMaterialDrop(bytes, length).sceneID;
    } else if (format == SCENE_NODES_FORMAT) {
        LogHelper("Droped scene nodes!", LOG_MESSAGE_LEVEL);
        sceneID = ReadSceneNodesDrop(bytes, length).sceneID;
    } else {
        return wxDragNone;
    }
    if (sceneID == 0xFFFF) return wxDragNone;
    PostSet(parameter, wxString::Format("%d", int(sceneID)));
    return suggested;
}

NodeIDDropTarget::NodeIDDropTarget(NodeIDControl* control_, const ParameterID& parameter_, GUIEnvironment::KernelSource kernel_)
    : ParamDropTarget(control_, FORMAT_SCENE_NODES, parameter_, std::move(kernel_)), nodeControl(control_)
{
}

wxDragResult NodeIDDropTarget::DropData(const wxString& format, const void* bytes, std::size_t length, wxDragResult suggested)
{
    if (format != SCENE_NODES_FORMAT) return wxDragNone;
    LogHelper("Droped scene nodes!", LOG_MESSAGE_LEVEL);
    const SceneNodesDrop drop = ReadSceneNodesDrop(bytes, length);
    if (drop.nodeIDs.empty() || drop.nodeIDs.front() == NODE_ID_NONE) return wxDragNone;
    // Only a node the control could list itself: one that is in its scene and of a kind it offers.
    const CountedPtr<Scene> scene = SceneOf(GetKernel(), drop.sceneID);
    const CountedPtr<SceneNode> node = scene ? scene->GetNode(drop.nodeIDs.front()) : CountedPtr<SceneNode>();
    if (!node || !(nodeControl->GetNodeTypeMask() >> (std::uint32_t(node->type) % 32) & 1u)) return wxDragNone;
    PostSet(SceneParameter(), wxString::Format("%d", int(drop.sceneID)));
    nodeControl->SetSceneID(drop.sceneID);
    PostSet(parameter, Number(drop.nodeIDs.front()));
    return suggested;
}

ListControlDropTarget::ListControlDropTarget(wxWindow* control_, const ParameterID& parameter_, GUIEnvironment::KernelSource kernel_)
    : ParamDropTarget(control_, FORMAT_SCENE_NODES, parameter_, std::move(kernel_))
{
}

wxDragResult ListControlDropTarget::DropData(const wxString& format, const void* bytes, std::size_t length, wxDragResult suggested)
{
    if (format != SCENE_NODES_FORMAT) return wxDragNone;
    LogHelper("Droped scene nodes!", LOG_MESSAGE_LEVEL);
    const SceneNodesDrop drop = ReadSceneNodesDrop(bytes, length);
    if (drop.nodeIDs.empty() || drop.nodeIDs.front() == NODE_ID_NONE) return wxDragNone;
    const CountedPtr<Scene> scene = SceneOf(GetKernel(), drop.sceneID);
    const CountedPtr<SceneNode> node = scene ? scene->GetNode(drop.nodeIDs.front()) : CountedPtr<SceneNode>();
    if (!node) return wxDragNone;
    const wxString sceneText = wxString::Format("%d", int(drop.sceneID));
    if (parameter.name == "materialList") {
        std::uint32_t materialID = NODE_ID_NONE;
        if (node->type == SceneNode::GEOMETRY) materialID = static_cast<const GeometryNode&>(*node).materialID;
        else if (node->type == SceneNode::BACKGROUND) materialID = static_cast<const BackgroundNode&>(*node).materialID;
        const CountedPtr<Material> material = materialID != NODE_ID_NONE ? scene->GetMaterial(materialID) : CountedPtr<Material>();
        if (!material) return wxDragNone;
        PostSet(SceneParameter(), sceneText);
        PostSet(parameter, Number(materialID) + " " + material->GetName());
        return suggested;
    }
    if (parameter.name == "lightList" && node->type == SceneNode::LIGHT) {
        PostSet(SceneParameter(), sceneText);
        PostSet(parameter, Number(drop.nodeIDs.front()));
        return suggested;
    }
    return wxDragNone;
}
