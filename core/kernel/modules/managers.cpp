#include "kernel/modules/managers.h"

namespace KELO {

ModuleID ManipulatorManager::RunCameraManipulator(std::uint16_t sceneID, std::uint32_t cameraID, std::uint16_t windowID)
{
    if (Kernel* kernel = Kernel::Get()) {
        ParameterRegistry& parameters = kernel->GetParameters();
        parameters.Set(ParameterID("Navigation", "sceneID", "predef"), wxString::Format("%lu", static_cast<unsigned long>(sceneID)), wxString());
        parameters.Set(ParameterID("Navigation", "nodeID", "predef"), wxString::Format("%lu", static_cast<unsigned long>(cameraID)), wxString());
        parameters.Set(ParameterID("Navigation", "windowID", "predef"), wxString::Format("%lu", static_cast<unsigned long>(windowID)), wxString());
    }
    const ModuleID id = CreateInstanceByName("*", true);
    auto instance = GetModuleInstance(id);
    if (!instance) return ModuleID();
    Handle::StartModuleThread(instance);
    if (instance->GetModuleType() & MODULE_CAMERA) return id;
    if (auto handle = HandleAt(id.ModuleIndex())) handle->ReleaseInstance(std::uint16_t(id.Instance()));
    return ModuleID();
}

std::uint16_t RenderManager::RenderScene(std::uint16_t sceneID, std::uint32_t cameraID, std::uint16_t, bool)
{
    LogHelper(wxString::Format("<RenderManager>Render windows are not available yet, scene %u (camera %lu) is not shown",
                               unsigned(sceneID), static_cast<unsigned long>(cameraID)),
              LOG_WARNING);
    return 0xFFFF;
}

}  // namespace KELO
