// Drives the CSB reader over hostile bytes: from memory, and from a stream that cannot seek and hides
// its length. Both must agree on the requests, every geometry must be one a scene accepts, and the
// requests must stay in proportion to the input (no runaway copies or imports).
#include "iocsb/csbparser.h"
#include "kernel/events/event.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/scene.h"
#include "scene/nodes/scenenode.h"

#include "fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using KELO::Fuzz::Check;
using KELO::Fuzz::TrickleStream;

class Recorder : public KELO::CSBRequests {
public:
    void Post(KELO::EventPtr event) override
    {
        types.push_back(event->type);
        if (event->type == KELO::Event::SCENE_GEOMETRY_ADD) {
            const auto& geometry = KELO::PayloadOf<KELO::Event::SCENE_GEOMETRY_ADD>(*event).geometry;
            wxString why;
            if (!geometry || !static_cast<const KELO::GeometryTriangles&>(*geometry).Validate(why)) std::abort();
        }
    }
    void LoadTexture(const wxString&) override { ++textures; }
    void ImportFile(const wxString&, std::uint32_t, std::vector<wxString>) override { ++imports; }

    std::vector<std::int32_t> types;
    std::size_t textures = 0;
    std::size_t imports = 0;
};

bool Parse(Recorder& recorder, wxInputStream* stream, const std::uint8_t* data, std::size_t size)
{
    KELO::CountedPtr<KELO::Scene> scene(new KELO::Scene(0, nullptr));
    KELO::CSBImport import;
    import.sceneID = 0;
    import.scene = scene;
    import.rootNodeID = scene->Insert(KELO::CountedPtr<KELO::SceneNode>(new KELO::SceneNode("fuzz.csb", KELO::SceneNode::ROOT)),
                                      KELO::NODE_ID_NONE);
    import.baseFolder = "/models/";
    import.fileName = "/models/fuzz.csb";
    KELO::CSBParser parser(import, recorder);
    return stream ? parser.Parse(*stream) : parser.Parse({reinterpret_cast<const std::byte*>(data), size});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Recorder fromMemory;
    const bool ok = Parse(fromMemory, nullptr, data, size);
    TrickleStream stream(data, size, 61);
    Recorder fromStream;
    Check(Parse(fromStream, &stream, data, size) == ok);
    // A count the known length refutes stops the memory parse at once; without the length, the stream
    // parse finds out only when the bytes run out, so it may have posted more before it failed.
    if (ok) {
        Check(fromStream.types == fromMemory.types);
    } else {
        Check(fromStream.types.size() >= fromMemory.types.size());
        Check(std::equal(fromMemory.types.begin(), fromMemory.types.end(), fromStream.types.begin()));
    }
    // Every request stands for bytes of the file, apart from the bounded copies of shared nodes.
    Check(fromMemory.types.size() <= 4 * size + 16);
    Check(fromMemory.imports <= std::size_t(KELO::CSBParser::MAX_IMPORTED_FILES));
    return 0;
}
