// Drives the FHS reader over hostile bytes, read through a stream that hands them out in small pieces:
// every geometry it posts must index only vertices it has, with attribute arrays as long as the vertex
// array, every node must hang below a node posted before it, and every file it asks to load has an
// absolute path. Read again from memory, with the long lists cut into small chunks read in reverse
// order, the bytes must give the same nodes and the same geometries.
#include "iofhs/fhsparser.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/nodes/scenenode.h"

#include "fuzz_support.h"

#include <wx/mstream.h>

#include <cstdint>
#include <set>
#include <string>

using KELO::Fuzz::Check;
using KELO::Fuzz::TrickleStream;

namespace {
class CheckingSink : public KELO::FhsSink {
public:
    void Post(KELO::EventPtr request) override
    {
        using KELO::Event;
        if (request->type == Event::SCENE_NODE_ADD) {
            const auto& add = KELO::PayloadOf<Event::SCENE_NODE_ADD>(*request);
            Check(add.parentID == 0 || nodes.count(add.parentID) == 1);
            nodes.insert(add.node->id.load());
            read += "node " + std::to_string(add.node->id.load()) + " under " + std::to_string(add.parentID) + "\n";
        } else if (request->type == Event::SCENE_GEOMETRY_ADD) {
            const auto& g = static_cast<const KELO::GeometryTriangles&>(*KELO::PayloadOf<Event::SCENE_GEOMETRY_ADD>(*request).geometry);
            Check(g.normals.empty() || g.normals.size() == g.vertices.size());
            Check(g.texCoords.empty() || g.texCoords.size() == g.vertices.size());
            for (std::uint32_t i : g.indices) Check(i < g.vertices.size());
            for (const auto& p : g.primitives) Check(p.start <= g.indices.size());
            Note(g.vertices), Note(g.normals), Note(g.texCoords), Note(g.indices), Note(g.primitives);
        } else if (request->type == Event::SCENE_NODE_TRANSFORM) {
            Check(nodes.count(KELO::PayloadOf<Event::SCENE_NODE_TRANSFORM>(*request).nodeID) == 1);
        }
    }
    std::uint32_t TakeNodeID() override { return nextNode++; }
    std::uint32_t TakeGeometryID() override { return nextGeometry++; }
    void LoadTexture(const wxString& path) override { Check(path.StartsWith("/")); }
    void LoadCubeSide(const wxString& texture, const wxString& side, std::int32_t) override { Check(texture.StartsWith("/") && side.StartsWith("/")); }
    void RenameScene(const wxString&, const wxString&) override {}

    // The nodes and the bytes of every geometry, in order.
    std::string read;

private:
    template <class T>
    void Note(const std::vector<T>& list)
    {
        read += std::to_string(list.size()) + ":";
        read.append(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(T));
    }

    std::set<std::uint32_t> nodes;
    std::uint32_t nextNode = 1, nextGeometry = 1;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckingSink sink;
    TrickleStream stream(data, size, 13);
    const bool parsed = KELO::FHSParser(sink, stream, 0, "/nonexistent/fuzz.fhs").Parse(0);

    CheckingSink inChunks;
    wxMemoryInputStream memory(data, size);
    KELO::FHSParser parser(inChunks, memory, 0, "/nonexistent/fuzz.fhs");
    parser.SetParallelFor([](std::size_t count, const std::function<void(std::size_t)>& task) {
        for (std::size_t k = count; k-- > 0;) task(k);
    });
    parser.SetChunkBytes(1 + size % 23);
    Check(parser.Parse(0) == parsed);
    Check(inChunks.read == sink.read);
    return 0;
}
