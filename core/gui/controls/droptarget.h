#pragma once
// The drop target of the main window, its render notebook, the parameter pane, the console and every
// render window.
//   - Files: moved files open as new scenes (and are rendered, when the target opens render windows);
//     copied files go into the scene of a render window: the target's own, or the active one.
//   - Materials ("KELO_Material"), on a render window: a copy of the material lands on the node under
//     the mouse. A copy is renamed so that it replaces nothing; a move takes its name along and so
//     replaces a material of that name in the window's scene.
//   - Scene nodes are taken while dragging and refused on the drop: the parameter drop targets, which
//     derive from this one, handle them.
// A drop that changes nothing answers wxDragNone, so the source never takes it for done.
//
// The target is built before the kernel exists on the main window's targets: it asks for the kernel
// when something is dragged over it or dropped.

#include <wx/dnd.h>

#include <cstdint>
#include <functional>

class wxArrayString;

namespace KELO {

class Kernel;
class MaterialDataObject;
class Scene;
class SceneManager;
class SceneNodesDataObject;

// A window that shows a scene through a camera, as a drop needs it: render windows are such views.
class DropSceneView {
public:
    virtual ~DropSceneView() = default;
    // The scene the window shows (0xFFFF: none) and the camera node it looks through.
    virtual std::uint16_t GetDropSceneID() const = 0;
    virtual std::uint32_t GetDropCameraID() const = 0;
};

class DropTarget : public wxDropTarget {
public:
    enum Format : int {
        FORMAT_TEXT = 1,
        FORMAT_FILES = 2,
        FORMAT_MATERIAL = 4,
        FORMAT_SCENE_NODES = 8,
    };
    using KernelSource = std::function<Kernel*()>;
    // The active render window, for files copied onto a target that is no render window itself; by
    // default the render manager's active window.
    using ActiveViewSource = std::function<DropSceneView*()>;

    // target: the window the drop lands on (a DropSceneView for useOwnWindow and for materials);
    // formats: Format bits.
    DropTarget(wxWindow* target, int formats, bool openRenderWindows, bool useOwnWindow, KernelSource kernel,
               ActiveViewSource activeView = {});
    ~DropTarget() override;

    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;

    // What a drop of these files with that result does (the data part of OnData); the answer.
    wxDragResult DropFiles(const wxArrayString& files, wxDragResult result);
    // What a drop of that material at (x, y) of the target does; the answer.
    wxDragResult DropMaterial(std::uint32_t materialID, std::uint16_t materialSceneID, wxCoord x, wxCoord y,
                              wxDragResult result);

    // The node under (x, y) of a view of width x height pixels that looks through the camera, or
    // NODE_ID_NONE (also for an empty view or a camera without projection).
    static std::uint32_t PickNode(Scene& scene, std::uint32_t cameraID, int width, int height, int x, int y);
    // Puts a copy of the material into the window's scene and gives it to the node; false, and nothing
    // changes, when the material or its scene is gone. With a copy the name is made unique first.
    static bool ApplyDroppedMaterial(SceneManager& scenes, std::uint32_t materialID, std::uint16_t materialSceneID,
                                     std::uint32_t nodeID, Scene& windowScene, wxDragResult result);
    // The first free name of the copy series of name in the scene (" copy", " copy(2)", ...).
    static void MakeUniqueMaterialName(wxString& name, const Scene& scene);

    wxWindow* GetTargetWindow() const { return target; }

protected:
    // The format on offer while something is dragged over the target, and whether its data could be
    // read. GTK hands the data over only on the drop, so there only the format is known while dragging;
    // elsewhere the data is fetched.
    virtual wxDataFormat OfferedFormat(bool& haveData);
    // The format of the data fetched by GetData.
    wxDataFormat ReceivedFormat() const;
    DropSceneView* OwnView() const;
    DropSceneView* ActiveView() const;
    Kernel* GetKernel() const { return kernel ? kernel() : nullptr; }

    wxWindow* target;
    bool openRenderWindows;
    bool useOwnWindow;
    KernelSource kernel;
    ActiveViewSource activeView;
    // Owned by the composite data object; null when the target does not take the format.
    wxTextDataObject* text = nullptr;
    wxFileDataObject* files = nullptr;
    MaterialDataObject* material = nullptr;
    SceneNodesDataObject* nodes = nullptr;
};

}  // namespace KELO
