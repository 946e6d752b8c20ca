#pragma once
// The scene graph window: a floating frame that shows the node tree of the module's scene, with a check
// box per node for its active flag, and the "Info" and "Transform" panes below it. It implements the
// module's SceneGraphView: the module hands it the scene's notifications on the GUI thread, in batches
// bracketed by BeginUpdate / EndUpdate (the frame is frozen meanwhile, so a large tree is drawn once).
//
// The tree holds one item per node; the item table finds a node's item by its ID (nothing searches the
// tree). The root item stands for the scene itself (image 0, node ID NODE_ID_NONE). Walks over the tree
// and the scene are iterative: a deep tree never deepens the stack.
//
// Where the window's other parts hook in (the edit operations, the context menu and shortcuts, the node
// dialogs and panes):
//   - Setup: AddSetup registers a function that every new window runs at the end of its construction
//     (call it from RegisterSceneGraph, scenegraphregistration.cpp). There a part binds its handlers:
//     menu commands with Bind(wxEVT_MENU, ..., id) on the window, the tree's item menu and key-down
//     events (GetTree(): wxEVT_TREE_ITEM_MENU, wxEVT_TREE_KEY_DOWN; call Skip() so the window still sees
//     the key for its Alt-down flag), and adds its panes.
//   - Selection: GetSelectedNodeIDs (the selected nodes in tree order), SelectNodes (unselects all, then
//     selects and shows the listed nodes' items). The context node (the item the context menu was last
//     opened on): SetContextNode / GetContextNode.
//   - Panes: GetPaneManager is the frame's wxAuiManager. SetTransformPane docks the "Transform" pane
//     (bottom, layer 1, position 1) in place of the empty placeholder; GetInfoCtrl is the "Info" pane's
//     text control. AddSelectionAction registers what runs once the selection settled (the update of the
//     Info and Transform panes): each selection change runs it through DeferOrRun, so a burst of changes
//     inside BeginUpdate / EndUpdate runs it once at the end.
//   - Material requests of other windows: SetMaterialActions (select the nodes of a material, apply a
//     material to the selection).
//   - State the operations share: GetScene / GetSceneID, GetKernel (null once the kernel is going), the
//     Alt-down flag (GetAltDown), the presentation-mode flag, the cube-map resolution, FindItem
//     (a node's item) and NodeOfItem (an item's node), PostToMainThread / PostToSecondQueue.

#include "base/countedptr.h"
#include "kernel/events/event.h"
#include "kernel/modules/moduleid.h"
#include "scene/scene.h"
#include "scenegraph/gui/checktreectrl.h"
#include "scenegraph/scenegraph.h"
#include "scenegraph/scenegraphview.h"

#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace KELO {

class FindDialog;
class Kernel;

// The node ID of a tree item.
class NODEIDTreeItemData : public wxTreeItemData {
public:
    explicit NODEIDTreeItemData(std::uint32_t nodeID) : nodeID(nodeID) {}
    std::uint32_t nodeID;
};

// The kinds of update that wait for the end of a burst (DeferOrRun).
enum GUI_UPDATE_TYPE : int {
    GUI_UPDATE_SELECTION = 0,   // the Info and Transform panes after a change of the selection
};

class SceneGraphWindow : public wxFrame, public SceneGraphView {
public:
    static constexpr int NODE_IMAGE_COUNT = 11;
    static constexpr int SCENE_IMAGE = 0;
    static constexpr int OTHER_IMAGE = 10;
    // The deepest branch the tree control is left to delete by itself (it recurses).
    static constexpr std::size_t MAX_DELETE_DEPTH = 256;

    using Setup = std::function<void(SceneGraphWindow&)>;
    // Runs in every window made after it, at the end of the window's construction.
    static void AddSetup(Setup setup);

    SceneGraphWindow(wxWindow* parent, const wxString& title, const wxSize& size, SceneGraph& module,
                     std::shared_ptr<SceneGraphLink> link, int iconSize, long style);
    ~SceneGraphWindow() override;

    // ---- SceneGraphView
    void SetScene(std::uint16_t sceneID, CountedPtr<Scene> scene) override;
    void UpdateNode(Scene& scene, std::uint32_t nodeID) override;
    void MoveNode(Scene& scene, std::uint32_t nodeID) override;
    void ReorderNode(Scene& scene, std::uint32_t nodeID, std::int64_t index) override;
    void UpdateActive(Scene& scene, std::uint32_t nodeID) override;
    void SelectPicked(std::uint32_t nodeID) override;
    void SetIconSize(int size) override;
    void SetPresentationMode(bool on) override { presentationMode = on; }
    void SelectNodesByMaterial(std::uint32_t materialID) override;
    void ApplyMaterialToSelection(std::uint32_t materialID) override;
    void BeginUpdate() override;
    void EndUpdate() override;

    // ---- the tree
    // Gives the node, its missing ancestors and its whole subtree their items; position -1 appends.
    void AddNode(Scene& scene, std::uint32_t nodeID, long position);
    // Refreshes the node's item (text, image, colour, check box), or adds the node without one.
    void UpdateItem(Scene& scene, SceneNode& node);
    void RecolourSubtree(Scene& scene, std::uint32_t nodeID);
    // The press on a node's icon: a switch's child becomes (or stops being) the active child, any other
    // node changes its active flag.
    void ToggleActive(std::uint32_t nodeID);
    void DeferOrRun(GUI_UPDATE_TYPE type, std::function<void()> action);

