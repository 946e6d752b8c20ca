/*
 * Turns a scene, or one node's subtree, into a stream of blocks by walking the scene and calling
 * the writer once per block. Materials come first, then the nodes depth first, then, for the whole
 * scene, the variants. ID maps shared with the writer turn scene IDs into file IDs, while sets of
 * what was already written or refused keep shared materials, images and geometries from being
 * repeated. Nothing clears these maps and sets, so an exporter serves one Write.
 */
#include "iokelo/scenestreamexporter.h"

#include "base/loghelper.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/nodes/switchnode.h"
#include "scene/variants/variant.h"

namespace KELO {

// The writer is built from the three ID maps, so they must stay declared before it in the class:
// members are constructed in declaration order, not in the order of this list.
SceneStreamExporter::SceneStreamExporter(wxOutputStream& sink_, const Scene& scene_, SceneManager* images, bool saveToOneFile_)
    : sink(sink_), scene(scene_), saveToOneFile(saveToOneFile_), writer(sink_, geometries, nodes, variants, images)
{
}

SceneStreamExporter::~SceneStreamExporter() = default;

bool SceneStreamExporter::Write(std::uint32_t nodeID)
{
    writer.WriteHeader();
    // Null for an ID the scene does not hold. Unless that ID is the root's, the output is then
    // just the header and whatever Finish adds.
    const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
    const bool wholeScene = nodeID == scene.GetRootID();

    // Every material and every variant is written in this case, so there is no need to follow
    // variants from material to material as WriteMaterialTree does.
    if (wholeScene) {
        std::vector<CountedPtr<Material>> materials;
        scene.GetMaterials(materials);
        for (const CountedPtr<Material>& material : materials) {
            if (saveToOneFile) EmbedMaterialImages(*material);
            writer.SCENE_MATERIAL_ADD(*material, true);
        }
    } else if (node) {
        std::vector<CountedPtr<SceneNode>> subtree{node};
        scene.GetSubtreeNodes(subtree, nodeID, false);
        // Nodes sharing a material are no problem here: WriteMaterialTree passes over one it has
        // already written.
        for (const CountedPtr<SceneNode>& member : subtree) {
            std::uint32_t materialID = Material::ID_NONE;
            if (member->type == SceneNode::GEOMETRY) materialID = static_cast<const GeometryNode&>(*member).materialID.load();
            if (member->type == SceneNode::BACKGROUND) materialID = static_cast<const BackgroundNode&>(*member).materialID.load();
            if (materialID != Material::ID_NONE) WriteMaterialTree(scene.GetMaterial(materialID));
        }
    }

    if (node) {
        if (node->type == SceneNode::ROOT) {
            // The imported file's own root is the node a reader imports under: file node 0.
            nodes.Lookup(nodeID);
            std::vector<CountedPtr<SceneNode>> children;
            scene.GetChildren(nodeID, children);
            for (const CountedPtr<SceneNode>& child : children) SendSceneNodesRecursivelly(child, nodeID);
        } else {
            // The parent gets no block of its own, but looking it up first gives it file node 0,
            // so the exported node hangs directly under the node a reader imports into.
            const std::uint32_t parentID = node->parentID.load();
            nodes.Lookup(parentID);
            SendSceneNodesRecursivelly(node, parentID);
        }
    }

    if (wholeScene) {
        std::vector<CountedPtr<Variant>> all;
        scene.GetVariants(all);
        // The copy is fetched by ID after the list was taken, so a variant that is gone by then is
        // skipped.
        for (const CountedPtr<Variant>& variant : all)
            if (const CountedPtr<Variant> copy = scene.GetVariantCopy(variant->id)) writer.SCENE_VARIANT_ADD(*copy);
    }
    // Nothing checks the sink between blocks, so a write error shows only in this result.
    return writer.Finish();
}

bool SceneStreamExporter::GeometryWritten(std::uint32_t geometryID)
{
    // This class never adds to the map itself; the writer does when it accepts a geometry. A
    // geometry shared by several nodes is therefore written once and found here afterwards.
    if (geometries.Find(geometryID)) return true;
    if (refusedGeometries.count(geometryID)) return false;
    const CountedPtr<Geometry> geometry = scene.GetGeometry(geometryID);
    if (geometry && writer.SCENE_GEOMETRY_ADD(*geometry)) return true;
    // Missing or of a kind the stream cannot hold: tried (and reported) once.
    refusedGeometries.insert(geometryID);
    return false;
}

void SceneStreamExporter::SendSceneNodesRecursivelly(const CountedPtr<SceneNode>& top, std::uint32_t topParentID)
{
    // Depth first, a node's blocks before its children's, with a stack of our own: a tree as deep as a
    // file can make it must not exhaust the thread's.
    struct Frame {
        CountedPtr<SceneNode> node;
        std::vector<CountedPtr<SceneNode>> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    // Writes the node before stacking it, which gives the parent-first order. For A with children
    // B and C, and D under B, the blocks come as A, B, D, C.
    const auto enter = [&](const CountedPtr<SceneNode>& node, std::uint32_t parentID) {
        if (!node) return;
        WriteNode(*node, parentID);
        Frame frame{node, {}, 0};
        scene.GetChildren(node->id.load(), frame.children);
        stack.push_back(std::move(frame));
    };
    enter(top, topParentID);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.children.size()) {
            // Held by value, with the index advanced first, because enter can reallocate the stack
            // and leave the frame reference dangling. The next round fetches the frame again.
            const CountedPtr<SceneNode> child = frame.children[frame.next++];
            enter(child, frame.node->id.load());   // may move frame
            continue;
        }
        // Reached once the last child's subtree is done. The frame's own child list is used, so
        // the ranges match the children visited even if the scene has changed since.
        if (frame.node->type == SceneNode::LOD) WriteLODRanges(*frame.node, frame.children);
        stack.pop_back();
    }
}

