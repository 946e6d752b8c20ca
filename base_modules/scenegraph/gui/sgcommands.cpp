/*
 * Builds the scene graph window's item menu and runs the commands behind it and behind the tree's
 * keys. Install reserves the shortcuts and binds handlers that share one CommandState. A menu
 * event reaches Run with the context node, a key reaches it through RunKey with the first selected
 * node, and the switch items go to SwitchChild instead. From there a command changes the scene
 * directly, posts an event to one of the window's queues, or hands long mesh work to SerialWork.
 * BuildContextMenu stores the context node before the menu opens, and the commands read it back
 * when they fire.
 */
#include "scenegraph/gui/sgcommands.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/threads/threadpool.h"
#include "kernel/kernel.h"
#include "kernel/kernelgui.h"
#include "kernel/params/shortcutkey.h"
#include "kernel/shortcutservice.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/modules/renderwindow.h"
#include "scene/geometry/geometrytext.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/nodes/switchnode.h"
#include "scenegraph/gui/scenegraphwindow.h"
#include "scenegraph/gui/sgeditcommands.h"
#include "scenegraph/gui/sgsoundsourcedialog.h"
#include "scenegraph/gui/sgtextdialog.h"
#include "scenegraph/gui/sgtexturemappingdialog.h"
#include "scenegraph/sgediting.h"
#include "scenegraph/sggeometryops.h"
#include "scenegraph/sgvisibility.h"

#include <wx/artprov.h>

#include <array>
#include <deque>
#include <functional>
#include <mutex>

namespace KELO::SceneGraphCommands {

namespace {

// The window's long geometry operations (flips, refinement, the box minimisation on meshes of millions
// of triangles) run on the kernel's thread pool, one after the other in the order given: two flips of
// one mesh must not both start from the unflipped mesh. The work holds the scene, never the window.
class SerialWork : public std::enable_shared_from_this<SerialWork> {
public:
    // Appends the work and starts a Drain when none is active, so at most one Drain takes from the
    // queue and the order of posting is kept. If a second flip is posted while the first runs, it
    // finds running true, stays in pending, and the active Drain takes it next.
    void Post(Kernel* kernel, std::function<void()> work)
    {
        EventHandler* handler = kernel ? kernel->GetEventHandler() : nullptr;
        // Without an event handler the work runs at once on the calling thread, and an exception
        // from it reaches the caller, since the catch below belongs to Drain.
        if (!handler) return work();
        {
            std::lock_guard<std::mutex> guard(lock);
            pending.push_back(std::move(work));
            // The active Drain looks at pending again under this same lock before it clears
            // running, so work added here cannot be missed.
            if (running) return;
            running = true;
        }
        // The job is added after the lock is released: a Drain that starts immediately takes the
        // same mutex, which is not recursive. shared_from_this needs the object to be held by a
        // shared_ptr, as CommandState does.
        handler->AddJob(std::make_unique<Drain>(shared_from_this()));
    }

private:
    // Pool job that empties the queue. It shares ownership of the SerialWork, so the queue
    // outlives a window that closes while an operation is still running.
    class Drain : public ThreadPoolJob {
    public:
        explicit Drain(std::shared_ptr<SerialWork> owner) : owner(std::move(owner)) {}
        void Run() override
        {
            for (;;) {
                std::function<void()> work;
                {
                    std::lock_guard<std::mutex> guard(owner->lock);
                    // Testing for an empty queue and clearing running happen under one lock;
                    // otherwise a Post between the two would leave its work with no Drain. On a
                    // stop request the remaining work stays in pending, and a later Post starts a
                    // Drain that takes it first.
                    if (owner->pending.empty() || StopRequested()) {
                        owner->running = false;
                        return;
                    }
                    work = std::move(owner->pending.front());
                    owner->pending.pop_front();
                }
                // A failed operation is logged and the loop goes on to the next one. If the
                // exception left Run instead, running would stay true and later posts would queue
                // up with nobody to take them.
                try {
                    // Called without the lock, so the window can go on posting during a long
                    // operation.
                    work();
                } catch (const std::exception& e) {
                    LogHelper(wxString("<SceneGraph>Geometry operation failed: ") + e.what(), LOG_ERROR);
                }
            }
        }
        wxString Describe() const override { return "scene graph geometry operation"; }

    private:
        std::shared_ptr<SerialWork> owner;
    };

