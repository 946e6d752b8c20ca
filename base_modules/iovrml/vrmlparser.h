#pragma once
// Reads VRML97 text (and VRML 1.0 / Inventor text in part) into scene requests: grouping nodes,
// transforms, shapes with their geometry and appearance, lights, viewpoints, DEF and USE, and Inline
// files. The parser reaches the scene only through a VrmlSink, so tests and the fuzz target can drive
// it without a kernel.
//
// Every file is hostile: unknown nodes and fields are skipped with a warning, indices are checked per
// face, nesting is bounded, Inline files are read only inside the folder of the imported file and never
// in a cycle, and what USE copies and Inline reads can multiply is bounded per import.

#include "base/loghelper.h"
#include "base/math/matrix4.h"
#include "base/math/vector2.h"
#include "base/math/vector3.h"
#include "iovrml/vrmlgeometry.h"
#include "iovrml/vrmllexer.h"
#include "image/pixelimagetoolkit.h"
#include "kernel/events/event.h"
#include "scene/materials/material.h"

#include <wx/stream.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace KELO {

class GeometryText;

class VrmlSink {
public:
    virtual ~VrmlSink() = default;
    virtual void Post(EventPtr request) = 0;
    virtual std::uint32_t TakeNodeID() = 0;
    virtual std::uint32_t TakeGeometryID() = 0;
    // A texture file that a material names, once per file and import.
    virtual void LoadTexture(const wxString& path) = 0;
    // A picture the file holds itself (PixelTexture), for the materials whose texture name is name.
    virtual void AddPicture(const wxString& name, PixelPicture picture)
    {
        (void)name;
        (void)picture;
    }
    // An image request for the main thread (the sides of a Background's cube map).
    virtual void PostImage(EventPtr request) { (void)request; }
};

// What one import shares between the imported file and the Inline files it reads.
struct VrmlImport {
    static constexpr int MAX_INLINE_DEPTH = 16;
    static constexpr std::size_t MAX_INLINE_FILES = 1000;
    static constexpr std::uint64_t MAX_NODES = 20'000'000;   // nodes made, copies of USE included

    explicit VrmlImport(VrmlSink& sink) : sink(sink) {}

    VrmlSink& sink;
    std::uint16_t sceneID = 0;
    bool importLines = true;
    bool importPoints = true;
    // Whether the files of known exporting applications get their corrections (the CATIA scale).
    bool customizedImport = true;
    // Inline and texture files are read only inside this folder (the imported file's, by default).
    wxString allowedFolder;
    std::string allowedRoot;   // its real path, found once
    std::vector<wxString> openFiles;   // the chain of files being read, outermost first
    std::size_t inlineFiles = 0;
    int depth = 0;   // node nesting at the Inline being read
    std::uint64_t nodesMade = 0;
    std::set<wxString> usedNames;
    std::set<wxString> textures;
    std::vector<CountedPtr<Material>> materials;   // posted so far, for reuse of equal ones
    std::uint64_t nameCounter = 0;

    // The text of PROTO bodies kept, bounded per import.
    std::uint64_t maxProtoText = std::uint64_t(128) << 20;
    std::uint64_t protoText = 0;
};

// Opens a file for the VRML reader: plain, or gzip-compressed (known by its first two bytes, whatever
// the name), with what the decompression yields bounded. Null when it cannot be read (logged).
std::unique_ptr<wxInputStream> OpenVrmlStream(const wxString& fileName);

class VRMLParser {
public:
    static constexpr int MAX_DEPTH = 100;   // nested nodes

    VRMLParser(VrmlImport& import, wxInputStream& stream, const wxString& fileName);
    VRMLParser(const VRMLParser&) = delete;
    VRMLParser& operator=(const VRMLParser&) = delete;
    // Reads the file under rootNodeID. False when the file was refused or a statement failed (logged);
    // what was posted before stays.
    bool Parse(std::uint32_t rootNodeID);

private:
    struct Def;
    struct Shape;
    struct Vrml1State;
    struct Proto;

    const Def* FindDef(const std::string& name) const;
    const Proto* FindProto(std::string_view name) const;
    // PROTO and EXTERNPROTO after their keyword.
    bool ReadProtoDeclaration(bool external);
    // The text of the next token, appended to out.
    bool CaptureToken(std::string& out, int& nesting);
    // The value of an Appearance's material field.
    bool ReadMaterialValue(CountedPtr<Material>& material, Shape& shape);
    // The material of an instance of the PROTO name, after its name.
    bool ReadProtoMaterial(const std::string& name, CountedPtr<Material>& read);
    // The value of an Appearance's texture field, into material.
    bool ReadTextureValue(Material& material, Shape& shape);

