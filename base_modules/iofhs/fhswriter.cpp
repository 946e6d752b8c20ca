#include "iofhs/fhswriter.h"

#include "iofhs/fhsquoted.h"

#include "base/loghelper.h"
#include "base/math/matrix4.h"
#include "base/rwlock.h"
#include "base/text/streamwriter.h"
#include "scene/materials/material.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/nodes/switchnode.h"
#include "scene/scene.h"

#include <wx/filename.h>
#include <wx/stream.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace KELO {

namespace {

// What the writer reads of a node's guarded fields, taken under the node's lock in one go.
struct NodeView {
    wxString name;
    Matrix4 local;
    std::vector<std::uint32_t> children;
};

NodeView View(const SceneNode& node)
{
    ReadLockGuard guard(const_cast<SceneNode&>(node));
    return {node.name, node.localMatrix, node.children};
}

constexpr const char* HEADER_1200 = "\"\nFHSVERSION 1200\nPOINTORDER COUNTERCLOCKWISE\n\n";
constexpr const char* HEADER_1100 = "\"\nFHSVERSION 1100\nPOINTORDER COUNTERCLOCKWISE\n\n";

}  // namespace

void WriteFloats(StreamWriter& writer, const float* values, int count, const char* separator)
{
    for (int i = 0; i < count; ++i) {
        if (i) writer.WriteString(separator);
        writer.WriteFloat(values[i]);
    }
}

std::string FHSWriter::Quoted(const wxString& text) { return FhsQuote(text); }

FHSWriter::FHSWriter(wxOutputStream& stream, const Scene& scene, bool extensions, SceneManager* images)
    : stream(stream), scene(scene), images(images), writer(new StreamWriter(stream)), extensions(extensions)
{
}

FHSWriter::~FHSWriter() { delete writer; }

CountedPtr<SceneNode> FHSWriter::Node(std::uint32_t nodeID) const
{
    return nodeID == NODE_ID_NONE ? CountedPtr<SceneNode>() : scene.GetNode(nodeID);
}

void FHSWriter::Line(const std::string& indent, const char* text)
{
    writer->WriteString(indent.c_str()).WriteString(text).WriteString("\n");
}

void FHSWriter::BlockLine(const std::string& indent, const char* keyword, const wxString& name, const char* fallback)
{
    const wxString shown = name.empty() && fallback ? wxString(fallback) : name;
    writer->WriteString(indent.c_str()).WriteString(keyword).WriteString(" \"");
    writer->WriteString(Quoted(shown).c_str()).WriteString("\"\n");
}

void FHSWriter::Floats(const float* values, int count, const char* separator)
{
    WriteFloats(*writer, values, count, separator);
}

