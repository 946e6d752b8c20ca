#pragma once
// Decides what a scene file of the own format holds: for the scene's root, every material, the node tree
// and every variant; for another node, the materials its subtree uses (with the material variants named
// like them and their states' materials) and the subtree. With "saveToOneFile", the texture images of the
// written materials go into the file, each before the first material that uses it.
//
// Every node kind is written, cameras and their subtrees included, each with the blocks of its own
// settings (geometry and material, light, switch child, LOD ranges, sound values). A geometry the stream
// cannot hold is left out together with its node-geometry blocks, so no block names a geometry the file
// does not define.
//
// The scene is read through its accessors, one lock at a time; a scene changed meanwhile may be written
// partly before and partly after the change.

#include "base/countedptr.h"
#include "iokelo/keloserializer.h"
#include "iokelo/outputidmap.h"

#include <wx/string.h>

#include <cstdint>
#include <set>
#include <unordered_set>
#include <vector>

class wxOutputStream;

namespace KELO {

class Material;
class Scene;
class SceneManager;
class SceneNode;

class SceneStreamExporter {
public:
    // The sink and the scene outlive the exporter. images: the cache embedded images come from.
    SceneStreamExporter(wxOutputStream& sink, const Scene& scene, SceneManager* images, bool saveToOneFile);
    ~SceneStreamExporter();

    // Writes one whole file for the node's subtree; false when the sink reported a write error.
    bool Write(std::uint32_t nodeID);

private:
    void SendSceneNodesRecursivelly(const CountedPtr<SceneNode>& node, std::uint32_t parentID);
    // The node's own blocks: itself, its matrix unless it is the identity, and its kind's settings.
    void WriteNode(SceneNode& node, std::uint32_t parentID);
    void WriteLODRanges(SceneNode& node, const std::vector<CountedPtr<SceneNode>>& children);
    void WriteMaterialTree(const CountedPtr<Material>& material);
    void EmbedMaterialImages(const Material& material);
    void EmbedImage(const wxString& path);
    // Whether the geometry is in the file: written now, or before.
    bool GeometryWritten(std::uint32_t geometryID);

    wxOutputStream& sink;
    const Scene& scene;
    const bool saveToOneFile;
    std::set<wxString> embeddedImages;
    OutputIdMap geometries;
    OutputIdMap nodes;
    OutputIdMap variants;
    KELOSerializer writer;
    std::unordered_set<std::uint32_t> refusedGeometries;
    std::unordered_set<std::uint32_t> writtenMaterials;
    std::unordered_set<std::uint32_t> writtenVariants;
};

}  // namespace KELO
