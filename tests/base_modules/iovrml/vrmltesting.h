#pragma once
// Drives the VRML parser without a kernel: a sink that keeps every request, hands out IDs from 1 and
// 100 on, and notes the textures asked for.

#include "iovrml/vrmlparser.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/nodes/scenenode.h"

#include <wx/mstream.h>

#include <string>
#include <utility>
#include <vector>

namespace KELO::Testing {

class RecordingVrmlSink : public VrmlSink {
public:
    void Post(EventPtr request) override { requests.push_back(std::move(request)); }
    std::uint32_t TakeNodeID() override { return nextNode++; }
    std::uint32_t TakeGeometryID() override { return nextGeometry++; }
    void LoadTexture(const wxString& path) override { textures.push_back(path); }
    void AddPicture(const wxString& name, PixelPicture picture) override { pictures.emplace_back(name, std::move(picture)); }
    void PostImage(EventPtr request) override { images.push_back(std::move(request)); }

    std::vector<const Event*> OfType(std::int32_t type) const
    {
        std::vector<const Event*> out;
        for (const EventPtr& r : requests)
            if (r->type == type) out.push_back(r.get());
        return out;
    }
    // The node added with this ID, or null.
    const SceneNodeAddPayload* NodeAdd(std::uint32_t id) const
    {
        for (const Event* e : OfType(Event::SCENE_NODE_ADD))
            if (PayloadOf<Event::SCENE_NODE_ADD>(*e).node->id.load() == id) return &PayloadOf<Event::SCENE_NODE_ADD>(*e);
        return nullptr;
    }
    // The triangle geometries posted, in order.
    std::vector<const GeometryTriangles*> Geometries() const
    {
        std::vector<const GeometryTriangles*> out;
        // Triangle geometries only: text is a geometry of its own kind.
        for (const Event* e : OfType(Event::SCENE_GEOMETRY_ADD))
            if (const auto* mesh = dynamic_cast<const GeometryTriangles*>(PayloadOf<Event::SCENE_GEOMETRY_ADD>(*e).geometry.Get()))
                out.push_back(mesh);
        return out;
    }

    std::vector<EventPtr> requests;
    std::vector<wxString> textures;
    std::vector<std::pair<wxString, PixelPicture>> pictures;
    std::vector<EventPtr> images;   // for the main thread
    std::uint32_t nextNode = 1;
    std::uint32_t nextGeometry = 100;
};

constexpr std::uint32_t TEST_ROOT = 0;

// Parses text as the file fileName (whose folder Inline and texture paths are read against).
inline bool ParseVrml(const std::string& text, RecordingVrmlSink& sink, const std::string& fileName = "/nonexistent/test.wrl",
                      bool customizedImport = true)
{
    wxMemoryInputStream stream(text.data(), text.size());
    VrmlImport import(sink);
    import.customizedImport = customizedImport;
    const wxString name = wxString::FromUTF8(fileName);
    import.openFiles.push_back(name);
    return VRMLParser(import, stream, name).Parse(TEST_ROOT);
}

}  // namespace KELO::Testing
