#include "iokelo/textparserdeserializer.h"

#include "iokelo/scenestreamsink.h"

#include <wx/filename.h>

namespace KELO {

TextParserDeSerializer::TextParserDeSerializer(CountedPtr<Scene> scene_, const wxString& fileName_, SceneStreamSink& sink_)
    : scene(std::move(scene_)), sceneID(scene->GetSceneID()), fileName(fileName_),
      baseFolder(wxFileName(fileName_).GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR)), sink(sink_)
{
}

TextParserDeSerializer::~TextParserDeSerializer() = default;

void TextParserDeSerializer::OnReceiverFlag(std::uint8_t, bool) {}

void TextParserDeSerializer::SetRootNode(std::uint32_t rootNodeID)
{
    nodeIDs.clear();
    nodeIDs[0] = rootNodeID;
}

std::uint32_t TextParserDeSerializer::MapNodeID(std::uint32_t fileID)
{
    const auto [entry, added] = nodeIDs.try_emplace(fileID, NODE_ID_NONE);
    if (added) entry->second = scene->TakeNodeID();
    return entry->second;
}

std::uint32_t TextParserDeSerializer::MapGeometryID(std::uint32_t fileID)
{
    const auto [entry, added] = geometryIDs.try_emplace(fileID, NODE_ID_NONE);
    if (added) entry->second = scene->TakeGeometryID();
    return entry->second;
}

std::uint32_t TextParserDeSerializer::MapVariantID(std::uint32_t fileID)
{
    // The scene numbers variants as it adds them; a reserved slot lets the sets of this stream name a
    // variant before the scene has it, without taking the ID of a variant the scene already holds.
    const auto [entry, added] = variantIDs.try_emplace(fileID, NODE_ID_NONE);
    if (added) entry->second = scene->ReserveVariantID();
    return entry->second;
}

wxString TextParserDeSerializer::ResolvePath(const wxString& name, bool load)
{
    const wxString path = baseFolder + name;
    if (load && texturePaths.insert(path).second) sink.LoadTexture(path);
    return path;
}

}  // namespace KELO
