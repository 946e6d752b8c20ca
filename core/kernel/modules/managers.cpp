/*
 * Starts a camera manipulator for a window and releases the navigation instances bound to one.
 * Both reach an instance's handle through the module index in its ID.
 */
#include "kernel/modules/managers.h"

namespace KELO {

ModuleID ManipulatorManager::RunCameraManipulator(std::uint16_t sceneID, std::uint32_t cameraID, std::uint16_t windowID)
{
    {
        // Set before the instance is created, so its constructor can already find the scene,
        // camera and window.
        ParameterRegistry& parameters = serverKernel.GetParameters();
        parameters.Set(ParameterID("Navigation", "sceneID", "predef"), wxString::Format("%lu", static_cast<unsigned long>(sceneID)), wxString());
        parameters.Set(ParameterID("Navigation", "nodeID", "predef"), wxString::Format("%lu", static_cast<unsigned long>(cameraID)), wxString());
        parameters.Set(ParameterID("Navigation", "windowID", "predef"), wxString::Format("%lu", static_cast<unsigned long>(windowID)), wxString());
    }
    const ModuleID id = CreateInstanceByName("*", true);
    auto instance = GetModuleInstance(id);
    if (!instance) return ModuleID();
    Handle::StartModuleThread(instance);
    if (instance->GetModuleType() & MODULE_CAMERA) return id;
    // The thread already runs here, so the release stops it and waits for it; the local reference
    // keeps the object alive until this function returns.
    if (auto handle = HandleAt(id.ModuleIndex())) handle->ReleaseInstance(std::uint16_t(id.Instance()));
    return ModuleID();
}

void ManipulatorManager::ReleaseNavigationOfWindow(std::uint16_t windowID)
{
    Instances instances;
    // The list holds shared references, so releasing an instance does not disturb the loop.
    FindModuleInstances(instances, "Navigation", Handle::NO_INSTANCE);
    for (const auto& [instance, number] : instances) {
        const auto* camera = dynamic_cast<const CameraModule*>(instance.get());
        if (!camera || camera->GetWindowID() != windowID) continue;
        const ModuleID id = instance->GetModuleID();
        if (auto handle = HandleAt(id.ModuleIndex())) handle->ReleaseInstance(number);
    }
}

}  // namespace KELO
