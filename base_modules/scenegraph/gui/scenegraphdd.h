#pragma once
// The drop target of the scene graph window's tree. Dropped onto an item:
//   - files are imported under the item's node, in the order of the list, into the window's scene;
//   - a material ("KELO_Material") is copied into the window's scene and given to the node and its
//     whole subtree. A copy takes a free name of its copy series; a move keeps its name unless another
//     material of the window's scene has it (it never replaces a material silently);
//   - scene nodes ("KELO_SceneNodes") are moved under the node, or copied when Alt was held or they come
//     from another scene.
// Materials and nodes travel as IDs of this process's scenes: data that another process offers under
// these formats is refused, never read as IDs here. Every refusal answers wxDragNone and changes nothing.

#include "gui/controls/droptarget.h"

#include <cstdint>

class wxTreeCtrl;

namespace KELO {

class SceneGraphWindow;

class SceneGraphDD : public DropTarget {
public:
    SceneGraphDD(SceneGraphWindow& window, wxTreeCtrl* tree);

    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;
    // What the drop of the data already received does at (x, y) of the tree (OnData after GetData).
    wxDragResult Drop(wxCoord x, wxCoord y, wxDragResult suggested);

protected:
    // Whether the drag under way started in this process (a window of this program).
    virtual bool IsFromThisProcess() const;

private:
    wxDragResult DropFiles(std::uint32_t targetNode, wxDragResult suggested);
    wxDragResult DropMaterial(std::uint32_t targetNode, wxDragResult suggested);
    wxDragResult DropNodes(std::uint32_t targetNode, wxDragResult suggested);

    SceneGraphWindow& window;
    wxTreeCtrl* tree;
};

}  // namespace KELO