void FHSWriter::Export(std::uint32_t nodeID)
{
    geometryNames.clear();
    const CountedPtr<SceneNode> top = Node(nodeID);
    const bool root = nodeID == scene.GetRootID();

    // The model line and the header.
    wxString modelName = root ? scene.GetName() : top ? View(*top).name : wxString();
    if (!root && modelName.empty()) modelName = "Noname";
    writer->WriteString("MODEL \"").WriteString(Quoted(modelName).c_str());
    writer->WriteString(extensions ? HEADER_1200 : HEADER_1100);

    // The materials: every one for the whole scene, else those the subtree's geometry and background
    // nodes use, in the order first met.
    if (root) {
        std::vector<CountedPtr<Material>> materials;
        scene.GetMaterials(materials);
        for (const CountedPtr<Material>& material : materials) ExportMaterial(material);
    } else if (top) {
        std::vector<CountedPtr<SceneNode>> nodes;
        scene.GetSubtreeNodes(nodes, nodeID, true);
        std::unordered_set<std::uint32_t> written;
        for (const CountedPtr<SceneNode>& node : nodes) {
            std::uint32_t materialID = NODE_ID_NONE;
            if (node->type == SceneNode::GEOMETRY) materialID = static_cast<const GeometryNode&>(*node).materialID.load();
            else if (node->type == SceneNode::BACKGROUND) materialID = static_cast<const BackgroundNode&>(*node).materialID.load();
            if (materialID == NODE_ID_NONE || !written.insert(materialID).second) continue;
            if (CountedPtr<Material> material = scene.GetMaterial(materialID)) ExportMaterial(material);
        }
    }
    writer->WriteString("\n");

    // Backgrounds: the first under an assembly becomes that assembly's USEMAT, every other one is
    // written inside an assembly of its own that carries its material.
    assemblyBackgrounds.assign(scene.GetNodeTableSize() + 1, wxString());
    wrappedBackgrounds.clear();
    std::vector<CountedPtr<SceneNode>> backgrounds;
    scene.GetNodesByType(SceneNode::BACKGROUND, backgrounds);
    for (const CountedPtr<SceneNode>& background : backgrounds) {
        const std::uint32_t materialID = static_cast<const BackgroundNode&>(*background).materialID.load();
        const CountedPtr<Material> material = materialID == NODE_ID_NONE ? CountedPtr<Material>() : scene.GetMaterial(materialID);
        if (!material) continue;
        const std::uint32_t parentID = background->parentID.load();
        const CountedPtr<SceneNode> parent = Node(parentID);
        if (parent && parent->type == SceneNode::ASSEMBLY && parentID < assemblyBackgrounds.size() &&
            assemblyBackgrounds[parentID].empty())
            assemblyBackgrounds[parentID] = material->name;
        else
            wrappedBackgrounds.push_back(background->id.load());
    }

    if (top) {
        if (top->type == SceneNode::ROOT) ExportChildren(*top, std::string());
        else ExportNode(*top, std::string());
    }
    writer->Flush();
    stream.Sync();
}

void FHSWriter::ExportNode(const SceneNode& node, const std::string& indent)
{
    switch (node.type) {
    case SceneNode::ASSEMBLY:
    case SceneNode::ROOT: ExportAssembly(node, indent); break;
    case SceneNode::CAMERA: break;
    case SceneNode::GEOMETRY: ExportGeometry(node, indent); break;
    case SceneNode::LIGHT: ExportLight(node, indent); break;
    case SceneNode::LOD: ExportLODAssembly(node, indent); break;
    case SceneNode::SWITCH: ExportSwitch(node, indent); break;
    case SceneNode::BACKGROUND: ExportBackground(node, indent); break;
    case SceneNode::SOUND_SOURCE: ExportSound(node, indent); break;
    default: LogHelper("not implemented " + View(node).name, LOG_ERROR); break;
    }
}

void FHSWriter::ExportChildren(const SceneNode& node, const std::string& indent)
{
    std::vector<CountedPtr<SceneNode>> children;
    scene.GetChildren(node.id.load(), children);
    for (const CountedPtr<SceneNode>& child : children) ExportNode(*child, indent);
}

void FHSWriter::ExportMatrix(const SceneNode& node, const std::string& indent)
{
    const Matrix4 m = View(node).local;
    // Exactly the identity, element by element; a NaN differs.
    bool identity = true;
    for (int i = 0; i < 16; ++i) identity = identity && m[i] == (i % 5 == 0 ? 1.0f : 0.0f);
    if (identity) return;
    writer->WriteString(indent.c_str()).WriteString("MATRIX (");
    for (int row = 0; row < 4; ++row) {
        if (row) writer->WriteString(indent.c_str()).WriteString("        ");
        const float values[4] = {m[row * 4], m[row * 4 + 1], m[row * 4 + 2], m[row * 4 + 3]};
        Floats(values, 4, ", ");
        writer->WriteString(row < 3 ? ",\n" : ")\n");
    }
}

