#include "iodof/iodof.h"

#include "iodof/dofparser.h"
#include "iodof/dofwriter.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/events/scenerequests.h"
#include "kernel/io/sceneimageaddjob.h"
#include "kernel/kernel.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

namespace KELO {

namespace {

// The requests of one import: into the kernel's second queue, which applies them in posting order;
// textures decode on the pool beside the parse and reach their materials through the image cache.
class SceneRequests : public DofSceneSink {
public:
    SceneRequests(CountedPtr<Scene> scene, EventHandler& handler) : scene(std::move(scene)), handler(handler) {}

    std::uint32_t TakeNodeID() override { return scene->TakeNodeID(); }
    std::uint32_t TakeGeometryID() override { return scene->TakeGeometryID(); }
    void Post(Event* request) override
    {
        if (request) handler.PostToSecondQueue(request);
    }
    void LoadTexture(const wxString& path) override
    {
        if (Event* record = NewSceneImageAddEvent(path, CountedPtr<Image>(), -1, wxString(), 0, 0))
            handler.AddJob(new SceneImageAddJob(handler, record));
    }

private:
    CountedPtr<Scene> scene;
    EventHandler& handler;
};

}  // namespace

IODof::IODof(const ModuleID& id, const wxString& name, Kernel* kernel)
    : IOModule(id, name, kernel),
      tryToLoadWholeTrack(*this, "tryToLoadWholeTrack", true, "Try to find *.ini files and build whole track.")
{
}

IODof::~IODof() = default;

Module* IODof::Create(const ModuleID& id, const wxString& name, Kernel* kernel) { return new IODof(id, name, kernel); }

void IODof::processEvent(Event* event)
{
    IOModule::processEvent(event);
    tryToLoadWholeTrack.Apply(*event);
}

bool IODof::importFile(const wxString& fileName, std::uint16_t sceneID, std::uint32_t& rootNodeID)
{
    Kernel* kernel = Kernel::Get();
    EventHandler* handler = kernel ? kernel->GetEventHandler() : nullptr;
    SceneManager* scenes = kernel ? kernel->GetSceneManager() : nullptr;
    if (!handler || !scenes) return false;
    auto self = std::static_pointer_cast<IOModule>(shared_from_this());
    handler->StartJobThread(
        new IODofImportJob(self, fileName, sceneID, rootNodeID, tryToLoadWholeTrack.Get(), *handler, *scenes));
    return true;
}

bool IODof::exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName)
{
    if (!scene) return false;
    return ExportThroughReplacer(fileName, "<IODof>",
                                 [&](wxOutputStream& out) { return DOFWriter(out, *scene).Write(nodeID); });
}

IODof::IODofImportJob::IODofImportJob(std::shared_ptr<IOModule> module, const wxString& fileName,
                                      std::uint16_t sceneID, std::uint32_t rootNodeID, bool wholeTrack,
                                      EventHandler& handler, SceneManager& scenes)
    : ImportJob(std::move(module), fileName, sceneID, rootNodeID), wholeTrack(wholeTrack), handler(handler),
      scenes(scenes)
{
}

bool IODof::IODofImportJob::Parse(wxInputStream& stream)
{
    CountedPtr<Scene> scene = scenes.GetScene(sceneID);
    if (!scene) return false;   // the scene went away before the job ran: nothing to read into
    SceneRequests requests(scene, handler);
    return DOFParser(sceneID, requests).Load(fileName, rootNodeID, wholeTrack, &stream);
}

}  // namespace KELO
