#pragma once
// The kinds of module between the base and the concrete modules: a module bound to a scene, one that
// moves a node, one that belongs to a render window, one that draws a camera into a window, and the
// importers and exporters.

#include "base/countedptr.h"
#include "kernel/modules/module.h"
#include "kernel/params/parameterid.h"
#include "scene/nodeid.h"
#include "scene/materials/rendertarget.h"
#include "scene/scene.h"

#include <wx/stopwatch.h>

#include <atomic>
#include <cstdint>
#include <functional>

class wxOutputStream;

namespace KELO {


class SceneModule : public Module {
public:
    SceneModule(const ModuleID& id, const wxString& name, std::int32_t moduleType, Kernel* kernel,
                const wxString& layout = wxString());
    ~SceneModule() override;
    void processEvent(Event* event) override;

    // Binds another scene ID and registers "sceneID" again (the caller refreshes the scene).
    void SetSceneID(std::uint16_t id);
    std::uint16_t GetSceneID() const { return sceneID.load(); }
    CountedPtr<Scene> GetScene() const { return scene; }
    bool GetAutoMode() const { return autoMode; }
    bool GetAutoFromNodeMode() const { return autoFromNodeMode; }
    const ParameterID& GetSceneParamID() const { return sceneParamID; }

protected:
    void RefreshScene();
    // For a window of the scene (an editor, the scene graph): when nobody chose its scene (no value was
    // set for it beforehand), it binds to the current scene (CurrentSceneID), or, while no scene is
    // open, to the first scene that comes, as if the user had chosen it. Called by the constructor of
    // such a module before it fills its lists.
    void FollowCurrentScene();
    // A changed ID parameter: blank texts are ignored, texts without digits refused with the ID
    // message; the value wraps to the field's width as the kinds always did.
    static bool ParseChangedID(const wxString& text, const ParameterID& id, std::uint32_t& field, std::uint32_t mask);

    std::atomic<std::uint16_t> sceneID{0xFFFF};
    ParameterID sceneParamID;
    CountedPtr<Scene> scene;
    bool autoFromNodeMode = false;
    bool autoMode = false;
    // Waits for the first scene that comes: no scene was chosen, and none was open at the start.
    bool awaitingFirstScene = false;
};

class ManipulatorModule : public SceneModule {
public:
    ManipulatorModule(const ModuleID& id, const wxString& name, std::int32_t moduleType, Kernel* kernel);
    void processEvent(Event* event) override;
    // Registers "nodeID" with the current node ID (0xFFFFFFFE: an empty default) and reads it back.
    void RegisterNodeID();
    std::uint32_t GetNodeID() const { return nodeID.load(); }
    const ParameterID& GetNodeParamID() const { return nodeParamID; }

protected:
    std::atomic<std::uint32_t> nodeID{NODE_ID_NONE};
    ParameterID nodeParamID;
};

class CameraModule : public ManipulatorModule {
public:
    CameraModule(const ModuleID& id, const wxString& name, std::int32_t moduleType, Kernel* kernel);
    void processEvent(Event* event) override;
    std::uint16_t GetWindowID() const { return windowID.load(); }

protected:
    std::atomic<std::uint16_t> windowID{WINDOW_ID_NONE};
    ParameterID windowParamID;
};

// Frames per second over half-second windows.
struct FrameRateCounter {
    std::uint32_t frames = 0;
    std::uint32_t framesAtLastUpdate = 0;
    float rate = 0.0f;
    wxStopWatch clock;
    // Counts one drawn frame; elapsedMs < 0 reads the clock.
    void Update(long elapsedMs = -1);
};

class RenderModule : public SceneModule {
public:
    RenderModule(const ModuleID& id, const wxString& name, std::int32_t moduleType, Kernel* kernel);
    ~RenderModule() override;
    void processEvent(Event* event) override;
    virtual void resizeTarget();
    virtual void onWindowClose() = 0;

    void RegisterCameraID();
    std::uint32_t GetCameraID() const { return cameraID.load(); }
    // The scene and camera a new window binds the module to, for the window's own use until the
    // module's thread takes the parameter changes that bind it fully. Only before the thread runs.
    void PresetBinding(std::uint16_t scene, std::uint32_t camera)
    {
        sceneID = scene;
        cameraID = camera;
    }
    bool IsResizePending() const { return resizePending.load(); }
    void SetStereo(bool on) { stereo = on; }
    bool GetStereo() const { return stereo; }
    RenderTarget& GetTarget() { return target; }
    FrameRateCounter& GetFrameRate() { return frameRate; }

protected:
    std::atomic<bool> resizePending{false};
    FrameRateCounter frameRate;
    std::atomic<std::uint32_t> cameraID{NODE_ID_NONE};
    std::atomic<bool> stereo{false};
    ParameterID cameraParamID;
    RenderTarget target;

private:
    Kernel* kernel;   // the kernel that made the instance; its window goes when the instance does
};

struct ImportTarget;

class IOModule : public Module {
public:
    IOModule(const ModuleID& id, const wxString& name, Kernel* kernel);
    // Imports still waiting in the queue never start: they are over.
    ~IOModule() override;
    void processEvent(Event* event) override;
    // The extensions handled, upper case without dots, separated by commas ("WRL,VRML,IV").
    virtual wxString getExtensions() = 0;
    // Starts importing a file into the scene under the root node, on a job thread.
    virtual bool importFile(const wxString& fileName, std::uint16_t sceneID, std::uint32_t& rootNodeID) = 0;
    // Writes the node's subtree to the file, on the caller's thread; false when it could not be written.
    virtual bool exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName) = 0;

protected:
    // An export's file: write fills a temporary file beside fileName that replaces it only when write
    // returned true and every byte reached the disk, so a failed export leaves the target as it was. A
    // file that cannot be created or replaced is logged under the module's tag ("<IOObj>") with the
    // reason.
    static bool ExportThroughReplacer(const wxString& fileName, const char* tag,
                                      const std::function<bool(wxOutputStream&)>& write);
    // What an import job into the scene holds while it runs (ImportJob).
    ImportTarget MakeImportTarget(std::uint16_t sceneID);

    Kernel* const kernel;
};

}  // namespace KELO
