/*
 * Tries the active render window first and falls back to the scene manager's list of IDs; without
 * a render manager or off the main thread it goes straight to the list.
 */
#include "kernel/currentscene.h"

#include "kernel/kernel.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/modules/renderwindow.h"
#include "platform/platform.h"
#include "scene/scenemanager.h"

#include <algorithm>
#include <vector>

namespace KELO {

std::uint16_t CurrentSceneID(Kernel& kernel)
{
    SceneManager* scenes = kernel.GetSceneManager();
    if (!scenes) return 0xFFFF;
    RenderManager* windows = kernel.GetRenderManager();
    if (windows && kernel.GetMainThreadID() == Platform::CurrentThreadID()) {
        if (RenderWindow* active = windows->GetActiveWindow()) {
            std::uint16_t sceneID = 0xFFFF;
            std::uint32_t cameraID = 0;
            // A window may be bound to no scene or to one the scene manager cannot find; both lead
            // to the fallback.
            if (windows->GetWindowBinding(active->GetWindowID(), sceneID, cameraID) && scenes->GetScene(sceneID)) return sceneID;
        }
    }
    std::vector<std::uint16_t> ids;
    scenes->GetSceneIDs(ids);
    return ids.empty() ? 0xFFFF : *std::min_element(ids.begin(), ids.end());
}

}  // namespace KELO
