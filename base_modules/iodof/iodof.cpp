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

const FileFormat DOF_FORMAT{"Import and export DOF files", "DOF", "<IODof>"};

// The requests of one import: into the kernel's second queue, which applies them in posting order;
// textures decode on the pool beside the parse and reach their materials through the image cache.
class SceneRequests : public DofSceneSink {
public:
    // The import's target holds the scene, the handler and the scene manager while the parse runs.
    explicit SceneRequests(const ImportTarget& target) : target(target) {}

    std::uint32_t TakeNodeID() override { return target.scene->TakeNodeID(); }
    std::uint32_t TakeGeometryID() override { return target.scene->TakeGeometryID(); }
    void Post(EventPtr request) override
    {
        if (request) target.handler->PostToSecondQueue(std::move(request));
    }
    void LoadTexture(const wxString& path) override
    {
        if (!target.scenes) return;
        if (EventPtr record = NewSceneImageAddEvent(path, CountedPtr<Image>(), -1, wxString(), 0, 0))
            target.handler->AddJob(std::make_unique<SceneImageAddJob>(target.scenes, std::move(record)));
    }

private:
    const ImportTarget& target;
};

}  // namespace

IODof::IODof(const ModuleID& id, const wxString& name, Kernel* kernel)
    : FileFormatModule(id, name, kernel, DOF_FORMAT),
      tryToLoadWholeTrack(AddFlag("tryToLoadWholeTrack", true, "Try to find *.ini files and build whole track."))
{
}

IODof::~IODof() = default;

Module* IODof::Create(const ModuleID& id, const wxString& name, Kernel* kernel) { return new IODof(id, name, kernel); }

std::unique_ptr<ImportJob> IODof::MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                                std::uint32_t rootNodeID)
{
    return std::make_unique<IODofImportJob>(std::move(target), fileName, sceneID, rootNodeID, tryToLoadWholeTrack.Get());
}

bool IODof::WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID)
{
    return DOFWriter(out, scene).Write(nodeID);
}

IODof::IODofImportJob::IODofImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                      std::uint32_t rootNodeID, bool wholeTrack)
    : ImportJob(std::move(target), fileName, sceneID, rootNodeID), wholeTrack(wholeTrack)
{
}

bool IODof::IODofImportJob::Parse(wxInputStream& stream)
{
    if (!target.scene || !target.handler) return false;   // the scene went away before the import began
    SceneRequests requests(target);
    return DOFParser(sceneID, requests).Load(fileName, rootNodeID, wholeTrack, &stream);
}

}  // namespace KELO
