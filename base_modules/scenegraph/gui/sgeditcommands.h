#pragma once
// The scene graph window's editing commands and its Transform pane. A window setup
// (SceneGraphWindow::AddSetup) binds the commands as menu commands on the window, under the IDs below,
// and as keys typed in the tree: Delete, F2 (edit label), Ctrl+C / Ctrl+X / Ctrl+V (copy, cut, paste
// nodes), Ctrl+Shift+C / Ctrl+Shift+V (copy, paste material), Ctrl+Shift+G (group), Ctrl+Shift+M
// (merge) and Alt+C (combine). It also docks the Transform pane, which follows the focused node, and
// answers other windows' material requests.
//
// Nodes and materials travel through the clipboard in the program's own formats (clipboarddata.h);
// what another program put there names none of this program's scenes and is refused.

#include <wx/defs.h>

namespace KELO {

class SceneGraphWindow;

enum SceneGraphEditCommand : int {
    SCENEGRAPH_MERGE = 6027,
    SCENEGRAPH_COMBINE = 6028,
    SCENEGRAPH_GROUP = 6029,
    SCENEGRAPH_SELECT_SAME_MATERIAL = 6035,
    SCENEGRAPH_DELETE = 6045,
    SCENEGRAPH_COPY = 6046,
    SCENEGRAPH_CUT = 6047,
    SCENEGRAPH_PASTE = 6048,
    SCENEGRAPH_COPY_MATERIAL = 6049,
    SCENEGRAPH_PASTE_MATERIAL = 6050,
    SCENEGRAPH_EDIT_LABEL = 6051,
};

// The window setup that adds all of the above.
void AddSceneGraphEditing(SceneGraphWindow& window);

}  // namespace KELO
