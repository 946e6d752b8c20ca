/*
 * Feeds FHS text to the parser from memory and records what the parser asks for, so that tests can
 * inspect it. ParseFhs runs the parser against a sink given by the caller; the sink stores the
 * requests in the order posted, and its query methods filter them by event type. Nothing is
 * carried out: no scene is built and no texture is loaded.
 */
#pragma once
// Drives the FHS reader without a kernel: a sink that keeps every request, hands out IDs from 1 and
// 100 on, and notes the textures and cube map sides asked for.

#include "iofhs/fhsparser.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/nodes/scenenode.h"

#include <wx/mstream.h>

#include <string>
#include <vector>

namespace KELO::Testing {

class RecordingFhsSink : public FhsSink {
public:
    // The sink takes ownership. The raw pointers given by the queries below point into these
    // events and stay valid only while the sink keeps them.
    void Post(EventPtr request) override { requests.push_back(std::move(request)); }
    // Starts at 1, as 0 is TEST_ROOT.
    std::uint32_t TakeNodeID() override { return nextNode++; }
    std::uint32_t TakeGeometryID() override { return nextGeometry++; }
    void LoadTexture(const wxString& path) override { textures.push_back(path); }
    void LoadCubeSide(const wxString& texture, const wxString& side, std::int32_t index) override
    {
        // Joined into one string for easy comparison, as in "texture|side|0".
        cubeSides.push_back(texture + "|" + side + wxString::Format("|%d", index));
    }
    void RenameScene(const wxString& madeWith, const wxString& modelName) override { renames.push_back(madeWith + "->" + modelName); }

    std::vector<const Event*> OfType(std::int32_t type) const
    {
        std::vector<const Event*> out;
        for (const EventPtr& r : requests)
            if (r->type == type) out.push_back(r.get());
        return out;
    }
    std::vector<const GeometryTriangles*> Geometries() const
    {
        std::vector<const GeometryTriangles*> out;
        // The cast is unchecked and relies on every posted geometry being triangles.
        for (const Event* e : OfType(Event::SCENE_GEOMETRY_ADD))
            out.push_back(static_cast<const GeometryTriangles*>(PayloadOf<Event::SCENE_GEOMETRY_ADD>(*e).geometry.Get()));
        return out;
    }
    std::vector<const Material*> Materials() const
    {
        std::vector<const Material*> out;
        for (const Event* e : OfType(Event::SCENE_MATERIAL_ADD)) out.push_back(PayloadOf<Event::SCENE_MATERIAL_ADD>(*e).material.Get());
        return out;
    }
    // The matrix posted for the node, or null.
    const Matrix4* TransformOf(std::uint32_t nodeID) const
    {
        // The first match wins if a node was given several matrices.
        for (const Event* e : OfType(Event::SCENE_NODE_TRANSFORM))
            if (PayloadOf<Event::SCENE_NODE_TRANSFORM>(*e).nodeID == nodeID) return &PayloadOf<Event::SCENE_NODE_TRANSFORM>(*e).matrix;
        return nullptr;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const Event* e : OfType(Event::SCENE_NODE_ADD)) out.push_back(PayloadOf<Event::SCENE_NODE_ADD>(*e).node->name.utf8_string());
        return out;
    }

    std::vector<EventPtr> requests;
    std::vector<wxString> textures;
    std::vector<wxString> cubeSides;
    std::vector<wxString> renames;
    std::uint32_t nextNode = 1;
    std::uint32_t nextGeometry = 100;
};

constexpr std::uint32_t TEST_ROOT = 0;

// Parses text as the file fileName (whose folder the files it names are read against).
inline bool ParseFhs(const std::string& text, RecordingFhsSink& sink, const std::string& fileName = "/nonexistent/test.fhs")
{
    // The stream reads the caller's text without copying it, which is enough as parsing ends
    // before the return.
    wxMemoryInputStream stream(text.data(), text.size());
    return FHSParser(sink, stream, 7, wxString::FromUTF8(fileName)).Parse(TEST_ROOT);
}

}  // namespace KELO::Testing
