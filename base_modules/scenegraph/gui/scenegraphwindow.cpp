/*
 * Shows a scene as a tree of items and passes the user's edits back to it. Calls such as
 * UpdateNode, MoveNode and UpdateActive bring items up to date; they meet in AddNode and
 * FillSubtree, which create items, and RemoveItemTree, which deletes them. The items table maps a
 * node ID to its item and has to change together with the tree. Edits go the other way, through
 * the scene's setters or posted events. The link shared with the module is guarded by its lock,
 * and after construction the kernel is reached through GetKernel, which answers null once it has
 * gone.
 */
#include "scenegraph/gui/scenegraphwindow.h"

#include "base/loghelper.h"
#include "gui/controls/clipboarddata.h"
#include "gui/services/windowgeometry.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kernelgui.h"
#include "scene/nodes/scenenode.h"
#include "scene/nodes/switchnode.h"
#include "scenegraph/gui/finddialog.h"
#include "scenegraph/gui/scenegraphdd.h"

#include <wx/config.h>
#include <wx/dnd.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace KELO {

namespace {

// A function-local static exists from the first call on, so a setup can be added during another
// file's static initialisation without depending on the order.
std::vector<SceneGraphWindow::Setup>& Setups()
{
    static std::vector<SceneGraphWindow::Setup> setups;
    return setups;
}

// A node-kind picture, 256 x 256 with alpha: a shape of the kind's own.
wxImage DrawNodeImage(int index)
{
    const int N = 256;
    wxImage image(N, N);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            // Pixel centres are mapped to the square from -1 to 1: x = 0 gives u = -0.996 and x =
            // 255 gives 0.996, so the mapping is symmetric about the middle.
            const double u = (x + 0.5) / N * 2.0 - 1.0;   // -1 .. 1, right
            const double v = (y + 0.5) / N * 2.0 - 1.0;   // -1 .. 1, down
            const double r = std::sqrt(u * u + v * v);
            int R = 0, G = 0, B = 0;
            bool on = false;
            switch (index) {
            case 0:   // the scene: a globe
                on = r < 0.9 && (r > 0.78 || std::fabs(u) < 0.08 || std::fabs(v) < 0.08);
                R = 40, G = 90, B = 200;
                break;
            case 1:   // assembly: a frame
                on = std::max(std::fabs(u), std::fabs(v)) < 0.85 && std::max(std::fabs(u), std::fabs(v)) > 0.65;
                R = 90, G = 90, B = 90;
                break;
            case 2:   // root: a filled square
                on = std::max(std::fabs(u), std::fabs(v)) < 0.8;
                R = 60, G = 60, B = 60;
                break;
            case 3:   // camera: a body and a lens
                on = (std::fabs(u + 0.15) < 0.55 && std::fabs(v) < 0.4) || (u > 0.4 && u < 0.85 && std::fabs(v) < (u - 0.3) * 0.8);
                R = 20, G = 20, B = 230;
                break;
            case 4:   // geometry: a triangle
                // The half width grows with v from 0 at the tip (v = -0.8) to about 0.85 at the
                // base (v = 0.75).
                on = v < 0.75 && v > -0.8 && std::fabs(u) < (v + 0.8) * 0.55;
                R = 20, G = 180, B = 40;
                break;
            case 5:   // light: a sun
                // Adding 7 makes the angle positive, as fmod would keep a negative sign and pass
                // the test everywhere on that half. A step of 0.785 is about an eighth of a turn,
                // which gives eight rays, each 0.2 radians wide.
                on = r < 0.45 || (r < 0.9 && std::fmod(std::atan2(v, u) + 7.0, 0.785) < 0.2);
                R = 240, G = 200, B = 20;
                break;
            case 6:   // LOD: three bars
                // The last condition shortens the bars downwards: their right ends lie near u =
                // 0.85, 0.52 and 0.19.
                on = std::fabs(u) < 0.85 && (std::fabs(v + 0.55) < 0.12 || std::fabs(v) < 0.12 || std::fabs(v - 0.55) < 0.12) &&
                     u < 0.85 - (v + 0.55) * 0.6;
                R = 120, G = 60, B = 160;
                break;
            case 7:   // switch: a diamond
                on = std::fabs(u) + std::fabs(v) < 0.85;
                R = 210, G = 40, B = 40;
                break;
            case 8:   // background: a sky over ground
                on = std::max(std::fabs(u), std::fabs(v)) < 0.85;
                R = v < 0.2 ? 90 : 60, G = v < 0.2 ? 160 : 140, B = v < 0.2 ? 230 : 60;
                break;
            case 9:   // sound source: rings
                // Gives a disc up to r = 0.15 and rings from 0.3 to 0.45 and from 0.6 to 0.75.
                on = r < 0.9 && std::fmod(r, 0.3) < 0.15;
                R = 0, G = 190, B = 190;
                break;
            default:   // any other kind: a cross
                on = (std::fabs(u - v) < 0.2 || std::fabs(u + v) < 0.2) && r < 0.9;
                R = 150, G = 150, B = 150;
                break;
            }
            const std::size_t i = std::size_t(y) * N + std::size_t(x);
            rgb[3 * i] = (unsigned char)R;
            rgb[3 * i + 1] = (unsigned char)G;
            rgb[3 * i + 2] = (unsigned char)B;
            alpha[i] = on ? 255 : 0;
        }
    return image;
}

}  // namespace

