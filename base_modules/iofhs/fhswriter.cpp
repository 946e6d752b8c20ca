#include "iofhs/fhswriter.h"

#include "iofhs/fhsparser.h"
#include "iofhs/fhsquoted.h"

#include "base/loghelper.h"
#include "base/math/matrix4.h"
#include "base/rwlock.h"
#include "base/text/streamwriter.h"
#include "scene/geometry/geometrytriangles.h"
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
#include <functional>

namespace KELO {

// The file is the tree in depth-first order: a block opens, its children follow, and a closing brace
// ends it. The walk keeps what is still to come on a stack of its own, so no depth of the tree deepens
// the call stack.
struct FHSWriter::Step {
    enum Kind : std::uint8_t {
        NODE,             // a node's block (a leaf's whole block, else its opening lines)
        LEVEL,            // "LOD <distance>" and the opening of a level of an LOD node, for one of its children
        SOUND_CHILDREN,   // the assembly after a sound block that holds the sound's children
        CLOSE,            // "}"
    };
    Kind kind = NODE;
    CountedPtr<SceneNode> node;   // NODE; the LOD child for LEVEL; the sound for SOUND_CHILDREN
    int depth = 0;                // blocks around it in the file: its indent
    int bodies = 0;               // bodies around it that the reader counts toward its nesting bound
    bool ofSwitch = false;        // NODE: its switch decides whether it shows
    bool firstLevel = false;      // LEVEL: the reader shows the first level only
    float range = 0;              // LEVEL: the child's switching distance
};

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

constexpr std::uint32_t SHARED_NAME = 0xFFFFFFFEu;   // blocks of different geometries bear the name
constexpr std::size_t NOTED_NAMES = 5;

// An assembly named "LOD" under an LOD node stands for the level itself, as the reader makes levels.
bool IsLevel(const SceneNode& child) { return child.type == SceneNode::ASSEMBLY && View(child).name == "LOD"; }

// How many blocks the file holds for a child: none for a camera or a node of a kind the file has no
// block for, two for a sound with children (its block and the assembly of its children), else one.
int BlocksOf(const SceneNode& node)
{
    switch (node.type) {
    case SceneNode::ASSEMBLY:
    case SceneNode::ROOT:
    case SceneNode::GEOMETRY:
    case SceneNode::LIGHT:
    case SceneNode::LOD:
    case SceneNode::SWITCH:
    case SceneNode::BACKGROUND: return 1;
    case SceneNode::SOUND_SOURCE: return View(node).children.empty() ? 1 : 2;
    default: return 0;
    }
}

// The tree below top in the order of the file; visit(step) is called for each step and returns false to
// end the walk, which then returns false.
bool Walk(const Scene& scene, const CountedPtr<SceneNode>& top, const std::function<bool(const FHSWriter::Step&)>& visit)
{
    using Step = FHSWriter::Step;
    std::vector<Step> pending;
    const auto pushChildren = [&](const SceneNode& parent, int depth, int bodies, bool ofSwitch) {
        std::vector<CountedPtr<SceneNode>> children;
        scene.GetChildren(parent.id.load(), children);
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            Step step;
            step.node = *child;
            step.depth = depth;
            step.bodies = bodies;
            step.ofSwitch = ofSwitch;
            pending.push_back(std::move(step));
        }
    };
    const auto pushClose = [&](int depth) {
        Step step;
        step.kind = Step::CLOSE;
        step.depth = depth;
        pending.push_back(std::move(step));
    };
    if (top->type == SceneNode::ROOT) {
        pushChildren(*top, 0, 0, false);
    } else {
        Step step;
        step.node = top;
        pending.push_back(std::move(step));
    }
    while (!pending.empty()) {
        const Step step = std::move(pending.back());
        pending.pop_back();
        if (!visit(step)) return false;
        if (step.kind == Step::CLOSE) continue;
        const SceneNode& node = *step.node;
        if (step.kind == Step::LEVEL) {
            pushClose(step.depth);
            if (IsLevel(node)) {
                pushChildren(node, step.depth + 1, step.bodies + 1, false);
            } else {
                Step inside;
                inside.node = step.node;
                inside.depth = step.depth + 1;
                inside.bodies = step.bodies + 1;
                pending.push_back(std::move(inside));
            }
            continue;
        }
        if (step.kind == Step::SOUND_CHILDREN) {
            pushClose(step.depth);
            pushChildren(node, step.depth + 1, step.bodies + 1, false);
            continue;
        }
        switch (node.type) {
        case SceneNode::ASSEMBLY:
        case SceneNode::ROOT:
        case SceneNode::SWITCH:
            pushClose(step.depth);
            pushChildren(node, step.depth + 1, step.bodies + 1, node.type == SceneNode::SWITCH);
            break;
        case SceneNode::LOD: {
            pushClose(step.depth);
            std::vector<CountedPtr<SceneNode>> children;
            scene.GetChildren(node.id.load(), children);
            std::unordered_map<std::uint32_t, float> ranges;
            {
                ReadLockGuard guard(const_cast<SceneNode&>(node));
                ranges = static_cast<const LODNode&>(node).ranges;
            }
            // The LODASSEMBLY body itself is not one the reader counts; each level's is.
            for (std::size_t k = children.size(); k-- > 0;) {
                const auto found = ranges.find(children[k]->id.load());
                Step level;
                level.kind = Step::LEVEL;
                level.node = children[k];
                level.depth = step.depth + 1;
                level.bodies = step.bodies;
                level.firstLevel = k == 0;
                level.range = found == ranges.end() ? 0.0f : found->second;
                pending.push_back(std::move(level));
            }
            break;
        }
        case SceneNode::SOUND_SOURCE:
            if (!View(node).children.empty()) {
                Step children;
                children.kind = Step::SOUND_CHILDREN;
                children.node = step.node;
                children.depth = step.depth;
                children.bodies = step.bodies;
                pending.push_back(std::move(children));
            }
            break;
        default: break;   // cameras with their subtrees; lights, backgrounds and geometry hold no children
        }
    }
    return true;
}

