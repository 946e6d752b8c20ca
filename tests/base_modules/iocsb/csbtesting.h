/*
 * Captures what a parse asks for and replays it on a real scene, so a test can check the requests
 * and their effect separately. NewParsed must run first, because ImportInto copies the scene and
 * root it creates into the import, and ParseInto then feeds that import to the parser. The parser
 * posts into the Recorder held by Parsed. Only after Parse returns are the recorded events
 * applied, in posting order, so the scene does not change through these requests while the bytes
 * are being read.
 */
#pragma once
// CSB test helpers: a recorder of the parser's requests, and the requests applied to a scene of the
// test's own, so that a test sees both what the reader asked for and what a scene made of it; the files
// themselves are built with csbbytes.h.

#include "base_modules/iocsb/csbbytes.h"
#include "iocsb/csbparser.h"
#include "kernel/events/event.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/scene.h"
#include "scene/nodes/switchnode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace KELO::Testing {

// What a parse asked for.
class Recorder : public CSBRequests {
public:
    struct FileImport {
        wxString path;
        std::uint32_t parent;
        std::vector<wxString> importingFiles;
    };

    // Storing the event without acting on it keeps the posting order, which Apply and the query
    // methods below rely on.
    void Post(EventPtr event) override { events.push_back(std::move(event)); }
    // The path is only noted and no image is loaded, so a test can name textures that do not exist
    // on disk.
    void LoadTexture(const wxString& path) override { textures.push_back(path); }
    // The nested import is recorded but not carried out, so a file that refers to others yields
    // entries in imports and no nodes from those files.
    void ImportFile(const wxString& path, std::uint32_t parent, std::vector<wxString> importingFiles) override
    {
        imports.push_back({path, parent, std::move(importingFiles)});
    }

    std::vector<std::int32_t> Types() const
    {
        std::vector<std::int32_t> types;
        for (const EventPtr& e : events) types.push_back(e->type);
        return types;
    }
    std::size_t Count(std::int32_t type) const
    {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise, so a type that was never posted gives
        // 0.
        for (const EventPtr& e : events) n += e->type == type;
        return n;
    }
    // The payloads of the records of one type, in posting order.
    template <std::int32_t Type> std::vector<EventPayload<Type>> Of() const
    {
        std::vector<EventPayload<Type>> out;
        // The type is checked before PayloadOf reads the event, since the payload type is chosen
        // by Type at compile time and must match the event.
        for (const EventPtr& e : events)
            if (e->type == Type) out.push_back(PayloadOf<Type>(*e));
        return out;
    }

    std::vector<EventPtr> events;
    std::vector<wxString> textures;
    std::vector<FileImport> imports;
};