// Setups run at the end of each window's constructor, in the order added; one added later reaches
// only windows built afterwards.
void SceneGraphWindow::AddSetup(Setup setup) { Setups().push_back(std::move(setup)); }

// Drawn once, on the first call, and shared by all windows after that. SetIconSize scales from
// these full-size pictures, so repeated size changes do not add up losses.
const std::vector<wxImage>& SceneGraphWindow::NodeImages()
{
    static const std::vector<wxImage> images = [] {
        std::vector<wxImage> out;
        for (int i = 0; i < NODE_IMAGE_COUNT; ++i) out.push_back(DrawNodeImage(i));
        return out;
    }();
    return images;
}

// Picture 0 is the scene's, so node type 0 uses picture 1 and type 8 picture 9; a type outside 0
// to 8 gets OTHER_IMAGE.
int SceneGraphWindow::ImageOfType(int type) { return type >= 0 && type <= 8 ? type + 1 : OTHER_IMAGE; }

// None of these is wxLIGHT_GREY, which marks a node inactive in effect; UpdateItem reads that
// state back from the colour and relies on the difference.
wxColour SceneGraphWindow::ColourOfType(int type)
{
    switch (type) {
    case SceneNode::ASSEMBLY:
    case SceneNode::ROOT:
    case SceneNode::LOD: return *wxBLACK;
    case SceneNode::CAMERA: return wxColour(0, 0, 255);
    case SceneNode::GEOMETRY: return wxColour(0, 255, 0);
    case SceneNode::SOUND_SOURCE: return *wxCYAN;
    default: return wxColour(255, 0, 0);
    }
}

SceneGraphWindow::SceneGraphWindow(wxWindow* parent, const wxString& title, const wxSize& size, SceneGraph& module,
                                   std::shared_ptr<SceneGraphLink> sharedLink, int icons, long style)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, size, style, "frame"), link(std::move(sharedLink)),
      moduleID(module.GetModuleID()), kernel(module.GetKernel()),
      kernelLife(kernel ? kernel->GetLifeToken() : std::weak_ptr<const void>())
{
    wxBusyCursor busy;
    {
        std::lock_guard<std::mutex> guard(link->lock);
        // The lambda captures this, so the destructor clears it under the same lock before the
        // window goes.
        link->closeView = [this] { CloseForModule(); };
    }
    panes.SetManagedWindow(this);
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(NodeImages()[SCENE_IMAGE].Scale(32, 32, wxIMAGE_QUALITY_HIGH)));
    SetIcon(icon);

    Bind(wxEVT_CLOSE_WINDOW, &SceneGraphWindow::OnClose, this);
    tree = new CheckTreeCtrl(this, wxID_ANY, wxPoint(0, 0), GetClientSize(), wxTR_HAS_BUTTONS | wxTR_MULTIPLE | wxTR_EDIT_LABELS);
    tree->SetIconPress([this](const wxTreeItemId& item) { ToggleActive(NodeOfItem(item)); });
    tree->Bind(wxEVT_TREE_SEL_CHANGED, &SceneGraphWindow::OnSelectionChanged, this);
    tree->Bind(wxEVT_TREE_END_LABEL_EDIT, &SceneGraphWindow::OnEndLabelEdit, this);
    tree->Bind(EVT_CHECK_TREE_TOGGLED, &SceneGraphWindow::OnCheckToggled, this);
    tree->Bind(wxEVT_TREE_BEGIN_DRAG, &SceneGraphWindow::OnBeginDrag, this);
    tree->Bind(wxEVT_TREE_END_DRAG, &SceneGraphWindow::OnEndDrag, this);
    tree->Bind(wxEVT_TREE_KEY_DOWN, &SceneGraphWindow::OnKeyDown, this);
    panes.AddPane(tree, wxAuiPaneInfo().Name("Tree").Caption("Tree").CenterPane().PaneBorder(true));

    SetIconSize(std::clamp(icons, SceneGraph::MIN_ICON_SIZE, SceneGraph::MAX_ICON_SIZE));

    info = new wxTextCtrl(this, wxID_ANY, wxString(), wxPoint(0, 100), wxSize(150, 150), wxTE_MULTILINE, wxDefaultValidator, "Info");
    panes.AddPane(info, wxAuiPaneInfo().Name("Info").Caption("Info").Bottom().Layer(1).Position(1));
    // The Transform pane's place until its panel is set.
    transform = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(150, 150), wxTAB_TRAVERSAL, "Transform");
    panes.AddPane(transform, wxAuiPaneInfo().Name("Transform").Caption("Transform").Bottom().Layer(1).Position(1));

    if (wxConfigBase* settings = kernel ? kernel->GetGUISettings() : nullptr) {
        wxString perspective;
        // A saved perspective is matched to the panes by name, so the three panes have to be added
        // before it is loaded.
        if (settings->Read("/SceneGraph/aui_perspective", &perspective)) panes.LoadPerspective(perspective, true);
        RestoreWindowGeometry(*settings, *this, "/SceneGraph/", wxPoint(100, 100), wxSize(500, 400), true);
        bool maximized = false;
        // Maximised last, so that the restored size remains the one the window goes back to.
        if (settings->Read("/SceneGraph/maximized", &maximized)) Maximize(maximized);
    }
    panes.Update();

    tree->SetDropTarget(new SceneGraphDD(*this, tree));
    Bind(wxEVT_CHAR_HOOK, &SceneGraphWindow::OnCharHook, this);
    // The tree, the panes and the restored settings are in place by now, so a setup may use them.
    for (const Setup& setup : Setups()) setup(*this);
}