// Whether the step opens a body that the reader counts toward its nesting bound.
bool OpensCountedBody(const FHSWriter::Step& step)
{
    using Step = FHSWriter::Step;
    if (step.kind == Step::LEVEL || step.kind == Step::SOUND_CHILDREN) return true;
    if (step.kind != Step::NODE) return false;
    const auto type = step.node->type;
    return type == SceneNode::ASSEMBLY || type == SceneNode::ROOT || type == SceneNode::SWITCH;
}

wxString BlockName(const wxString& name) { return name.empty() ? wxString("geometry") : name; }

}  // namespace

void WriteFloats(StreamWriter& writer, const float* values, int count, const char* separator)
{
    for (int i = 0; i < count; ++i) {
        if (i) writer.WriteString(separator);
        writer.WriteFloat(values[i]);
    }
}

void FHSWriter::Note::Add(const wxString& name)
{
    if (count < NOTED_NAMES) names += (count ? ", '" : "'") + LogToken(name) + "'";
    else if (count == NOTED_NAMES) names += ", ...";
    ++count;
}

std::string FHSWriter::Quoted(const wxString& text) { return FhsQuote(text); }

FHSWriter::FHSWriter(wxOutputStream& stream, const Scene& scene, bool extensions, SceneManager* images, const wxString& folder)
    : stream(stream), scene(scene), images(images), folder(folder), writer(new StreamWriter(stream)), extensions(extensions)
{
    for (std::size_t depth = 0; depth <= MAX_INDENT; ++depth) indents.emplace_back(depth, '\t');
}

FHSWriter::~FHSWriter() { delete writer; }

CountedPtr<SceneNode> FHSWriter::Node(std::uint32_t nodeID) const
{
    return nodeID == NODE_ID_NONE ? CountedPtr<SceneNode>() : scene.GetNode(nodeID);
}

