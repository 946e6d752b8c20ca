#pragma once
// The module servers besides the import/export manager: the general modules, the manipulators and the
// render modules.

#include "kernel/modules/modulekinds.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/modules/serverbase.h"

namespace KELO {

class GeneralManager : public ServerBase<Module> {
public:
    explicit GeneralManager(Kernel& kernel) : ServerBase<Module>(kernel, SERVER_GENERAL, 4095) {}
};

class ManipulatorManager : public ServerBase<ManipulatorModule> {
public:
    explicit ManipulatorManager(Kernel& kernel) : ServerBase<ManipulatorModule>(kernel, SERVER_MANIPULATOR, 0) {}
    // Starts the preferred (else the first) manipulator for a window's camera; its ID when it is a
    // camera module, else ModuleID::NONE (and the instance is released again).
    ModuleID RunCameraManipulator(std::uint16_t sceneID, std::uint32_t cameraID, std::uint16_t windowID);
    // Releases every "Navigation" instance bound to the window, before the window closes, so that none
    // keeps driving a camera of a window that is gone.
    void ReleaseNavigationOfWindow(std::uint16_t windowID);
};

}  // namespace KELO