SceneGraphWindow::~SceneGraphWindow()
{
    // Nothing the tree sends while its items go reaches this part of the window.
    tree->Unbind(wxEVT_TREE_SEL_CHANGED, &SceneGraphWindow::OnSelectionChanged, this);
    tree->Unbind(wxEVT_TREE_END_LABEL_EDIT, &SceneGraphWindow::OnEndLabelEdit, this);
    tree->Unbind(EVT_CHECK_TREE_TOGGLED, &SceneGraphWindow::OnCheckToggled, this);
    tree->Unbind(wxEVT_TREE_BEGIN_DRAG, &SceneGraphWindow::OnBeginDrag, this);
    tree->Unbind(wxEVT_TREE_END_DRAG, &SceneGraphWindow::OnEndDrag, this);
    tree->Unbind(wxEVT_TREE_KEY_DOWN, &SceneGraphWindow::OnKeyDown, this);
    tree->SetIconPress(nullptr);
    selectionActions.clear();
    // The tree control would delete a deep branch recursively.
    RemoveItemTree(tree->GetRootItem());
    {
        std::lock_guard<std::mutex> guard(link->lock);
        link->view = nullptr;
        link->closeView = nullptr;
    }
    SaveSettings();
    Unbind(wxEVT_CHAR_HOOK, &SceneGraphWindow::OnCharHook, this);
    // wxAuiManager hooks into its window's events and has to let go before the frame is destroyed.
    panes.UnInit();
    items.clear();
    scene = CountedPtr<Scene>();
}

// The weak token tells whether the kernel still lives, which the raw pointer alone could not.
// Callers have to check for null.
Kernel* SceneGraphWindow::GetKernel() const { return kernelLife.expired() ? nullptr : kernel; }

void SceneGraphWindow::PostToMainThread(EventPtr event)
{
    if (Kernel* k = GetKernel())
        if (EventHandler* handler = k->GetEventHandler()) handler->PostToMainThread(std::move(event));
}

void SceneGraphWindow::PostToSecondQueue(EventPtr event)
{
    if (Kernel* k = GetKernel())
        if (EventHandler* handler = k->GetEventHandler()) handler->PostToSecondQueue(std::move(event));
}

void SceneGraphWindow::SaveSettings()
{
    if (settingsSaved) return;
    Kernel* k = GetKernel();
    wxConfigBase* settings = k ? k->GetGUISettings() : nullptr;
    if (!settings) return;
    // Set only once there are settings to write to, so a call that found none leaves a later one
    // free to try.
    settingsSaved = true;
    settings->Write("/SceneGraph/aui_perspective", panes.SavePerspective());
    settings->Write("/SceneGraph/maximized", IsMaximized());
    SaveWindowGeometry(*settings, *this, "/SceneGraph/", true);
}

