#pragma once
// Writes a scene, or one node with everything below it, as an FHS text file of version 1200 (with the
// format extensions) or 1100: the MODEL line and header, a DEFMAT block per material used, then the node
// tree as ASSEMBLY, GEOMETRY (with POLYPOOL and primitive groups, or PRIMX for a geometry written under
// an earlier node's name), LODASSEMBLY, LIGHT, SWITCH, ENVIRONMENT and SOUND blocks. Cameras are left
// out with their subtrees.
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
    // The stream and the scene outlive the writer. extensions: version 1200, else 1100. images: where a
    // texture's cube sides are looked up (from its cache, else loaded); without it no cube side is
    // written.
    FHSWriter(wxOutputStream& stream, const Scene& scene, bool extensions, SceneManager* images = nullptr);
    ~FHSWriter();
    FHSWriter(const FHSWriter&) = delete;
    FHSWriter& operator=(const FHSWriter&) = delete;

    // Writes the whole file for the node's subtree (the whole scene for the root): nothing after the
    // header for a node the scene does not have.
    void Export(std::uint32_t nodeID);

    // The text between a pair of double quotes as the reader reads it back (see the header comment).
    static std::string Quoted(const wxString& text);

private:
    void ExportNode(const SceneNode& node, const std::string& indent);
    void ExportChildren(const SceneNode& node, const std::string& indent);
    void ExportAssembly(const SceneNode& node, const std::string& indent);
    void ExportGeometry(const SceneNode& node, const std::string& indent);
    void ExportLODAssembly(const SceneNode& node, const std::string& indent);
    void ExportLight(const SceneNode& node, const std::string& indent);
    void ExportSwitch(const SceneNode& node, const std::string& indent);
    void ExportBackground(const SceneNode& node, const std::string& indent);
    void ExportSound(const SceneNode& node, const std::string& indent);
    void ExportMatrix(const SceneNode& node, const std::string& indent);
    void ExportMaterial(const CountedPtr<Material>& material);

    // "<keyword> \"<name>\"\n" after the indent; the default stands for an empty name.
    void BlockLine(const std::string& indent, const char* keyword, const wxString& name, const char* fallback);
    void Line(const std::string& indent, const char* text);
    void Floats(const float* values, int count, const char* separator);
    CountedPtr<SceneNode> Node(std::uint32_t nodeID) const;

    wxOutputStream& stream;
    const Scene& scene;
    SceneManager* images;
    StreamWriter* writer;
    std::vector<wxString> geometryNames;         // by geometry ID: the node it was first written under
    std::vector<wxString> assemblyBackgrounds;   // by node ID: the USEMAT of an assembly from a background
    std::vector<std::uint32_t> wrappedBackgrounds;   // background nodes written in an assembly of their own
    bool extensions;
};

// The float list as FHS writes it: each value in the short decimal form, separated by the text.
void WriteFloats(StreamWriter& writer, const float* values, int count, const char* separator);

}  // namespace KELO