    // Guards pending and running together; neither may be read or written without it.
    std::mutex lock;
    std::deque<std::function<void()>> pending;
    // True from the moment a Drain is ordered until that Drain finds the queue empty or is told to
    // stop.
    bool running = false;
};

// What one window's commands remember between them.
struct CommandState {
    SceneGraphVisibility::IsolatedView isolatedView;
    // Held by shared_ptr because the running Drain and the texture mapping callback keep the queue
    // too, and either may hold it longer than this state exists.
    std::shared_ptr<SerialWork> work = std::make_shared<SerialWork>();
};

// Indexed by menu ID minus ID_RESOLUTION_64, so the order must follow the IDs: 6012 gives index 2,
// which is 256. The menu labels are made from the same table.
const std::array<std::uint32_t, 5> RESOLUTIONS{64, 128, 256, 512, 1024};

// The first selected node: what a key acts on where a menu command acts on the context node.
std::uint32_t FirstSelected(const SceneGraphWindow& window)
{
    const std::vector<std::uint32_t> selection = window.GetSelectedNodeIDs();
    // An empty selection gives NODE_ID_NONE, which RunKey passes on untested, so the one-node
    // commands have to cope with it.
    return selection.empty() ? NODE_ID_NONE : selection.front();
}

// Moves the camera of the active render window, not one belonging to this window. The binding of
// that render window supplies the scene and camera IDs, and the fit itself is posted as an event.
void Fit(SceneGraphWindow& window, std::uint32_t nodeID)
{
    const CountedPtr<Scene> scene = window.GetScene();
    if (!scene || !scene->GetNode(nodeID)) return;
    Kernel* kernel = window.GetKernel();
    RenderManager* render = kernel ? kernel->GetRenderManager() : nullptr;
    RenderWindow* active = render ? render->GetActiveWindow() : nullptr;
    // GetWindowBinding fills both variables; when it fails the function returns before either is
    // used.
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t cameraID = NODE_ID_NONE;
    if (!active || !render->GetWindowBinding(active->GetWindowID(), sceneID, cameraID)) return;
    // The node ID counts in this window's scene, so sending it to a camera of another scene would
    // address an unrelated node.
    if (sceneID != window.GetSceneID()) {
        LogHelper("<SceneGraph>Fit will not be done because active window shows different scene then SceneGraph tries to fit.",
                  LOG_WARNING);
        return;
    }
    window.PostToSecondQueue(NewEvent<Event::SCENE_CAMERA_FIT>(sceneID, cameraID, nodeID));
}

// Works on the whole selection, not on the context node. The far distance is computed once from
// the scene, so all the selected nodes get the same depth range, starting at 0.01.
void ToggleProbes(SceneGraphWindow& window, bool isStatic)
{
    const CountedPtr<Scene> scene = window.GetScene();
    if (!scene) return;
    const float farDistance = SceneGraphVisibility::ProbeFarDistance(*scene);
    for (const std::uint32_t nodeID : window.GetSelectedNodeIDs())
        scene->ToggleEnvironmentProbe(nodeID, 0.01f, farDistance, static_cast<float>(window.GetCubeMapResolution()),
                                      isStatic ? 1 : 0);
}

// Toggle decides which nodes change and returns them as a list; the changes are then posted as
// events instead of being written to the scene here. The IsolatedView has to be the same object
// from one call to the next, which is why it lives in CommandState.
void ToggleIsolatedView(SceneGraphWindow& window, CommandState& state)
{
    const CountedPtr<Scene> scene = window.GetScene();
    if (!scene) return;
    for (const SceneGraphVisibility::ActiveChange& change : state.isolatedView.Toggle(*scene, window.GetSelectedNodeIDs()))
        window.PostToSecondQueue(NewEvent<Event::SCENE_NODE_ACTIVE_SET>(window.GetSceneID(), change.nodeID, change.active));
}

// Creates the node, inserts it under the parent, and then attaches the geometry, light or material
// that some kinds need. The attachments address the node by its ID in the scene, so they must come
// after Insert.
void CreateNode(SceneGraphWindow& window, int id)
{
    const CountedPtr<Scene> scene = window.GetScene();
    if (!scene) return;
    CountedPtr<SceneNode> node;
    // The labels are the IDs from ID_CREATE_ASSEMBLY (6015) to ID_CREATE_SOUND_SOURCE (6024)
    // written as numbers. They must stay in step with that enum and with KINDS in
    // BuildContextMenu, where entry 4, "GeometryText", becomes 6015 + 4 = 6019.
    switch (id) {
    case 6015: node = CountedPtr<SceneNode>(new SceneNode("Assembly", SceneNode::ASSEMBLY)); break;
    case 6016: node = CountedPtr<SceneNode>(new SceneNode("Root", SceneNode::ROOT)); break;
    case 6017: node = CountedPtr<SceneNode>(new Camera("Camera")); break;
    case 6018: node = CountedPtr<SceneNode>(new GeometryNode("Geometry")); break;
    case 6019: node = CountedPtr<SceneNode>(new GeometryNode("GeometryText")); break;
    case 6020: node = CountedPtr<SceneNode>(new LightNode("Light")); break;
    case 6021: node = CountedPtr<SceneNode>(new LODNode("LOD")); break;
    case 6022: node = CountedPtr<SceneNode>(new SwitchNode("Switch")); break;
    case 6023: node = CountedPtr<SceneNode>(new BackgroundNode("Background")); break;
    case 6024: node = CountedPtr<SceneNode>(new SoundSourceNode("SoundSource")); break;
    default: return;
    }
    // The node gets its ID from the scene before it is inserted; the ID that Insert returns is the
    // one used afterwards.
    node->SetID(scene->TakeNodeID());
    // The scene's own item stands for the root: new nodes go under it.
    const std::uint32_t context = window.GetContextNode();
    const std::uint32_t parentID = context == NODE_ID_NONE ? scene->GetRootID() : context;
    const std::uint32_t nodeID = scene->Insert(node, parentID);
    // When the insertion is refused there is no node to attach to, so no geometry, light or
    // material is made for it.
    if (nodeID == NODE_ID_NONE) return;
    // A text node is an ordinary GeometryNode, just like 6018; what sets it apart is the
    // GeometryText attached here. If the scene does not accept the geometry, the node stays
    // without one.
    if (id == 6019) {
        CountedPtr<Geometry> text(new GeometryText(scene->TakeGeometryID()));
        const std::uint32_t geometryID = scene->AddGeometry(text);
        if (geometryID != NODE_ID_NONE) scene->SetGeometry(nodeID, geometryID);
    } else if (id == 6020) {
        // A new light starts as a white point light; the fields not set here keep the defaults of
        // Light.
        Light light;
        light.type = Light::POINT;
        light.diffuse = {1, 1, 1, 1};
        scene->SetLight(nodeID, light);
    } else if (id == 6023) {
        // A scene may hold a "Background" material of the user's own making: the new node shows that one
        // instead of replacing it with a fresh default.
        std::uint32_t materialID = scene->GetMaterialID("Background");
        if (materialID == NODE_ID_NONE) materialID = scene->AddMaterial(CountedPtr<Material>(new Material("Background")));
        if (materialID != NODE_ID_NONE) scene->SetMaterial(nodeID, materialID);
    }
}

// Checks that the node exists in the scene and leaves the export to the main thread, unlike the
// scene requests here that go to the second queue.
void Save(SceneGraphWindow& window, std::uint32_t nodeID)
{
    const CountedPtr<Scene> scene = window.GetScene();
    if (!scene || !scene->GetNode(nodeID)) return;
    window.PostToMainThread(NewEvent<Event::SCENE_EXPORT>(wxString(), window.GetSceneID(), nodeID));
}

// Runs the command; nodeID is the node the one-node commands work on.
void Run(SceneGraphWindow& window, CommandState& state, int id, std::uint32_t nodeID)
{
    using namespace SceneGraphGeometry;
    // The scene may be null. The commands handled before the null test below either do without one
    // or, like CreateNode, test for it themselves.
    const CountedPtr<Scene> scene = window.GetScene();
    // This range and the next rely on the IDs being contiguous: an unrelated ID placed between the
    // two ends would be taken for a node kind or a resolution.
    if (id >= ID_CREATE_ASSEMBLY && id <= ID_CREATE_SOUND_SOURCE) return CreateNode(window, id);
    if (id >= ID_RESOLUTION_64 && id <= ID_RESOLUTION_1024) return window.SetCubeMapResolution(RESOLUTIONS[id - ID_RESOLUTION_64]);
    if (id == ID_OPTIMIZE_BVH) return window.PostToSecondQueue(NewEvent<Event::SCENE_BVH_OPTIMIZE>());
    // The modal dialog runs after the menu or key event that asked for it has ended.
    if (id == ID_FIND) {
        SceneGraphWindow* target = &window;
        // The call is queued on the window itself, and wxWidgets drops a handler's pending calls
        // when it is destroyed, so the plain pointer is not used after the window has gone.
        return window.CallAfter([target] { target->Find(); });
    }
    if (!scene) return;
    // The visibility commands get the nodes exactly as selected, while the expanded list below
    // serves the geometry operations.
    const std::vector<std::uint32_t> selected = window.GetSelectedNodeIDs();
    // The geometry operations work on the selection list: the selected nodes and everything below them.
    const std::vector<std::uint32_t> selection = SceneGraphEditing::SelectionList(*scene, selected);
    switch (id) {
    case ID_SHOW_HIDE: SceneGraphVisibility::ShowHide(*scene, selected, false); break;
    case ID_SHOW: SceneGraphVisibility::ShowHide(*scene, selected, true); break;
    case ID_SHOW_RECURSIVE: SceneGraphVisibility::ShowRecursive(*scene, selected); break;
    case ID_ISOLATED_VIEW: ToggleIsolatedView(window, state); break;
    case ID_FIT: Fit(window, nodeID); break;
    case ID_FLUSH: FlushMatrix(*scene, nodeID, false); break;
    case ID_FLUSH_SUBTREE: FlushMatrix(*scene, nodeID, true); break;
    case ID_DYNAMIC_PROBE: ToggleProbes(window, false); break;
    case ID_STATIC_PROBE: ToggleProbes(window, true); break;
    case ID_DIVIDE_DISCONTINUITY: Divide(*scene, nodeID, DivideMode::BY_DISCONTINUITY); break;
    case ID_DIVIDE_PRIMITIVES: Divide(*scene, nodeID, DivideMode::TO_PRIMITIVES); break;
    case ID_DEREFERENCE: Dereference(*scene, selection); break;
    case ID_GEOMETRY_TO_LOG: GeometryToLog(*scene, nodeID); break;
    // The posted jobs capture the scene by counted pointer and the IDs by value. They keep the
    // scene alive and work on the nodes chosen when the command was given, even if the selection
    // changes before their turn comes.
    case ID_MINIMIZE_AABB: state.work->Post(window.GetKernel(), [scene, nodeID] { MinimizeAABB(*scene, nodeID); }); break;
    case ID_FLIP_NORMALS: state.work->Post(window.GetKernel(), [scene, selection] { FlipNormals(*scene, selection); }); break;
    case ID_FLIP_CWCCW: state.work->Post(window.GetKernel(), [scene, selection] { FlipCwCcw(*scene, selection); }); break;
    case ID_SAVE: Save(window, nodeID); break;
    case ID_EDIT_SOUND_SOURCE: OpenSoundSourceDialog(window); break;
    case ID_EDIT_GEOMETRY_TEXT: OpenGeometryTextDialog(window); break;
    case ID_MAP_TEXTURE: {
        // The mappings queue up behind the window's other geometry operations.
        SceneGraphWindow* target = &window;
        // The callback shares the window's queue, so a mapping asked for after a flip starts when
        // the flip has ended. It asks the window for its kernel at the time of posting, so the
        // window must still exist then; the queued job itself does not need it.
        OpenMapTexture(window, [target, work = state.work](std::function<void()> job) { work->Post(target->GetKernel(), std::move(job)); });
        break;
    }
    case ID_SUBDIVIDE_PLANAR:
        state.work->Post(window.GetKernel(), [scene, selection] { SubdividePlanar(*scene, selection); });
        break;
    default: break;
    }
}

// Turns a "SetActiveChild" item into the switch's new value and posts it. A child's ID carries its
// position in the list the menu was built from: 6104 - 6102 selects child 2.
void SwitchChild(SceneGraphWindow& window, int id)
{
    const CountedPtr<Scene> scene = window.GetScene();
    const std::uint32_t switchID = window.GetContextNode();
    if (!scene || !scene->GetNode(switchID)) return;
    // The two fixed items are tested before the subtraction, since their IDs lie below
    // ID_SWITCH_FIRST_CHILD and would come out negative: 6100 - 6102 is -2.
    const std::int64_t value = id == ID_SWITCH_SHOW_ALL ? SwitchNode::ACTIVE_CHILD_ALL
                               : id == ID_SWITCH_HIDE_ALL ? SwitchNode::ACTIVE_CHILD_NONE
                                                          : std::int64_t(id - ID_SWITCH_FIRST_CHILD);
    window.PostToSecondQueue(NewEvent<Event::SCENE_NODE_SWITCH_CHILD_SET>(window.GetSceneID(), switchID, value));
}

// The keys of the tree; true when the key ran a command.
bool RunKey(SceneGraphWindow& window, CommandState& state, int key, bool ctrl, bool shift, bool alt)
{
    // Folds lower case to upper case so that one label serves both: 'h' (104) minus 32 is 'H'
    // (72).
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    const std::uint32_t selected = FirstSelected(window);
    // The editing keys (Delete, F2, copy, paste, group, merge, combine) are the editing commands' own.
    if (ctrl) {
        // Combinations with Ctrl and Shift are left alone here; the ones in use belong to the
        // editing commands.
        if (shift) return false;
        switch (key) {
        // Alt makes the difference between the two commands: Ctrl+H is Show/Hide and Ctrl+Alt+H is
        // Show.
        case 'H': Run(window, state, alt ? ID_SHOW : ID_SHOW_HIDE, selected); return true;
        case 'T': Run(window, state, ID_DIVIDE_DISCONTINUITY, selected); return true;
        case 'F': Run(window, state, ID_FIND, selected); return true;
        default: return false;
        }
    }
    // Shift is not tested for the plain letters, so Shift+F fits as well, while Alt+F is left
    // alone.
    if (key == 'F' && !alt) {
        Run(window, state, ID_FIT, selected);
        return true;
    }
    if (key == 'V' && !alt) {
        Run(window, state, ID_ISOLATED_VIEW, selected);
        return true;
    }
    return false;
}

// Scales the art to the 16 by 16 pixels of the other menu pictures. When there is no usable art
// the result is an invalid bitmap, which Append leaves off the item.
wxBitmap Art(const wxArtID& id)
{
    wxImage image = wxArtProvider::GetBitmap(id, wxART_OTHER).ConvertToImage();
    if (image.IsOk()) image.Rescale(16, 16, wxIMAGE_QUALITY_HIGH);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

// Uses the same numbering as the pictures of the tree items. Scale returns a new image, so the
// shared list keeps its original size, and an index outside the list gives an invalid bitmap.
wxBitmap KindImage(int index)
{
    const std::vector<wxImage>& images = SceneGraphWindow::NodeImages();
    if (index < 0 || std::size_t(index) >= images.size() || !images[std::size_t(index)].IsOk()) return wxBitmap();
    return wxBitmap(images[std::size_t(index)].Scale(16, 16, wxIMAGE_QUALITY_HIGH));
}

wxMenuItem* Append(wxMenu& menu, int id, const wxString& label, const wxBitmap& bitmap = wxBitmap())
{
    auto* item = new wxMenuItem(&menu, id, label);
    // The bitmap is set before the item joins the menu, as some wxWidgets ports need. After the
    // append the menu owns the item.
    if (bitmap.IsOk()) item->SetBitmap(bitmap);
    return menu.Append(item);
}

}  // namespace

// The picture index of the tree item decides the title and the extra items: 4 gives the title
// "Geometry" and the geometry commands, 7 the list of a switch's children. An invalid item gives
// -1, the title "Unknown" and no context node. The submenus are filled first and attached to the
// menu near the end.
std::unique_ptr<wxMenu> BuildContextMenu(SceneGraphWindow& window, const wxTreeItemId& item)
{
    static const char* const TITLES[] = {"Scene", "Assembly", "Root", "Camera", "Geometry", "Light",
                                         "LOD", "Switch", "Background", "SoundSource"};
    const int image = item.IsOk() ? window.GetTree()->GetItemImage(item) : -1;
    const std::uint32_t contextNode = item.IsOk() ? window.NodeOfItem(item) : NODE_ID_NONE;
    // Stored while the menu is built because the command events carry just the item's ID; the
    // handlers ask the window for the node when they fire.
    window.SetContextNode(contextNode);
    auto menu = std::make_unique<wxMenu>(image >= 0 && image < 10 ? TITLES[image] : "Unknown");

    // The editing items lead to the editing commands, bound by their own setup under the same IDs.
    Append(*menu, SCENEGRAPH_CUT, "Cut\tCtrl+X", Art(wxART_CUT));
    Append(*menu, SCENEGRAPH_COPY, "Copy\tCtrl+C", Art(wxART_COPY));
    Append(*menu, SCENEGRAPH_PASTE, "Paste\tCtrl+V", Art(wxART_PASTE));
    Append(*menu, SCENEGRAPH_DELETE, "Delete\tDel", Art(wxART_DELETE));
    menu->AppendSeparator();
    Append(*menu, SCENEGRAPH_EDIT_LABEL, "Edit label\tF2");
    Append(*menu, ID_FIND, "Find\tCtrl+F");
    menu->AppendSeparator();
    auto* node = new wxMenu;
    Append(*node, ID_FIT, "Fit\tF");
    auto* selection = new wxMenu;
    Append(*selection, ID_SHOW_HIDE, "Show/Hide\tCtrl+H");
    Append(*selection, ID_SHOW, "Show\tCtrl+Alt+H");
    Append(*selection, ID_SHOW_RECURSIVE, "Show recursive");
    Append(*selection, ID_ISOLATED_VIEW, "Isolated &View On/Off\tV");
    selection->AppendSeparator();
    Append(*selection, SCENEGRAPH_MERGE, "Merge\tCtrl+Shift+M");
    Append(*selection, SCENEGRAPH_COMBINE, "Combine\tAlt+C");
    Append(*selection, SCENEGRAPH_GROUP, "Group into assembly node\tCtrl+Shift+G");
    Append(*selection, ID_DEREFERENCE, "Dereference");
    selection->AppendSeparator();
    Append(*selection, ID_FLIP_NORMALS, "Flip normals");
    Append(*selection, ID_FLIP_CWCCW, "Flip CwCcw");
    Append(*selection, ID_MAP_TEXTURE, "Map texture");
    selection->AppendSeparator();
    Append(*selection, SCENEGRAPH_PASTE_MATERIAL, "Paste material\tCtrl+Shift+V");
    auto* create = new wxMenu;
    static const char* const KINDS[] = {"Assembly", "Root", "Camera", "Geometry", "GeometryText",
                                        "Light", "LOD", "Switch", "Background", "SoundSource"};
    // Geometry and GeometryText share picture 4, so from there on the picture index is one behind
    // the position. Entry 5, "Light", has the command ID 6015 + 5 = 6020 and picture 5.
    static const int KIND_IMAGES[] = {1, 2, 3, 4, 4, 5, 6, 7, 8, 9};
    for (int k = 0; k < 10; ++k) Append(*create, ID_CREATE_ASSEMBLY + k, KINDS[k], KindImage(KIND_IMAGES[k]));
    auto* flush = new wxMenu;
    Append(*flush, ID_FLUSH, "Flush matrix");
    Append(*flush, ID_FLUSH_SUBTREE, "Flush matrix subTree");
    auto* advanced = new wxMenu;
    Append(*advanced, ID_SAVE, "Save", Art(wxART_FILE_SAVE));

    const CountedPtr<Scene> scene = window.GetScene();
    // Without a scene the menu still opens, but with no items that depend on the kind of the node.
    if (scene) {
        if (image == SceneGraphWindow::SCENE_IMAGE) {
            advanced->AppendSeparator();
            Append(*advanced, ID_OPTIMIZE_BVH, "Optimize BVH");
        }
        const CountedPtr<SceneNode> contextSceneNode = scene->GetNode(contextNode);
        // The picture comes from the tree and the node from the scene, so both are tested before
        // items for that kind are offered.
        if (contextSceneNode && image == 4) {
            node->AppendSeparator();
            Append(*node, ID_DIVIDE_DISCONTINUITY, "Divide by discontinuity\tCtrl+T");
            Append(*node, ID_DIVIDE_PRIMITIVES, "Divide to primitives");
            Append(*node, ID_GEOMETRY_TO_LOG, "Geometry to LOG");
            Append(*node, ID_MINIMIZE_AABB, "Minimize AABB");
            Append(*node, ID_SUBDIVIDE_PLANAR, "Subdivide planar");
            Append(*node, ID_EDIT_GEOMETRY_TEXT, "Edit GeometryText");
            node->AppendSeparator();
            Append(*node, SCENEGRAPH_COPY_MATERIAL, "Copy material\tCtrl+Shift+C");
            Append(*node, SCENEGRAPH_SELECT_SAME_MATERIAL, "Select nodes with the same material");
        } else if (contextSceneNode && image == 8) {
            node->AppendSeparator();
            Append(*node, SCENEGRAPH_COPY_MATERIAL, "Copy material\tCtrl+Shift+C");
            Append(*node, SCENEGRAPH_SELECT_SAME_MATERIAL, "Select nodes with the same material");
        } else if (contextSceneNode && image == 7) {
            auto* children = new wxMenu;
            children->AppendRadioItem(ID_SWITCH_SHOW_ALL, "Show All");
            children->AppendRadioItem(ID_SWITCH_HIDE_ALL, "Hide All");
            std::vector<CountedPtr<SceneNode>> kids;
            scene->GetChildren(contextNode, kids);
            // The ID range has room for 6999 - 6102 + 1 = 898 children; later ones get no item. A
            // null child still gets an item with an empty label, because skipping it would shift
            // the positions that SwitchChild computes from the IDs.
            for (std::size_t i = 0; i < kids.size() && ID_SWITCH_FIRST_CHILD + int(i) <= ID_SWITCH_LAST_CHILD; ++i)
                children->AppendRadioItem(ID_SWITCH_FIRST_CHILD + int(i), kids[i] ? kids[i]->name : wxString());
            // The type is checked before the cast, since the picture alone does not prove that the
            // node is a SwitchNode. The value is loaded once, so the tests below all judge the
            // same one.
            const std::int64_t active = contextSceneNode->type == SceneNode::SWITCH
                                            ? static_cast<const SwitchNode&>(*contextSceneNode).activeChild.load()
                                            : SwitchNode::ACTIVE_CHILD_NONE;
            if (active == SwitchNode::ACTIVE_CHILD_ALL)
                children->Check(ID_SWITCH_SHOW_ALL, true);
            else if (active >= 0 && std::size_t(active) < kids.size() && ID_SWITCH_FIRST_CHILD + active <= ID_SWITCH_LAST_CHILD)
                children->Check(ID_SWITCH_FIRST_CHILD + int(active), true);
            else
                children->Check(ID_SWITCH_HIDE_ALL, true);
            node->AppendSubMenu(children, "SetActiveChild");
        } else if (contextSceneNode && image == 9) {
            Append(*node, ID_EDIT_SOUND_SOURCE, "Edit SoundSource");
        }
    }
    // Attaching a submenu hands its ownership to the menu.
    menu->AppendSubMenu(node, "Node");
    menu->AppendSubMenu(selection, "Selection");
    menu->AppendSubMenu(create, "Create node");
    menu->AppendSubMenu(flush, "Flush");
    menu->AppendSubMenu(advanced, "Scene / advanced");

    auto* probes = new wxMenu;
    probes->AppendCheckItem(ID_DYNAMIC_PROBE, "&Dynamic environment probe",
                            "Creates cube map render target (only if it does not already exist)\n \t\t\tand associates it with this node. Renders the scene into the cube map every frame.\n \t\t\tCAUTION: Cube map rendering is very resource intensive (6 extra render passes),\n \t\t\tso enable this for as few nodes as possible.");
    probes->AppendCheckItem(ID_STATIC_PROBE, "&Static environment probe",
                            "Creates cube map render target (only if it does not already exist)\n \t\t\tand associates it with this node. Renders the scene into the cube map only in this frame.");
    // The check marks describe the selection and not the context node, matching ToggleProbes,
    // which also works on the selection.
    const SceneGraphVisibility::ProbeState probeState =
        SceneGraphVisibility::GetEnvironmentProbeState(scene.Get(), window.GetSelectedNodeIDs());
    probes->Check(ID_DYNAMIC_PROBE, probeState.dynamic);
    probes->Check(ID_STATIC_PROBE, probeState.isStatic);
    probes->AppendSeparator();
    // The consecutive radio items form one group, so checking the window's current resolution
    // clears the others.
    for (std::size_t r = 0; r < RESOLUTIONS.size(); ++r) {
        const int id = ID_RESOLUTION_64 + int(r);
        probes->AppendRadioItem(id, wxString::Format("Resolution %u", RESOLUTIONS[r]));
        if (RESOLUTIONS[r] == window.GetCubeMapResolution()) probes->Check(id, true);
    }
    menu->AppendSubMenu(probes, "Environment probe");
    return menu;
}

namespace {

// One reserved key: the modifiers are MOD_ bits combined with OR, 0 for none, and the key code is
// a WXK_ value or an upper-case letter.
struct Shortcut {
    std::int32_t modifiers;
    std::int32_t keyCode;
    const char* description;
};

// The window's keys as the application's shortcut list shows them. They are only reserved (no callback):
// a key still reaches the tree, whose key handling runs the command.
const Shortcut SHORTCUTS[] = {
    {0, WXK_DELETE, "Delete"},
    {0, WXK_F2, "Edit label"},
    {ShortcutKey::MOD_CTRL, 'F', "Find"},
    {0, 'F', "Fit"},
    {ShortcutKey::MOD_CTRL, 'T', "Divide by discontinuity"},
    {ShortcutKey::MOD_CTRL | ShortcutKey::MOD_SHIFT, 'C', "Copy material"},
    {ShortcutKey::MOD_CTRL, 'H', "Show/Hide"},
    {ShortcutKey::MOD_CTRL | ShortcutKey::MOD_ALT, 'H', "Show"},
    {0, 'V', "Isolated view on/off"},
    {ShortcutKey::MOD_CTRL | ShortcutKey::MOD_SHIFT, 'M', "Merge"},
    {ShortcutKey::MOD_ALT, 'C', "Combine"},
    {ShortcutKey::MOD_CTRL | ShortcutKey::MOD_SHIFT, 'G', "Group into assembly node"},
    {ShortcutKey::MOD_CTRL | ShortcutKey::MOD_SHIFT, 'V', "Paste material"},
};

// Reserves the keys that are free; the window gives back, when it goes, only the keys it got, so a
// second window never takes the first one's keys away.
void RegisterShortcuts(SceneGraphWindow& window)
{
    Kernel* kernel = window.GetKernel();
    std::shared_ptr<ShortcutService> service = kernel && kernel->GetGui() ? kernel->GetGui()->GetShortcuts() : nullptr;
    // Without a kernel, GUI or service nothing is reserved, yet the keys still work, since the
    // tree's own handler runs them.
    if (!service) return;
    // Shared by the registration answers and the destroy handler, which both may run after this
    // function has returned.
    auto owned = std::make_shared<std::vector<ShortcutKey>>();
    for (const Shortcut& s : SHORTCUTS) {
        const ShortcutKey key{s.modifiers, s.keyCode};
        service->RequestRegister(key, 0, {}, nullptr, "SceneGraph", s.description, [owned, key](bool registered) {
            // A refused key is not recorded, so closing this window does not release a key that
            // someone else holds.
            if (registered) owned->push_back(key);
        });
    }
    // A weak reference, so an open window does not keep the service alive, and closing after the
    // service has gone releases nothing.
    std::weak_ptr<ShortcutService> weakService = service;
    SceneGraphWindow* target = &window;
    window.Bind(wxEVT_DESTROY, [target, owned, weakService](wxWindowDestroyEvent& event) {
        event.Skip();
        // Destroy events propagate from child windows to their parents. Without this test, closing
        // a child dialog would give back the keys while the window is still open.
        if (event.GetEventObject() != target) return;
        if (std::shared_ptr<ShortcutService> s = weakService.lock())
            for (const ShortcutKey& key : *owned) s->RequestUnregister(key, 0);
        owned->clear();
    });
}

}  // namespace

// The handlers hold the state by shared_ptr, so it lives as long as their bindings. The window's
// tree must already exist, because the menu and key handlers are bound on it. Each call makes a
// new state with a queue of its own and binds everything again, so one call per window is what
// keeps the geometry operations in a single order.
void Install(SceneGraphWindow& window)
{
    auto state = std::make_shared<CommandState>();
    SceneGraphWindow* target = &window;
    RegisterShortcuts(window);
    // Each command by its own ID: the window's other parts bind theirs beside these.
    std::vector<int> ids{ID_SHOW_HIDE,      ID_SHOW,           ID_SHOW_RECURSIVE,       ID_ISOLATED_VIEW,
                         ID_FIT,            ID_FLUSH,          ID_FLUSH_SUBTREE,        ID_DYNAMIC_PROBE,
                         ID_STATIC_PROBE,   ID_DIVIDE_DISCONTINUITY, ID_DIVIDE_PRIMITIVES, ID_DEREFERENCE,
                         ID_GEOMETRY_TO_LOG, ID_MINIMIZE_AABB, ID_FLIP_NORMALS,         ID_FLIP_CWCCW,
                         ID_OPTIMIZE_BVH,   ID_SAVE,           ID_SUBDIVIDE_PLANAR,     ID_FIND,
                         ID_EDIT_SOUND_SOURCE, ID_EDIT_GEOMETRY_TEXT, ID_MAP_TEXTURE};
    for (int id = ID_RESOLUTION_64; id <= ID_RESOLUTION_1024; ++id) ids.push_back(id);
    for (int id = ID_CREATE_ASSEMBLY; id <= ID_CREATE_SOUND_SOURCE; ++id) ids.push_back(id);
    for (const int id : ids)
        window.Bind(wxEVT_MENU, [target, state](wxCommandEvent& event) {
            // The context node is read when the event fires, so one binding serves every menu
            // opened later.
            Run(*target, *state, event.GetId(), target->GetContextNode());
        }, id);
    // The whole range is bound at once because the number of children differs from switch to
    // switch.
    window.Bind(wxEVT_MENU, [target](wxCommandEvent& event) { SwitchChild(*target, event.GetId()); }, ID_SWITCH_SHOW_ALL,
                ID_SWITCH_LAST_CHILD);
    window.GetTree()->Bind(wxEVT_TREE_ITEM_MENU, [target](wxTreeEvent& event) {
        std::unique_ptr<wxMenu> menu = BuildContextMenu(*target, event.GetItem());
        // The event's point is relative to the tree, while PopupMenu expects coordinates of the
        // window, hence the way through screen coordinates. PopupMenu returns once the menu is
        // dismissed, so the local pointer can own it.
        target->PopupMenu(menu.get(), target->ScreenToClient(target->GetTree()->ClientToScreen(event.GetPoint())));
        event.Skip();
    });
    window.GetTree()->Bind(wxEVT_TREE_KEY_DOWN, [target, state](wxTreeEvent& event) {
        const wxKeyEvent& key = event.GetKeyEvent();
        // The result is not used: the event is skipped either way, so the editing commands'
        // handler on the same tree sees the key too. A combination handled in both places would
        // therefore run two commands.
        RunKey(*target, *state, key.GetKeyCode(), key.ControlDown(), key.ShiftDown(), key.AltDown());
        event.Skip();   // the window keeps its Alt-down flag
    });
    // The Info pane follows the focused item.
    window.AddSelectionAction([target] {
        wxTextCtrl* info = target->GetInfoCtrl();
        if (!info) return;
        const wxTreeItemId focused = target->GetTree()->GetFocusedItem();
        if (!focused.IsOk()) {
            info->SetValue(wxString());
            return;
        }
        const CountedPtr<Scene> scene = target->GetScene();
        // The scene's own item is recognised by its picture and reported separately, because a
        // node ID alone would not tell it from an item without a node.
        const bool sceneItem = target->GetTree()->GetItemImage(focused) == SceneGraphWindow::SCENE_IMAGE;
        info->SetValue(SceneGraphVisibility::InfoText(scene.Get(), target->GetSceneID(), sceneItem, target->NodeOfItem(focused)));
    });
}

}  // namespace KELO::SceneGraphCommands