void SceneStreamExporter::WriteNode(SceneNode& node, std::uint32_t parentID)
{
    const std::uint32_t nodeID = node.id.load();
    {
        // Released before the switch, where the light and sound cases lock the node again and
        // others go back to the scene.
        ReadLockGuard lock(node);
        writer.SCENE_NODE_ADD(node, parentID);
        // Exact: a matrix that differs from the identity by the least bit is written.
        if (!node.localMatrix.IsIdentity()) writer.SCENE_NODE_MATRIX_SET(nodeID, node.localMatrix);
    }

    switch (node.type) {
    case SceneNode::GEOMETRY: {
        const auto& geometryNode = static_cast<const GeometryNode&>(node);
        const std::uint32_t geometryID = geometryNode.geometryID.load();
        // GeometryWritten puts the geometry's block ahead of this reference. If it refuses, the
        // node stays in the file without a geometry.
        if (geometryID != NODE_ID_NONE && GeometryWritten(geometryID)) writer.SCENE_NODE_GEOMETRY_SET(nodeID, geometryID);
        // The stream refers to materials by name, not by ID; a node whose material is not found
        // gets no material block.
        if (const CountedPtr<Material> material = scene.GetMaterial(geometryNode.materialID.load()))
            writer.SCENE_NODE_MATERIAL_SET(nodeID, material->name);
        break;
    }
    case SceneNode::LIGHT: {
        Light light;
        {
            ReadLockGuard lock(node);
            // Copied under the lock so that the write itself happens without it.
            light = static_cast<const LightNode&>(node).light;
        }
        writer.SCENE_NODE_LIGHT_SET(nodeID, light);
        break;
    }
    case SceneNode::SWITCH:
        writer.SCENE_NODE_SWITCH_CHILD_SET(nodeID, static_cast<const SwitchNode&>(node).activeChild.load());
        break;
    case SceneNode::BACKGROUND:
        if (const CountedPtr<Material> material = scene.GetMaterial(static_cast<const BackgroundNode&>(node).materialID.load()))
            writer.SCENE_NODE_MATERIAL_SET(nodeID, material->name);
        break;
    case SceneNode::SOUND_SOURCE: {
        ReadLockGuard lock(node);
        writer.SCENE_NODE_SOUND_SOURCE_SET(nodeID, static_cast<const SoundSourceNode&>(node));
        break;
    }
    case SceneNode::ASSEMBLY:
    case SceneNode::ROOT:
    case SceneNode::CAMERA:
    // An LOD node's ranges are not written here but by SendSceneNodesRecursivelly, after its
    // children.
    case SceneNode::LOD:
        break;
    default:
        LogHelper(wxString::Format("<IOKelo>SendSceneNodesRecursivelly unknown node type %i", int(node.type)), LOG_MESSAGE_LEVEL);
        break;
    }
}

