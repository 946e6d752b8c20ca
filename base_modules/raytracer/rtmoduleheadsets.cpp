// The ray tracer module's head-mounted displays: the wrapper of the "Stereo" mode is made at the first
// display step that needs it and dropped at the first one in a mode that keeps none. A headset that
// cannot be opened, or whose runtime quits while it shows, sends the module back to "Mono", through the
// parameter registry so that the change reaches everyone who shows the parameter; rendering goes on in
// mono, in the window. The fall-back is failed work, reported as a failed command is: in the log, on the
// status bar, and in the run's exit code.

#include "base/loghelper.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/params/parameterregistry.h"
#include "kernel/statusline.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "raytracer/displayrules/displayrules.h"
#include "raytracer/openvrwrapper.h"
#include "raytracer/raytracer.h"
#include "raytracer/vrherowrapper.h"

#include <algorithm>

namespace KELO {

namespace {
// A headset asks for its eyes' size; beyond this per eye its answer is not believed.
constexpr std::uint32_t MAX_EYE_PIXELS = 4096;
}  // namespace

bool RayTracer::UpdateHeadsets()
{
    // The device threads hand their records straight to the listening modules.
    auto sink = [handler = events](EventPtr event) {
        if (handler) handler->DistributeEvent(std::move(event));
    };
    switch (stereoIndex) {
    case STEREO_LEFT_ON_TOP: return true;   // both wrappers stay as they are
    case STEREO_OPENVR: {
        FirstErrorNote opening;   // why a runtime could not be opened
        if (!openVR)
            openVR = std::make_unique<OpenVRWrapper>(scene, GetCameraID(), sceneUnits, true, true, createGeometries,
                                                     trackingBodyID, sink, kernel ? kernel->GetSceneManager() : nullptr);
        // A runtime that could not be opened, or one that quit since (each said why), sends the module
        // back the same way; deleting the wrapper closes the runtime.
        if (!openVR->IsInitialised()) {
            FallBackToMono(openVR->RuntimeQuit() ? wxString("the VR runtime quit") : opening.Text());
            openVR.reset();
            return false;
        }
        redraw = true;   // a headset's view follows its pose: every step starts a frame
        return true;
    }
    case STEREO_VRHERO:
        if (!vrHero) {
            FirstErrorNote opening;
            vrHero = std::make_unique<VRHeroWrapper>(scene, GetCameraID(), sceneUnits, true, true, createGeometries,
                                                     trackingBodyID, sink);
            if (!vrHero->IsInitialised()) {
                FallBackToMono(opening.Text());
                vrHero.reset();
                return false;
            }
        }
        redraw = true;
        return true;
    default: DropHeadsets(); return true;
    }
}

void RayTracer::DropHeadsets()
{
    openVR.reset();
    vrHero.reset();
}

void RayTracer::FallBackToMono(const wxString& reason)
{
    const std::int32_t failed = stereoIndex;
    const wxString mode = failed >= 0 && std::size_t(failed) < RT_STEREO_MODES.size() ? RT_STEREO_MODES[std::size_t(failed)] : "?";
    stereoIndex = STEREO_MONO;
    SetStereo(false);
    if (parameters) {
        parameters->Set(ids[STEREO], "Mono", wxString());
        const ParameterID everyWindow(ids[STEREO].pool, ids[STEREO].name, "predef");
        const wxString asked = parameters->Get(everyWindow);
        if (!asked.empty() && FindChoiceIndex(RT_STEREO_MODES, asked) == failed) parameters->Set(everyWindow, "Mono", wxString());
    }
    const wxString why = StatusLineText(reason, 300);
    // What it means first: the reason after it may be longer than the status bar is wide.
    const wxString text = "Stereo mode '" + mode + "' is not available, the window is back to 'Mono'" +
                          (why.empty() ? wxString() : ": " + why);
    LogHelper("<RayTracer>" + text, LOG_ERROR);
    if (kernel) {
        kernel->NoteFailedWork();
        ShowStatusLine(*kernel, text);
    }
}

void RayTracer::UpdateHeadsetTarget(bool drawing)
{
    if (!display || !drawing) return;
    std::uint32_t width = 0, height = 0;
    if (stereoIndex == STEREO_OPENVR && openVR) HeadsetDisplaySize(width, height);
    headsetFramebuffer = display->HeadsetTarget(width, height, headsetTexture);
}

bool RayTracer::HeadsetDisplaySize(std::uint32_t& width, std::uint32_t& height) const
{
    std::uint32_t w = 0, h = 0;
    if (stereoIndex == STEREO_OPENVR && openVR) {
        w = openVR->RenderWidth();
        h = openVR->RenderHeight();
    } else if (stereoIndex == STEREO_VRHERO && vrHero) {
        w = vrHero->RenderWidth();
        h = vrHero->RenderHeight();
    } else {
        return false;
    }
    width = std::min(w, MAX_EYE_PIXELS);
    height = 2 * std::min(h, MAX_EYE_PIXELS);
    return true;
}

bool RayTracer::HeadsetEye(int eye, int stereo, Matrix4& world, Matrix4& projection) const
{
    if (stereo == STEREO_OPENVR && openVR) {
        world = openVR->EyeWorld(eye);
        projection = openVR->Projection(eye);
        return true;
    }
    if (stereo == STEREO_VRHERO && vrHero) {
        world = vrHero->EyeWorld(eye);
        projection = vrHero->Projection(eye);
        return true;
    }
    return false;
}

}  // namespace KELO
