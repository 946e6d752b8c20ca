// An import/export module library for the end-to-end tests: a tiny text format with one "node <name>"
// line per node under the imported file's root.
#include "base/text/textparser.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/filereplacer.h"
#include "kernel/io/importjob.h"
#include "kernel/kernel.h"
#include "kernel/modules/modulekinds.h"
#include "kernel/modules/modulelibrary.h"
#include "scene/scene.h"

namespace {

// Reads the stream on the job's side and changes no scene itself: each node travels as a
// SCENE_NODE_ADD event, with the import's root as its parent.
class LinesJob : public KELO::ImportJob {
public:
    using ImportJob::ImportJob;

protected:
    wxString Tag() const override { return "<IOLines>"; }
    bool Parse(wxInputStream& stream) override
    {
        KELO::TextParser parser(&stream, 100000, 100);
        for (;;) {
            parser.SkipSpace();
            // Tested after the space is skipped, so trailing space does not count as a missing
            // keyword, and an empty stream succeeds with no nodes.
            if (parser.Cursor() >= parser.End()) return true;
            // Nodes posted before the bad word stay posted; nothing here takes them back.
            if (!parser.MatchKeyword("node")) return false;
            KELO::CountedPtr<KELO::SceneNode> node(new KELO::SceneNode(parser.ReadWordUTF8(), KELO::SceneNode::ASSEMBLY));
            Post(KELO::NewEvent<KELO::Event::SCENE_NODE_ADD>(sceneID, node, rootNodeID));
        }
    }
};

class IOLines : public KELO::IOModule {
public:
    IOLines(const KELO::ModuleID& id, KELO::Kernel* kernel) : IOModule(id, "IOLines", kernel) {}
    wxString getDescription() override { return "Lines test format"; }
    wxString getExtensions() override { return "LNS"; }
    // The answer is StartJobThread's, not the result of LinesJob::Parse.
    bool importFile(const wxString& file, std::uint16_t sceneID, std::uint32_t& root) override
    {
        return GetKernel()->GetEventHandler()->StartJobThread(
            std::make_unique<LinesJob>(MakeImportTarget(sceneID), file, sceneID, root));
    }
    bool exportFile(KELO::CountedPtr<KELO::Scene> scene, std::uint32_t nodeID, const wxString& file) override
    {
        // Refused before the FileReplacer exists, so a null scene leaves the target file alone.
        if (!scene) return false;
        KELO::FileReplacer out(file);
        if (!out.IsOk()) return false;
        std::vector<KELO::CountedPtr<KELO::SceneNode>> children;
        // The node nodeID gets no line of its own: with children a and b the file holds "node a"
        // and "node b".
        scene->GetChildren(nodeID, children);
        for (const auto& child : children) {
            const wxString text = "node " + child->name + "\n";
            // The named buffer keeps the bytes alive for Write, and its length counts bytes, not
            // characters: "node é" with its line end is 7 characters but 8 bytes.
            const wxScopedCharBuffer line = text.utf8_str();
            out.Stream().Write(line.data(), line.length());
        }
        // Lines go to the replacer's stream first, and the export reports success only if Commit
        // does.
        return out.Commit();
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void CREATE_INSTANCE_FUNC(std::int32_t*, KELO::Module** instance,
                                                                          KELO::Kernel* kernel, KELO::ModuleID* id)
{
    *instance = new IOLines(*id, kernel);
}

// Deletes inside the library that made the instance with new, so both use the same allocator.
extern "C" __attribute__((visibility("default"))) void RELEASE_INSTANCE_FUNC(KELO::Module* instance) { delete instance; }