// Ends the window at the module's request. The lock is let go before Destroy, since the destructor
// takes it again and std::mutex is not recursive; for the same reason the caller must not hold it.
void SceneGraphWindow::CloseForModule()
{
    {
        std::lock_guard<std::mutex> guard(link->lock);
        link->view = nullptr;   // the module drives it no more
    }
    closingForModule = true;
    SaveSettings();
    Destroy();
}

void SceneGraphWindow::OnClose(wxCloseEvent& event)
{
    bool moduleAlive = false;
    {
        std::lock_guard<std::mutex> guard(link->lock);
        moduleAlive = link->moduleAlive;
        link->view = nullptr;
    }
    SaveSettings();
    // Closing the window asks for the module's release as well. With closingForModule set, the
    // module itself has asked for the end, and no release is posted.
    if (moduleAlive && !closingForModule) PostToMainThread(NewEvent<Event::MODULE_RELEASE>(moduleID));
    event.Skip();   // the frame is destroyed
}

// ---- the tree -----------------------------------------------------------------------------------------

std::uint32_t SceneGraphWindow::NodeOfItem(const wxTreeItemId& item) const
{
    if (!item.IsOk()) return NODE_ID_NONE;
    // The cast relies on the items being created with NODEIDTreeItemData; the scene's own item
    // carries NODE_ID_NONE.
    const auto* data = static_cast<const NODEIDTreeItemData*>(tree->GetItemData(item));
    return data ? data->nodeID : NODE_ID_NONE;
}

// Rebuilds the tree from nothing: the old items go first, then the ID and scene change, then new
// items are made from the root node down. A null scene leaves the tree empty.
void SceneGraphWindow::SetScene(std::uint16_t id, CountedPtr<Scene> shown)
{
    BeginUpdate();
    if (tree->GetRootItem().IsOk()) {
        RemoveItemTree(tree->GetRootItem());
        tree->DeleteAllItems();
    }
    items.clear();
    sceneID = id;
    if (shown.Get() != scene.Get()) scene = shown;
    if (scene) AddNode(*scene, scene->GetRootID(), -1);
    if (tree->GetRootItem().IsOk()) tree->Expand(tree->GetRootItem());
    EndUpdate();
}

wxTreeItemId SceneGraphWindow::RootItem(Scene& shown)
{
    wxTreeItemId root = tree->GetRootItem();
    if (!root.IsOk())
        root = tree->AddRoot(shown.GetName(), SCENE_IMAGE, SCENE_IMAGE, new NODEIDTreeItemData(NODE_ID_NONE));
    return root;
}

void SceneGraphWindow::AddNode(Scene& shown, std::uint32_t nodeID, long position)
{
    CountedPtr<SceneNode> node = shown.GetNode(nodeID);
    if (!node) return;
    // Up to the first ancestor whose parent has an item (or that has no parent): adding it adds its
    // whole subtree, this node included. A chain is at most as long as the scene has nodes.
    std::size_t steps = shown.GetNodeTableSize() + 1;
    // If node 9 is to be added while its parent 7 has no item but 7's parent 3 has one, the walk
    // stops at 7, and filling from 7 creates 9 as well.
    for (;;) {
        const std::uint32_t parentID = node->parentID.load();
        if (parentID == NODE_ID_NONE || FindItem(parentID).IsOk()) break;
        CountedPtr<SceneNode> parent = shown.GetNode(parentID);
        if (!parent || --steps == 0) return;
        node = parent;
        // The position was meant for the node asked for, not for an ancestor.
        position = -1;
    }
    const std::uint32_t parentID = node->parentID.load();
    const wxTreeItemId parentItem = parentID == NODE_ID_NONE ? RootItem(shown) : FindItem(parentID);
    const bool parentActive = parentID == NODE_ID_NONE || shown.IsNodeActive(parentID);
    FillSubtree(shown, node->id.load(), parentItem, position, parentActive);
}