    // ---- selection and find
    std::vector<std::uint32_t> GetSelectedNodeIDs() const;
    void SelectNodes(const std::vector<std::uint32_t>& nodeIDs);
    // Selects the nodes whose names match: with exact the whole name, case-sensitive; else the text
    // anywhere in the name, ignoring case ("*" and "?" as wildcards).
    void FindAndSelect(const wxString& text, bool exact);
    // The Find operation: the modal "Find node" dialog, then FindAndSelect.
    void Find();
    FindDialog* GetOpenFindDialog() const { return findDialog; }

    // ---- hooks and state (see the top of this file)
    CheckTreeCtrl* GetTree() const { return tree; }
    wxTextCtrl* GetInfoCtrl() const { return info; }
    wxAuiManager& GetPaneManager() { return panes; }
    void SetTransformPane(wxWindow* pane);
    void AddSelectionAction(std::function<void()> action) { selectionActions.push_back(std::move(action)); }
    void SetMaterialActions(std::function<void(std::uint32_t)> selectByMaterial, std::function<void(std::uint32_t)> applyToSelection)
    {
        selectMaterialAction = std::move(selectByMaterial);
        applyMaterialAction = std::move(applyToSelection);
    }
    void SetContextNode(std::uint32_t nodeID) { contextNode = nodeID; }
    std::uint32_t GetContextNode() const { return contextNode; }
    CountedPtr<Scene> GetScene() const { return scene; }
    std::uint16_t GetSceneID() const { return sceneID; }
    Kernel* GetKernel() const;
    ModuleID GetModuleID() const { return moduleID; }
    bool GetAltDown() const { return altDown; }
    void SetAltDown(bool down) { altDown = down; }
    bool IsPresentationMode() const { return presentationMode; }
    std::uint32_t GetCubeMapResolution() const { return cubeMapResolution; }
    void SetCubeMapResolution(std::uint32_t resolution) { cubeMapResolution = resolution; }
    int GetIconSize() const { return iconSize; }
    void PostToMainThread(EventPtr event);
    void PostToSecondQueue(EventPtr event);

    wxTreeItemId FindItem(std::uint32_t nodeID) const { return nodeID < items.size() ? items[nodeID] : wxTreeItemId(); }
    std::uint32_t NodeOfItem(const wxTreeItemId& item) const;
    std::size_t GetItemTableSize() const { return items.size(); }
    // The node-kind pictures at full size (256 x 256), and the image index of a node kind.
    static const std::vector<wxImage>& NodeImages();
    static int ImageOfType(int type);
    static wxColour ColourOfType(int type);

    // ---- handlers (public for the tests, which send their events)
    void OnClose(wxCloseEvent& event);
    void OnSelectionChanged(wxTreeEvent& event);
    void OnEndLabelEdit(wxTreeEvent& event);
    void OnCheckToggled(wxTreeEvent& event);
    void OnBeginDrag(wxTreeEvent& event);
    void OnEndDrag(wxTreeEvent& event);
    void OnKeyDown(wxTreeEvent& event);
    void OnCharHook(wxKeyEvent& event);

private:
    friend class SceneGraphDD;
    // Removes the item with everything below it, clearing their table entries.
    void RemoveItemTree(const wxTreeItemId& item);
    // Fills the subtree of the node under parentItem (the node's own item is made when missing).
    void FillSubtree(Scene& scene, std::uint32_t nodeID, const wxTreeItemId& parentItem, long position, bool parentActive);
    wxTreeItemId RootItem(Scene& scene);
    void SetItemLook(const wxTreeItemId& item, const SceneNode& node, bool activeInEffect, bool fresh);
    void RunSelectionActions();
    void SaveSettings();
    // Closes the frame for a module that is being released: no release is posted.
    void CloseForModule();

    std::shared_ptr<SceneGraphLink> link;
    ModuleID moduleID;
    Kernel* kernel;
    std::weak_ptr<const void> kernelLife;
    CountedPtr<Scene> scene;
    wxAuiManager panes;
    CheckTreeCtrl* tree = nullptr;
    wxTextCtrl* info = nullptr;
    wxWindow* transform = nullptr;
    std::vector<wxTreeItemId> items;
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t contextNode = NODE_ID_NONE;
    std::uint32_t cubeMapResolution = 512;
    bool altDown = false;
    bool presentationMode = false;
    int iconSize = SceneGraph::DEFAULT_ICON_SIZE;
    std::uint64_t updateCounter = 0;
    std::function<void()> deferredSelection;
    std::vector<std::function<void()>> selectionActions;
    std::function<void(std::uint32_t)> selectMaterialAction;
    std::function<void(std::uint32_t)> applyMaterialAction;
    FindDialog* findDialog = nullptr;
    bool settingsSaved = false;
    bool closingForModule = false;
};

// The program's "SceneGraph": the module with this window.
Module* CreateSceneGraphWithWindow(const ModuleID& id, const wxString& name, Kernel* kernel);

}  // namespace KELO
