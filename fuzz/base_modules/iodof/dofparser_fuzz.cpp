// Drives the DOF reader over hostile bytes, from memory and from a stream that cannot seek, hides its
// length and hands out a few bytes per read. Both must come to the same requests; every geometry
// posted must index only its own vertices; the same bytes read as a track list must name only files
// inside the list's folder.
#include "iodof/dofparser.h"
#include "iodof/dofpath.h"
#include "iodof/doftracklist.h"
#include "kernel/events/event.h"
#include "scene/geometry/geometrytriangles.h"

#include "fuzz_support.h"

#include <wx/mstream.h>

#include <cstdint>
#include <vector>

namespace {

using KELO::Fuzz::Check;
using KELO::Fuzz::TrickleStream;

// Keeps the type of each request and checks what it carries.
class CheckingSink : public KELO::DofSceneSink {
public:
    std::uint32_t TakeNodeID() override { return nextNode++; }
    std::uint32_t TakeGeometryID() override { return nextGeometry++; }
    void Post(KELO::EventPtr request) override
    {
        Check(request != nullptr);
        types.push_back(request->type);
        if (request->type == KELO::Event::SCENE_GEOMETRY_ADD) {
            const auto* mesh = dynamic_cast<const KELO::GeometryTriangles*>(
                KELO::PayloadOf<KELO::Event::SCENE_GEOMETRY_ADD>(*request).geometry.Get());
            Check(mesh != nullptr);
            wxString why;
            Check(mesh->Validate(why));
            vertices += mesh->vertices.size();
        }
    }
    void LoadTexture(const wxString& path) override { textures.push_back(path); }

    std::uint32_t nextNode = 1;
    std::uint32_t nextGeometry = 0;
    std::vector<std::int32_t> types;
    std::vector<wxString> textures;
    std::size_t vertices = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckingSink fromMemory, fromTrickle;
    wxMemoryInputStream memory(data, size);
    const bool ok = KELO::DOFParser(0, fromMemory).Load("/track/model.dof", 0, false, &memory);
    TrickleStream trickle(data, size, 13);
    Check(KELO::DOFParser(0, fromTrickle).Load("/track/model.dof", 0, false, &trickle) == ok);
    Check(fromTrickle.types == fromMemory.types);
    Check(fromTrickle.textures == fromMemory.textures);
    Check(fromTrickle.vertices == fromMemory.vertices);
    // Nothing read can outnumber the bytes it came from.
    Check(fromMemory.vertices <= size / 12);
    for (const wxString& texture : fromMemory.textures) Check(texture.StartsWith("/track/") && !texture.Contains("/../"));

    wxMemoryInputStream list(data, size);
    for (const wxString& name : KELO::ReadDofTrackList(list)) {
        const std::optional<wxString> path = KELO::DofPathInFolder("/track/", name);
        if (!path) continue;
        Check(path->StartsWith("/track/") && !path->EndsWith("/..") && !path->Contains("/../") && !path->Contains("\\"));
    }
    return 0;
}
