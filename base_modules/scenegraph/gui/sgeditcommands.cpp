/*
 * Runs the editing commands of the scene graph window from its menu items and tree keys.
 * AddSceneGraphEditing makes one EditCommands object that all its menu and key handlers share, so
 * both see the same copy-or-cut flag. Nodes and materials travel over the clipboard as IDs
 * together with the ID of their scene, so a paste takes them only while this process owns the
 * clipboard. Pasting and deleting nodes get a poster to the window's second queue, while grouping,
 * merging and material changes are handed the scene directly.
 */
#include "scenegraph/gui/sgeditcommands.h"

#include "base/loghelper.h"
#include "gui/controls/clipboarddata.h"
#include "kernel/kernel.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "scenegraph/gui/scenegraphwindow.h"
#include "scenegraph/gui/sgtransform.h"
#include "scenegraph/sgediting.h"

#include <wx/clipbrd.h>

#include <dlfcn.h>

#include <cstdint>
#include <memory>

namespace KELO {
namespace {

using namespace SceneGraphEditing;

// Whether a window of this process owns the clipboard: the IDs in our formats mean something only then.
bool ClipboardIsOurs()
{
#ifdef __WXGTK__
    using OwnerQuery = void* (*)(void* selection);
    // Looked up once at run time, which avoids linking to GDK directly. If the symbol is not
    // loaded the query is null and the function answers false, so pasted IDs are refused.
    static const auto query = reinterpret_cast<OwnerQuery>(dlsym(RTLD_DEFAULT, "gdk_selection_owner_get"));
    const auto clipboardSelection = reinterpret_cast<void*>(std::uintptr_t{69});   // GDK_SELECTION_CLIPBOARD
    // GDK returns the owner window only if it belongs to this process, and null for an owner in
    // another program.
    return query && query(clipboardSelection) != nullptr;
#else
    // Without GTK the owner is not asked for, so pastes of nodes and materials are refused.
    return false;
#endif
}

class EditCommands {
public:
    explicit EditCommands(SceneGraphWindow& window) : window(window) {}

    // Cut differs from Copy only in the flag: the nodes stay in the scene, and it is the later
    // Paste that moves them.
    void CopySelection(bool copy)
    {
        pasteCopies = copy;
        const std::vector<std::uint32_t> selected = window.GetSelectedNodeIDs();
        auto data = std::make_unique<SceneNodesDataObject>(window.GetSceneID());
        for (std::uint32_t id : selected) data->AddNode(id);
        wxClipboardLocker locker;
        if (!locker) return;
        LogHelper(wxString::Format("Copying %lu nodes to clipboard", static_cast<unsigned long>(selected.size())), LOG_MESSAGE_LEVEL);
        // The clipboard takes ownership of the data object, hence the release.
        wxTheClipboard->SetData(data.release());
    }

    // Tries scene nodes first and falls back to a material when the clipboard holds none, so
    // Ctrl+V serves both. The paste needs exactly one selected node as its target.
    void Paste()
    {
        CountedPtr<Scene> scene = window.GetScene();
        const std::vector<std::uint32_t> selected = window.GetSelectedNodeIDs();
        if (!scene || selected.empty()) return;
        if (selected.size() > 1) {
            PasteNodes(*scene, selected, window.GetSceneID(), {}, pasteCopies, Poster());   // refused, logged
            return;
        }
        {
            // The locker has a block of its own so that the clipboard is closed again before
            // PasteMaterial opens it.
            wxClipboardLocker locker;
            if (!locker) return;
            // The scene ID given here is a placeholder; GetData fills in the copied one, which may
            // name a different scene from the window's.
            SceneNodesDataObject data(0xFFFF);
            if (wxTheClipboard->IsSupported(data.GetFormat())) {
                if (!ClipboardIsOurs()) {
                    LogHelper("<SceneGraph>Paste: scene nodes copied in another program are not taken.", LOG_WARNING);
                    return;
                }
                if (wxTheClipboard->GetData(data)) {
                    PasteNodes(*scene, selected, data.GetSceneID(), data.GetNodes(), pasteCopies, Poster());
                    return;
                }
            }
        }
        PasteMaterial();
    }

    // Takes the material of the first selected node. The type is tested before each cast, since
    // the material ID is read from geometry and background nodes alone.
    void CopyMaterial()
    {
        CountedPtr<Scene> scene = window.GetScene();
        if (!scene) return;
        wxClipboardLocker locker;
        if (!locker) return;
        const std::vector<std::uint32_t> selected = window.GetSelectedNodeIDs();
        if (selected.empty()) return;
        const CountedPtr<SceneNode> node = scene->GetNode(selected.front());
        std::uint32_t materialID = NODE_ID_NONE;
        if (node && node->type == SceneNode::GEOMETRY) materialID = static_cast<const GeometryNode&>(*node).materialID.load();
        if (node && node->type == SceneNode::BACKGROUND) materialID = static_cast<const BackgroundNode&>(*node).materialID.load();
        // A node without a material leaves the clipboard as it was.
        if (materialID != NODE_ID_NONE) wxTheClipboard->SetData(new MaterialDataObject(materialID, window.GetSceneID()));
    }