// Walks the subtree with a stack of its own, so a deep branch cannot exhaust the call stack. A
// node that already has an item is refreshed in place, which keeps a repeated visit from adding a
// second item.
void SceneGraphWindow::FillSubtree(Scene& shown, std::uint32_t nodeID, const wxTreeItemId& parentItem, long position,
                                   bool parentActive)
{
    struct Pending {
        std::uint32_t nodeID;
        wxTreeItemId parentItem;
        long position;
        bool parentActive;
    };
    std::vector<Pending> stack{{nodeID, parentItem, position, parentActive}};
    std::vector<std::uint32_t> children;
    // Each node is visited once even if the scene's links loop.
    std::size_t budget = shown.GetNodeTableSize() + 1;
    while (!stack.empty() && budget-- > 0) {
        const Pending next = stack.back();
        stack.pop_back();
        CountedPtr<SceneNode> node = shown.GetNode(next.nodeID);
        if (!node) continue;
        wxString name;
        {
            // The name is copied under the read lock and the tree is called after its release, so
            // the lock is held only briefly.
            ReadLockGuard guard(*node);
            name = node->name;
        }
        // A node is active in effect if its own flag is set and its parent is active in effect;
        // parentActive carries the ancestors' part down.
        const bool active = next.parentActive && node->active.load() != 0;
        if (next.nodeID >= items.size()) items.resize(std::size_t(next.nodeID) + 1);
        wxTreeItemId item = items[next.nodeID];
        const bool fresh = !item.IsOk();
        if (fresh) {
            const int image = ImageOfType(node->type);
            // A position beyond the present children, such as 5 where there are 3, appends instead
            // of being passed to InsertItem.
            if (next.position < 0 || std::size_t(next.position) >= tree->GetChildrenCount(next.parentItem, false))
                item = tree->AppendItem(next.parentItem, name, image, image, new NODEIDTreeItemData(next.nodeID));
            else
                item = tree->InsertItem(next.parentItem, std::size_t(next.position), name, image, image,
                                        new NODEIDTreeItemData(next.nodeID));
            items[next.nodeID] = item;
        } else if (tree->GetItemText(item) != name) {
            tree->SetItemText(item, name);
        }
        SetItemLook(item, *node, active, fresh);
        children.clear();
        shown.GetChildIDs(next.nodeID, children);
        // Pushed in reverse so that the first child is popped first and the items appear in the
        // scene's order.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back({*child, item, -1, active});
    }
}

// Two things are shown: the colour tells whether the node is active in effect, the check box only
// its own flag. A node with its flag set under an inactive parent is therefore grey but checked.
// Colours and pictures that already fit are not written again.
void SceneGraphWindow::SetItemLook(const wxTreeItemId& item, const SceneNode& node, bool activeInEffect, bool fresh)
{
    const wxColour colour = activeInEffect ? ColourOfType(node.type) : *wxLIGHT_GREY;
    if (fresh || tree->GetItemTextColour(item) != colour) tree->SetItemTextColour(item, colour);
    const int image = ImageOfType(node.type);
    if (!fresh && tree->GetItemImage(item) != image) {
        tree->SetItemImage(item, image);
        tree->SetItemImage(item, image, wxTreeItemIcon_Selected);
    }
    tree->SetChecked(item, node.active.load() != 0, true);
}

// Refreshes one item without touching those below it; a change of the active flag also needs
// RecolourSubtree, as in UpdateActive.
void SceneGraphWindow::UpdateItem(Scene& shown, SceneNode& node)
{
    const std::uint32_t id = node.id.load();
    const wxTreeItemId item = FindItem(id);
    if (!item.IsOk()) {
        AddNode(shown, id, -1);
        return;
    }
    wxString name;
    {
        ReadLockGuard guard(node);
        name = node.name;
    }
    if (tree->GetItemText(item) != name) tree->SetItemText(item, name);
    // The parent's item shows whether the parent is active in effect: no walk up a deep branch.
    const std::uint32_t parentID = node.parentID.load();
    const wxTreeItemId parentItem = FindItem(parentID);
    // Correct only if the parent's colour is up to date, so parents have to be refreshed before
    // their children.
    const bool parentActive = parentID == NODE_ID_NONE ? true
                              : parentItem.IsOk()      ? tree->GetItemTextColour(parentItem) != *wxLIGHT_GREY
                                                       : shown.IsNodeActive(parentID);
    SetItemLook(item, node, parentActive && node.active.load() != 0, false);
}

void SceneGraphWindow::UpdateNode(Scene& shown, std::uint32_t nodeID)
{
    if (CountedPtr<SceneNode> node = shown.GetNode(nodeID)) {
        UpdateItem(shown, *node);
        return;
    }
    const wxTreeItemId item = FindItem(nodeID);
    if (item.IsOk()) RemoveItemTree(item);
}

