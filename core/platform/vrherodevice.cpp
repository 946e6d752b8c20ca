/*
 * Binds the headset's two libraries at run time by filling tables of function pointers from
 * exported names. The display table is published only when every entry was found, and a failure
 * leaves a message in the error string. The controller table is filled directly, and its
 * completeness is judged by HasTracker.
 */
#include "platform/vrherodevice.h"

#include "platform/hmdlibraries.h"

namespace KELO::Platform::VRHero {

bool Device::LoadDisplay()
{
    if (displayLibrary.IsLoaded()) return true;
    const std::string path = HMDLibraryPath(VRHERO_LIBRARY);
    if (!displayLibrary.Load(path)) {
        error = "display library not loaded: " + displayLibrary.LastError();
        return false;
    }
    DisplayLibrary d;
// The member's name is also the exported symbol looked up, so renaming a member of DisplayLibrary
// changes what is searched for.
#define KELO_LOOK_UP(name) d.name = displayLibrary.GetFunction<decltype(d.name)>(#name)
    KELO_LOOK_UP(getVersion);
    KELO_LOOK_UP(initHMDDevice);
    KELO_LOOK_UP(getHMDLastError);
    KELO_LOOK_UP(getHMDDeviceCount);
    KELO_LOOK_UP(getHMDMonitors);
    KELO_LOOK_UP(setHMDIMU);
    KELO_LOOK_UP(initHMDPositionTracker);
    KELO_LOOK_UP(setHMDPositionCalibration);
    KELO_LOOK_UP(getHMDResolutionFramerate);
    KELO_LOOK_UP(getGLProjectionMatrices);
    KELO_LOOK_UP(getHMDIPDinM);
    KELO_LOOK_UP(getHMDPositionOrientation);
    KELO_LOOK_UP(freeHMDDevices);
#undef KELO_LOOK_UP
    if (!d.getVersion || !d.initHMDDevice || !d.getHMDLastError || !d.getHMDDeviceCount || !d.getHMDMonitors ||
        !d.setHMDIMU || !d.initHMDPositionTracker || !d.setHMDPositionCalibration || !d.getHMDResolutionFramerate ||
        !d.getGLProjectionMatrices || !d.getHMDIPDinM || !d.getHMDPositionOrientation || !d.freeHMDDevices) {
        error = "display library " + path + " lacks an entry point";
        // Unloading makes the next call try again; a library left loaded would take the early
        // return and report success with an empty table.
        displayLibrary.Unload();
        return false;
    }
    display = d;
    error.clear();
    return true;
}

bool Device::LoadTracker()
{
    // A library that is already loaded is kept, and its two entries are simply looked up again.
    if (!trackerLibrary.IsLoaded() && !trackerLibrary.Load(HMDLibraryPath(VRHERO_TRACKER_LIBRARY))) return false;
    tracker.getControllerIDs = trackerLibrary.GetFunction<decltype(tracker.getControllerIDs)>("get_controller_ids");
    tracker.getControllerData = trackerLibrary.GetFunction<decltype(tracker.getControllerData)>("get_cinteract_data");
    return HasTracker();
}

}  // namespace KELO::Platform::VRHero
