/*
 * Connects the file-format module framework to the reader and the exporter of KELO files. For an
 * import, MakeImportJob creates a job, and its Parse joins a SceneFileReader to a KernelStreamSink
 * that receives what is read. For an export, WriteScene runs a SceneStreamExporter on the output
 * stream. Both directions return the result of the reader or exporter unchanged.
 */
#include "iokelo/iokelo.h"

#include "iokelo/kernelstreamsink.h"
#include "iokelo/scenefilereader.h"
#include "iokelo/scenestreamexporter.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

namespace KELO {

namespace {
const FileFormat KELO_FORMAT{"Import and export KELO files with scene hierarchy and geometry data", "KELO", "<IOKelo>"};
}

IOKelo::IOKelo(const ModuleID& id, const wxString& name, Kernel* kernel)
    : FileFormatModule(id, name, kernel, KELO_FORMAT),
      saveToOneFile(AddFlag("saveToOneFile", false, "Save to one file, currently only textures are integrated."))
{
}

IOKelo::~IOKelo() = default;

Module* IOKelo::Create(const ModuleID& id, const wxString& name, Kernel* kernel) { return new IOKelo(id, name, kernel); }

std::unique_ptr<ImportJob> IOKelo::MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                                 std::uint32_t rootNodeID)
{
    return std::make_unique<IOKeloImportJob>(std::move(target), fileName, sceneID, rootNodeID);
}

bool IOKelo::WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID)
{
    // Without a kernel the exporter gets a null scene manager.
    SceneManager* images = kernel ? kernel->GetSceneManager() : nullptr;
    const bool embed = saveToOneFile.Get();   // read once: the whole file embeds or names its textures
    return SceneStreamExporter(out, scene, images, embed).Write(nodeID);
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
    // The sink is a local that the reader uses while it runs, so it has to be declared first and
    // live until Read returns.
    KernelStreamSink sink(target.handler, target.scenes, sceneID);
    return SceneFileReader(stream, target.scene, fileName, sink).Read(rootNodeID);
}

}  // namespace KELO