wxString FHSWriter::FileName(const wxString& path) const
{
    if (path.empty()) return path;
    wxFileName file(path);
    if (folder.empty()) return file.GetFullName();
    // The reader puts the folder of the file in front of the name, so a file beside it, below it or
    // elsewhere is found from wherever the file is read.
    if (!file.MakeRelativeTo(folder)) return file.GetFullPath();
    return file.GetFullPath(wxPATH_UNIX);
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

bool FHSWriter::Plan(const CountedPtr<SceneNode>& top)
{
    blockNames.clear();
    return Walk(scene, top, [&](const Step& step) {
        if (OpensCountedBody(step) && step.bodies >= FHSParser::MAX_DEPTH) return false;
        if (step.kind == Step::NODE && step.node->type == SceneNode::GEOMETRY) {
            const std::uint32_t geometryID = static_cast<const GeometryNode&>(*step.node).geometryID.load();
            const std::size_t name = std::hash<wxString>()(BlockName(View(*step.node).name));
            // A block without a geometry makes an empty one under its name when it is read.
            const auto [entry, added] = blockNames.try_emplace(name, geometryID == NODE_ID_NONE ? SHARED_NAME : geometryID);
            if (!added && entry->second != geometryID) entry->second = SHARED_NAME;
        }
        return true;
    });
}

bool FHSWriter::Export(std::uint32_t nodeID)
{
    geometryNames.clear();
    texts = hiddenIn1100 = levelsWrapped = soundChildren = childrenLeftOut = switchChoices = Note();
    const CountedPtr<SceneNode> top = Node(nodeID);
    const bool root = nodeID == scene.GetRootID();
    if (top && !Plan(top)) {
        LogHelper(wxString::Format("<FHSWriter>Blocks nested deeper than %d levels cannot be read back; the file is not written",
                                   FHSParser::MAX_DEPTH),
                  LOG_ERROR);
        return false;
    }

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

    // Backgrounds: the first under an assembly becomes that assembly's USEMAT; every other one names
    // its material itself, with a USEMAT of its own, where it stands.
    assemblyBackgrounds.assign(scene.GetNodeTableSize() + 1, wxString());
    backgroundsOfAssemblies.clear();
    std::vector<CountedPtr<SceneNode>> backgrounds;
    scene.GetNodesByType(SceneNode::BACKGROUND, backgrounds);
    for (const CountedPtr<SceneNode>& background : backgrounds) {
        const std::uint32_t materialID = static_cast<const BackgroundNode&>(*background).materialID.load();
        const CountedPtr<Material> material = materialID == NODE_ID_NONE ? CountedPtr<Material>() : scene.GetMaterial(materialID);
        if (!material) continue;
        const std::uint32_t parentID = background->parentID.load();
        const CountedPtr<SceneNode> parent = Node(parentID);
        if (parent && parent->type == SceneNode::ASSEMBLY && parentID < assemblyBackgrounds.size() && assemblyBackgrounds[parentID].empty()) {
            assemblyBackgrounds[parentID] = material->name;
            backgroundsOfAssemblies.insert(background->id.load());
        }
    }

    if (top) Walk(scene, top, [&](const Step& step) {
            ExportStep(step);
            return true;
        });
    LogNotes();
    writer->Flush();
    stream.Sync();
    return true;
}

void FHSWriter::ExportStep(const Step& step)
{
    const std::string& indent = indents[std::min<std::size_t>(static_cast<std::size_t>(step.depth), MAX_INDENT)];
    switch (step.kind) {
    case Step::CLOSE: Line(indent, "}"); return;
    case Step::LEVEL: ExportLevel(step, indent); return;
    case Step::SOUND_CHILDREN: ExportSoundChildren(*step.node, indent); return;
    case Step::NODE: break;
    }
    const SceneNode& node = *step.node;
    const bool own = !step.ofSwitch;
    switch (node.type) {
    case SceneNode::ASSEMBLY:
    case SceneNode::ROOT: ExportAssembly(node, indent, own); break;
    case SceneNode::CAMERA: break;
    case SceneNode::GEOMETRY: ExportGeometry(node, indent, own); break;
    case SceneNode::LIGHT: ExportLight(node, indent, own); break;
    case SceneNode::LOD: ExportLODAssembly(node, indent, own); break;
    case SceneNode::SWITCH: ExportSwitch(node, indent, own); break;
    case SceneNode::BACKGROUND: ExportBackground(node, indent, own); break;
    case SceneNode::SOUND_SOURCE: ExportSound(node, indent, own); break;
    default: LogHelper("not implemented " + View(node).name, LOG_ERROR); break;
    }
}

void FHSWriter::ExportVisibility(const std::string& indent, const wxString& name, bool shown, bool shownByDefault)
{
    if (shown == shownByDefault) return;
    if (extensions) Line(indent, shown ? "DESCX \"ACTIVE 1\"" : "DESCX \"ACTIVE 0\"");
    else hiddenIn1100.Add(name);
}

void FHSWriter::NoteChildrenLeftOut(const SceneNode& node)
{
    const NodeView view = View(node);
    if (!view.children.empty()) childrenLeftOut.Add(view.name);
}

void FHSWriter::LogNotes()
{
    const auto log = [](const Note& note, const wxString& text) {
        if (note.count) LogHelper("<FHSWriter>" + text + " (" + note.names + ")", LOG_WARNING);
    };
    const auto nodes = [](const Note& note) { return wxString::Format(note.count == 1 ? "%zu node" : "%zu nodes", note.count); };
    log(texts, "The 3D text of " + nodes(texts) + " is left out: FHS holds no text");
    log(childrenLeftOut, "The children of " + nodes(childrenLeftOut) + " are left out: FHS lights, environments and geometry hold none");
    log(levelsWrapped, wxString::Format(levelsWrapped.count == 1 ? "%zu child" : "%zu children", levelsWrapped.count) +
                           " of a level of detail come back inside a level of their own: FHS levels are assemblies named LOD");
    log(soundChildren, "The children of " + nodes(soundChildren) + " follow their sound in an assembly of their own: FHS sounds hold none");
    log(switchChoices, wxString::Format(switchChoices.count == 1 ? "The file cannot show what %zu switch shows"
                                                                 : "The file cannot show what %zu switches show",
                                        switchChoices.count));
    if (hiddenIn1100.count)
        LogHelper("<FHSWriter>The visibility of " + nodes(hiddenIn1100) + " is not written: version 1100 has no place for it (" +
                      hiddenIn1100.names + ")",
                  LOG_WARNING);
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

void FHSWriter::ExportAssembly(const SceneNode& node, const std::string& indent, bool ownVisibility)
{
    const wxString name = View(node).name;
    BlockLine(indent, "ASSEMBLY", name, "assembly");
    const std::uint32_t id = node.id.load();
    if (id < assemblyBackgrounds.size() && !assemblyBackgrounds[id].empty()) BlockLine(indent, "USEMAT", assemblyBackgrounds[id], nullptr);
    if (ownVisibility) ExportVisibility(indent, name, node.active.load() != 0, true);
    ExportMatrix(node, indent);
    Line(indent, "{");
}

void FHSWriter::ExportBackground(const SceneNode& node, const std::string& indent, bool ownVisibility)
{
    const std::uint32_t materialID = static_cast<const BackgroundNode&>(node).materialID.load();
    const CountedPtr<Material> material = materialID == NODE_ID_NONE ? CountedPtr<Material>() : scene.GetMaterial(materialID);
    const wxString name = View(node).name;
    BlockLine(indent, "ENVIRONMENT", name, "Background");
    // The reader takes a USEMAT of the environment's own for a material the file defined: no assembly
    // has to come back around it.
    if (material && !backgroundsOfAssemblies.count(node.id.load())) BlockLine(indent, "USEMAT", material->name, nullptr);
    if (ownVisibility) ExportVisibility(indent, name, node.active.load() != 0, true);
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
    NoteChildrenLeftOut(node);
}

void FHSWriter::ExportLODAssembly(const SceneNode& node, const std::string& indent, bool ownVisibility)
{
    const wxString name = View(node).name;
    BlockLine(indent, "LODASSEMBLY", name, "LODassembly");
    if (ownVisibility) ExportVisibility(indent, name, node.active.load() != 0, true);
    ExportMatrix(node, indent);
    Line(indent, "{");
}

void FHSWriter::ExportLevel(const Step& step, const std::string& indent)
{
    const SceneNode& child = *step.node;
    writer->WriteString(indent.c_str()).WriteString("LOD ").WriteFloat(step.range).WriteString("\n");
    // The reader shows the first level only. An assembly named "LOD" is the level itself; any other
    // child gets a level of its own, which shows, and says for itself whether it shows.
    if (IsLevel(child)) {
        ExportVisibility(indent, "LOD", child.active.load() != 0, step.firstLevel);
        ExportMatrix(child, indent);
    } else {
        ExportVisibility(indent, View(child).name, true, step.firstLevel);
        if (BlocksOf(child) > 0) levelsWrapped.Add(View(child).name);
    }
    Line(indent, "{");
}

void FHSWriter::ExportLight(const SceneNode& node, const std::string& indent, bool ownVisibility)
{
    KELO::Light light;
    {
        ReadLockGuard guard(const_cast<SceneNode&>(node));
        light = static_cast<const LightNode&>(node).light;
    }
    const wxString name = View(node).name;
    BlockLine(indent, "LIGHT", name, nullptr);
    if (ownVisibility) ExportVisibility(indent, name, node.active.load() != 0, true);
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
            writer->WriteString(Quoted(FileName(light.name)).c_str()).WriteString("\"\n");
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
    NoteChildrenLeftOut(node);
}

void FHSWriter::ExportSwitch(const SceneNode& node, const std::string& indent, bool ownVisibility)
{
    const wxString name = View(node).name;
    BlockLine(indent, "SWITCH", name, "switch");
    if (ownVisibility) ExportVisibility(indent, name, node.active.load() != 0, true);
    ExportMatrix(node, indent);
    // The chosen child counts among the blocks the file holds under the switch: a camera holds none, a
    // sound with children two.
    std::int64_t active = static_cast<const SwitchNode&>(node).activeChild.load();
    if (active >= 0) {
        std::vector<CountedPtr<SceneNode>> children;
        scene.GetChildren(node.id.load(), children);
        if (static_cast<std::uint64_t>(active) >= children.size()) {
            active = SwitchNode::ACTIVE_CHILD_NONE;   // a choice beyond the children shows none
        } else {
            const SceneNode& chosen = *children[static_cast<std::size_t>(active)];
            std::int64_t blocks = 0;
            for (std::size_t k = 0; k < static_cast<std::size_t>(active); ++k) blocks += BlocksOf(*children[k]);
            const int chosenBlocks = BlocksOf(chosen);
            if (chosenBlocks != 1) switchChoices.Add(name);   // not in the file, or a sound whose children cannot show with it
            active = chosenBlocks == 0 ? SwitchNode::ACTIVE_CHILD_NONE : blocks;
        }
    } else if (active != SwitchNode::ACTIVE_CHILD_ALL) {
        active = SwitchNode::ACTIVE_CHILD_NONE;
    }
    writer->WriteString(indent.c_str()).WriteString("WHICHCHILD ").WriteInt(static_cast<std::int32_t>(active)).WriteString("\n");
    Line(indent, "{");
}

void FHSWriter::ExportSound(const SceneNode& node, const std::string& indent, bool ownVisibility)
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
    const wxString name = View(node).name;
    BlockLine(indent, "SOUND", name, "sound");
    if (ownVisibility) ExportVisibility(indent, name, node.active.load() != 0, true);
    ExportMatrix(node, indent);
    BlockLine(indent, "SOUNDFILE", FileName(file), nullptr);
    writer->WriteString(indent.c_str()).WriteString("GAIN ").WriteFloat(gain).WriteString("\n");
    writer->WriteString(indent.c_str()).WriteString("PITCH ").WriteFloat(pitch).WriteString("\n");
    writer->WriteString(indent.c_str()).WriteString("REFERENCEDISTANCE ").WriteFloat(reference).WriteString("\n");
    writer->WriteString(indent.c_str()).WriteString("ROLLOFFFACTOR ").WriteFloat(rolloff).WriteString("\n");
    if (state == SoundState::PLAY || state == SoundState::PLAY_ONCE) Line(indent, "PLAY");
    if (state == SoundState::PLAY) Line(indent, "LOOP");
    Line(indent, "{");
    Line(indent, "}");
}

void FHSWriter::ExportSoundChildren(const SceneNode& sound, const std::string& indent)
{
    // The block's body is empty in the format, so a child written inside would make it unreadable. The
    // children follow in an assembly of their own with the sound's matrix: they come back beside the
    // sound node, in the same place in the world, and hidden with it.
    const wxString name = View(sound).name;
    soundChildren.Add(name);
    BlockLine(indent, "ASSEMBLY", name + "_children", nullptr);
    if (extensions && !sound.active.load()) Line(indent, "DESCX \"ACTIVE 0\"");
    ExportMatrix(sound, indent);
    Line(indent, "{");
}

}  // namespace KELO
