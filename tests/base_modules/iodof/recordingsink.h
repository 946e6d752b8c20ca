#pragma once
// Keeps the requests and texture loads of a DOF reader, so that a test sees what an import would post,
// in order, without a kernel: each request also as a short text, so that whole sequences compare at once.

#include "iodof/dofparser.h"
#include "kernel/events/event.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/nodes/scenenode.h"

#include <wx/mstream.h>

#include <string>
#include <vector>

namespace KELO::Testing {

class RecordingSink : public DofSceneSink {
public:
    // IDs start where a scene with a root and a few nodes would be.
    std::uint32_t TakeNodeID() override { return nextNode++; }
    std::uint32_t TakeGeometryID() override { return nextGeometry++; }
    void Post(EventPtr request) override { requests.push_back(std::move(request)); }
    void LoadTexture(const wxString& path) override { textures.push_back(path); }

    // "node <id> '<name>' under <parent>", "material '<name>'", "node <id> material '<name>'",
    // "geometry <id>", "node <id> geometry <id>".
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const EventPtr& request : requests) {
            Event& e = *request;
            switch (e.type) {
            case Event::SCENE_NODE_ADD: {
                const auto& p = PayloadOf<Event::SCENE_NODE_ADD>(e);
                out.push_back("node " + std::to_string(p.node->id.load()) + " '" + p.node->name.utf8_string() + "' under " +
                              std::to_string(p.parentID));
                break;
            }
            case Event::SCENE_MATERIAL_ADD:
                out.push_back("material '" + PayloadOf<Event::SCENE_MATERIAL_ADD>(e).material->name.utf8_string() + "'");
                break;
            case Event::SCENE_NODE_MATERIAL_SET: {
                const auto& p = PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(e);
                out.push_back("node " + std::to_string(p.nodeID) + " material '" + p.text.utf8_string() + "'");
                break;
            }
            case Event::SCENE_GEOMETRY_ADD:
                out.push_back("geometry " + std::to_string(PayloadOf<Event::SCENE_GEOMETRY_ADD>(e).geometry->id));
                break;
            case Event::SCENE_NODE_GEOMETRY_SET: {
                const auto& p = PayloadOf<Event::SCENE_NODE_GEOMETRY_SET>(e);
                out.push_back("node " + std::to_string(p.nodeID) + " geometry " + std::to_string(p.objectID));
                break;
            }
            default:
                out.push_back(std::string("other ") + Event::TypeName(e.type));
            }
        }
        return out;
    }

    std::vector<CountedPtr<Material>> Materials() const
    {
        std::vector<CountedPtr<Material>> out;
        for (const EventPtr& request : requests)
            if (request->type == Event::SCENE_MATERIAL_ADD) out.push_back(PayloadOf<Event::SCENE_MATERIAL_ADD>(*request).material);
        return out;
    }

    std::vector<const GeometryTriangles*> Geometries() const
    {
        std::vector<const GeometryTriangles*> out;
        for (const EventPtr& request : requests)
            if (request->type == Event::SCENE_GEOMETRY_ADD)
                out.push_back(dynamic_cast<const GeometryTriangles*>(PayloadOf<Event::SCENE_GEOMETRY_ADD>(*request).geometry.Get()));
        return out;
    }

    std::uint32_t nextNode = 10;
    std::uint32_t nextGeometry = 0;
    std::vector<EventPtr> requests;
    std::vector<wxString> textures;
};

// Reads DOF bytes as one file named path (its folder is where textures are looked for).
inline bool ReadDof(const std::string& bytes, RecordingSink& sink, const wxString& path = "/track/model.dof",
                    std::uint32_t parentID = 1)
{
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    return DOFParser(0, sink).Load(path, parentID, false, &stream);
}

}  // namespace KELO::Testing