// Applies the scene requests a reader posted, as the kernel's dispatcher does.
inline void Apply(Scene& scene, const std::vector<EventPtr>& events)
{
    // Order matters: a request may refer to a node, material or variant that an earlier request
    // added, so the list is replayed front to back.
    for (const EventPtr& e : events) {
        switch (e->type) {
        case Event::SCENE_MATERIAL_ADD: scene.AddMaterial(PayloadOf<Event::SCENE_MATERIAL_ADD>(*e).material); break;
        case Event::SCENE_GEOMETRY_ADD: scene.AddGeometry(PayloadOf<Event::SCENE_GEOMETRY_ADD>(*e).geometry); break;
        case Event::SCENE_VARIANT_ADD: scene.AddVariant(PayloadOf<Event::SCENE_VARIANT_ADD>(*e).variant); break;
        case Event::SCENE_VARIANT_DETAIL_STATE_SET: {
            const auto& p = PayloadOf<Event::SCENE_VARIANT_DETAIL_STATE_SET>(*e);
            scene.SetVariantDetailStateByName(p.variantName, p.stateName, p.target, p.value);
            break;
        }
        case Event::SCENE_NODE_ADD: {
            const auto& p = PayloadOf<Event::SCENE_NODE_ADD>(*e);
            scene.Insert(p.node, p.parentID);
            break;
        }
        case Event::SCENE_NODE_MOVE: {
            const auto& p = PayloadOf<Event::SCENE_NODE_MOVE>(*e);
            scene.Move(p.nodeID, p.parentID);
            break;
        }
        case Event::SCENE_NODE_COPY: {
            const auto& p = PayloadOf<Event::SCENE_NODE_COPY>(*e);
            scene.Copy(nullptr, p.nodeID, p.targetParentID);
            break;
        }
        case Event::SCENE_NODE_REMOVE: scene.Remove(PayloadOf<Event::SCENE_NODE_REMOVE>(*e).nodeID); break;
        case Event::SCENE_NODE_NAME_SET: {
            const auto& p = PayloadOf<Event::SCENE_NODE_NAME_SET>(*e);
            scene.Rename(p.nodeID, p.text);
            break;
        }
        case Event::SCENE_NODE_MATRIX_SET: {
            const auto& p = PayloadOf<Event::SCENE_NODE_MATRIX_SET>(*e);
            scene.SetLocalMatrix(p.nodeID, p.matrix);
            break;
        }
        case Event::SCENE_NODE_TRANSFORM: {
            const auto& p = PayloadOf<Event::SCENE_NODE_TRANSFORM>(*e);
            scene.Transform(p.nodeID, p.matrix);
            break;
        }
        case Event::SCENE_NODE_GEOMETRY_SET: {
            const auto& p = PayloadOf<Event::SCENE_NODE_GEOMETRY_SET>(*e);
            scene.SetGeometry(p.nodeID, p.objectID);
            break;
        }
        case Event::SCENE_NODE_MATERIAL_SET: {
            const auto& p = PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(*e);
            // The request carries a material name, which is turned into an ID against the scene as
            // it stands now, so the material's add request has to come earlier in the list.
            scene.SetMaterial(p.nodeID, scene.GetMaterialID(p.text));
            break;
        }
        case Event::SCENE_NODE_LIGHT_SET: {
            const auto& p = PayloadOf<Event::SCENE_NODE_LIGHT_SET>(*e);
            scene.SetLight(p.nodeID, p.light);
            break;
        }
        case Event::SCENE_NODE_LOD_RANGE_SET: {
            const auto& p = PayloadOf<Event::SCENE_NODE_LOD_RANGE_SET>(*e);
            scene.SetLODRange(p.nodeID, p.childIndex, p.distance);
            break;
        }
        case Event::SCENE_NODE_SWITCH_CHILD_SET: {
            const auto& p = PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_SET>(*e);
            scene.SetActiveChild(p.nodeID, p.activeChild);
            break;
        }
        // ADD_FAILURE is non-fatal: the test is marked as failed, but the loop goes on with the
        // remaining events. A request type newly posted by the parser needs its own case here.
        default: ADD_FAILURE() << "unexpected request " << Event::TypeName(e->type);
        }
    }
}

// A scene with a root node for one file, and the parse of bytes into it.
struct Parsed {
    CountedPtr<Scene> scene;
    // Stays NODE_ID_NONE until NewParsed stores the ID of the inserted root.
    std::uint32_t root = NODE_ID_NONE;
    Recorder requests;
    bool ok = false;

    // The nodes under the root, breadth-first.
    std::vector<CountedPtr<SceneNode>> Nodes() const
    {
        std::vector<CountedPtr<SceneNode>> out;
        scene->GetSubtreeNodes(out, root, false);
        return out;
    }
    std::vector<CountedPtr<SceneNode>> Children(std::uint32_t nodeID) const
    {
        std::vector<CountedPtr<SceneNode>> out;
        scene->GetChildren(nodeID, out);
        return out;
    }
};

// The folder is joined to the file name without a separator, so it must bring its own: "a/" gives
// "a/model.csb", while "a" would give "amodel.csb".
inline CSBImport ImportInto(const Parsed& parsed, const wxString& folder = wxString())
{
    CSBImport import;
    import.sceneID = 0;
    import.scene = parsed.scene;
    import.rootNodeID = parsed.root;
    import.baseFolder = folder;
    import.fileName = folder + "model.csb";
    return import;
}

// Parses the bytes into a fresh scene and applies what was asked.
inline void ParseInto(Parsed& parsed, const std::string& bytes, CSBImport import, bool apply = true)
{
    // The parser is handed the recorder inside parsed, so requests stay available to the test
    // after the parser is gone.
    CSBParser parser(std::move(import), parsed.requests);
    // The span views the string's own buffer without copying, and size() keeps zero bytes inside
    // the data from cutting it short.
    parsed.ok = parser.Parse(std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
    // Events are applied even when Parse returned false, so a test can see what a failed read left
    // behind. The recorder is not cleared between calls, so a second call on the same Parsed would
    // replay the earlier events too; pass apply as false to look at the requests alone.
    if (apply) Apply(*parsed.scene, parsed.requests.events);
}

// Replaces scene and root but leaves requests and ok as they were, so each parse is best given a
// fresh Parsed.
inline void NewParsed(Parsed& parsed)
{
    parsed.scene = CountedPtr<Scene>(new Scene(0, nullptr));
    // The root is inserted directly and not through a request, so it never shows up in the
    // recorder's counts.
    parsed.root = parsed.scene->Insert(CountedPtr<SceneNode>(new SceneNode("model.csb", SceneNode::ROOT)), NODE_ID_NONE);
}

}  // namespace KELO::Testing