void SceneGraphWindow::RemoveItemTree(const wxTreeItemId& top)
{
    if (!top.IsOk()) return;
    // The items below in pre-order with their depths, without recursion.
    struct Entry {
        wxTreeItemId item;
        std::size_t depth;
    };
    // order lists a parent before its children, so reading it backwards meets descendants first.
    // Depths count from top: a chain reaching down to MAX_DELETE_DEPTH + 10 loses its last 10
    // items one by one before the rest goes at once.
    std::vector<Entry> order;
    std::vector<Entry> stack{{top, 0}};
    std::size_t deepest = 0;
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        order.push_back(entry);
        deepest = std::max(deepest, entry.depth);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(entry.item, cookie); child.IsOk(); child = tree->GetNextChild(entry.item, cookie))
            stack.push_back({child, entry.depth + 1});
    }
    for (const Entry& entry : order) {
        const std::uint32_t id = NodeOfItem(entry.item);
        // Cleared while the items still exist, since NodeOfItem reads their data. The comparison
        // spares an entry that by now points to another item of the same node.
        if (id < items.size() && items[id] == entry.item) items[id] = wxTreeItemId();
    }
    // The tree control deletes a branch recursively: the items deeper than it can take go first, leaves
    // first, so that what it deletes itself is shallow.
    if (deepest > MAX_DELETE_DEPTH)
        for (auto entry = order.rbegin(); entry != order.rend(); ++entry)
            if (entry->depth > MAX_DELETE_DEPTH) tree->Delete(entry->item);
    tree->Delete(top);
}

// Takes the branch down and builds it again under the node's present parent, as its last child.
// The new items start collapsed and unselected.
void SceneGraphWindow::MoveNode(Scene& shown, std::uint32_t nodeID)
{
    if (!shown.GetNode(nodeID)) {
        UpdateNode(shown, nodeID);
        return;
    }
    RemoveItemTree(FindItem(nodeID));
    AddNode(shown, nodeID, -1);
}

void SceneGraphWindow::ReorderNode(Scene& shown, std::uint32_t nodeID, std::int64_t index)
{
    if (!shown.GetNode(nodeID)) {
        UpdateNode(shown, nodeID);
        return;
    }
    RemoveItemTree(FindItem(nodeID));
    // Clamped to what a 32-bit long can hold; FillSubtree appends for a position past the end
    // anyway.
    AddNode(shown, nodeID, index < 0 ? -1 : long(std::min<std::int64_t>(index, 0x7FFFFFFF)));
}

void SceneGraphWindow::UpdateActive(Scene& shown, std::uint32_t nodeID)
{
    UpdateNode(shown, nodeID);
    RecolourSubtree(shown, nodeID);
}

void SceneGraphWindow::RecolourSubtree(Scene& shown, std::uint32_t nodeID)
{
    std::vector<CountedPtr<SceneNode>> below;
    shown.GetSubtreeNodes(below, nodeID, false);
    // Breadth first: a parent's state is known before its children's.
    std::unordered_map<std::uint32_t, bool> activeInEffect;
    activeInEffect[nodeID] = shown.IsNodeActive(nodeID);
    for (const CountedPtr<SceneNode>& node : below) {
        const std::uint32_t id = node->id.load();
        const auto parent = activeInEffect.find(node->parentID.load());
        const bool active = (parent != activeInEffect.end() ? parent->second : shown.IsNodeActive(node->parentID.load())) &&
                            node->active.load() != 0;
        activeInEffect[id] = active;
        const wxTreeItemId item = FindItem(id);
        if (!item.IsOk()) continue;
        const wxColour colour = active ? ColourOfType(node->type) : *wxLIGHT_GREY;
        if (tree->GetItemTextColour(item) != colour) tree->SetItemTextColour(item, colour);
    }
}

// Under a switch node this changes which child is active, not the node's own flag. With children
// 4, 7 and 9, a press on 7 gives position 1: if child 1 is the active one the switch is set to
// none, otherwise to child 1. Elsewhere the node's flag is inverted. The method itself addresses
// only the scene, not the item.
void SceneGraphWindow::ToggleActive(std::uint32_t nodeID)
{
    if (!scene || !FindItem(nodeID).IsOk()) return;
    CountedPtr<SceneNode> node = scene->GetNode(nodeID);
    if (!node) return;
    CountedPtr<SceneNode> parent = scene->GetNode(node->parentID.load());
    if (parent && parent->type == SceneNode::SWITCH) {
        std::vector<std::uint32_t> siblings;
        scene->GetChildIDs(parent->id.load(), siblings);
        const auto at = std::find(siblings.begin(), siblings.end(), nodeID);
        const std::int64_t position = at == siblings.end() ? -1 : std::int64_t(at - siblings.begin());
        const std::int64_t activeChild = static_cast<const SwitchNode*>(parent.Get())->activeChild.load();
        scene->SetActiveChild(parent->id.load(), position == activeChild ? SwitchNode::ACTIVE_CHILD_NONE : position);
        return;
    }
    scene->SetActive(nodeID, node->active.load() != 0 ? 0 : 1, 0);
}

