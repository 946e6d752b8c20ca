#pragma once
// Writes a scene, or one node with everything below it, as an FHS text file of version 1200 (with the
// format extensions) or 1100: the MODEL line and header, a DEFMAT block per material used, then the node
// tree as ASSEMBLY, GEOMETRY (with POLYPOOL and primitive groups, or PRIMX for a geometry written under
// an earlier node's name), LODASSEMBLY, LIGHT, SWITCH, ENVIRONMENT and SOUND blocks. Cameras are left
// out with their subtrees.
//
// What the reader makes of the file is the scene that was written, as far as the format can say it:
// the tree is walked without recursion and refused, before anything is written, when its blocks nest
// deeper than the reader reads; a switch chooses its child among the blocks the file holds; a background
// names its own material where its assembly cannot; a geometry is shared by a name no other geometry
// block bears; file names are relative to the folder of the file; version 1200 says which nodes are
// hidden. What the format cannot say (3D text, visibility in version 1100, LOD children that are not
// levels, children of sounds, lights, backgrounds and geometry) is logged once per kind.
//
// Quoted texts (names, file names) are ISO 8859-1 bytes. A double quote or a backslash in them is
// written as \" or \\, and a character outside ISO 8859-1 as \u{<hex>}, which the reader turns back;
// unescaped, a quote would end the text early and such a character would be lost.
//
// The writer reads the scene through its locked accessors and never changes it; every byte goes
// through the caller's stream, whose errors are for the caller to detect.

#include "base/countedptr.h"

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class wxOutputStream;

namespace KELO {

class Scene;
class SceneManager;
class SceneNode;
class Material;
class StreamWriter;

class FHSWriter {
public:
    // Lines are indented one tab per block around them, up to this many tabs.
    static constexpr std::size_t MAX_INDENT = 20;

    // The stream and the scene outlive the writer. extensions: version 1200, else 1100. images: where a
    // texture's cube sides are looked up (from its cache, else loaded); without it no cube side is
    // written. folder: the folder of the file written (with its separator), which the file names in the
    // file are relative to; empty, they are written as file names alone.
    FHSWriter(wxOutputStream& stream, const Scene& scene, bool extensions, SceneManager* images = nullptr,
              const wxString& folder = wxString());
    ~FHSWriter();
    FHSWriter(const FHSWriter&) = delete;
    FHSWriter& operator=(const FHSWriter&) = delete;

    // Writes the whole file for the node's subtree (the whole scene for the root): nothing after the
    // header for a node the scene does not have. False, with nothing written, when the subtree nests
    // blocks deeper than the reader reads (logged).
    bool Export(std::uint32_t nodeID);

    // The text between a pair of double quotes as the reader reads it back (see the header comment).
    static std::string Quoted(const wxString& text);

    // One step of the walk over the tree, in the order of the file (fhswriter.cpp).
    struct Step;

private:
    // What the format cannot say, noted while writing and logged once per kind at the end.
    struct Note {
        std::size_t count = 0;
        wxString names;   // the first few
        void Add(const wxString& name);
    };

    void ExportStep(const Step& step);
    void ExportAssembly(const SceneNode& node, const std::string& indent, bool ownVisibility);
    void ExportGeometry(const SceneNode& node, const std::string& indent, bool ownVisibility);
    void ExportLODAssembly(const SceneNode& node, const std::string& indent, bool ownVisibility);
    void ExportLevel(const Step& step, const std::string& indent);
    void ExportLight(const SceneNode& node, const std::string& indent, bool ownVisibility);
    void ExportSwitch(const SceneNode& node, const std::string& indent, bool ownVisibility);
    void ExportBackground(const SceneNode& node, const std::string& indent, bool ownVisibility);
    void ExportSound(const SceneNode& node, const std::string& indent, bool ownVisibility);
    void ExportSoundChildren(const SceneNode& sound, const std::string& indent);
    void ExportMatrix(const SceneNode& node, const std::string& indent);
    void ExportMaterial(const CountedPtr<Material>& material);
    // The DESCX line that says whether the node shows, where that differs from what the reader shows
    // by default; in version 1100, which has no place for it, the node is noted instead.
    void ExportVisibility(const std::string& indent, const wxString& name, bool shown, bool shownByDefault);
    // Lights, backgrounds and geometry hold no children in the file.
    void NoteChildrenLeftOut(const SceneNode& node);

    // "<keyword> \"<name>\"\n" after the indent; the default stands for an empty name.
    void BlockLine(const std::string& indent, const char* keyword, const wxString& name, const char* fallback);
    void Line(const std::string& indent, const char* text);
    void Floats(const float* values, int count, const char* separator);
    CountedPtr<SceneNode> Node(std::uint32_t nodeID) const;
    // A file's path as the file names it: relative to the folder of the file, or its name alone.
    wxString FileName(const wxString& path) const;
    // Walks the subtree once before writing: whether the reader reads its nesting, and the names of its
    // geometry blocks.
    bool Plan(const CountedPtr<SceneNode>& top);
    void LogNotes();

    wxOutputStream& stream;
    const Scene& scene;
    SceneManager* images;
    wxString folder;
    StreamWriter* writer;
    std::vector<wxString> geometryNames;         // by geometry ID: the node it was first written under
    std::vector<wxString> assemblyBackgrounds;   // by node ID: the USEMAT of an assembly from a background
    std::unordered_set<std::uint32_t> backgroundsOfAssemblies;   // background nodes their assembly names
    // By the hash of a geometry block's name: the geometry of the blocks bearing it, or SHARED_NAME when
    // blocks of different geometries (or none) bear it: a name a FROM cannot refer to.
    std::unordered_map<std::size_t, std::uint32_t> blockNames;
    std::vector<std::string> indents;            // by depth, up to MAX_INDENT tabs
    Note texts, hiddenIn1100, levelsWrapped, soundChildren, childrenLeftOut, switchChoices;
    bool extensions;
};

// The float list as FHS writes it: each value in the short decimal form, separated by the text.
void WriteFloats(StreamWriter& writer, const float* values, int count, const char* separator);

}  // namespace KELO