    void PasteMaterial()
    {
        CountedPtr<Scene> scene = window.GetScene();
        wxClipboardLocker locker;
        if (!locker) return;
        MaterialDataObject data(0xFFFFFFFFu, 0xFFFF);
        if (!wxTheClipboard->IsSupported(data.GetFormat()) || !wxTheClipboard->GetData(data)) {
            LogHelper("The clipboard does not contain required data", LOG_MESSAGE_LEVEL);
            return;
        }
        if (!ClipboardIsOurs()) {
            LogHelper("<SceneGraph>Paste material: a material copied in another program is not taken.", LOG_WARNING);
            return;
        }
        if (!scene) return;
        Kernel* kernel = window.GetKernel();
        SceneManager* scenes = kernel ? kernel->GetSceneManager() : nullptr;
        // The material ID counts in the scene it was copied from, so that scene is looked up to
        // resolve it for this one. It may have been closed since, in which case origin is null.
        const CountedPtr<Scene> origin = scenes ? scenes->GetScene(data.GetSceneID()) : CountedPtr<Scene>();
        const std::uint32_t materialID = ResolveMaterial(*scene, origin.Get(), data.GetMaterialID());
        if (materialID != NODE_ID_NONE) ApplyMaterial(*scene, window.GetSelectedNodeIDs(), materialID);
    }

    // Starts from the context node, the one the menu was opened on, and not from the selection,
    // which it replaces.
    void SelectNodesWithSameMaterial()
    {
        CountedPtr<Scene> scene = window.GetScene();
        const CountedPtr<SceneNode> node = scene ? scene->GetNode(window.GetContextNode()) : CountedPtr<SceneNode>();
        if (!node) return;
        std::uint32_t materialID;
        if (node->type == SceneNode::GEOMETRY) materialID = static_cast<const GeometryNode&>(*node).materialID.load();
        else if (node->type == SceneNode::BACKGROUND) materialID = static_cast<const BackgroundNode&>(*node).materialID.load();
        else return;
        window.SelectNodes(NodesWithMaterial(*scene, materialID));
        // Brings the starting node into view, as the new selection may be spread over the whole
        // tree.
        const wxTreeItemId item = window.FindItem(node->id.load());
        if (item.IsOk()) window.GetTree()->EnsureVisible(item);
    }

    void Delete()
    {
        // The IDs are copied before UnselectAll, which would otherwise leave nothing to delete.
        const std::vector<std::uint32_t> selected = window.GetSelectedNodeIDs();
        window.GetTree()->UnselectAll();
        DeleteNodes(window.GetSceneID(), selected, Poster());
    }

    void EditLabel()
    {
        const std::vector<std::uint32_t> selected = window.GetSelectedNodeIDs();
        if (selected.empty()) return;
        const wxTreeItemId item = window.FindItem(selected.front());
        if (item.IsOk()) window.GetTree()->EditLabel(item);
    }

    // Returns nothing between BeginUpdate and EndUpdate, so the pair stays balanced. A refused
    // grouping gives NODE_ID_NONE and leaves the selection in place; Merge follows the same
    // pattern.
    void Group()
    {
        CountedPtr<Scene> scene = window.GetScene();
        if (!scene) return;
        const std::vector<std::uint32_t> selected = window.GetSelectedNodeIDs();
        window.BeginUpdate();
        if (GroupNodes(*scene, selected) != NODE_ID_NONE) window.GetTree()->UnselectAll();
        window.EndUpdate();
    }

    void Merge(MergeMode mode)
    {
        CountedPtr<Scene> scene = window.GetScene();
        if (!scene) return;
        const std::vector<std::uint32_t> selected = window.GetSelectedNodeIDs();
        window.BeginUpdate();
        if (MergeNodes(*scene, selected, mode) != NODE_ID_NONE) window.GetTree()->UnselectAll();
        window.EndUpdate();
    }