    bool ReadHeader();
    bool ReadStatement(std::uint32_t parentID, int depth);
    bool ReadChild(std::uint32_t parentID, int depth);
    bool ReadChildren(std::uint32_t parentID, int depth);
    bool ReadGroup(const std::string& type, const std::string& defName, std::uint32_t parentID, int depth);
    bool ReadShape(const std::string& defName, std::uint32_t parentID, int depth);
    bool ReadLight(const std::string& type, const std::string& defName, std::uint32_t parentID);
    bool ReadViewpoint(const std::string& defName, std::uint32_t parentID);
    bool ReadInline(std::uint32_t parentID, int depth);
    bool ReadGeometry(Shape& shape);
    bool ReadGeometryNode(const std::string& type, const std::string& defName, Shape& shape);
    // A Text node's fields and its FontStyle, into the text.
    bool ReadText(GeometryText& text);
    bool ReadFontStyle(GeometryText& text);
    bool ReadAppearance(Shape& shape, int depth);
    bool ReadMaterialNode(Material& material);
    bool ReadTextureNode(const std::string& type, Shape& shape);
    // A PixelTexture after its keyword: its picture goes to the sink under a name of its own, which
    // becomes the material's texture name.
    bool ReadPixelTexture(const std::string& defName, Shape& shape);
    bool ReadImageField(PixelPicture& picture, bool& valid);
    bool ReadTextureTransform(Shape& shape);
    bool ReadBackground(const std::string& defName, std::uint32_t parentID);
    template <class Point> bool ReadPointNode(const char* fieldName, const char* nodeKind, std::vector<Point>& out);

    // VRML 1.0 and Inventor.
    bool ReadVrml1Children(std::uint32_t parentID, int depth, Vrml1State state, bool topLevel);
    // A geometry node with its geometry and material; the geometry's ID.
    std::uint32_t PostGeometryNode(const wxString& name, std::uint32_t parentID, VrmlMesh&& mesh,
                                   const CountedPtr<Material>& material);
    bool ReadVrml1Node(std::uint32_t& parentID, int depth, Vrml1State& state);

    // Field values.
    bool ReadFloatField(float& out);
    bool ReadBoolField(bool& out);
    bool ReadVec3(Vector3& out);
    bool ReadRotation(Vector4& out);
    template <class Point, std::size_t N>
    bool ReadVectorList(std::vector<Point>& out, float Point::* const (&components)[N]);
    bool ReadVec3List(std::vector<Vector3>& out);
    bool ReadVec2List(std::vector<Vector2>& out);
    bool ReadIntList(std::vector<std::int64_t>& out);
    bool ReadFloatList(std::vector<float>& out);
    bool ReadRotationList(std::vector<Vector4>& out);
    bool ReadStringList(std::vector<std::string>& out);
    // Reads over a field's value whatever its type; DEFs inside it are not kept.
    bool SkipValue();
    // Reads over a "{ ... }" body; counts nested braces and brackets, strings are read whole.
    bool SkipBody(char opening = '{');   // a block from its opening brace or bracket to the one that closes it
    // The node keyword was an unknown one: skip its body with a warning.
    bool SkipUnknownNode(const std::string& type);
    bool SkipUnknownField(const std::string& field, const char* node);

    bool Expect(char c);
    bool Fail(const wxString& text);   // logs at level 1, false
    void Warn(const wxString& text);   // logs at level 2, a few per file
    void Report(const wxString& text, LogLevel level);   // logs, a few per file with the warnings
    wxString Where() const;

    wxString MakeUniqueName(const wxString& base);
    wxString RegisterMaterial(CountedPtr<Material> material, const wxString& defName);
    // A file named in the file, resolved against its folder and confined to the import's folder; empty
    // (logged) when refused.
    wxString ResolvePath(const std::string& url, const char* what);
    std::uint32_t AddNode(CountedPtr<SceneNode> node, std::uint32_t parentID);
    // The nodes made directly under childrenOf, in order (an LOD's levels as they are read).
    std::uint32_t childrenOf = 0xFFFFFFFFu;
    std::vector<std::uint32_t> childrenMade;
    bool CountNodes(std::uint64_t count);

    VrmlImport& import;
    std::uint16_t sceneID;
    int depthOffset;   // the nesting of the Inline that reads this file
    VrmlLexer fileLexer;
    VrmlLexer* lexer = &fileLexer;   // the file's, or a PROTO body's while a material is read from it
    wxString fileName;
    wxString folder;
    int dialect = 2;   // 0 Inventor, 1 VRML 1.0, 2 VRML97
    // The application that wrote this file, as far as it tells: 0 not known, 1 the visualization
    // toolkit, 2 CATIA, 3 a "#META_post" file. Only with customizedImport.
    int exporter = 0;
    bool catiaScaleFixed = false;   // CATIA's first scale was set aside
    // A scale just read: CATIA writes a first scale that does not belong to the model.
    void CorrectScale(Vector3& scale);
    bool ReadWorldInfo();
    std::unordered_map<std::string, std::shared_ptr<Def>> defs;
    // A PROTO's body as text; an EXTERNPROTO has none.
    struct Proto {
        std::string body;
        bool external = false;
    };
    std::unordered_map<std::string, Proto> protos;
    std::unordered_map<std::string, wxString> protoMaterials;   // PROTO name: the material posted for its instances
    std::size_t warnings = 0;
    bool failed = false;
};

}  // namespace KELO