void FHSWriter::ExportAssembly(const SceneNode& node, const std::string& indent)
{
    BlockLine(indent, "ASSEMBLY", View(node).name, "assembly");
    const std::uint32_t id = node.id.load();
    if (id < assemblyBackgrounds.size() && !assemblyBackgrounds[id].empty()) BlockLine(indent, "USEMAT", assemblyBackgrounds[id], nullptr);
    ExportMatrix(node, indent);
    Line(indent, "{");
    ExportChildren(node, indent + "\t");
    Line(indent, "}");
}

void FHSWriter::ExportBackground(const SceneNode& node, const std::string& outer)
{
    const std::uint32_t materialID = static_cast<const BackgroundNode&>(node).materialID.load();
    const CountedPtr<Material> material = materialID == NODE_ID_NONE ? CountedPtr<Material>() : scene.GetMaterial(materialID);
    const wxString name = View(node).name;
    const bool wrapped = std::find(wrappedBackgrounds.begin(), wrappedBackgrounds.end(), node.id.load()) != wrappedBackgrounds.end();
    std::string indent = outer;
    if (wrapped && material) {
        BlockLine(indent, "ASSEMBLY", name, "assembly");
        BlockLine(indent, "USEMAT", material->name, nullptr);
        Line(indent, "{");
        indent += '\t';
    }
    BlockLine(indent, "ENVIRONMENT", name, "Background");
    ExportMatrix(node, indent);
    Line(indent, "{");
    if (material) {
        writer->WriteString(indent.c_str()).WriteString("\tBACKGROUND (");
        Floats(&material->diffuse.x, 3, ", ");
        writer->WriteString(")\n").WriteString(indent.c_str()).WriteString("\tAMBIENT (");
        Floats(&material->ambient.x, 3, ", ");
        writer->WriteString(")\n");
    }
    Line(indent, "}");
    if (wrapped && material) Line(outer, "}");
}

void FHSWriter::ExportLODAssembly(const SceneNode& node, const std::string& indent)
{
    BlockLine(indent, "LODASSEMBLY", View(node).name, "LODassembly");
    ExportMatrix(node, indent);
    Line(indent, "{");
    std::vector<CountedPtr<SceneNode>> children;
    scene.GetChildren(node.id.load(), children);
    std::unordered_map<std::uint32_t, float> ranges;
    {
        const LODNode& lod = static_cast<const LODNode&>(node);
        ReadLockGuard guard(const_cast<LODNode&>(lod));
        ranges = lod.ranges;
    }
    const std::string inner = indent + "\t";
    for (const CountedPtr<SceneNode>& child : children) {
        const auto found = ranges.find(child->id.load());
        writer->WriteString(inner.c_str()).WriteString("LOD ").WriteFloat(found == ranges.end() ? 0.0f : found->second).WriteString("\n");
        // An assembly named "LOD" stands for the level itself: its children are the level's content.
        const bool level = child->type == SceneNode::ASSEMBLY && View(*child).name == "LOD";
        if (level) ExportMatrix(*child, inner);
        Line(inner, "{");
        if (level) ExportChildren(*child, inner + "\t");
        else ExportNode(*child, inner + "\t");
        Line(inner, "}");
    }
    Line(indent, "}");
}

