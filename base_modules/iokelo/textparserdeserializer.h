#pragma once
// The context of one import of a scene stream: the target scene, the folder that relative names are
// resolved against, the maps from the stream's file IDs to scene IDs, and the textures whose loads this
// import has started. The block reader (KELODeSerializer) asks it for IDs and paths and posts through
// its sink.
//
// File IDs are small numbers the writer gives nodes, geometries and variants in the order it meets them;
// file node 0 is the node the stream is imported under. A file ID gets its scene ID at first sight,
// whether that is its own block or a reference to it, so references may come before their objects. The
// maps hold only the IDs the stream named, so an ID like 0xFFFFFFFF costs one entry, not a table of
// that size.

#include "base/countedptr.h"
#include "scene/scene.h"

#include <wx/string.h>

#include <cstdint>
#include <set>
#include <unordered_map>

namespace KELO {

class SceneStreamSink;

class TextParserDeSerializer {
public:
    // fileName: the stream's file (its folder resolves relative names); the sink outlives the context.
    TextParserDeSerializer(CountedPtr<Scene> scene, const wxString& fileName, SceneStreamSink& sink);
    virtual ~TextParserDeSerializer();
    TextParserDeSerializer(const TextParserDeSerializer&) = delete;
    TextParserDeSerializer& operator=(const TextParserDeSerializer&) = delete;

    // A receiver flag of the cluster exchange; nothing in this system acts on one.
    virtual void OnReceiverFlag(std::uint8_t identifier, bool flag);

    // Empties the node map and makes file node 0 stand for rootNodeID.
    void SetRootNode(std::uint32_t rootNodeID);
    // The scene ID of a file ID; a new one (from the scene's counters, or a reserved variant slot) at
    // first sight.
    std::uint32_t MapNodeID(std::uint32_t fileID);
    std::uint32_t MapGeometryID(std::uint32_t fileID);
    std::uint32_t MapVariantID(std::uint32_t fileID);

    // The base folder followed by name. With load, the texture's load starts, once per path and import
    // (a path whose image the stream embedded needs none).
    wxString ResolvePath(const wxString& name, bool load);
    // The stream carried the image of this resolved path itself.
    void NoteEmbeddedImage(const wxString& path) { texturePaths.insert(path); }

    Scene& GetScene() const { return *scene; }
    std::uint16_t GetSceneID() const { return sceneID; }
    const wxString& GetBaseFolder() const { return baseFolder; }
    const wxString& GetFileName() const { return fileName; }
    SceneStreamSink& Sink() const { return sink; }

private:
    CountedPtr<Scene> scene;
    std::uint16_t sceneID;
    wxString fileName;
    wxString baseFolder;
    SceneStreamSink& sink;
    std::unordered_map<std::uint32_t, std::uint32_t> nodeIDs;
    std::unordered_map<std::uint32_t, std::uint32_t> geometryIDs;
    std::unordered_map<std::uint32_t, std::uint32_t> variantIDs;
    std::set<wxString> texturePaths;
};

}  // namespace KELO