    void OnCommand(wxCommandEvent& event)
    {
        switch (event.GetId()) {
        case SCENEGRAPH_MERGE: Merge(MergeMode::MERGE); break;
        case SCENEGRAPH_COMBINE: Merge(MergeMode::COMBINE); break;
        case SCENEGRAPH_GROUP: Group(); break;
        case SCENEGRAPH_SELECT_SAME_MATERIAL: SelectNodesWithSameMaterial(); break;
        case SCENEGRAPH_DELETE: Delete(); break;
        case SCENEGRAPH_COPY: CopySelection(true); break;
        case SCENEGRAPH_CUT: CopySelection(false); break;
        case SCENEGRAPH_PASTE: Paste(); break;
        case SCENEGRAPH_COPY_MATERIAL: CopyMaterial(); break;
        case SCENEGRAPH_PASTE_MATERIAL: PasteMaterial(); break;
        case SCENEGRAPH_EDIT_LABEL: EditLabel(); break;
        default: event.Skip(); break;
        }
    }

    void OnTreeKey(wxTreeEvent& event)
    {
        // Skipped first, so the tree's other key handlers see the key even when this one returns
        // early in presentation mode.
        event.Skip();
        if (window.IsPresentationMode()) return;
        const wxKeyEvent& key = event.GetKeyEvent();
        const int code = key.GetKeyCode();
        // Folds letters to upper case, so 'c' (99) is compared as 'C' (67).
        const int letter = code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
        if (code == WXK_DELETE) Delete();
        else if (code == WXK_F2) EditLabel();
        else if (key.ControlDown()) {
            const bool shift = key.ShiftDown();
            // Shift turns the node commands on C and V into their material counterparts, while G
            // and M do nothing without it.
            if (letter == 'C') shift ? CopyMaterial() : CopySelection(true);
            else if (letter == 'X') CopySelection(false);
            else if (letter == 'V') shift ? PasteMaterial() : Paste();
            else if (letter == 'G' && shift) Group();
            else if (letter == 'M' && shift) Merge(MergeMode::MERGE);
        } else if (letter == 'C' && key.AltDown()) {
            Merge(MergeMode::COMBINE);
        }
    }

private:
    SceneRequestPoster Poster()
    {
        // The lambda captures this, so a poster must not be used after the commands object has
        // gone.
        return [this](EventPtr event) { window.PostToSecondQueue(std::move(event)); };
    }

    SceneGraphWindow& window;
    bool pasteCopies = false;   // Copy sets it, Cut clears it; Paste copies or moves by it
};

}  // namespace

void AddSceneGraphEditing(SceneGraphWindow& window)
{
    // Each handler below holds a share of the object, so it lives until the window drops its
    // bindings, and its reference to the window stays good while they can fire.
    auto commands = std::make_shared<EditCommands>(window);
    for (int id : {SCENEGRAPH_MERGE, SCENEGRAPH_COMBINE, SCENEGRAPH_GROUP, SCENEGRAPH_SELECT_SAME_MATERIAL, SCENEGRAPH_DELETE,
                   SCENEGRAPH_COPY, SCENEGRAPH_CUT, SCENEGRAPH_PASTE, SCENEGRAPH_COPY_MATERIAL, SCENEGRAPH_PASTE_MATERIAL,
                   SCENEGRAPH_EDIT_LABEL})
        window.Bind(wxEVT_MENU, [commands](wxCommandEvent& event) { commands->OnCommand(event); }, id);
    window.GetTree()->Bind(wxEVT_TREE_KEY_DOWN, [commands](wxTreeEvent& event) { commands->OnTreeKey(event); });

    SceneGraphWindow* owner = &window;
    // The first callback selects the nodes that use a given material; the second applies a given
    // material to the selection. Both ask for the scene at the time of the call and do nothing
    // without one.
    window.SetMaterialActions(
        [owner](std::uint32_t materialID) {
            if (CountedPtr<Scene> scene = owner->GetScene()) owner->SelectNodes(NodesWithMaterial(*scene, materialID));
        },
        [owner](std::uint32_t materialID) {
            if (CountedPtr<Scene> scene = owner->GetScene()) ApplyMaterial(*scene, owner->GetSelectedNodeIDs(), materialID);
        });

    // Created as a child of the window, which destroys it; the action below can therefore keep a
    // plain pointer.
    auto* pane = new SceneGraphTransformNode(&window, "Transform");
    window.SetTransformPane(pane);
    window.AddSelectionAction([owner, pane] {
        const std::uint32_t id = owner->NodeOfItem(owner->GetTree()->GetFocusedItem());
        CountedPtr<Scene> scene = owner->GetScene();
        // The pane follows the focused item, and it is cleared when that item has no node or the
        // window has no scene, so it does not go on showing the previous node.
        if (scene && id != NODE_ID_NONE) pane->SetNode(scene, id);
        else pane->SetNode(CountedPtr<Scene>(), NODE_ID_NONE);
    });
}

}  // namespace KELO
