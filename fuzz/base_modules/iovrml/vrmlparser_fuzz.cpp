// Drives the VRML reader over hostile bytes, read through a stream that hands them out in small
// pieces: every geometry it posts must index only vertices it has, with attribute arrays as long as the
// vertex array, every node must hang below a node posted before it, and every picture must hold its
// pixels exactly.
#include "iovrml/vrmlparser.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/nodes/scenenode.h"

#include "fuzz_support.h"

#include <cstdint>
#include <set>

using KELO::Fuzz::Check;
using KELO::Fuzz::TrickleStream;

namespace {
class CheckingSink : public KELO::VrmlSink {
public:
    void Post(KELO::EventPtr request) override
    {
        using KELO::Event;
        if (request->type == Event::SCENE_NODE_ADD) {
            const auto& add = KELO::PayloadOf<Event::SCENE_NODE_ADD>(*request);
            Check(add.parentID == 0 || nodes.count(add.parentID) == 1);
            nodes.insert(add.node->id.load());
        } else if (request->type == Event::SCENE_GEOMETRY_ADD) {
            // Triangle meshes are checked; text geometry has no arrays to check.
            const auto* mesh = dynamic_cast<const KELO::GeometryTriangles*>(KELO::PayloadOf<Event::SCENE_GEOMETRY_ADD>(*request).geometry.Get());
            if (!mesh) return;
            const KELO::GeometryTriangles& g = *mesh;
            Check(g.normals.empty() || g.normals.size() == g.vertices.size());
            Check(g.texCoords.empty() || g.texCoords.size() == g.vertices.size());
            for (std::uint32_t i : g.indices) Check(i < g.vertices.size());
            for (const auto& p : g.primitives) Check(p.start <= g.indices.size());
        } else if (request->type == Event::SCENE_NODE_COPY) {
            Check(nodes.count(KELO::PayloadOf<Event::SCENE_NODE_COPY>(*request).nodeID) == 1);
        }
    }
    std::uint32_t TakeNodeID() override { return nextNode++; }
    std::uint32_t TakeGeometryID() override { return nextGeometry++; }
    void LoadTexture(const wxString&) override {}
    // A picture's arrays hold its pixels exactly.
    void AddPicture(const wxString&, KELO::PixelPicture picture) override
    {
        const std::uint64_t pixels = std::uint64_t(picture.width) * std::uint64_t(picture.height);
        Check(picture.width > 0 && picture.height > 0 && picture.rgb.size() == 3 * pixels);
        Check(picture.alpha.empty() || picture.alpha.size() == pixels);
    }

private:
    std::set<std::uint32_t> nodes;
    std::uint32_t nextNode = 1, nextGeometry = 1;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckingSink sink;
    KELO::VrmlImport import(sink);
    import.openFiles.push_back("/nonexistent/fuzz.wrl");
    TrickleStream stream(data, size, 13);
    KELO::VRMLParser(import, stream, "/nonexistent/fuzz.wrl").Parse(0);
    return 0;
}