void FHSWriter::ExportLight(const SceneNode& node, const std::string& indent)
{
    KELO::Light light;
    {
        ReadLockGuard guard(const_cast<SceneNode&>(node));
        light = static_cast<const LightNode&>(node).light;
    }
    BlockLine(indent, "LIGHT", View(node).name, nullptr);
    ExportMatrix(node, indent);
    Line(indent, "{");
    writer->WriteString(indent.c_str()).WriteString("\tCOLOR (");
    Floats(&light.diffuse.x, 3, ", ");
    writer->WriteString(")\n");
    if (light.diffuse.w != 1)
        writer->WriteString(indent.c_str()).WriteString("\tLIGHTX \"LUMEN ").WriteFloat(light.diffuse.w).WriteString("\"\n");
    if (extensions) {
        if (light.attenuation.x != 1 || light.attenuation.y != 0 || light.attenuation.z != 0) {
            writer->WriteString(indent.c_str()).WriteString("\tLIGHTX \"ATTENUATION ");
            Floats(&light.attenuation.x, 3, ", ");
            writer->WriteString("\"\n");
        }
        if (!light.name.empty()) {
            writer->WriteString(indent.c_str()).WriteString("\tLIGHTX \"IESPROFILE ");
            writer->WriteString(Quoted(wxFileName(light.name).GetFullName()).c_str()).WriteString("\"\n");
        }
    }
    switch (light.type) {
    case KELO::Light::POINT: Line(indent, "\tPOSITION (0,0,0)"); break;
    case KELO::Light::DIRECTIONAL: Line(indent, "\tDIRECTION  (0,0,-1)"); break;
    case KELO::Light::SPOT:
        Line(indent, "\tPOSITION (0,0,0)");
        Line(indent, "\tDIRECTION (0,0,-1)");
        writer->WriteString(indent.c_str()).WriteString("\tSPOTLIGHT (").WriteFloat(light.angle).WriteString(", ");
        writer->WriteFloat(light.exponent).WriteString(")\n");
        break;
    default: LogHelper(wxString::Format("<FHSWriter>Unknown light type %i", static_cast<int>(light.type)), LOG_ERROR); break;
    }
    Line(indent, "}");
}

void FHSWriter::ExportSwitch(const SceneNode& node, const std::string& indent)
{
    BlockLine(indent, "SWITCH", View(node).name, "switch");
    ExportMatrix(node, indent);
    const std::int64_t active = static_cast<const SwitchNode&>(node).activeChild.load();
    writer->WriteString(indent.c_str()).WriteString("WHICHCHILD ").WriteInt(static_cast<std::int32_t>(active)).WriteString("\n");
    Line(indent, "{");
    ExportChildren(node, indent + "\t");
    Line(indent, "}");
}

void FHSWriter::ExportSound(const SceneNode& node, const std::string& indent)
{
    const SoundSourceNode& sound = static_cast<const SoundSourceNode&>(node);
    wxString file;
    float gain, pitch, reference, rolloff;
    {
        ReadLockGuard guard(const_cast<SceneNode&>(node));
        file = sound.dataSource;
        gain = sound.gain;
        pitch = sound.pitch;
        reference = sound.referenceDistance;
        rolloff = sound.rollOffFactor;
    }
    const auto state = static_cast<SoundState>(sound.state.load());
    BlockLine(indent, "SOUND", View(node).name, "sound");
    ExportMatrix(node, indent);
    BlockLine(indent, "SOUNDFILE", wxFileName(file).GetFullName(), nullptr);
    writer->WriteString(indent.c_str()).WriteString("GAIN ").WriteFloat(gain).WriteString("\n");
    writer->WriteString(indent.c_str()).WriteString("PITCH ").WriteFloat(pitch).WriteString("\n");
    writer->WriteString(indent.c_str()).WriteString("REFERENCEDISTANCE ").WriteFloat(reference).WriteString("\n");
    writer->WriteString(indent.c_str()).WriteString("ROLLOFFFACTOR ").WriteFloat(rolloff).WriteString("\n");
    if (state == SoundState::PLAY || state == SoundState::PLAY_ONCE) Line(indent, "PLAY");
    if (state == SoundState::PLAY) Line(indent, "LOOP");
    Line(indent, "{");
    Line(indent, "}");
    // The block's body is empty in the format, so a child written inside would make it unreadable. The
    // children follow in an assembly of their own with the sound's matrix: they come back beside the
    // sound node, in the same place in the world.
    if (!View(node).children.empty()) {
        BlockLine(indent, "ASSEMBLY", View(node).name + "_children", nullptr);
        ExportMatrix(node, indent);
        Line(indent, "{");
        ExportChildren(node, indent + "\t");
        Line(indent, "}");
    }
}

}  // namespace KELO
