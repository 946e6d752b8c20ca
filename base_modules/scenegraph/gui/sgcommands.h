#pragma once
// The scene graph window's context menu, its shortcuts and the commands behind both: the geometry
// operations, visibility, isolated view, fit, environment probes, node creation, BVH optimisation and
// saving. Install binds them on a window (a window setup, see SceneGraphWindow::AddSetup).
//
// The menu's editing items (cut, copy, paste, delete, label, merge, group, materials) carry the IDs of
// the editing commands, which their own setup binds. Menu commands of one node work on the node the
// menu was opened on (the context node). Keys work on the selection: a key typed in the tree acts on what is selected there, never on the item a menu was
// last opened on.

#include <wx/menu.h>
#include <wx/treebase.h>

#include <cstdint>
#include <memory>

namespace KELO {

class SceneGraphWindow;

namespace SceneGraphCommands {

enum COMMAND_ID : int {
    ID_SHOW_HIDE = 6000,
    ID_SHOW = 6001,
    ID_SHOW_RECURSIVE = 6002,
    ID_ISOLATED_VIEW = 6003,
    ID_FIT = 6004,
    ID_FLUSH = 6005,
    ID_FLUSH_SUBTREE = 6006,
    ID_DYNAMIC_PROBE = 6008,
    ID_STATIC_PROBE = 6009,
    ID_RESOLUTION_64 = 6010,   // to 6014: 64, 128, 256, 512, 1024
    ID_RESOLUTION_1024 = 6014,
    ID_CREATE_ASSEMBLY = 6015,   // to 6024: Assembly, Root, Camera, Geometry, GeometryText, Light, LOD,
    ID_CREATE_SOUND_SOURCE = 6024,   // Switch, Background, SoundSource
    ID_DIVIDE_DISCONTINUITY = 6025,
    ID_DIVIDE_PRIMITIVES = 6026,
    ID_DEREFERENCE = 6030,
    ID_GEOMETRY_TO_LOG = 6031,
    ID_MINIMIZE_AABB = 6032,
    ID_FLIP_NORMALS = 6033,
    ID_FLIP_CWCCW = 6034,
    ID_OPTIMIZE_BVH = 6036,
    ID_FIND = 6037,
    ID_SAVE = 6039,
    ID_MAP_TEXTURE = 6040,
    ID_SUBDIVIDE_PLANAR = 6041,
    ID_EDIT_GEOMETRY_TEXT = 6042,
    ID_EDIT_SOUND_SOURCE = 6043,
    // The switch's "SetActiveChild" items: "Show All", "Hide All", then one per child.
    ID_SWITCH_SHOW_ALL = 6100,
    ID_SWITCH_HIDE_ALL = 6101,
    ID_SWITCH_FIRST_CHILD = 6102,
    ID_SWITCH_LAST_CHILD = 6999,
};

// Binds the item menu, the tree's keys and every command of the menu on the window.
void Install(SceneGraphWindow& window);

// The context menu of the tree item; the context node becomes the item's node.
std::unique_ptr<wxMenu> BuildContextMenu(SceneGraphWindow& window, const wxTreeItemId& item);

}  // namespace SceneGraphCommands
}  // namespace KELO
