#pragma once
// The CSB import/export module. An import reads one CSB file into the scene under the import's root,
// then the DeltaGen variant file beside it (the CSB file's path with the extension "xml"). Groups named
// "<name>.wrl (file)" import <name>.csb from the same folder under themselves, each as an import of its
// own; a chain of such imports never reads a file of the chain again, goes at most
// CSBParser::MAX_NESTED_FILES files deep and starts at most CSBParser::MAX_IMPORTED_FILES files in all.
// An export writes a node's subtree as a CSB file.

#include "kernel/io/fileformatmodule.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace KELO {

class IOCsb : public FileFormatModule {
public:
    IOCsb(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~IOCsb() override;

    // The built-in module factory.
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    // model.csb -> model.xml, model.csb.gz -> model.csb.xml, model -> model.xml.
    static wxString VariantFileName(const wxString& csbFileName);

    // Where an import stands in a chain of files that name further files.
    struct Chain {
        std::vector<wxString> importingFiles;   // canonical paths, outermost first
        std::shared_ptr<std::atomic<std::int32_t>> budget;
        bool nestedImports = true;
    };

    // Reads the CSB file, then the variant file beside it (also when the CSB file could not be read),
    // posting everything into the kernel's second queue ahead of SCENE_IMPORTED.
    class IOCsbImportJob : public ImportJob {
    public:
        IOCsbImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID, std::uint32_t rootNodeID,
                       Chain chain);

    protected:
        bool Parse(wxInputStream& stream) override;
        void Finish() override;
        wxString Tag() const override { return "<IOCsb>"; }

    private:
        std::shared_ptr<IOCsb> csb;   // the target's module, for the nested imports it expects
        Chain chain;
    };

protected:
    // An IOCsbImportJob that continues the chain of the file that named this one, or starts a chain;
    // none without the scene manager.
    std::unique_ptr<ImportJob> MakeImportJob(ImportTarget target, const wxString& fileName, std::uint16_t sceneID,
                                             std::uint32_t rootNodeID) override;
    bool WriteScene(wxOutputStream& out, Scene& scene, std::uint32_t nodeID) override;

private:
    friend class IOCsbImportJob;
    class JobRequests;

    // A nested import asked for by a job, until the import of that file under that node starts.
    void ExpectNestedImport(std::uint16_t sceneID, std::uint32_t parentNodeID, const wxString& fileName, Chain chain);
    std::optional<Chain> TakeNestedImport(std::uint16_t sceneID, std::uint32_t parentNodeID, const wxString& fileName);

    std::mutex expectedLock;
    std::map<std::tuple<std::uint16_t, std::uint32_t, wxString>, Chain> expected;
};

}  // namespace KELO