void SceneGraphWindow::SetIconSize(int size)
{
    iconSize = std::clamp(size, SceneGraph::MIN_ICON_SIZE, SceneGraph::MAX_ICON_SIZE);
    auto* list = new wxImageList(iconSize, iconSize, true);
    for (const wxImage& image : NodeImages()) list->Add(wxBitmap(image.Scale(iconSize, iconSize, wxIMAGE_QUALITY_HIGH)));
    // The tree takes over the list and deletes the one it owned before.
    tree->AssignImageList(list);
    tree->SetIndent(unsigned(iconSize));
    tree->Layout();
    tree->Refresh();
}

// Without an item for the node the selection stays as it was, unlike in SelectNodes, which clears
// it in any case.
void SceneGraphWindow::SelectPicked(std::uint32_t nodeID)
{
    BeginUpdate();
    const wxTreeItemId item = FindItem(nodeID);
    if (item.IsOk()) {
        tree->UnselectAll();
        tree->SelectItem(item);
        tree->EnsureVisible(item);
    }
    EndUpdate();
}

// Updates nest: freeze, batch and counter each count their calls, so every BeginUpdate needs its
// EndUpdate. An early return in between would leave the window frozen and selection actions
// waiting.
void SceneGraphWindow::BeginUpdate()
{
    Freeze();
    tree->BeginBatch();
    ++updateCounter;
}

void SceneGraphWindow::EndUpdate()
{
    if (updateCounter > 0) --updateCounter;
    if (updateCounter == 0 && deferredSelection) {
        const std::function<void()> action = deferredSelection;
        action();
        deferredSelection = nullptr;
    }
    tree->EndBatch();
    if (IsFrozen()) Thaw();
}

// Runs the action now, or keeps it while an update is open. Only the latest selection action is
// kept, so clearing the selection and selecting 20 items does not queue one run per event.
void SceneGraphWindow::DeferOrRun(GUI_UPDATE_TYPE type, std::function<void()> action)
{
    if (updateCounter == 0) {
        if (action) action();
        return;
    }
    if (type == GUI_UPDATE_SELECTION) {
        deferredSelection = std::move(action);
        return;
    }
    LogHelper("SceneGraphWindow: Unknown GUI_UPDATE_TYPE. Action will not be performed.", LOG_WARNING);
}

void SceneGraphWindow::RunSelectionActions()
{
    for (const auto& action : selectionActions) action();
}

// ---- selection and find -------------------------------------------------------------------------------

