/*
 * Decides what happens when dragged materials or scene nodes land on a parameter control.
 * OnDragOver judges by format alone; on landing, OnData fetches the data, copies the bytes of the
 * matching format and passes them to the DropData of the concrete target. That method decodes the
 * IDs, refuses the drop with wxDragNone if they do not suit, and otherwise posts parameter sets
 * through PostSet. The checks come before the first post, so a refused drop leaves the parameters
 * as they were.
 */
#include "gui/params/paramdroptargets.h"

#include "base/loghelper.h"
#include "gui/params/paramdragdata.h"
#include "gui/controls/clipboarddata.h"
#include "gui/controls/nodeidcontrol.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <wx/dataobj.h>

#include <vector>

namespace KELO {

ParamDropTarget::ParamDropTarget(wxWindow* control_, int formats, const ParameterID& parameter_, GUIEnvironment::KernelSource kernel_)
    : DropTarget(control_, formats & (FORMAT_MATERIAL | FORMAT_SCENE_NODES), false, false, std::move(kernel_)),
      parameter(parameter_)
{
}

wxDragResult ParamDropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult suggested)
{
    // What the data holds is looked at when it lands: a parameter control is no view to pick in.
    bool haveData = false;
    const wxDataFormat format = OfferedFormat(haveData);
    if (material && format == material->GetFormat()) return suggested;
    if (nodes && format == nodes->GetFormat()) return suggested;
    return wxDragNone;
}

wxDragResult ParamDropTarget::OnData(wxCoord, wxCoord, wxDragResult suggested)
{
    // The data object holds the dropped data only after GetData succeeds, so the format and bytes
    // are read after it.
    if (!GetData()) return wxDragNone;
    const wxDataFormat format = ReceivedFormat();
    wxDataObjectSimple* received = nullptr;
    if (material && format == material->GetFormat()) received = material;
    else if (nodes && format == nodes->GetFormat()) received = nodes;
    if (!received) return wxDragNone;
    // The bytes as they were dragged, so that drops read them as the drag data of a parameter describes
    // them.
    std::vector<unsigned char> bytes(received->GetDataSize());
    // An empty drop still reaches DropData, possibly with a null pointer; the Read functions
    // accept that and return their "none" values.
    if (!bytes.empty() && !received->GetDataHere(bytes.data())) return wxDragNone;
    return DropData(format.GetId(), bytes.data(), bytes.size(), suggested);
}

ParameterID ParamDropTarget::SceneParameter() const
{
    // The pool and instance stay the same, so the scene is set next to the parameter that the
    // control edits.
    return ParameterID(parameter.pool, "sceneID", parameter.inst, parameter.description);
}

void ParamDropTarget::PostSet(const ParameterID& id, const wxString& value) const
{
    Kernel* k = GetKernel();
    // Without a kernel or an event handler the set is dropped silently. The value travels as text
    // in the event.
    if (EventHandler* handler = k ? k->GetEventHandler() : nullptr) handler->PostToMainThread(NewParamSetEvent(id, value));
}

namespace {
// Unsigned formatting matters for IDs above 0x7FFFFFFF: 3000000000 would come out negative with
// %d.
wxString Number(std::uint32_t value) { return wxString::Format("%lu", static_cast<unsigned long>(value)); }

// Gives a null pointer for a missing kernel, a missing scene manager or the "none" ID 0xFFFF, so
// callers need a single test.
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
        // The scene is the second word of material data but the first of scene node data, so a
        // material drop needs 8 bytes to name a scene and a node drop needs 4.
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

// The control is stored again under its own type because DropData asks it for its node type mask
// and hands it the new scene. It is a plain pointer, so the control has to outlive its use here.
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
    // Each node type is one bit of the mask: type 3 is accepted when bit 3 is set. The remainder
    // keeps the shift count within 0 to 31. A null node covers both a missing scene and an ID that
    // the scene does not have.
    if (!node || !(nodeControl->GetNodeTypeMask() >> (std::uint32_t(node->type) % 32) & 1u)) return wxDragNone;
    // The scene goes ahead of the node, because a node ID has meaning only within its scene. The
    // control is also given the scene directly, in addition to the posted set.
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
        // The type test is what makes each downcast valid, so a further node kind needs its own
        // test. Other kinds leave the ID at NODE_ID_NONE and are refused below.
        if (node->type == SceneNode::GEOMETRY) materialID = static_cast<const GeometryNode&>(*node).materialID;
        else if (node->type == SceneNode::BACKGROUND) materialID = static_cast<const BackgroundNode&>(*node).materialID;
        const CountedPtr<Material> material = materialID != NODE_ID_NONE ? scene->GetMaterial(materialID) : CountedPtr<Material>();
        if (!material) return wxDragNone;
        PostSet(SceneParameter(), sceneText);
        // The value is the ID, a blank and the name, such as "12 Steel" for material 12. The light
        // list below takes the bare ID.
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
