#include "iokelo/iokelo.h"

#include "iokelo/kernelstreamsink.h"
#include "iokelo/scenefilereader.h"
#include "iokelo/scenestreamexporter.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

namespace KELO {

IOKelo::IOKelo(const ModuleID& id, const wxString& name, Kernel* kernel)
    : IOModule(id, name, kernel),
      saveToOneFile(*this, "saveToOneFile", false, "Save to one file, currently only textures are integrated.")
{
}

IOKelo::~IOKelo() = default;

Module* IOKelo::Create(const ModuleID& id, const wxString& name, Kernel* kernel) { return new IOKelo(id, name, kernel); }

void IOKelo::processEvent(Event* event)
{
    IOModule::processEvent(event);
    saveToOneFile.Apply(*event);
}

bool IOKelo::importFile(const wxString& fileName, std::uint16_t sceneID, std::uint32_t& rootNodeID)
{
    ImportTarget target = MakeImportTarget(sceneID);
    const std::shared_ptr<EventHandler> handler = target.handler;
    if (!handler) return false;
    return handler->StartJobThread(std::make_unique<IOKeloImportJob>(std::move(target), fileName, sceneID, rootNodeID));
}

bool IOKelo::exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName)
{
    if (!scene) return false;
    SceneManager* images = kernel ? kernel->GetSceneManager() : nullptr;
    const bool embed = saveToOneFile.Get();   // the value when the export starts
    return ExportThroughReplacer(fileName, "<IOKelo>", [&](wxOutputStream& out) {
        return SceneStreamExporter(out, *scene, images, embed).Write(nodeID);
    });
}

IOKelo::IOKeloImportJob::IOKeloImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                         std::uint32_t rootNodeID)
    : ImportJob(std::move(target), fileName, sceneID, rootNodeID)
{
}

bool IOKelo::IOKeloImportJob::Parse(wxInputStream& stream)
{
    // The scene went away before the import began: nothing to read into.
    if (!target.scene || !target.handler || !target.scenes) return false;
    KernelStreamSink sink(target.handler, target.scenes, sceneID);
    return SceneFileReader(stream, target.scene, fileName, sink).Read(rootNodeID);
}

}  // namespace KELO
