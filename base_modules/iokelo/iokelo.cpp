#include "iokelo/iokelo.h"

#include "base/loghelper.h"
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
    Kernel* kernel = Kernel::Get();
    EventHandler* handler = kernel ? kernel->GetEventHandler() : nullptr;
    if (!handler) return false;
    auto self = std::static_pointer_cast<IOModule>(shared_from_this());
    handler->StartJobThread(new IOKeloImportJob(self, fileName, sceneID, rootNodeID));
    return true;
}

bool IOKelo::exportFile(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& fileName)
{
    if (!scene) return false;
    Kernel* kernel = Kernel::Get();
    SceneManager* images = kernel ? kernel->GetSceneManager() : nullptr;
    const bool embed = saveToOneFile.Get();   // the value when the export starts
    return ExportThroughReplacer(fileName, "<IOKelo>", [&](wxOutputStream& out) {
        if (SceneStreamExporter(out, *scene, images, embed).Write(nodeID)) return true;
        LogHelper("<IOKelo>File '" + fileName + "' could not be written", LOG_ERROR);
        return false;
    });
}

IOKelo::IOKeloImportJob::IOKeloImportJob(std::shared_ptr<IOModule> module, const wxString& fileName,
                                         std::uint16_t sceneID, std::uint32_t rootNodeID)
    : ImportJob(std::move(module), fileName, sceneID, rootNodeID)
{
}

bool IOKelo::IOKeloImportJob::Parse(wxInputStream& stream)
{
    Kernel* kernel = Kernel::Get();
    SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr;
    EventHandler* handler = kernel ? kernel->GetEventHandler() : nullptr;
    CountedPtr<Scene> scene = manager ? manager->GetScene(sceneID) : CountedPtr<Scene>();
    if (!scene || !handler) return false;   // the scene went away before the job ran: nothing to read into
    KernelStreamSink sink(*handler, *manager, sceneID);
    return SceneFileReader(stream, scene, fileName, sink).Read(rootNodeID);
}

}  // namespace KELO
