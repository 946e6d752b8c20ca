#include "kernel/modules/builtinmodules.h"
#include "scenegraph/gui/scenegraphwindow.h"
#include "scenegraph/gui/sgcommands.h"
#include "scenegraph/gui/sgeditcommands.h"

namespace KELO {

// Called by the program before the kernel starts (kelo_builtin_module in this folder's CMakeLists.txt):
// the program's "SceneGraph" shows its tree in a window of its own. The window's other parts add their
// setups here (SceneGraphWindow::AddSetup).
void RegisterSceneGraph()
{
    static bool setupsAdded = false;
    if (!setupsAdded) {
        setupsAdded = true;
        SceneGraphWindow::AddSetup(&AddSceneGraphEditing);
        SceneGraphWindow::AddSetup(&SceneGraphCommands::Install);
    }
    RegisterBuiltinModule("SceneGraph", &CreateSceneGraphWithWindow);
}

}  // namespace KELO