std::vector<std::uint32_t> SceneGraphWindow::GetSelectedNodeIDs() const
{
    std::vector<std::uint32_t> out;
    const wxTreeItemId root = tree->GetRootItem();
    if (!root.IsOk()) return out;
    // Tree order, without recursion.
    std::vector<wxTreeItemId> stack{root};
    while (!stack.empty()) {
        const wxTreeItemId item = stack.back();
        stack.pop_back();
        if (tree->IsSelected(item)) {
            const std::uint32_t id = NodeOfItem(item);
            // The scene's own item can be selected but stands for no node.
            if (id != NODE_ID_NONE) out.push_back(id);
        }
        std::vector<wxTreeItemId> children;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk(); child = tree->GetNextChild(item, cookie))
            children.push_back(child);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

void SceneGraphWindow::SelectNodes(const std::vector<std::uint32_t>& nodeIDs)
{
    BeginUpdate();
    tree->UnselectAll();
    for (std::uint32_t id : nodeIDs) {
        const wxTreeItemId item = FindItem(id);
        if (!item.IsOk()) continue;
        tree->SelectItem(item, true);
        // Opens collapsed parents on the way; with several hits the last one ends up in view.
        tree->EnsureVisible(item);
    }
    EndUpdate();
}

void SceneGraphWindow::FindAndSelect(const wxString& text, bool exact)
{
    if (!scene) return;
    std::vector<std::uint32_t> found;
    // A search for "bolt" becomes "*bolt*" unless exact is set. No hit clears the selection, as
    // SelectNodes unselects first.
    scene->FindNodesByName(exact ? text : "*" + text + "*", !exact, found);
    SelectNodes(found);
}

void SceneGraphWindow::Find()
{
    FindDialog dialog(this, wxID_ANY, "Find node", GetKernel());
    // Points to a local object and is valid only while ShowModal runs.
    findDialog = &dialog;
    const int result = dialog.ShowModal();
    findDialog = nullptr;
    // The scene is tested after the dialog, since events handled while it was open may have taken
    // the scene away.
    if (result == wxID_OK && scene) FindAndSelect(dialog.GetText(), dialog.GetExactMatch()->GetValue());
}

void SceneGraphWindow::SelectNodesByMaterial(std::uint32_t materialID)
{
    if (selectMaterialAction) selectMaterialAction(materialID);
}

void SceneGraphWindow::ApplyMaterialToSelection(std::uint32_t materialID)
{
    if (applyMaterialAction) applyMaterialAction(materialID);
}

void SceneGraphWindow::SetTransformPane(wxWindow* pane)
{
    if (!pane || pane == transform) return;
    wxAuiPaneInfo& old = panes.GetPane("Transform");
    // Copied before DetachPane, which removes the entry that old refers to; the copy keeps the
    // dock position for the new panel.
    wxAuiPaneInfo placed = old.IsOk() ? old : wxAuiPaneInfo().Bottom().Layer(1).Position(1);
    if (old.IsOk()) panes.DetachPane(transform);
    if (transform) transform->Destroy();
    transform = pane;
    // The copy still names the panel just destroyed; AddPane enters the new one.
    placed.window = nullptr;
    panes.AddPane(pane, placed.Name("Transform").Caption("Transform"));
    panes.Update();
}

// ---- handlers -----------------------------------------------------------------------------------------

void SceneGraphWindow::OnSelectionChanged(wxTreeEvent& event)
{
    DeferOrRun(GUI_UPDATE_SELECTION, [this] { RunSelectionActions(); });
    event.Skip();
}

void SceneGraphWindow::OnEndLabelEdit(wxTreeEvent& event)
{
    event.Skip();
    if (event.IsEditCancelled() || !scene) return;
    const wxTreeItemId item = event.GetItem();
    if (!item.IsOk()) return;
    const wxString label = event.GetLabel();
    if (tree->GetItemImage(item) == SCENE_IMAGE && item == tree->GetRootItem()) {
        // The scene has no notification for its name: it is set through its own locked setter.
        scene->SetName(label);
        tree->SetItemText(item, label);
        return;
    }
    const std::uint32_t id = NodeOfItem(item);
    // Posted as an event rather than set directly, in contrast to the scene's own name above.
    if (id != NODE_ID_NONE) PostToSecondQueue(NewEvent<Event::SCENE_NODE_NAME_SET>(sceneID, id, label));
}

// Sets the node's own flag even under a switch node, where ToggleActive would change the active
// child instead.
void SceneGraphWindow::OnCheckToggled(wxTreeEvent& event)
{
    const std::uint32_t id = NodeOfItem(event.GetItem());
    if (!scene || id == NODE_ID_NONE || !scene->GetNode(id)) return;
    scene->SetActive(id, event.GetInt() != 0 ? 1 : 0, 0);
}

void SceneGraphWindow::OnBeginDrag(wxTreeEvent& event)
{
    event.Veto();   // the tree's own drag never starts: the nodes travel as data
    const bool alt = wxGetKeyState(WXK_ALT);
    SceneNodesDataObject data(sceneID);
    for (std::uint32_t id : GetSelectedNodeIDs()) data.AddNode(id);
    // A selection of the scene's own item alone yields no nodes and so no drag.
    if (data.GetNodes().empty()) return;
    wxDropSource source(data, this);
    source.DoDragDrop(wxDrag_AllowMove);
    altDown = alt;
}

void SceneGraphWindow::OnEndDrag(wxTreeEvent& event)
{
    altDown = wxGetKeyState(WXK_ALT);
    event.Skip();
}

void SceneGraphWindow::OnKeyDown(wxTreeEvent& event)
{
    altDown = event.GetKeyEvent().AltDown();
    event.Skip();
}

void SceneGraphWindow::OnCharHook(wxKeyEvent& event)
{
    if (presentationMode) return;   // swallowed: no key reaches the window
    event.Skip();
}

// ---- the factory --------------------------------------------------------------------------------------

Module* CreateSceneGraphWithWindow(const ModuleID& id, const wxString& name, Kernel* kernel)
{
    return new SceneGraph(id, name, kernel,
                          [](SceneGraph& module, const std::shared_ptr<SceneGraphLink>& link, int iconSize, bool floatOnParent) {
                              Kernel* k = module.GetKernel();
                              // The kernel may be null, or its GUI object may be no wxWindow; the
                              // frame then has no parent.
                              wxWindow* parent = k ? dynamic_cast<wxWindow*>(k->GetGui()) : nullptr;
                              long style = wxDEFAULT_FRAME_STYLE;
                              // wxWidgets requires a parent for this style.
                              if (floatOnParent && parent) style |= wxFRAME_FLOAT_ON_PARENT;
                              auto* window = new SceneGraphWindow(parent, "SceneGraph", wxSize(400, 500), module, link,
                                                                  iconSize, style);
                              window->Show();
                              return static_cast<SceneGraphView*>(window);
                          });
}

}  // namespace KELO