void SceneStreamExporter::WriteLODRanges(SceneNode& node, const std::vector<CountedPtr<SceneNode>>& children)
{
    // The ranges follow the whole subtree, one per child in child order; a child without one gets 0.
    std::vector<std::pair<std::uint32_t, float>> ranges;
    {
        ReadLockGuard lock(node);
        const auto& lod = static_cast<const LODNode&>(node);
        for (const CountedPtr<SceneNode>& child : children) {
            const auto found = lod.ranges.find(child->id.load());
            // With children 7 and 9 and a stored range of 10 for 7 only, the pairs are (7, 10) and
            // (9, 0). They are collected under the lock and written after it.
            ranges.emplace_back(child->id.load(), found == lod.ranges.end() ? 0.0f : found->second);
        }
    }
    for (const auto& [childID, range] : ranges) writer.SCENE_NODE_LOD_RANGE_SET(node.id.load(), childID, range);
}

void SceneStreamExporter::WriteMaterialTree(const CountedPtr<Material>& material)
{
    // Marked before the states are followed, which ends cycles. If variant A has state B and
    // variant B has state A, the order is material A, material B, variant B, variant A.
    if (!material || !writtenMaterials.insert(material->id).second) return;
    if (saveToOneFile) EmbedMaterialImages(*material);
    writer.SCENE_MATERIAL_ADD(*material, true);

    // A material variant of the same name travels with its material, after the materials of its states.
    const std::uint32_t variantID = scene.FindVariantByName(material->name);
    if (variantID == NODE_ID_NONE || writtenVariants.count(variantID)) return;
    const CountedPtr<Variant> variant = scene.GetVariantCopy(variantID);
    // Variants of other kinds do not travel with a subtree.
    if (!variant || variant->type != Variant::VARIANT_MATERIAL) return;
    for (const wxString& stateName : variant->stateNames) {
        const std::uint32_t stateMaterial = scene.GetMaterialID(stateName);
        // A state naming no existing material adds no material, but the variant is still written
        // with its full list of states.
        if (stateMaterial != Material::ID_NONE) WriteMaterialTree(scene.GetMaterial(stateMaterial));
    }
    writer.SCENE_VARIANT_ADD(*variant);
    writtenVariants.insert(variantID);
}

void SceneStreamExporter::EmbedMaterialImages(const Material& material)
{
    EmbedImage(material.imageName);
    if (!material.shader) return;
    // Only sampler parameters carry an image path in their text; other types are passed over.
    for (const ShaderParam& parameter : material.shader->params)
        if (parameter.type == ShaderParam::SAMPLER2D || parameter.type == ShaderParam::SAMPLERCUBE ||
            parameter.type == ShaderParam::SAMPLER3D)
            EmbedImage(parameter.text);
}

void SceneStreamExporter::EmbedImage(const wxString& path)
{
    // Each path is tried once per file, whether or not a block came of it.
    if (path.empty() || !embeddedImages.insert(path).second) return;
    writer.SCENE_IMAGE_ADD(path, -1, true);
}

}  // namespace KELO
