/*
 * Reads VRML97, VRML 1.0 and Inventor text token by token and posts scene events to the import's
 * sink while it reads, without building a syntax tree first. Parse takes the dialect from the
 * header line: VRML97 goes through ReadChild and a reader per node kind, the older dialects
 * through ReadVrml1Node, which carries the properties in force along. Finished DEFs are stored in
 * defs, where USE looks them up. Limits, used names, known materials and open files live in the
 * shared VrmlImport record, which an Inline hands to a nested parser. A reader's false normally
 * travels up and ends the file's parse.
 */
#include "iovrml/vrmlparser.h"

#include "base/loghelper.h"
#include "iovrml/vrmlgeometry.h"
#include "image/imagepixellimit.h"
#include "kernel/events/scenerequests.h"
#include "kernel/io/inflationlimitstream.h"
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/scenenode.h"
#include "scene/nodes/switchnode.h"

#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zstream.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <type_traits>

namespace KELO {

namespace {
// Messages logged per parser. Report goes on counting beyond it, and Parse logs the number that
// was held back, so a file with thousands of unknown fields does not flood the log.
constexpr std::size_t MAX_WARNINGS = 20;
// The file gives angles in radians while the light's angle and the camera's fov are set in
// degrees; pi / 4 becomes 45.
constexpr float DEGREES = 180.0f / std::numbers::pi_v<float>;

// Compares whole words without regard to case, so "SHAPE" is taken for "Shape" while "Shapes" is
// not, because the lengths are compared first. The characters pass through unsigned char since
// tolower is undefined for negative values, which bytes above 127 would give where char is signed.
bool Is(std::string_view word, const char* keyword)
{
    const std::size_t n = std::char_traits<char>::length(keyword);
    if (word.size() != n) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(word[k])) != std::tolower(static_cast<unsigned char>(keyword[k]))) return false;
    return true;
}

template <std::size_t N> bool IsOneOf(std::string_view word, const char* const (&keywords)[N])
{
    for (const char* k : keywords)
        if (Is(word, k)) return true;
    return false;
}

wxString Text(std::string_view bytes)
{
    // FromUTF8 returns an empty string for bytes that are not valid UTF-8. Such text, for example
    // a name in an 8-bit encoding, is then taken byte by byte, so it still yields a name or
    // message instead of vanishing.
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    return text.empty() && !bytes.empty() ? wxString::From8BitData(bytes.data(), bytes.size()) : text;
}

Matrix4 Scale(const Vector3& s)
{
    // Just the diagonal is written, so this counts on a new Matrix4 being the identity, as
    // Translation does.
    Matrix4 m;
    m[0] = s.x;
    m[5] = s.y;
    m[10] = s.z;
    return m;
}

Matrix4 Translation(const Vector3& t)
{
    Matrix4 m;
    m.Translate(t);
    return m;
}

Matrix4 AxisAngle(const Vector4& r) { return Matrix4::Rotation({r.x, r.y, r.z}, r.w); }

// The matrix of a Transform for row vectors: -C, -SR, S, SR, R, C, T applied in this order.
Matrix4 TransformMatrix(const Vector3& t, const Vector4& r, const Vector3& s, const Vector4& so, const Vector3& c)
{
    // Turning by the negated angle undoes the scale orientation. Worked through for center (1, 0,
    // 0), scale (2, 1, 1) and no rotation: the point (3, 0, 0) moves to (2, 0, 0), is scaled to
    // (4, 0, 0) and moves back to (5, 0, 0), while the center itself stays where it is. The
    // translation comes last and is therefore neither scaled nor turned.
    const Vector4 inverseSo{so.x, so.y, so.z, -so.w};
    return Translation(-c) * AxisAngle(inverseSo) * Scale(s) * AxisAngle(so) * AxisAngle(r) * Translation(c) * Translation(t);
}

// The repeat or clamp a texture node asks for.
void SetTextureLook(Material& material, bool repeatS, bool repeatT)
{
    // The wrap modes are bit fields inside a shared flags word: both are cleared before the new
    // values are set, and the other bits of the word stay as they were.
    std::uint32_t& flags = material.textureFlags;
    flags = (flags & ~(Material::TEXTURE_WRAP_U_MASK | Material::TEXTURE_WRAP_V_MASK)) |
            (repeatS ? Material::TEXTURE_WRAP_U_REPEAT : Material::TEXTURE_WRAP_U_CLAMP) |
            (repeatT ? Material::TEXTURE_WRAP_V_REPEAT : Material::TEXTURE_WRAP_V_CLAMP);
}

// The mesh's arrays, cut to their sizes: they grew while the file was read, and a scene keeps its
// geometry for the rest of the session.
void TakeMesh(GeometryTriangles& geometry, VrmlMesh&& mesh)
{
    geometry.vertices = std::move(mesh.vertices);
    geometry.normals = std::move(mesh.normals);
    geometry.texCoords = std::move(mesh.texCoords);
    geometry.indices = std::move(mesh.indices);
    geometry.primitives = std::move(mesh.primitives);
    geometry.vertices.shrink_to_fit();
    geometry.normals.shrink_to_fit();
    geometry.texCoords.shrink_to_fit();
    geometry.indices.shrink_to_fit();
    geometry.primitives.shrink_to_fit();
}

}  // namespace

// A DEF'd node as a USE may need it again.
struct VRMLParser::Def {
    // Other kinds of DEF leave this at NODE_ID_NONE, and a USE in a child position tests for that.
    // The name of a material or a coordinate list is thus refused there instead of being copied as
    // a node.
    std::uint32_t nodeID = NODE_ID_NONE;       // scene nodes
    // Charged against the node limit at each USE. Copies of copies multiply quickly: a group
    // holding ten USEs of a 100-node subtree stands for more than 1000 nodes though its text is a
    // few lines long.
    std::uint64_t subtreeNodes = 0;            // what a copy of it makes
    std::uint32_t geometryID = 0xFFFFFFFFu;    // geometry nodes
    bool hasGeometry = false;
    CountedPtr<Material> material;             // Material and Appearance nodes (the whole record)
    // Both an Appearance and a Material fill the material above. This flag separates them, so that
    // a USE in an appearance field takes no bare Material and a USE in a material field takes no
    // Appearance.
    bool isAppearance = false;
    wxString texture;                          // ImageTexture nodes
    bool isTexture = false;
    std::vector<Vector3> vec3;                 // Coordinate, Normal, Coordinate3
    std::vector<Vector2> vec2;                 // TextureCoordinate
    // The flags tell the kind, not the length of the lists, so a DEF'd node with an empty list can
    // still be named by a USE.
    bool isVec3 = false, isVec2 = false;
};

// Collects what the field readers of one Shape find. ReadShape posts the result after the closing
// brace, because appearance and geometry may come in either order and the texture coordinates
// depend on both. ReadTextureValue also uses a throwaway Shape of its own to receive the name and
// wrap flags of a texture node.
struct VRMLParser::Shape {
    CountedPtr<Material> material;   // null: the default look
    bool hasGeometry = false;
    std::uint32_t geometryID = 0xFFFFFFFFu;
    // Becomes the scene node's name when the Shape itself has no DEF.
    wxString geometryName;           // the geometry's DEF or USE name
    // Attribute nodes read inside the geometry.
    std::vector<Vector3> coords, normals;
    std::vector<Vector2> texCoords;
    bool texture = false;
    // The geometry read, posted at the Shape's end after its texture transform was applied.
    CountedPtr<Geometry> geometry;
    VrmlTextureTransform textureTransform;
    std::string protoMaterial;       // the PROTO whose instance is the material, which names it
};

// The VRML 1.0 properties in force: a Separator starts with its parent's and drops its own at its end.
struct VRMLParser::Vrml1State {
    // The lists are shared and constant, so passing the state down to a group copies pointers and
    // no points. A property node puts a new list in place and leaves the old one untouched, which
    // is why the enclosing group still has its own when the inner one ends. Null means that no
    // such property has been read yet.
    std::shared_ptr<const std::vector<Vector3>> coords, normals;
    std::shared_ptr<const std::vector<Vector2>> texCoords;
    CountedPtr<Material> material;
};

// Opens a file as plain or gzip-compressed text and returns null once the reason has been logged,
// so callers need no message of their own.
std::unique_ptr<wxInputStream> OpenVrmlStream(const wxString& fileName)
{
    if (!wxFileName::FileExists(fileName)) {
        LogHelper("<IOModule>File '" + fileName + "' not found", LOG_ERROR);
        return nullptr;
    }
    auto file = std::make_unique<wxFileInputStream>(fileName);
    if (!file->IsOk()) {
        LogHelper("<IOModule>File '" + fileName + "' cannot be read", LOG_ERROR);
        return nullptr;
    }
    // The two bytes 1F 8B start a gzip file, so compression is recognised by content and not by
    // the file's extension. The stream must go back to its start before it is handed on, as both
    // the inflater and the header reader need the first bytes.
    unsigned char magic[2] = {0, 0};
    file->Read(magic, 2);
    const std::size_t got = file->LastRead();
    const wxFileOffset bytes = file->GetLength();
    if (file->SeekI(0) == wxInvalidOffset) {
        LogHelper("<IOModule>File '" + fileName + "' cannot be read", LOG_ERROR);
        return nullptr;
    }
    if (got == 2 && magic[0] == 0x1F && magic[1] == 0x8B) {
        // Each release hands the inner stream to the one wrapped around it, so the pointer
        // returned is the single one the caller has to keep. The limiting stream also gets the
        // compressed size, or 0 when the length is unknown.
        auto inflated = std::make_unique<wxZlibInputStream>(file.release(), wxZLIB_GZIP);
        return std::make_unique<InflationLimitStream>(inflated.release(), fileName, bytes > 0 ? std::uint64_t(bytes) : 0);
    }
    return file;
}

VRMLParser::VRMLParser(VrmlImport& import, wxInputStream& stream, const wxString& fileName)
    : import(import), sceneID(import.sceneID), depthOffset(import.depth), fileLexer(stream), fileName(fileName)
{
    // Relative URLs are resolved against this folder, which for an Inline file is its own and not
    // the main file's.
    folder = wxFileName(fileName).GetPath();
    // The first parser of an import sets the folder that textures and Inline files must lie in.
    // Nested parsers find it filled and leave it, so an Inline file in a subfolder may still refer
    // to files elsewhere below the main file's folder.
    if (import.allowedFolder.empty()) import.allowedFolder = wxFileName(fileName).GetPath(wxPATH_GET_VOLUME);
}

const VRMLParser::Def* VRMLParser::FindDef(const std::string& name) const
{
    // The pointer is good until the name is defined again, because storing a new record under the
    // name releases the old one. Callers copy what they need out of it straight away. Names belong
    // to one parser: an Inline file neither sees those of the file around it nor adds to them.
    const auto found = defs.find(name);
    return found == defs.end() ? nullptr : found->second.get();
}

const VRMLParser::Proto* VRMLParser::FindProto(std::string_view name) const
{
    // The result points into the map, so it must not be kept across another declaration of the
    // same name.
    if (name.empty()) return nullptr;
    const auto found = protos.find(std::string(name));
    return found == protos.end() ? nullptr : &found->second;
}

// ---- PROTO ----------------------------------------------------------------------------------------------

bool VRMLParser::CaptureToken(std::string& out, int& nesting)
{
    // Appends one token to out, with a single blank between tokens and without comments or line
    // breaks. nesting rises and falls with braces and brackets alike, which lets the caller stop
    // at the end of the body.
    const int c = lexer->Peek();
    if (c < 0) return Fail("Unexpected end of file");
    // protoText holds the total of the bodies captured so far and out the one in progress. With a
    // limit of 1000 and 900 used, this body fails once it is longer than 100. Taking the smaller
    // of the two before subtracting keeps the unsigned difference from wrapping round when the
    // total has already passed the limit.
    if (out.size() > import.maxProtoText - std::min(import.protoText, import.maxProtoText))
        return Fail("PROTO text longer than the import allows");
    if (!out.empty()) out += ' ';
    if (c == '{' || c == '[' || c == '}' || c == ']') {
        lexer->Take();
        out += char(c);
        nesting += (c == '{' || c == '[') ? 1 : -1;
        return true;
    }
    if (c == '"') {
        std::string text;
        lexer->String(text);
        out += '"';
        // String has removed the escapes, so quotes and backslashes get theirs back. Without them
        // a quote inside the text would end the string early when the body is read a second time.
        for (const char k : text) {
            if (k == '"' || k == '\\') out += '\\';
            out += k;
        }
        out += '"';
        return true;
    }
    const std::string_view word = lexer->Word();
    if (word.empty()) lexer->Take();   // a byte no token starts with
    else out += word;
    return true;
}

bool VRMLParser::ReadProtoDeclaration(bool external)
{
    // Reads the name, passes over the interface in brackets and records the PROTO under its name.
    // A later declaration of the same name replaces the earlier one.
    const std::string name(lexer->Word());
    if (name.empty()) return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    if (external) Warn("Node EXTERNPROTO not yet supported");
    else Warn("The PROTO keyword is supported only partially");
    // The interface is not read: instances are not built, and their fields are skipped.
    if (!SkipBody('[')) return false;
    Proto proto;
    proto.external = external;
    // An external PROTO has a URL list in place of a body. The list is read to move past it and
    // the URLs are not followed; the record exists so that instances of the name are recognised
    // and skipped.
    if (external) {
        std::vector<std::string> urls;
        if (!ReadStringList(urls)) return false;
        protos[name] = std::move(proto);
        return true;
    }
    // The condition means that Expect cannot succeed here; it is called for its error message.
    if (lexer->Peek() != '{') return Expect('{');
    // The body as text, without its braces: only a body that is a Material is ever read (an instance
    // in an Appearance's material field).
    std::string text;
    // The first token captured is the opening brace, which raises the count from 0 to 1, so the
    // loop has to test after the call. It ends with the brace that brings the count back to 0.
    int nesting = 0;
    do {
        if (!CaptureToken(text, nesting)) return false;
    } while (nesting > 0);
    // The captured text starts with "{ " and ends with " }", two characters each. "{ Material { }
    // }" is 16 characters long and leaves the 12 of "Material { }". An empty body is captured as
    // "{ }", shorter than four, and stays an empty string.
    if (text.size() >= 4) proto.body = text.substr(2, text.size() - 4);
    import.protoText += text.size();
    protos[name] = std::move(proto);
    return true;
}

wxString VRMLParser::Where() const
{
    return wxString::Format(" (line %llu", static_cast<unsigned long long>(lexer->LineNumber())) + " '" + fileName + "')";
}

bool VRMLParser::Fail(const wxString& text)
{
    // One broken token makes several callers fail on the way out, so the first message is logged
    // and the following ones are dropped. The constant false lets a reader report and leave in a
    // single statement.
    if (!failed) LogHelper("<VRMLParser>" + text + Where(), LOG_ERROR);
    failed = true;
    return false;
}

void VRMLParser::Warn(const wxString& text) { Report(text, LOG_WARNING); }

void VRMLParser::Report(const wxString& text, LogLevel level)
{
    // The count goes up even when nothing is logged, since Parse computes the number of withheld
    // warnings from it.
    if (++warnings <= MAX_WARNINGS) LogHelper("<VRMLParser>" + text + Where(), level);
}

bool VRMLParser::Expect(char c)
{
    if (lexer->Accept(c)) return true;
    if (lexer->AtEnd()) return Fail("Unexpected end of file");
    // Reading the rest of the line consumes it. That does no harm, because the failure ends the
    // parse anyway, and it shows the user where the text went wrong.
    std::string rest = lexer->Line();
    return Fail(wxString("Expected '") + c + "' before '" + Text(rest) + "'");
}

wxString VRMLParser::MakeUniqueName(const wxString& base)
{
    wxString name = base;
    // The insert both tests the name and reserves it. The counter belongs to the whole import and
    // not to one base name: if "material" is taken and the counter stands at 5, the result is
    // "material_5" and the next clash of any name tries 6.
    while (!import.usedNames.insert(name).second)
        name = base + wxString::Format("_%llu", static_cast<unsigned long long>(import.nameCounter++));
    return name;
}

bool VRMLParser::CountNodes(std::uint64_t count)
{
    // Must be asked before the nodes are made. The test subtracts from the limit instead of adding
    // to the count, so a huge count cannot overflow. A refusal leaves the total alone: with 10
    // nodes left, a copy of 50 is refused and a single node after it still passes.
    if (count > VrmlImport::MAX_NODES - std::min(import.nodesMade, VrmlImport::MAX_NODES)) {
        Warn(wxString::Format("The file makes more than %llu nodes; the rest is not read",
                              static_cast<unsigned long long>(VrmlImport::MAX_NODES)));
        return false;
    }
    import.nodesMade += count;
    return true;
}

std::uint32_t VRMLParser::AddNode(CountedPtr<SceneNode> node, std::uint32_t parentID)
{
    // The ID is given to the node before the event is posted, so that events for its children,
    // geometry and material can refer to it at once.
    const std::uint32_t id = import.sink.TakeNodeID();
    node->SetID(id);
    import.sink.Post(NewEvent<Event::SCENE_NODE_ADD>(sceneID, node, parentID));
    // Notes the node for ReadGroup while it reads a level of an LOD. Just the LOD's direct
    // children match childrenOf; nodes deeper inside have another parent.
    if (parentID == childrenOf) childrenMade.push_back(id);
    return id;
}

bool VRMLParser::Parse(std::uint32_t rootNodeID)
{
    // Events go out during the reading and are not withdrawn: after a false result the nodes read
    // up to the failure have already been posted.
    bool ok = ReadHeader();
    if (ok && dialect != 2) ok = ReadVrml1Children(rootNodeID, 0, Vrml1State{}, true);
    else if (ok)
        while (ok && !lexer->AtEnd()) ok = ReadStatement(rootNodeID, 0);
    if (warnings > MAX_WARNINGS)
        LogHelper(wxString::Format("<VRMLParser>%llu more warnings in '", static_cast<unsigned long long>(warnings - MAX_WARNINGS)) +
                      fileName + "'",
                  LOG_WARNING);
    if (!ok) LogHelper("<VRMLParser>Scene not loaded properly", LOG_ERROR);
    return ok;
}

bool VRMLParser::ReadHeader()
{
    // The raw byte is tested and no separators are skipped, so the header has to be the very first
    // line of the input.
    if (lexer->RawPeek() < 0) return Fail("Unexpected end of file");
    const std::string first = lexer->Line();
    // "#VRML V2.0 utf8", "#VRML V1.0 ascii", "#Inventor V2.1 ascii" and "#Inventor V1.0 ascii".
    std::vector<std::string> words;
    // Starts behind the "#" and collects up to three words; anything further on the line is
    // ignored. Blanks in front of a word are passed over, so "# VRML V2.0 utf8" is accepted like
    // "#VRML V2.0 utf8".
    std::size_t k = 1;
    while (first.size() > 0 && first[0] == '#' && k < first.size() && words.size() < 3) {
        while (k < first.size() && (first[k] == ' ' || first[k] == '\t' || first[k] == '\r')) ++k;
        std::size_t e = k;
        while (e < first.size() && first[e] != ' ' && first[e] != '\t' && first[e] != '\r') ++e;
        if (e > k) words.emplace_back(first.substr(k, e - k));
        k = e;
    }
    if (words.size() == 3) {
        const bool vrml = Is(words[0], "VRML"), inventor = Is(words[0], "Inventor");
        // A second comment line may name the application that wrote the file.
        const auto secondLine = [&] {
            // Looks at the raw byte so that a file whose second line is no comment loses nothing.
            // The comment line is consumed even when customizedImport is off; the setting decides
            // whether its text may change how the file is read.
            if (lexer->RawPeek() != '#') return;
            std::string second = lexer->Line();
            if (!second.empty() && second.back() == '\r') second.pop_back();
            if (!import.customizedImport) return;
            // exporter selects special handling further on: 1 and 3 make ReadGeometryNode turn
            // colours into texture coordinates, and 2, set by ReadWorldInfo, makes CorrectScale
            // replace a scale.
            if (second == "# VRML file written by the visualization toolkit") exporter = 1;
            else if (second.compare(0, 10, "#META_post") == 0) exporter = 3;
        };
        if (vrml && Is(words[1], "V2.0") && Is(words[2], "utf8")) {
            // The dialect is 2 for VRML97, 1 for both "V1.0" headers and 0 for Inventor V2.1.
            // Parse sends everything but 2 to the VRML 1.0 readers.
            dialect = 2;
            secondLine();
            return true;
        }
        if ((vrml || inventor) && Is(words[1], "V1.0") && Is(words[2], "ascii")) {
            dialect = 1;
            secondLine();
            return true;
        }
        if (inventor && Is(words[1], "V2.1") && Is(words[2], "ascii")) {
            dialect = 0;
            secondLine();
            return true;
        }
        if (vrml && Is(words[1], "V2.1")) return Fail("VRML not supports version 2.1");
    }
    return Fail("Unexpected token: '" + Text(first) + "'");
}

// ---- Statements and grouping -------------------------------------------------------------------------

bool VRMLParser::ReadStatement(std::uint32_t parentID, int depth) { return ReadChild(parentID, depth); }

bool VRMLParser::SkipBody(char opening)
{
    // Passes over a balanced body with a counter instead of recursion, so deep nesting in skipped
    // text uses no stack. Braces and brackets share the one counter and are not matched by kind.
    // The caller must have consumed the node's type, so that the opening bracket comes next.
    if (!Expect(opening)) return false;
    std::uint64_t open = 1;
    std::string text;
    while (open > 0) {
        const int c = lexer->Peek();
        if (c < 0) return Fail("Unexpected end of file");
        if (c == '{' || c == '[') {
            lexer->Take();
            ++open;
        } else if (c == '}' || c == ']') {
            lexer->Take();
            --open;
        } else if (c == '"') {
            lexer->String(text);   // braces inside strings do not count
        } else if (lexer->Word().empty()) {
            lexer->Take();   // a byte no token starts with
        }
    }
    return true;
}

bool VRMLParser::SkipUnknownNode(const std::string& type)
{
    // The type word has been read and its body has not; skipping the body keeps the reader in step
    // with the nodes that follow.
    Warn("Node " + Text(type) + " not yet supported");
    return SkipBody();
}

bool VRMLParser::SkipUnknownField(const std::string& field, const char* node)
{
    Warn("Unknown field '" + Text(field) + "' in " + node + " skipped");
    return SkipValue();
}

bool VRMLParser::SkipValue()
{
    // Passes over one field value whose type is not known, going by its first token: a bracketed
    // list, a string, a body, a run of numbers, or a word that may introduce a node. It has to
    // stop exactly at the next field name, or that name would be lost or part of the value taken
    // for a field.
    std::string text;
    const int c = lexer->Peek();
    if (c < 0) return Fail("Unexpected end of file");
    if (c == '[') {
        lexer->Take();
        std::uint64_t open = 1;
        while (open > 0) {
            const int d = lexer->Peek();
            if (d < 0) return Fail("Unexpected end of file");
            if (d == '[' || d == '{') {
                lexer->Take();
                ++open;
            } else if (d == ']' || d == '}') {
                lexer->Take();
                --open;
            } else if (d == '"') {
                lexer->String(text);
            } else if (lexer->Word().empty()) {
                lexer->Take();
            }
        }
        return true;
    }
    if (c == '"') return lexer->String(text);
    if (c == '{') return SkipBody();
    if (c == '}' || c == ']') return true;   // an empty value; the caller meets the brace
    // Numbers without brackets are read until something else follows, as the length of the value
    // is unknown: in "bboxSize 1 2 3 children" the loop stops at "children".
    if (lexer->NumberNext()) {
        float number;
        // A token can start like a number and still be none, such as "-.x". Float consumes nothing
        // then, so it is read as a word to keep the loop moving.
        while (lexer->NumberNext())
            if (!lexer->Float(number)) lexer->Word();
        return true;
    }
    const std::string word(lexer->Word());
    if (Is(word, "TRUE") || Is(word, "FALSE") || Is(word, "NULL")) return true;
    if (Is(word, "USE")) return !lexer->Word().empty() || Fail("Unexpected end of file");
    // The name and the node type are both passed over; the test below then finds the node's body.
    if (Is(word, "DEF")) {
        lexer->Word();
        lexer->Word();
    }
    if (lexer->Peek() == '{') return SkipBody();
    return true;   // a bare word (an enumeration in some dialects)
}

bool VRMLParser::ReadChildren(std::uint32_t parentID, int depth)
{
    // A list in brackets may hold any number of nodes, also none. Without brackets exactly one
    // child is read, so a value of one node needs no brackets.
    if (lexer->Accept('[')) {
        while (!lexer->Accept(']')) {
            if (lexer->AtEnd()) return Fail("Unexpected end of file");
            if (!ReadChild(parentID, depth)) return false;
        }
        return true;
    }
    return ReadChild(parentID, depth);
}

bool VRMLParser::ReadChild(std::uint32_t parentID, int depth)
{
    // ReadChild and ReadGroup call each other, so the nesting of the file is nesting on the call
    // stack and has to be bounded. depthOffset adds the depth at which the enclosing files placed
    // this Inline, so the bound covers the whole chain of files.
    if (depthOffset + depth >= MAX_DEPTH) return Fail(wxString::Format("Nodes nested deeper than %d", MAX_DEPTH));
    // A block some writers put before a node: "RIDUZIRE", its length in hexadecimal and that many bytes
    // and sixteen more, which are not VRML.
    if (lexer->AcceptPrefix("RIDUZIRE")) {
        // For "RIDUZIRE0000001F" the length is 31 and 31 + 16 = 47 bytes are passed over, starting
        // right after the eighth digit. The sum is made in 64 bits, as a length near the 32-bit
        // maximum would wrap round.
        const std::uint32_t length = lexer->HexNumber();
        lexer->SkipBytes(std::uint64_t(length) + 16);
        if (lexer->AtEnd()) return true;
    }
    std::string word(lexer->Word());
    if (word.empty()) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    }
    // Declarations are accepted wherever a child may stand, so they can also appear inside a
    // group's children.
    if (Is(word, "PROTO") || Is(word, "EXTERNPROTO")) return ReadProtoDeclaration(Is(word, "EXTERNPROTO"));
    if (Is(word, "ROUTE")) {
        Warn("Node ROUTE not yet supported");
        // A route has the form "A.x TO B.y", which is three words.
        lexer->Word();
        lexer->Word();
        lexer->Word();
        return true;
    }
    if (Is(word, "NULL")) return true;
    std::string defName;
    if (Is(word, "DEF")) {
        defName = lexer->Word();
        word = lexer->Word();
        if (defName.empty() || word.empty()) return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    }
    if (Is(word, "USE")) {
        const std::string name(lexer->Word());
        const Def* found = FindDef(name);
        // A name that is unknown or belongs to something other than a scene node costs just this
        // child. The parse goes on, and so it does when the node limit refuses the copy below.
        if (!found || found->nodeID == NODE_ID_NONE) {
            LogHelper("USE: Not supported type of node! Skipped. " + Text(name), LOG_WARNING);
            return true;
        }
        if (!CountNodes(found->subtreeNodes)) return true;
        // The subtree is copied, sharing its geometries and materials.
        import.sink.Post(NewEvent<Event::SCENE_NODE_COPY>(sceneID, sceneID, found->nodeID, parentID));
        return true;
    }
    const int next = lexer->Peek();
    // Tested before the dispatch, so each node reader can count on a brace being next. The brace
    // itself is left for the reader.
    if (next != '{') {
        if (next < 0) return Fail("Unexpected end of file");
        return Fail("Unexpected token: '" + Text(word) + " " + Text(lexer->Line()) + "'");
    }
    static const char* const GROUPS[] = {"Group", "Transform", "Anchor", "Billboard", "Collision", "Switch", "LOD"};
    static const char* const LIGHTS[] = {"DirectionalLight", "PointLight", "SpotLight"};
    bool ok;
    if (IsOneOf(word, GROUPS)) ok = ReadGroup(word, defName, parentID, depth);
    else if (Is(word, "Shape")) ok = ReadShape(defName, parentID, depth);
    else if (IsOneOf(word, LIGHTS)) ok = ReadLight(word, defName, parentID);
    else if (Is(word, "Viewpoint")) ok = ReadViewpoint(defName, parentID);
    else if (Is(word, "Inline")) ok = ReadInline(parentID, depth);
    else if (Is(word, "WorldInfo")) ok = ReadWorldInfo();
    else if (Is(word, "Background")) ok = ReadBackground(defName, parentID);
    else if (Is(word, "AudioClip")) {
        // Kept as a group of its name, so that what refers to it finds a node; the sound is not read.
        if (!CountNodes(1)) return SkipBody();
        // The group is posted first, and then the body is skipped with the usual warning about the
        // type.
        AddNode(MakeCounted<SceneNode>(defName.empty() ? wxString("AudioClip") : Text(defName), SceneNode::ASSEMBLY), parentID);
        ok = SkipUnknownNode(word);
    }
    else if (const Proto* proto = FindProto(word)) {
        // PROTO instances are not built: the statement makes nothing.
        if (proto->external) Warn("Instance of EXTERNPROTO " + Text(word) + " not built");
        ok = SkipBody();
    }
    else ok = SkipUnknownNode(word);
    return ok;
}

bool VRMLParser::ReadGroup(const std::string& type, const std::string& defName, std::uint32_t parentID, int depth)
{
    // When the limit is reached the body is still passed over, so that the nodes after this one
    // are read from the right place.
    if (!CountNodes(1)) return SkipBody();
    // One is taken off so that the group counts in its own subtree. With 10 nodes made earlier the
    // group is the 11th and before is 10; three children bring the total to 14, and a copy is
    // charged 14 - 10 = 4.
    const std::uint64_t before = import.nodesMade - 1;
    const bool switchNode = Is(type, "Switch"), lodNode = Is(type, "LOD");
    CountedPtr<SceneNode> made;
    if (switchNode) {
        // whichChoice (whichChild) defaults to -1: a Switch that names no choice shows none.
        auto switchMade = MakeCounted<SwitchNode>(defName.empty() ? wxString("Switch") : Text(defName));
        switchMade->activeChild = SwitchNode::ACTIVE_CHILD_NONE;
        made = switchMade;
    } else if (lodNode) made = MakeCounted<LODNode>(defName.empty() ? wxString("LOD") : Text(defName));
    else made = MakeCounted<SceneNode>(defName.empty() ? Text(type) : Text(defName), SceneNode::ASSEMBLY);
    // The group is posted before its body is read, because the children's events name it as their
    // parent.
    const std::uint32_t nodeID = AddNode(made, parentID);
    if (!Expect('{')) return false;
    Vector3 translation{0, 0, 0}, scale{1, 1, 1}, center{0, 0, 0};
    Vector4 rotation{0, 0, 1, 0}, scaleOrientation{0, 0, 1, 0};
    // Set by any of the five transform fields. While it is false no matrix is posted and the node
    // keeps the one it was made with.
    bool transformed = false;
    const bool isTransform = Is(type, "Transform");
    bool ok = true;
    // An LOD's ranges and levels: level j from the second on takes range j - 1, whichever comes first.
    std::vector<float> ranges;
    std::vector<std::uint32_t> levels;
    // The first level gets no range. With levels A, B, C and ranges 10, 50, B takes 10 and C takes
    // 50. Each pair is posted as soon as both halves are known: from readLevel when the ranges
    // came first, from the range loop when the levels did.
    const auto postRange = [&](std::size_t level) {
        import.sink.Post(NewEvent<Event::SCENE_NODE_LOD_RANGE_SET>(sceneID, nodeID, levels[level], ranges[level - 1]));
    };
    const auto readLevel = [&]() {
        // A level may itself contain an LOD, which uses the same two members, so the outer values
        // are set aside and put back afterwards, also when the child failed.
        const std::uint32_t outerOf = childrenOf;
        std::vector<std::uint32_t> outerMade;
        outerMade.swap(childrenMade);
        childrenOf = nodeID;
        const bool read = ReadChild(nodeID, depth + 1);
        // A child that makes no node through AddNode, such as NULL or a USE, leaves the list
        // empty. It is recorded as NODE_ID_NONE to hold its place, so that the levels after it
        // still meet their own ranges.
        const std::uint32_t level = childrenMade.empty() ? NODE_ID_NONE : childrenMade.front();
        childrenOf = outerOf;
        childrenMade.swap(outerMade);
        if (!read) return false;
        levels.push_back(level);
        if (levels.size() >= 2 && ranges.size() >= levels.size() - 1) postRange(levels.size() - 1);
        return true;
    };
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        if (Is(field, "children") || (Is(field, "level") && !lodNode) || (Is(field, "choice") && switchNode)) {
            ok = ReadChildren(nodeID, depth + 1);
        } else if (Is(field, "level")) {
            if (lexer->Accept('[')) {
                while (ok && !lexer->Accept(']')) {
                    if (lexer->AtEnd()) return Fail("Unexpected end of file");
                    ok = readLevel();
                }
            } else {
                ok = readLevel();
            }
        } else if (Is(field, "range") && lodNode) {
            if (lexer->Accept('[')) {
                while (ok && !lexer->Accept(']')) {
                    if (lexer->AtEnd()) return Fail("Unexpected end of file");
                    float value;
                    if (!lexer->Float(value)) return false;
                    ranges.push_back(value);
                    // The range just added belongs to the level whose index equals the new number
                    // of ranges. If that level has not been read yet, readLevel posts the pair
                    // later.
                    if (levels.size() > ranges.size()) postRange(ranges.size());
                }
            } else {
                lexer->Word();   // a single value without brackets is not a range list
            }
        } else if ((Is(field, "whichChoice") || Is(field, "whichChild")) && switchNode) {
            std::int64_t which = 0;
            ok = lexer->Int(which) || Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
            if (ok) import.sink.Post(NewEvent<Event::SCENE_NODE_SWITCH_CHILD_SET>(sceneID, nodeID, which));
        } else if (isTransform && Is(field, "translation")) ok = transformed = ReadVec3(translation);
        else if (isTransform && Is(field, "rotation")) ok = transformed = ReadRotation(rotation);
        else if (isTransform && Is(field, "scale")) {
            // The assignment keeps transformed and ok equal: a failed value also clears
            // transformed, so no matrix is posted from half-read numbers.
            ok = transformed = ReadVec3(scale);
            if (ok) CorrectScale(scale);
        }
        else if (isTransform && Is(field, "scaleOrientation")) ok = transformed = ReadRotation(scaleOrientation);
        else if (isTransform && Is(field, "center")) ok = transformed = ReadVec3(center);
        else {
            // Fields that have no effect here are passed over quietly. Others are passed over as
            // well, but with a warning, so an unknown field does not stop the import.
            static const char* const KNOWN[] = {"bboxCenter", "bboxSize", "url", "description", "parameter", "axisOfRotation",
                                                "collide", "proxy", "range", "center", "addChildren", "removeChildren"};
            ok = IsOneOf(field, KNOWN) ? SkipValue() : SkipUnknownField(field, "grouping node");
        }
    }
    // The matrix follows what was read inside, as its fields may come after the children.
    if (transformed)
        import.sink.Post(NewEvent<Event::SCENE_NODE_TRANSFORM>(sceneID, nodeID,
                                                               TransformMatrix(translation, rotation, scale, scaleOrientation, center)));
    // The name counts from the end of the node on: a USE inside it would copy the node into itself.
    if (ok && !defName.empty()) {
        auto def = std::make_shared<Def>();
        def->nodeID = nodeID;
        def->subtreeNodes = import.nodesMade - before;
        defs[defName] = def;
    }
    return ok;
}

// ---- Shapes ---------------------------------------------------------------------------------------------

bool VRMLParser::ReadShape(const std::string& defName, std::uint32_t parentID, int depth)
{
    if (!CountNodes(1)) return SkipBody();
    // The node goes out before anything inside is read; its geometry and material follow as
    // separate events that name its ID.
    const std::uint32_t nodeID = AddNode(MakeCounted<GeometryNode>(defName.empty() ? wxString("Shape") : Text(defName)), parentID);
    // A Shape reads no child nodes, so no USE inside it could copy the node into itself, and the
    // name can be recorded before the body is read.
    if (!defName.empty()) {
        auto def = std::make_shared<Def>();
        def->nodeID = nodeID;
        def->subtreeNodes = 1;
        defs[defName] = def;
    }
    if (!Expect('{')) return false;
    Shape shape;
    bool ok = true;
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        if (Is(field, "appearance")) ok = ReadAppearance(shape, depth + 1);
        else if (Is(field, "geometry")) ok = ReadGeometry(shape);
        else ok = SkipUnknownField(field, "Shape");
    }
    // Set just when this Shape's own geometry was built. A geometry taken by USE leaves it null,
    // so the shared mesh is neither posted a second time nor transformed again. The texture
    // transform waits until here because the appearance may follow the geometry.
    if (shape.geometry) {
        if (auto* mesh = dynamic_cast<GeometryTriangles*>(shape.geometry.Get()); mesh && !mesh->texCoords.empty())
            ApplyTextureTransform(shape.textureTransform, mesh->texCoords);
        import.sink.Post(NewEvent<Event::SCENE_GEOMETRY_ADD>(sceneID, shape.geometry));
    }
    // Stays false for a NULL geometry, a skipped node, or lines and points the import leaves out.
    // The scene node then exists without geometry.
    if (shape.hasGeometry) import.sink.Post(NewEvent<Event::SCENE_NODE_GEOMETRY_SET>(sceneID, nodeID, shape.geometryID));
    if (defName.empty() && !shape.geometryName.empty())
        import.sink.Post(NewEvent<Event::SCENE_NODE_NAME_SET>(sceneID, nodeID, shape.geometryName));
    // Without an appearance a shape is drawn in the default white.
    CountedPtr<Material> material = shape.material;
    if (!material) {
        material = MakeCounted<Material>("");
        material->diffuse = {0.8f, 0.8f, 0.8f, 1};
        // The same colours ReadMaterialNode gives for a Material without fields: the default
        // ambient intensity of 0.2 times the grey of 0.8, which is 0.16.
        material->ambient = {0.2f * 0.8f, 0.2f * 0.8f, 0.2f * 0.8f, 1};
        material->specular = {0, 0, 0, 1};
        material->emission = {0, 0, 0, 1};
    }
    // The instances of one PROTO share the material first posted under its name.
    wxString name;
    // Without a PROTO the empty name lets RegisterMaterial look for an equal record. With one, the
    // name found in protoMaterials is used without comparing anything.
    if (shape.protoMaterial.empty()) name = RegisterMaterial(material, wxString());
    else if (const auto known = protoMaterials.find(shape.protoMaterial); known != protoMaterials.end()) name = known->second;
    else name = protoMaterials[shape.protoMaterial] = RegisterMaterial(material, Text(shape.protoMaterial));
    import.sink.Post(NewEvent<Event::SCENE_NODE_MATERIAL_SET>(sceneID, nodeID, name));
    return ok;
}

wxString VRMLParser::RegisterMaterial(CountedPtr<Material> material, const wxString& defName)
{
    // An unnamed material is compared with the ones posted so far in this import, Inline files
    // included, and an equal one is reused whatever its name. Many exporters repeat the same
    // material in each Shape, and this keeps the scene from filling with duplicates. A named
    // material skips the search and gets a record of its own.
    if (defName.empty()) {
        for (const CountedPtr<Material>& known : import.materials)
            if (known->Equals(*material, MATERIAL_COMPARE_ALL & ~MATERIAL_COMPARE_NAME, false)) return known->name;
    }
    // The record posted and the one kept for comparison are separate clones, so the caller's
    // material, the scene's and the list's are three objects and a change to one does not show in
    // the others.
    CountedPtr<Material> posted(material->Clone());
    posted->name = MakeUniqueName(defName.empty() ? wxString("material") : defName);
    import.materials.push_back(CountedPtr<Material>(posted->Clone()));
    import.sink.Post(NewEvent<Event::SCENE_MATERIAL_ADD>(sceneID, posted));
    return posted->name;
}

bool VRMLParser::ReadAppearance(Shape& shape, int depth)
{
    std::string word(lexer->Word());
    if (Is(word, "NULL")) return true;
    std::string defName;
    if (Is(word, "DEF")) {
        defName = lexer->Word();
        word = lexer->Word();
    }
    if (Is(word, "USE")) {
        const std::string name(lexer->Word());
        const Def* found = FindDef(name);
        // A name that cannot be used is logged and the reading goes on; shape.material is then
        // still null, which gives the Shape the default look.
        if (found && found->isAppearance && found->material)
            shape.material = CountedPtr<Material>(found->material->Clone());
        else LogHelper("<VRMLParser>Material not defined: '" + Text(name) + "'", LOG_ERROR);
        return true;
    }
    if (word.empty()) return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    if (!Is(word, "Appearance")) {
        return FindProto(word) ? SkipBody() : SkipUnknownNode(word);
    }
    if (!Expect('{')) return false;
    // VRML's default colours when the appearance has no material: unlit white.
    CountedPtr<Material> material = MakeCounted<Material>("");
    material->diffuse = {1, 1, 1, 1};
    material->ambient = {0, 0, 0, 1};
    // A material field that yields a material replaces this whole record, the unlit flag included.
    // NULL or a skipped node leaves it, so such a shape shows its texture or plain white without
    // lighting.
    material->renderStateFlags |= Material::RENDER_UNLIT;
    bool ok = true;
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        if (Is(field, "material")) ok = ReadMaterialValue(material, shape);
        else if (Is(field, "texture")) ok = ReadTextureValue(*material, shape);
        else ok = Is(field, "textureTransform") ? ReadTextureTransform(shape) : SkipUnknownField(field, "Appearance");
    }
    shape.material = material;
    if (ok && !defName.empty()) {
        auto def = std::make_shared<Def>();
        def->isAppearance = true;
        // The clone is taken after the closing brace and so holds the material together with the
        // name and wrap flags of the texture.
        def->material = CountedPtr<Material>(material->Clone());
        defs[defName] = def;
    }
    (void)depth;
    return ok;
}

bool VRMLParser::ReadMaterialValue(CountedPtr<Material>& material, Shape& shape)
{
    // The name is dropped first, so that after several material fields it tells of the last one
    // and does not survive from a PROTO instance before it.
    shape.protoMaterial.clear();
    std::string type(lexer->Word());
    std::string materialDef;
    if (Is(type, "DEF")) {
        materialDef = lexer->Word();
        type = lexer->Word();
    }
    if (Is(type, "NULL")) return true;
    // What a material node sets replaces the whole record but the texture, which the appearance's
    // texture field gives.
    const auto keepTexture = [&](CountedPtr<Material> from) {
        // Carrying the texture over makes the order of the fields irrelevant: a texture read
        // earlier moves into the new record, and one read later is written into it by
        // ReadTextureValue.
        from->imageName = material->imageName;
        from->textureFlags = material->textureFlags;
        material = from;
    };
    if (Is(type, "USE")) {
        const std::string name(lexer->Word());
        const Def* found = FindDef(name);
        // The whole record: colours, blending and flags alike.
        if (found && !found->isAppearance && found->material) keepTexture(CountedPtr<Material>(found->material->Clone()));
        else LogHelper("<VRMLParser>Material not defined: '" + Text(name) + "'", LOG_ERROR);
        return true;
    }
    CountedPtr<Material> read;
    if (Is(type, "Material")) {
        read = MakeCounted<Material>("");
        if (!ReadMaterialNode(*read)) return false;
    } else {
        if (type.empty() && lexer->AtEnd()) return Fail("Unexpected end of file");
        // A word that names no PROTO is a node this reader does not know, and an external PROTO has no
        // body here: either is skipped (the unknown one with a warning) and the shape keeps its material.
        const Proto* proto = FindProto(type);
        if (!proto) return SkipUnknownNode(type);
        if (proto->external) return SkipBody();
        if (!ReadProtoMaterial(type, read)) return false;
        // Tells ReadShape to post the material under the PROTO's name and to share it among the
        // instances.
        shape.protoMaterial = type;
    }
    keepTexture(read);
    if (!materialDef.empty()) {
        auto def = std::make_shared<Def>();
        // After keepTexture, read and material are the same object, and a texture field that
        // follows writes into it. The clone keeps that texture out of the DEF.
        def->material = CountedPtr<Material>(read->Clone());
        defs[materialDef] = def;
    }
    return true;
}

// Any other word in a material field is an instance of a PROTO whose body is a Material. The instance's
// fields are not read: the body is read once, without them, and all instances share its material, which
// is named after the PROTO.
bool VRMLParser::ReadProtoMaterial(const std::string& name, CountedPtr<Material>& read)
{
    const Proto* proto = FindProto(name);
    if (!proto || proto->body.empty()) return Fail("Unexpected token: '" + Text(name) + " " + Text(lexer->Line()) + "'");
    // The instance's body in the file is passed over before the PROTO's body is looked at, so the
    // file's lexer stands behind the instance on each of the ways out that succeed.
    if (!SkipBody()) return false;
    // The first instance stores its result in defs under the PROTO's name, and later ones get a
    // clone of it without reading the text again.
    if (const Def* found = FindDef(name); found && !found->isAppearance && found->material) {
        read = CountedPtr<Material>(found->material->Clone());
        return true;
    }
    // The memory stream reads straight from the stored body without copying it, so the PROTO's
    // entry must stay unchanged while bodyLexer is in use.
    wxMemoryInputStream stream(proto->body.data(), proto->body.size());
    VrmlLexer bodyLexer(stream);
    if (!Is(bodyLexer.Word(), "Material")) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    read = MakeCounted<Material>(Text(name));
    // A failure in the body is not the file's: the material keeps what was read.
    const bool wasFailed = failed;
    // The value readers take their input from the lexer member, so pointing it at the body lets
    // ReadMaterialNode serve both. It has to be set back before this method returns, as bodyLexer
    // is a local. Until then the line numbers in messages count within the body text.
    VrmlLexer* const fileLexer = lexer;
    lexer = &bodyLexer;
    const bool ok = ReadMaterialNode(*read);
    lexer = fileLexer;
    if (!ok) {
        // Puts the flag back as it was, so that a later failure in the file itself is still logged
        // by Fail. A body whose fields refer to the interface ends up here, for example.
        failed = wasFailed;
        Warn("PROTO supports only Material without parameters");
    }
    auto def = std::make_shared<Def>();
    def->material = CountedPtr<Material>(read->Clone());
    defs[name] = def;
    return true;
}

bool VRMLParser::ReadTextureValue(Material& material, Shape& shape)
{
    std::string type(lexer->Word());
    std::string textureDef;
    if (Is(type, "DEF")) {
        textureDef = lexer->Word();
        type = lexer->Word();
    }
    if (Is(type, "NULL")) return true;
    if (Is(type, "USE")) {
        const Def* found = FindDef(std::string(lexer->Word()));
        // A name that is no ImageTexture or PixelTexture is passed over without a message and
        // leaves the material as it is.
        if (found && found->isTexture) {
            shape.texture = !found->texture.empty();
            material.imageName = found->texture;
        }
        return true;
    }
    // Receives the texture node's result, so that the material is changed after the node was read
    // to its end. Its own material stays null when no URL of the node could be used.
    Shape textured;
    bool ok;
    if (Is(type, "PixelTexture")) {
        ok = ReadPixelTexture(textureDef, textured);
    } else if (Is(type, "ImageTexture")) {
        ok = ReadTextureNode(type, textured);
    } else if (FindProto(type)) {
        return SkipBody();
    } else {
        return type.empty() && lexer->AtEnd() ? Fail("Unexpected end of file") : SkipUnknownNode(type);
    }
    if (ok && textured.material) {
        material.imageName = textured.material->imageName;
        material.textureFlags = textured.material->textureFlags;
    }
    if (ok && !textureDef.empty()) {
        // Stores the picture's name; the wrap flags stay with the material that was read along
        // with it.
        auto def = std::make_shared<Def>();
        def->isTexture = true;
        def->texture = material.imageName;
        defs[textureDef] = def;
    }
    return ok;
}

bool VRMLParser::ReadMaterialNode(Material& material)
{
    if (!Expect('{')) return false;
    // The defaults of a VRML97 Material, which hold for the fields a file leaves out.
    Vector3 diffuse{0.8f, 0.8f, 0.8f}, specular{0, 0, 0}, emissive{0, 0, 0};
    float ambient = 0.2f, shininess = 0.2f, transparency = 0;
    bool ok = true;
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        if (Is(field, "diffuseColor")) ok = ReadVec3(diffuse);
        else if (Is(field, "specularColor")) ok = ReadVec3(specular);
        else if (Is(field, "emissiveColor")) ok = ReadVec3(emissive);
        else if (Is(field, "ambientIntensity")) ok = ReadFloatField(ambient);
        else if (Is(field, "shininess")) ok = ReadFloatField(shininess);
        else if (Is(field, "transparency")) ok = ReadFloatField(transparency);
        else ok = SkipUnknownField(field, "Material");
    }
    // This part also runs after a field failed, since ReadProtoMaterial keeps what was read up to
    // there. A transparency of 0.3 gives an alpha of 0.7, and values outside 0 to 1 are brought
    // back to its ends.
    const float alpha = std::clamp(1 - transparency, 0.0f, 1.0f);
    material.diffuse = {diffuse.x, diffuse.y, diffuse.z, alpha};
    // VRML97 gives ambient light as a share of the diffuse colour: a red of 0.8 with an intensity
    // of 0.2 makes 0.16.
    material.ambient = {diffuse.x * ambient, diffuse.y * ambient, diffuse.z * ambient, alpha};
    material.specular = {specular.x, specular.y, specular.z, alpha};
    material.emission = {emissive.x, emissive.y, emissive.z, alpha};
    // The file's 0 to 1 is stretched to 0 to 128, so the default of 0.2 becomes 25.6.
    material.shininess = std::clamp(shininess, 0.0f, 1.0f) * 128;
    material.renderStateFlags &= ~Material::RENDER_UNLIT;
    // Blending is switched on just for materials that let something through; an opaque one keeps
    // the blend state it was made with.
    if (alpha < 1) {
        material.renderStateFlags |= Material::RENDER_BLENDED;
        material.blendSource = Material::BLEND_SRC_ALPHA;
        material.blendDestination = Material::BLEND_ONE_MINUS_SRC_ALPHA;
    }
    return ok;
}

// Turns a URL from the file into a real path inside the import's folder. Each refusal is a warning
// and an empty string, so callers test for empty and try the next URL or do without.
wxString VRMLParser::ResolvePath(const std::string& url, const char* what)
{
    wxString name = Text(url);
    if (name.StartsWith("file://")) name = name.Mid(7);
    if (name.Contains("://")) {
        Warn(wxString(what) + " '" + name + "' is not a local file; not read");
        return wxString();
    }
    wxFileName file(name);
    if (file.IsRelative()) file.MakeAbsolute(folder);
    file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    std::error_code error;
    // weakly_canonical follows the links in the part of the path that exists and accepts a missing
    // rest, so a file that is not there still gets a path to compare. On an error it returns an
    // empty path, which fails the test below.
    const std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::path(file.GetFullPath().utf8_string()), error);
    // Worked out at the first URL and kept in the import record, so all its files are held against
    // the same root.
    if (import.allowedRoot.empty())
        import.allowedRoot = std::filesystem::weakly_canonical(std::filesystem::path(import.allowedFolder.utf8_string()), error).string();
    // Confined by the real paths, so neither ".." nor a link leads out of the folder.
    const std::string realText = real.string(), &rootText = import.allowedRoot;
    // The byte after the root has to be a separator, not just the prefix equal: the root "/a/b"
    // takes in "/a/b/x.png" and refuses "/a/bc/x.png". A root that itself ends in "/" has its
    // separator already. The folder itself is refused as well, since the path must be longer.
    const bool inside = !rootText.empty() && realText.size() > rootText.size() && realText.compare(0, rootText.size(), rootText) == 0 &&
                        (rootText.back() == '/' || realText[rootText.size()] == '/');
    if (!inside) {
        Warn(wxString(what) + " '" + name + "' lies outside the folder of the imported file; not read");
        return wxString();
    }
    return wxString::FromUTF8(realText);
}

bool VRMLParser::ReadTextureNode(const std::string& type, Shape& shape)
{
    (void)type;
    if (!Expect('{')) return false;
    std::vector<std::string> urls;
    bool repeatS = true, repeatT = true;
    bool ok = true;
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        if (Is(field, "url")) ok = ReadStringList(urls);
        else if (Is(field, "repeatS")) ok = ReadBoolField(repeatS);
        else if (Is(field, "repeatT")) ok = ReadBoolField(repeatT);
        else ok = SkipUnknownField(field, "ImageTexture");
    }
    // The URLs are alternatives in order of preference. The first one that ResolvePath accepts is
    // taken; whether the file exists is not tested here.
    for (const std::string& url : urls) {
        const wxString path = ResolvePath(url, "Texture");
        if (path.empty()) continue;
        shape.material = MakeCounted<Material>("");
        shape.material->imageName = path;
        SetTextureLook(*shape.material, repeatS, repeatT);
        // The set of paths belongs to the import, so a picture used by many shapes or by several
        // Inline files is requested once.
        if (import.textures.insert(path).second) import.sink.LoadTexture(path);
        break;
    }
    return ok;
}

bool VRMLParser::ReadPixelTexture(const std::string& defName, Shape& shape)
{
    if (!Expect('{')) return false;
    PixelPicture picture;
    bool valid = false;
    bool repeatS = true, repeatT = true;
    bool ok = true;
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        if (Is(field, "image")) ok = ReadImageField(picture, valid);
        else if (Is(field, "repeatS")) ok = ReadBoolField(repeatS);
        else if (Is(field, "repeatT")) ok = ReadBoolField(repeatT);
        else ok = SkipUnknownField(field, "PixelTexture");
    }
    // Nothing is named or handed on until the node was read to its end, because the repeat fields
    // may follow the image.
    if (!ok) return false;
    // The picture's name is its texture name: the file's name keeps apart the pictures of files that
    // use the same DEF names.
    const wxString name = fileName + "#" + MakeUniqueName(defName.empty() ? wxString("PixelTexture") : Text(defName));
    if (valid) import.sink.AddPicture(name, std::move(picture));
    shape.material = MakeCounted<Material>("");
    shape.material->imageName = name;
    SetTextureLook(*shape.material, repeatS, repeatT);
    return true;
}

// An image value: width, height, components, then width x height pixels, each one number holding its
// components from the high bytes down. The sizes are checked before the picture is made, and the values
// are counted as they come, so a size the data does not back costs nothing.
bool VRMLParser::ReadImageField(PixelPicture& picture, bool& valid)
{
    valid = false;
    std::int64_t width = 0, height = 0, components = 0;
    if (!(lexer->Int(width) && lexer->Int(height) && lexer->Int(components)))
        return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    const std::uint64_t limit = ImagePixelLimit();
    // Each side is held against the limit before the two are multiplied. With a limit below 2^32
    // neither factor can then be large enough for the 64-bit product to overflow and slip under
    // the limit.
    const bool sized = width > 0 && height > 0 && std::uint64_t(width) <= limit && std::uint64_t(height) <= limit &&
                       std::uint64_t(width) * std::uint64_t(height) <= limit;
    // For a size that cannot be used wanted is 0 and the loop below reads on as long as integers
    // follow. The numbers have to be consumed in any case, or the next one would be taken for a
    // field name.
    const std::uint64_t wanted = sized ? std::uint64_t(width) * std::uint64_t(height) : 0;
    std::vector<std::uint32_t> values;
    std::uint64_t count = 0;
    std::int64_t value = 0;
    // Values beyond the size are not the image's; they would be read as the next field and fail there.
    while ((sized ? count < wanted : true) && lexer->Int(value)) {
        // The list grows with the values that really arrive and is not reserved from the size
        // stated. Values of an unusable image are counted and dropped. The cast keeps the low 32
        // bits, enough for four components.
        if (sized && components >= 1 && components <= 4) values.push_back(static_cast<std::uint32_t>(value));
        ++count;
    }
    const wxString size = wxString::Format("%lld x %lld", static_cast<long long>(width), static_cast<long long>(height));
    if (width == 0 || height == 0) return true;   // an empty image: no texture
    if (!sized) {
        Warn("PixelTexture image of " + size + " pixels is larger than the image limit or malformed; not used");
        return true;
    }
    if (components < 1 || components > 4) {
        Warn(wxString::Format("PixelTexture image with %lld components; not used", static_cast<long long>(components)));
        return true;
    }
    if (count < wanted) {
        Warn("PixelTexture image of " + size + wxString::Format(" pixels holds only %llu values; not used", static_cast<unsigned long long>(count)));
        return true;
    }
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.rgb.resize(3 * wanted);
    // Transparency has an array of its own, one byte per pixel, and it stays empty for pictures of
    // one or three components.
    if (components == 2 || components == 4) picture.alpha.resize(wanted);
    for (std::size_t p = 0; p < wanted; ++p) {
        // With four components 0xFF8000C0 gives red 255, green 128, blue 0 and alpha 192. With
        // two, 0x80FF is a grey of 128 and alpha 255, the grey being written to all three colour
        // bytes.
        const std::uint32_t v = values[p];
        std::uint8_t* rgb = &picture.rgb[3 * p];
        switch (components) {
        case 1: rgb[0] = rgb[1] = rgb[2] = std::uint8_t(v); break;
        case 2:
            rgb[0] = rgb[1] = rgb[2] = std::uint8_t(v >> 8);
            picture.alpha[p] = std::uint8_t(v);
            break;
        case 3:
            rgb[0] = std::uint8_t(v >> 16);
            rgb[1] = std::uint8_t(v >> 8);
            rgb[2] = std::uint8_t(v);
            break;
        default:
            rgb[0] = std::uint8_t(v >> 24);
            rgb[1] = std::uint8_t(v >> 16);
            rgb[2] = std::uint8_t(v >> 8);
            picture.alpha[p] = std::uint8_t(v);
        }
    }
    valid = true;
    return true;
}

// "NULL", a USE (not kept), or a TextureTransform node, whose values go to the Shape.
bool VRMLParser::ReadTextureTransform(Shape& shape)
{
    std::string word(lexer->Word());
    if (Is(word, "NULL")) return true;
    if (Is(word, "USE")) return !lexer->Word().empty() || Fail("Unexpected end of file");
    if (Is(word, "DEF")) {
        lexer->Word();
        word = lexer->Word();
    }
    if (word.empty()) return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    if (!Is(word, "TextureTransform")) {
        return FindProto(word) ? SkipBody() : SkipUnknownNode(word);
    }
    if (!Expect('{')) return false;
    // The fields are written straight into the Shape's transform, and ReadShape applies it once
    // the geometry is known as well.
    VrmlTextureTransform& t = shape.textureTransform;
    const auto pair = [&](Vector2& out) {
        return (lexer->Float(out.u) && lexer->Float(out.v)) || Fail("Vector parse error, invalid dimension or format: '" + Text(lexer->Line()) + "'");
    };
    bool ok = true;
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        if (Is(field, "translation")) ok = pair(t.translation);
        else if (Is(field, "rotation")) ok = ReadFloatField(t.rotation);
        else if (Is(field, "scale")) ok = pair(t.scale);
        else if (Is(field, "center")) ok = pair(t.center);
        else ok = SkipUnknownField(field, "TextureTransform");
    }
    return ok;
}

// A Background: a node of its kind whose material holds the sky and ground colours and the pictures
// around the scene, one file for all sides or six files, one per side of a cube map.
bool VRMLParser::ReadBackground(const std::string& defName, std::uint32_t parentID)
{
    if (!CountNodes(1)) return SkipBody();
    // The name is reserved even when the node has a DEF, because the background's material is
    // posted under it in either case.
    const wxString unique = MakeUniqueName("Background");
    const std::uint32_t nodeID = AddNode(MakeCounted<BackgroundNode>(defName.empty() ? unique : Text(defName)), parentID);
    if (!Expect('{')) return false;
    static const char* const SIDES[] = {"rightUrl", "leftUrl", "topUrl", "bottomUrl", "backUrl", "frontUrl"};
    std::string urls[6];
    std::vector<Vector3> sky, ground;
    bool ok = true;
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        // Looks the field up among the six sides; an index of 6 means that it names none of them.
        // The order of SIDES is also the face number passed on with the pictures.
        std::size_t side = 0;
        while (side < 6 && !Is(field, SIDES[side])) ++side;
        if (side < 6) {
            std::vector<std::string> list;
            ok = ReadStringList(list);
            // A side's list holds alternatives and just the first is used, even if it turns out to
            // be refused later.
            urls[side] = list.empty() ? std::string() : list.front();
        } else if (Is(field, "skyColor")) ok = ReadVec3List(sky);
        else if (Is(field, "groundColor")) ok = ReadVec3List(ground);
        else ok = (Is(field, "skyAngle") || Is(field, "groundAngle")) ? SkipValue() : SkipUnknownField(field, "Background");
    }
    if (!ok) return false;
    CountedPtr<Material> material = MakeCounted<Material>(unique);
    // Of the colour gradients the first entries count: the sky's becomes the diffuse colour, or
    // white when none is given, and the ground's goes into the emission.
    material->diffuse = sky.empty() ? Vector4{1, 1, 1, 1} : Vector4{sky[0].x, sky[0].y, sky[0].z, 1};
    if (!ground.empty()) material->emission = {ground[0].x, ground[0].y, ground[0].z, 1};
    // The sides as files inside the import's folder; one refused counts as missing.
    wxString paths[6];
    // first is the lowest side with a usable picture and 6 while there is none; filled counts the
    // usable ones. With just "backUrl" given, first is 4 and filled is 1, so that picture serves
    // as a plain texture.
    std::size_t first = 6, filled = 0;
    for (std::size_t k = 0; k < 6; ++k) {
        if (urls[k].empty()) continue;
        paths[k] = ResolvePath(urls[k], "Background picture");
        if (paths[k].empty()) continue;
        ++filled;
        if (first == 6) first = k;
    }
    if (first < 6) {
        const wxString& path = paths[first];
        // A single ".dds" file can hold a whole cube map, so it is treated as one however many
        // sides are given. Other formats make a cube map just with all six sides; with fewer, the
        // first picture is used alone.
        const bool dds = urls[first].size() >= 4 && urls[first].compare(urls[first].size() - 4, 4, ".dds") == 0;
        const bool cube = dds || filled == 6;
        if (filled == 6 && !dds) {
            // Every side its own picture; all are kept under the first side's name. The sides around
            // the horizon are seen from inside, so they are mirrored both ways.
            for (int k = 0; k < 6; ++k)
                import.sink.PostImage(NewSceneImageAddEvent(paths[k], CountedPtr<Image>(), k, path, 0, (k == 2 || k == 3) ? 0 : 3));
        } else if (import.textures.insert(path).second) {
            import.sink.LoadTexture(path);
        }
        material->imageName = path;
        material->renderStateFlags |= Material::RENDER_UNLIT;
        std::uint32_t& flags = material->textureFlags;
        // Clamping keeps the filter from mixing a picture's edge with its opposite edge, which
        // would show as seams between the sides.
        flags = (flags & ~(Material::TEXTURE_WRAP_U_MASK | Material::TEXTURE_WRAP_V_MASK | Material::TEXTURE_MIN_FILTER_MASK |
                           Material::TEXTURE_MAG_FILTER_MASK)) |
                Material::TEXTURE_WRAP_U_CLAMP | Material::TEXTURE_WRAP_V_CLAMP | Material::TEXTURE_MIN_MIPMAP | Material::TEXTURE_MAG_LINEAR;
        if (cube) {
            // A cube map is looked up by direction, so the coordinates are generated from the
            // object's own positions.
            flags = (flags & ~(Material::TEXTURE_GEN_U_MASK | Material::TEXTURE_GEN_V_MASK)) | Material::TEXTURE_CUBE_MAP |
                    Material::TEXTURE_GEN_U_OBJECT | Material::TEXTURE_GEN_V_OBJECT;
        }
    }
    import.sink.Post(NewEvent<Event::SCENE_MATERIAL_ADD>(sceneID, material));
    import.sink.Post(NewEvent<Event::SCENE_NODE_MATERIAL_SET>(sceneID, nodeID, unique));
    return true;
}

// ---- Geometry -------------------------------------------------------------------------------------------

// A Coordinate, Normal or TextureCoordinate node (or NULL, or the USE of one): the list in its field
// fieldName; nodeKind names the node in the warning about the fields it skips.
template <class Point>
bool VRMLParser::ReadPointNode(const char* fieldName, const char* nodeKind, std::vector<Point>& out)
{
    // Decides at compile time whether the list has two or three components, and with it which list
    // and which flag of a DEF are used.
    constexpr bool three = std::is_same_v<Point, Vector3>;
    std::string word(lexer->Word());
    if (Is(word, "NULL")) return true;
    std::string defName;
    if (Is(word, "DEF")) {
        defName = lexer->Word();
        word = lexer->Word();
    }
    if (Is(word, "USE")) {
        // The list is copied into out, so what the caller does with its own leaves the DEF
        // unchanged. An unsuitable name is a warning and leaves out as it was.
        const Def* found = FindDef(std::string(lexer->Word()));
        if (!found || !(three ? found->isVec3 : found->isVec2))
            Warn("USE: Not supported type of node! Skipped.");
        else if constexpr (three)
            out = found->vec3;
        else
            out = found->vec2;
        return true;
    }
    if (word.empty()) return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    // The type word was tested for being present but not compared with nodeKind. The field name is
    // what counts, which lets a Color node be read here by its field "color".
    if (!Expect('{')) return false;
    bool ok = true;
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        if (!Is(field, fieldName)) ok = SkipUnknownField(field, nodeKind);
        else if constexpr (three)
            ok = ReadVec3List(out);
        else
            ok = ReadVec2List(out);
    }
    if (ok && !defName.empty()) {
        // The name is recorded after the closing brace with a copy of the finished list.
        auto def = std::make_shared<Def>();
        if constexpr (three) {
            def->isVec3 = true;
            def->vec3 = out;
        } else {
            def->isVec2 = true;
            def->vec2 = out;
        }
        defs[defName] = def;
    }
    return ok;
}

bool VRMLParser::ReadGeometry(Shape& shape)
{
    std::string word(lexer->Word());
    if (Is(word, "NULL")) return true;
    std::string defName;
    if (Is(word, "DEF")) {
        defName = lexer->Word();
        word = lexer->Word();
    }
    if (Is(word, "USE")) {
        const std::string name(lexer->Word());
        const Def* found = FindDef(name);
        // With the ID alone the Shape refers to a geometry that was made for another one.
        // shape.geometry stays null, so ReadShape posts nothing new for it.
        if (found && found->hasGeometry) {
            // The geometry is shared, not copied.
            shape.hasGeometry = true;
            shape.geometryID = found->geometryID;
            shape.geometryName = Text(name);
        } else {
            LogHelper("USE: Not supported type of node! Skipped. " + Text(name), LOG_WARNING);
        }
        return true;
    }
    if (word.empty()) return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    if (lexer->Peek() != '{') return Fail("Expected '{' before '" + Text(lexer->Line()) + "'");
    if (!ReadGeometryNode(word, defName, shape)) return false;
    // A node that made no geometry, whether unknown or left out by the import's settings, is not
    // recorded, and a later USE of its name gets the warning above.
    if (shape.hasGeometry && !defName.empty()) {
        auto def = std::make_shared<Def>();
        def->hasGeometry = true;
        def->geometryID = shape.geometryID;
        defs[defName] = def;
        shape.geometryName = Text(defName);
    }
    return true;
}

bool VRMLParser::ReadGeometryNode(const std::string& type, const std::string& defName, Shape& shape)
{
    (void)defName;
    const bool faces = Is(type, "IndexedFaceSet"), lines = Is(type, "IndexedLineSet"), points = Is(type, "PointSet");
    const bool box = Is(type, "Box"), sphere = Is(type, "Sphere"), cone = Is(type, "Cone"), cylinder = Is(type, "Cylinder");
    const bool grid = Is(type, "ElevationGrid"), extrusion = Is(type, "Extrusion");
    if (Is(type, "Text")) {
        if (!Expect('{')) return false;
        // Text makes a geometry of its own class and no mesh, so it leaves here before the fields
        // and builders shared by the others.
        CountedPtr<GeometryText> text = MakeCounted<GeometryText>(import.sink.TakeGeometryID());
        if (!ReadText(*text)) return Fail("Failed parsing Text");
        text->UpdateBoundingBox();
        shape.hasGeometry = true;
        shape.geometryID = text->id;
        shape.geometry = CountedPtr<Geometry>(text);
        return true;
    }
    if (!(faces || lines || points || box || sphere || cone || cylinder || grid || extrusion)) {
        return FindProto(type) ? SkipBody() : SkipUnknownNode(type);
    }
    if (!Expect('{')) return false;
    // Serves line and point sets too, which fill its coords and coordIndex and leave the rest
    // alone.
    VrmlFaceSet set;
    // The visualization toolkits write a colour per vertex or face that stands for a texture coordinate.
    const bool coloursAsTexture = faces && (exporter == 1 || exporter == 3);
    // Kept apart from the texture coordinates until the node has been read, since both may be
    // present and in any order.
    std::vector<Vector3> colours;
    std::vector<std::int64_t> colourIndex;
    bool colourPerVertex = true;
    VrmlElevationGrid elevation;
    VrmlExtrusion sweep;
    // The VRML defaults, shared by the primitives: a box of 2 x 2 x 2, a radius of 1 and a height
    // of 2.
    Vector3 size{2, 2, 2};
    float radius = 1, height = 2, bottomRadius = 1;
    bool side = true, top = true, bottom = true;
    bool ok = true;
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        // Each field is tested together with the node's type, because one word can mean different
        // things: "height" is a single length in a Cone and a list of values in an ElevationGrid.
        if (box && Is(field, "size")) ok = ReadVec3(size);
        else if ((sphere || cylinder) && Is(field, "radius")) ok = ReadFloatField(radius);
        else if ((cone || cylinder) && Is(field, "height")) ok = ReadFloatField(height);
        else if (cone && Is(field, "bottomRadius")) ok = ReadFloatField(bottomRadius);
        else if ((cone || cylinder) && Is(field, "side")) ok = ReadBoolField(side);
        else if (cylinder && Is(field, "top")) ok = ReadBoolField(top);
        else if ((cone || cylinder) && Is(field, "bottom")) ok = ReadBoolField(bottom);
        else if ((faces || lines || points) && Is(field, "coord")) ok = ReadPointNode("point", "Coordinate", set.coords);
        else if ((faces || lines) && Is(field, "coordIndex")) ok = ReadIntList(set.coordIndex);
        else if (faces && Is(field, "normal")) ok = ReadPointNode("vector", "Coordinate", set.normals);
        else if (faces && Is(field, "normalIndex")) ok = ReadIntList(set.normalIndex);
        else if (faces && Is(field, "normalPerVertex")) ok = ReadBoolField(set.normalPerVertex);
        else if (faces && Is(field, "texCoord")) ok = ReadPointNode("point", "TextureCoordinate", set.texCoords);
        else if (faces && Is(field, "texCoordIndex")) ok = ReadIntList(set.texCoordIndex);
        else if (faces && Is(field, "ccw")) ok = ReadBoolField(set.ccw);
        else if (coloursAsTexture && Is(field, "color")) ok = ReadPointNode("color", "Color", colours);
        else if (coloursAsTexture && Is(field, "colorIndex")) ok = ReadIntList(colourIndex);
        else if (coloursAsTexture && Is(field, "colorPerVertex")) ok = ReadBoolField(colourPerVertex);
        else if (grid && Is(field, "xDimension")) ok = lexer->Int(elevation.xDimension) || Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        else if (grid && Is(field, "zDimension")) ok = lexer->Int(elevation.zDimension) || Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        else if (grid && Is(field, "xSpacing")) ok = ReadFloatField(elevation.xSpacing);
        else if (grid && Is(field, "zSpacing")) ok = ReadFloatField(elevation.zSpacing);
        else if (grid && Is(field, "height")) ok = ReadFloatList(elevation.height);
        else if (grid && Is(field, "ccw")) ok = ReadBoolField(elevation.ccw);
        else if (extrusion && Is(field, "crossSection")) ok = ReadVec2List(sweep.crossSection);
        else if (extrusion && Is(field, "spine")) ok = ReadVec3List(sweep.spine);
        else if (extrusion && Is(field, "scale")) ok = ReadVec2List(sweep.scale);
        else if (extrusion && Is(field, "orientation")) ok = ReadRotationList(sweep.orientation);
        else if (extrusion && Is(field, "beginCap")) ok = ReadBoolField(sweep.beginCap);
        else if (extrusion && Is(field, "endCap")) ok = ReadBoolField(sweep.endCap);
        else if (extrusion && Is(field, "ccw")) ok = ReadBoolField(sweep.ccw);
        else {
            static const char* const KNOWN[] = {"solid", "convex", "creaseAngle", "color", "colorIndex", "colorPerVertex",
                                                "normal", "texCoord", "normalPerVertex"};
            ok = IsOneOf(field, KNOWN) ? SkipValue() : SkipUnknownField(field, "geometry");
        }
    }
    if (!ok) return false;
    // The decision comes after the body was read, as the lexer has to be moved past it anyway.
    // Returning true with hasGeometry still false makes a Shape without geometry.
    if ((lines && !import.importLines) || (points && !import.importPoints)) return true;
    VrmlMesh mesh;
    std::size_t rejected = 0;
    if (coloursAsTexture && !colours.empty()) {
        if (!set.texCoords.empty()) Warn("Both texture coordinates and colours are given; the colours are the texture coordinates");
        // (r, g) from the visualization toolkit, (r, b) from a "#META_post" file.
        set.texCoords.clear();
        set.texCoords.reserve(colours.size());
        for (const Vector3& c : colours) set.texCoords.push_back({c.x, exporter == 1 ? c.y : c.z});
        // The colours' index list and their per-vertex or per-face setting take the place of the
        // texture ones, so BuildFaceSet treats them like ordinary texture coordinates.
        set.texCoordIndex = std::move(colourIndex);
        set.texCoordPerVertex = colourPerVertex;
    }
    // The set is moved from here and must not be read again afterwards.
    if (faces) mesh = BuildFaceSet(std::move(set), rejected);
    else if (lines) mesh = BuildLineSet(set.coords, set.coordIndex, rejected);
    else if (points) mesh = BuildPointSet(set.coords);
    else if (box) mesh = BuildBox(size);
    else if (sphere) mesh = BuildSphere(radius);
    else if (cone) mesh = BuildCone(bottomRadius, height, side, bottom);
    else if (cylinder) mesh = BuildCylinder(radius, height, side, top, bottom);
    else if (extrusion) mesh = BuildExtrusion(sweep);
    else if (!BuildElevationGrid(elevation, mesh)) {
        // A grid with too few heights is an error in that node alone: the Shape goes without
        // geometry and the file is read on.
        LogHelper(wxString::Format("<VRMLParser>ElevationGrid of %lld x %lld points has only %llu heights; not built",
                                   static_cast<long long>(elevation.xDimension), static_cast<long long>(elevation.zDimension),
                                   static_cast<unsigned long long>(elevation.height.size())) + Where(),
                  LOG_ERROR);
        return true;
    }
    if (rejected > 0)
        Warn(wxString::Format("%llu faces of %s refer to points, normals or texture coordinates it does not have; left out",
                              static_cast<unsigned long long>(rejected), Text(type)));
    // An ID is taken just for a mesh that was built. The geometry is left in the Shape for
    // ReadShape to post.
    CountedPtr<GeometryTriangles> geometry = MakeCounted<GeometryTriangles>(import.sink.TakeGeometryID());
    TakeMesh(*geometry, std::move(mesh));
    shape.hasGeometry = true;
    shape.geometryID = geometry->id;
    shape.geometry = CountedPtr<Geometry>(geometry);
    return true;
}

// A Text node after its '{': strings joined by line feeds, serif, begin/first, size and spacing 1.
bool VRMLParser::ReadText(GeometryText& text)
{
    text.majorJustify = GeometryText::BEGIN;
    text.minorJustify = GeometryText::FIRST;
    text.size = 1;
    text.spacing = 1;
    // Family codes as ReadFontStyle sets them: 2 serif, 4 sans, 6 typewriter and 7 a font given by
    // name. The styles are 0 plain, 2 bold, 4 italic and 6 both.
    text.fontFamily = 2;
    text.fontStyle = 0;
    while (!lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (Is(field, "string")) {
            std::vector<std::string> lines;
            if (!ReadStringList(lines)) return false;
            wxString joined;
            // The line feed goes in front of every string but the first, so {"a", "b"} becomes two
            // lines with no empty one at the end.
            for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + Text(lines[i]);
            text.text = joined;
        } else if (Is(field, "fontStyle")) {
            const std::string kind(lexer->Word());
            if (!Is(kind, "FontStyle") || !Expect('{')) return Fail("Unexpected token: '" + Text(kind) + "'");
            if (!ReadFontStyle(text)) return false;
        } else if (Is(field, "length") || Is(field, "maxExtent")) {
            Warn("Node " + Text(field) + " not yet supported");
            if (!SkipValue()) return false;
        } else {
            // Unlike in the other nodes, an unknown field ends the reading here. An empty word,
            // met when no field name follows, comes this way too.
            LogHelper("<VRMLParser>Failed parsing text " + Text(field) + Where(), LOG_ERROR);
            return Fail("Unexpected token: '" + Text(field) + "'");
        }
    }
    return true;
}

bool VRMLParser::ReadFontStyle(GeometryText& text)
{
    // The caller has consumed the opening brace. The values go straight into the text geometry, so
    // fields that are missing keep what ReadText set.
    while (!lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (Is(field, "family")) {
            std::vector<std::string> families;
            if (!ReadStringList(families)) return false;
            // An empty list or name keeps the family set so far.
            if (families.empty() || families.front().empty()) continue;
            const std::string& family = families.front();
            // The word must be followed by the end of the name or by a separator. "SANS" and
            // "sans,Arial" are the sans family, while "SANSERIF" goes on with an E and is taken as
            // the name of a font.
            const auto startsWith = [&](const char* word) {
                const std::size_t n = std::strlen(word);
                return family.size() >= n && wxString(family.substr(0, n)).IsSameAs(word, false) &&
                       (family.size() == n || std::strchr(" \t\n\r,{}[]", family[n]));
            };
            if (startsWith("SERIF")) text.fontFamily = 2;
            else if (startsWith("SANS")) text.fontFamily = 4;
            else if (startsWith("TYPEWRITER")) text.fontFamily = 6;
            else {
                text.fontFamily = 7;
                text.fontName = Text(family);
            }
        } else if (Is(field, "justify")) {
            std::vector<std::string> words;
            if (!ReadStringList(words)) return false;
            // The first justify entry places the text along the line and the second across the
            // lines. An unknown word falls back to the default of its direction, BEGIN for the
            // first and FIRST for the second.
            const auto justify = [](const std::string& word, bool major) {
                if (word == "END") return GeometryText::END;
                if (word == "MIDDLE") return GeometryText::MIDDLE;
                if (word == "BEGIN") return GeometryText::BEGIN;
                if (major && word == "FIRST") return GeometryText::FIRST;
                return major ? GeometryText::BEGIN : GeometryText::FIRST;
            };
            if (!words.empty()) text.majorJustify = justify(words[0], true);
            if (words.size() > 1) text.minorJustify = justify(words[1], false);
        } else if (Is(field, "size")) {
            if (!ReadFloatField(text.size)) return false;
        } else if (Is(field, "spacing")) {
            if (!ReadFloatField(text.spacing)) return false;
        } else if (Is(field, "style")) {
            std::string word;
            // The style is accepted with or without quotes, so the next byte decides which reader
            // is used.
            if (lexer->Peek() == '"') lexer->String(word);
            else word = lexer->Word();
            if (word.empty() && lexer->AtEnd()) return Fail("Unexpected end of file");
            const wxString style = Text(word).Upper();
            if (style == "PLAIN") text.fontStyle = 0;
            else if (style == "BOLD") text.fontStyle = 2;
            else if (style == "ITALIC") text.fontStyle = 4;
            else if (style == "BOLDITALIC") text.fontStyle = 6;
            else Warn("Attribute FontStyle:style " + Text(word) + " not yet supported");
        } else if (Is(field, "horizontal") || Is(field, "language") || Is(field, "leftToRight") || Is(field, "topToBottom")) {
            Warn("Node " + Text(field) + " not yet supported");
            if (!SkipValue()) return false;
        } else {
            LogHelper("<VRMLParser>Failed parsing text " + Text(field) + Where(), LOG_ERROR);
            return Fail("Unexpected token: '" + Text(field) + "'");
        }
    }
    return true;
}

void VRMLParser::CorrectScale(Vector3& scale)
{
    // Acts on the first scale read after ReadWorldInfo has recognised the exporter; scales before
    // that WorldInfo and those after the first are left as the file has them.
    if (exporter != 2 || catiaScaleFixed) return;
    scale = {1, 1, 1};
    catiaScaleFixed = true;
    LogHelper("<IOVrml>Fixed scale in Catia exported file", LOG_WARNING);
}

// WorldInfo: its info text tells a file that CATIA wrote; nothing else of it is kept.
bool VRMLParser::ReadWorldInfo()
{
    // The special handling is an option of the import. Without it the node is treated like any
    // unsupported one, and exporter is not set from it.
    if (!import.customizedImport) return SkipUnknownNode("WorldInfo");
    if (!Expect('{')) return false;
    while (!lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (Is(field, "info")) {
            std::vector<std::string> lines;
            if (!ReadStringList(lines)) return false;
            for (const std::string& line : lines)
                if (line == "File created using CATIA") exporter = 2;
        } else {
            Warn("Node WorldInfo not yet supported");
            if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
            // Word returns nothing at a quote, so a title left unread would make the next round
            // fail on an empty field name.
            if (Is(field, "title") && !SkipValue()) return false;
        }
    }
    return true;
}

// ---- Lights, viewpoints, Inline ------------------------------------------------------------------------------

bool VRMLParser::ReadLight(const std::string& type, const std::string& defName, std::uint32_t parentID)
{
    if (!Expect('{')) return false;
    Vector3 color{1, 1, 1}, direction{0, 0, -1}, location{0, 0, 0}, attenuation{1, 0, 0};
    // Both angles are in radians; the default cut-off of pi / 4 arrives in the light as 45
    // degrees.
    float intensity = 1, cutOff = std::numbers::pi_v<float> / 4, beamWidth = std::numbers::pi_v<float> / 2;
    bool on = true;
    bool ok = true;
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        if (Is(field, "color")) ok = ReadVec3(color);
        else if (Is(field, "direction")) ok = ReadVec3(direction);
        else if (Is(field, "location")) ok = ReadVec3(location);
        else if (Is(field, "attenuation")) ok = ReadVec3(attenuation);
        else if (Is(field, "intensity")) ok = ReadFloatField(intensity);
        else if (Is(field, "cutOffAngle")) ok = ReadFloatField(cutOff);
        else if (Is(field, "beamWidth")) ok = ReadFloatField(beamWidth);
        else if (Is(field, "on")) ok = ReadBoolField(on);
        else {
            static const char* const KNOWN[] = {"ambientIntensity", "radius"};
            ok = IsOneOf(field, KNOWN) ? SkipValue() : SkipUnknownField(field, "light");
        }
    }
    if (!ok) return false;
    // Counted after the body, which is simple here because a light has no children to read first.
    // At the limit the light is left out and the reading goes on.
    if (!CountNodes(1)) return true;
    auto node = MakeCounted<LightNode>(defName.empty() ? Text(type) : Text(defName));
    Light& light = node->light;
    light.type = Is(type, "DirectionalLight") ? Light::DIRECTIONAL : Is(type, "PointLight") ? Light::POINT : Light::SPOT;
    // The fourth component carries the intensity. A light that is switched off is still made, with
    // intensity 0, so that a USE of its name finds a node.
    light.diffuse = {color.x, color.y, color.z, on ? intensity : 0.0f};
    if (light.type != Light::DIRECTIONAL) light.attenuation = attenuation;
    // The cut-off is held between 0 and pi / 2 before it is converted, so the angle lies between 0
    // and 90 degrees.
    if (light.type == Light::SPOT) light.angle = std::clamp(cutOff, 0.0f, std::numbers::pi_v<float> / 2) * DEGREES;
    // A light shines along its node's -z.
    Matrix4 matrix;
    // The direction is brought to length one first. A zero vector has no direction and would mean
    // a division by zero, so such a light keeps the node's own axis; a point light shines all
    // round and needs no turn.
    if (light.type != Light::POINT && Length(direction) > 0)
        matrix = Matrix4::RotationBetween(direction * (1.0f / Length(direction)), {0, 0, -1});
    matrix.Translate(location);
    node->SetMatrix(matrix);
    const std::uint32_t nodeID = AddNode(node, parentID);
    if (!defName.empty()) {
        auto def = std::make_shared<Def>();
        def->nodeID = nodeID;
        def->subtreeNodes = 1;
        defs[defName] = def;
    }
    return true;
}

bool VRMLParser::ReadViewpoint(const std::string& defName, std::uint32_t parentID)
{
    if (!Expect('{')) return false;
    Vector3 position{0, 0, 10};
    Vector4 orientation{0, 0, 1, 0};
    float fieldOfView = std::numbers::pi_v<float> / 4;
    std::string description;
    bool ok = true;
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        if (Is(field, "position")) ok = ReadVec3(position);
        else if (Is(field, "orientation")) ok = ReadRotation(orientation);
        else if (Is(field, "fieldOfView")) ok = ReadFloatField(fieldOfView);
        else if (Is(field, "description")) ok = lexer->String(description) || SkipValue();
        else ok = Is(field, "jump") ? SkipValue() : SkipUnknownField(field, "Viewpoint");
    }
    if (!ok) return false;
    if (!CountNodes(1)) return true;
    // A DEF name comes first, as other parts of the file refer to it, then the description meant
    // for readers, then a fixed name.
    const wxString name = !defName.empty() ? Text(defName) : !description.empty() ? Text(description) : wxString("Viewpoint");
    auto camera = MakeCounted<Camera>(name);
    // A field of view has to lie between 0 and pi. Any other value, among them the infinity that
    // Float gives for a huge number, leaves the camera's own setting in place.
    if (std::isfinite(fieldOfView) && fieldOfView > 0 && fieldOfView < std::numbers::pi_v<float>) camera->fov = fieldOfView * DEGREES;
    Matrix4 matrix = AxisAngle(orientation);
    matrix.Translate(position);
    camera->SetMatrix(matrix);
    const std::uint32_t nodeID = AddNode(camera, parentID);
    if (!defName.empty()) {
        auto def = std::make_shared<Def>();
        def->nodeID = nodeID;
        def->subtreeNodes = 1;
        defs[defName] = def;
    }
    return true;
}

bool VRMLParser::ReadInline(std::uint32_t parentID, int depth)
{
    if (!Expect('{')) return false;
    std::vector<std::string> urls;
    bool ok = true;
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        if (Is(field, "url")) ok = ReadStringList(urls);
        else ok = (Is(field, "bboxCenter") || Is(field, "bboxSize")) ? SkipValue() : SkipUnknownField(field, "Inline");
    }
    if (!ok) return false;
    // The URLs are alternatives: those refused or missing are passed over, and the first existing
    // file decides the result, even if it is then refused or cannot be read.
    for (const std::string& url : urls) {
        const wxString path = ResolvePath(url, "Inline file");
        if (path.empty() || !wxFileName::FileExists(path)) continue;
        // An Inline that leads back to a file being read would never end: refused, as is a chain too
        // deep or an import that reads too many files.
        if (std::find(import.openFiles.begin(), import.openFiles.end(), path) != import.openFiles.end()) {
            LogHelper("<VRMLParser>Inline file '" + path + "' includes itself; not read", LOG_ERROR);
            return true;
        }
        if (import.openFiles.size() > std::size_t(VrmlImport::MAX_INLINE_DEPTH)) {
            LogHelper(wxString::Format("<VRMLParser>Inline files nested deeper than %d; '", VrmlImport::MAX_INLINE_DEPTH) + path +
                          "' not read",
                      LOG_ERROR);
            return true;
        }
        // Counts over the whole import and is not reduced when a file is done. It bounds the work
        // of files that each include several others, which the nesting limit alone would let
        // multiply.
        if (++import.inlineFiles > VrmlImport::MAX_INLINE_FILES) {
            LogHelper(wxString::Format("<VRMLParser>More than %llu Inline files; '",
                                       static_cast<unsigned long long>(VrmlImport::MAX_INLINE_FILES)) +
                          path + "' not read",
                      LOG_ERROR);
            return true;
        }
        std::unique_ptr<wxInputStream> stream = OpenVrmlStream(path);
        if (!stream) return true;
        import.openFiles.push_back(path);
        // The nesting bound runs on through the Inline file.
        const int outerDepth = import.depth;
        import.depth = depthOffset + depth + 1;
        // The file's nodes are added directly under the Inline's parent, with no node of their own
        // for the file.
        VRMLParser(import, *stream, path).Parse(parentID);   // its failure is its own; this file goes on
        import.depth = outerDepth;
        import.openFiles.pop_back();
        return true;
    }
    if (!urls.empty()) Warn("None of the Inline's files could be read");
    return true;
}

// ---- Field values -----------------------------------------------------------------------------------------

bool VRMLParser::ReadFloatField(float& out)
{
    if (lexer->Float(out)) return true;
    return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
}

bool VRMLParser::ReadBoolField(bool& out)
{
    // Any case is accepted, as for the keywords. The word has been consumed when it is neither of
    // the two, so the message shows the word and not the rest of the line.
    const std::string word(lexer->Word());
    if (Is(word, "TRUE")) out = true;
    else if (Is(word, "FALSE")) out = false;
    else return word.empty() && lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(word) + "'");
    return true;
}

bool VRMLParser::ReadVec3(Vector3& out)
{
    // Commas count as white space in the lexer, so "1, 2, 3" reads like "1 2 3". The components
    // are written one by one, and after a failure out may hold a mixture of new and old values.
    if (lexer->Float(out.x) && lexer->Float(out.y) && lexer->Float(out.z)) return true;
    return Fail("Vector parse error, invalid dimension or format: '" + Text(lexer->Line()) + "'");
}

bool VRMLParser::ReadRotation(Vector4& out)
{
    // Three numbers for the axis and the angle in radians last.
    if (lexer->Float(out.x) && lexer->Float(out.y) && lexer->Float(out.z) && lexer->Float(out.w)) return true;
    return Fail("Vector parse error, invalid dimension or format: '" + Text(lexer->Line()) + "'");
}

// A list of vectors of the components given, "[ ... ]" or a single vector without brackets.
template <class Point, std::size_t N>
bool VRMLParser::ReadVectorList(std::vector<Point>& out, float Point::* const (&components)[N])
{
    // The member pointers give both the number of components and their order, so a single loop
    // reads pairs, triples and rotations.
    out.clear();
    const bool bracket = lexer->Accept('[');
    Point p;
    // A vector may be missing but not incomplete: the list ends where no first component follows,
    // and a number missing later is a failure. "[1 2 3, 4 5]" therefore fails at the second
    // vector.
    while (lexer->Float(p.*components[0])) {
        for (std::size_t i = 1; i < N; ++i)
            if (!lexer->Float(p.*components[i])) return Fail("Vector parse error, invalid dimension or format: '" + Text(lexer->Line()) + "'");
        out.push_back(p);
        if (!bracket) return true;
    }
    // An empty list in brackets is valid and leaves out empty. Without brackets the loop returns
    // after its first vector, so getting past it means there was none, which is a failure.
    if (bracket && !lexer->Accept(']')) return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Vector parse error, invalid dimension or format: '" + Text(lexer->Line()) + "'");
    return bracket || Fail("Vector parse error, invalid dimension or format: '" + Text(lexer->Line()) + "'");
}

bool VRMLParser::ReadVec3List(std::vector<Vector3>& out)
{
    static constexpr float Vector3::* components[] = {&Vector3::x, &Vector3::y, &Vector3::z};
    return ReadVectorList(out, components);
}

bool VRMLParser::ReadVec2List(std::vector<Vector2>& out)
{
    static constexpr float Vector2::* components[] = {&Vector2::u, &Vector2::v};
    return ReadVectorList(out, components);
}

bool VRMLParser::ReadIntList(std::vector<std::int64_t>& out)
{
    out.clear();
    const bool bracket = lexer->Accept('[');
    std::int64_t v;
    // Negative values are kept as they are, since the index lists use them to mark the end of a
    // face or line.
    while (lexer->Int(v)) {
        out.push_back(v);
        if (!bracket) return true;
    }
    if (bracket && !lexer->Accept(']')) return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    return bracket || Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
}

bool VRMLParser::ReadStringList(std::vector<std::string>& out)
{
    out.clear();
    std::string text;
    // A single string needs no brackets. A list ends at the first token that is no string, and
    // that has to be the closing bracket.
    if (!lexer->Accept('[')) {
        if (!lexer->String(text)) return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        out.push_back(text);
        return true;
    }
    while (lexer->String(text)) out.push_back(text);
    if (!lexer->Accept(']')) return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    return true;
}

// ---- VRML 1.0 and Inventor ------------------------------------------------------------------------------------

std::uint32_t VRMLParser::PostGeometryNode(const wxString& name, std::uint32_t parentID, VrmlMesh&& mesh,
                                           const CountedPtr<Material>& material)
{
    // Makes the scene node, its geometry and its material in one go, as a VRML 1.0 shape gets its
    // look from the state and not from a node around it. The geometry's ID is returned so that a
    // DEF can refer to it.
    const std::uint32_t nodeID = AddNode(MakeCounted<GeometryNode>(name), parentID);
    CountedPtr<GeometryTriangles> geometry = MakeCounted<GeometryTriangles>(import.sink.TakeGeometryID());
    TakeMesh(*geometry, std::move(mesh));
    const std::uint32_t geometryID = geometry->id;
    import.sink.Post(NewEvent<Event::SCENE_GEOMETRY_ADD>(sceneID, CountedPtr<Geometry>(geometry)));
    import.sink.Post(NewEvent<Event::SCENE_NODE_GEOMETRY_SET>(sceneID, nodeID, geometryID));
    CountedPtr<Material> look = material;
    if (!look) {
        look = MakeCounted<Material>("");
        look->diffuse = {0.8f, 0.8f, 0.8f, 1};
        // The grey of 0.8 times an ambient share of 0.2, the same default look that ReadShape
        // gives.
        look->ambient = {0.16f, 0.16f, 0.16f, 1};
    }
    import.sink.Post(NewEvent<Event::SCENE_NODE_MATERIAL_SET>(sceneID, nodeID, RegisterMaterial(look, wxString())));
    return geometryID;
}

// The state and the parent are taken by value and handed on by reference. What the nodes here
// change is thus seen by their later siblings and gone when this call returns, so the enclosing
// group goes on with its own.
bool VRMLParser::ReadVrml1Children(std::uint32_t parentID, int depth, Vrml1State state, bool topLevel)
{
    if (depthOffset + depth >= MAX_DEPTH) return Fail(wxString::Format("Nodes nested deeper than %d", MAX_DEPTH));
    for (;;) {
        // The end of the input is the regular end at the top level; inside a group a closing brace
        // has to come first, and a missing one is an error.
        if (topLevel && lexer->AtEnd()) return true;
        if (!topLevel && lexer->Accept('}')) return true;
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        if (!ReadVrml1Node(parentID, depth, state)) return false;
    }
}

bool VRMLParser::ReadVrml1Node(std::uint32_t& parentID, int depth, Vrml1State& state)
{
    std::string word(lexer->Word());
    if (word.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    std::string defName;
    if (Is(word, "DEF")) {
        defName = lexer->Word();
        word = lexer->Word();
    }
    if (Is(word, "USE")) {
        const std::string name(lexer->Word());
        const Def* found = FindDef(name);
        if (!found) {
            LogHelper("USE: Not supported type of node! Skipped. " + Text(name), LOG_WARNING);
            return true;
        }
        // The kind of the DEF decides what a USE does: a scene node is copied, coordinates and
        // materials become the properties in force, and a geometry gets a new node that shares it.
        const Def& def = *found;
        if (def.nodeID != NODE_ID_NONE) {
            if (CountNodes(def.subtreeNodes))
                import.sink.Post(NewEvent<Event::SCENE_NODE_COPY>(sceneID, sceneID, def.nodeID, parentID));
        } else if (def.isVec3) {
            state.coords = std::make_shared<const std::vector<Vector3>>(def.vec3);
        } else if (def.material) {
            // The record is shared and not cloned, which works because nothing here writes to a
            // material once it is in the state; RegisterMaterial posts a clone.
            state.material = def.material;
        } else if (def.hasGeometry) {
            if (!CountNodes(1)) return true;
            const std::uint32_t nodeID = AddNode(MakeCounted<GeometryNode>("node_shape"), parentID);
            import.sink.Post(NewEvent<Event::SCENE_NODE_GEOMETRY_SET>(sceneID, nodeID, def.geometryID));
            // A reused geometry takes the material in force at the place of the USE, not the one
            // it had where it was defined.
            if (state.material)
                import.sink.Post(NewEvent<Event::SCENE_NODE_MATERIAL_SET>(sceneID, nodeID, RegisterMaterial(state.material, wxString())));
        }
        return true;
    }
    // Without a brace the word is a field name: in "renderCulling OFF" the name has been read and
    // SkipValue takes the rest. A DEF in front of it makes no sense there and is an error.
    if (lexer->Peek() != '{') {
        // A field of the enclosing grouping node.
        if (!defName.empty()) return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(word) + " " + Text(lexer->Line()) + "'");
        return SkipValue();
    }
    lexer->Take();

    static const char* const GROUPS[] = {"Separator", "Group", "TransformSeparator", "Switch", "WWWAnchor", "LOD", "Selection"};
    if (IsOneOf(word, GROUPS)) {
        // Here the node limit ends the reading of the file, whereas a VRML97 group is passed over
        // and its siblings are still read.
        if (!CountNodes(1)) return false;
        const std::uint64_t before = import.nodesMade;
        const std::uint32_t nodeID = AddNode(MakeCounted<SceneNode>(defName.empty() ? Text(word) : Text(defName), SceneNode::ASSEMBLY), parentID);
        // Fields of the grouping node itself (renderCulling, whichChild, ...) are read over by the
        // children's reader.
        const bool ok = ReadVrml1Children(nodeID, depth + 1, state, false);
        if (ok && !defName.empty()) {   // from the end of the node on, as in VRML97
            auto def = std::make_shared<Def>();
            def->nodeID = nodeID;
            def->subtreeNodes = import.nodesMade - before;
            defs[defName] = def;
        }
        return ok;
    }

    // Fields of a property or shape node.
    Vector3 translation{0, 0, 0}, scale{1, 1, 1}, center{0, 0, 0}, size{2, 2, 2};
    Vector4 rotation{0, 0, 1, 0}, scaleOrientation{0, 0, 1, 0};
    std::vector<Vector3> points, diffuse, ambient, specular, emissive;
    std::vector<Vector2> points2;
    std::vector<std::int64_t> coordIndex, normalIndex, texIndex, numVertices;
    std::vector<float> shininess, transparency, matrix;
    float radius = 1, height = 2, bottomRadius = 1;
    std::int64_t startIndex = 0, numPoints = -1;
    bool ok = true;
    const bool isMaterial = Is(word, "Material");
    while (ok && !lexer->Accept('}')) {
        if (lexer->AtEnd()) return Fail("Unexpected end of file");
        const std::string field(lexer->Word());
        if (field.empty()) return Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
        // The same field name holds pairs in this one node and triples in the others, so the type
        // has to be tested first.
        if (Is(field, "point") && Is(word, "TextureCoordinate2")) ok = ReadVec2List(points2);
        else if (Is(field, "point") || Is(field, "vector")) ok = ReadVec3List(points);
        else if (Is(field, "translation")) ok = ReadVec3(translation);
        else if (Is(field, "rotation")) ok = ReadRotation(rotation);
        else if (Is(field, "scaleFactor")) {
            ok = ReadVec3(scale);
            if (ok) CorrectScale(scale);
        }
        else if (Is(field, "scaleOrientation")) ok = ReadRotation(scaleOrientation);
        else if (Is(field, "center")) ok = ReadVec3(center);
        else if (Is(field, "matrix")) ok = ReadFloatList(matrix);
        else if (isMaterial && Is(field, "diffuseColor")) ok = ReadVec3List(diffuse);
        else if (isMaterial && Is(field, "ambientColor")) ok = ReadVec3List(ambient);
        else if (isMaterial && Is(field, "specularColor")) ok = ReadVec3List(specular);
        else if (isMaterial && Is(field, "emissiveColor")) ok = ReadVec3List(emissive);
        else if (isMaterial && Is(field, "shininess")) ok = ReadFloatList(shininess);
        else if (isMaterial && Is(field, "transparency")) ok = ReadFloatList(transparency);
        else if (Is(field, "coordIndex")) ok = ReadIntList(coordIndex);
        else if (Is(field, "normalIndex")) ok = ReadIntList(normalIndex);
        else if (Is(field, "textureCoordIndex")) ok = ReadIntList(texIndex);
        else if (Is(field, "numVertices")) ok = ReadIntList(numVertices);
        else if (Is(field, "startIndex")) ok = lexer->Int(startIndex) || SkipValue();
        else if (Is(field, "numPoints")) ok = lexer->Int(numPoints) || SkipValue();
        else if (Is(field, "radius")) ok = ReadFloatField(radius);
        else if (Is(field, "height")) ok = ReadFloatField(height);
        else if (Is(field, "bottomRadius")) ok = ReadFloatField(bottomRadius);
        else if (Is(field, "width")) ok = ReadFloatField(size.x);
        else if (Is(field, "depth")) ok = ReadFloatField(size.z);
        else ok = SkipValue();   // parts, materialIndex, filename and the like: not used here
    }
    if (!ok) return false;
    // A Cube shares the field name "height" with Cone and Cylinder, so the value was read into
    // height and is moved to the box's y side here. The default is 2 for all three.
    if (Is(word, "Cube")) size.y = height;

    auto nodeName = [&](const char* fallback) { return defName.empty() ? wxString(fallback) : Text(defName); };
    auto transformBelow = [&](const Matrix4& m) {
        // A VRML 1.0 transform acts on the siblings after it: they go under a node of their own.
        if (!CountNodes(1)) return;
        // The new node becomes the parent for everything that follows in the same group, because
        // parentID refers to the variable in ReadVrml1Children. In "Translation, Cube, Rotation,
        // Cube" the first Cube hangs under the translation and the second under the rotation,
        // which itself hangs under the translation.
        auto node = MakeCounted<SceneNode>(nodeName(std::string(word).c_str()), SceneNode::ASSEMBLY);
        node->SetMatrix(m);
        parentID = AddNode(node, parentID);
    };
    if (Is(word, "Transform")) transformBelow(TransformMatrix(translation, rotation, scale, scaleOrientation, center));
    else if (Is(word, "Translation")) transformBelow(Translation(translation));
    else if (Is(word, "Rotation")) transformBelow(AxisAngle(rotation));
    else if (Is(word, "Scale")) transformBelow(Scale(scale));
    else if (Is(word, "MatrixTransform")) {
        Matrix4 m;
        // With any other number of values the matrix stays as it was made, and the node is added
        // all the same.
        if (matrix.size() == 16) std::copy(matrix.begin(), matrix.end(), m.m);
        transformBelow(m);
    } else if (Is(word, "Coordinate3")) {
        // A fresh list is made instead of changing the old one, since enclosing groups may still
        // point to that.
        state.coords = std::make_shared<const std::vector<Vector3>>(points);
        if (!defName.empty()) {
            auto def = std::make_shared<Def>();
            def->isVec3 = true;
            def->vec3 = points;
            defs[defName] = def;
        }
    } else if (Is(word, "Normal")) {
        state.normals = std::make_shared<const std::vector<Vector3>>(points);
    } else if (Is(word, "TextureCoordinate2")) {
        state.texCoords = std::make_shared<const std::vector<Vector2>>(points2);
    } else if (isMaterial) {
        // Of per-face material lists only the first entry counts.
        auto first = [](const std::vector<Vector3>& list, Vector3 fallback) { return list.empty() ? fallback : list.front(); };
        // The ambient colour is a colour of its own in VRML 1.0 and is not multiplied by the
        // diffuse one, as ReadMaterialNode does for VRML97. The defaults of 0.2 and 0.8 apply when
        // a list is missing or empty.
        const Vector3 d = first(diffuse, {0.8f, 0.8f, 0.8f}), a = first(ambient, {0.2f, 0.2f, 0.2f}),
                      s = first(specular, {0, 0, 0}), e = first(emissive, {0, 0, 0});
        const float alpha = std::clamp(1 - (transparency.empty() ? 0.0f : transparency.front()), 0.0f, 1.0f);
        auto material = MakeCounted<Material>("");
        material->diffuse = {d.x, d.y, d.z, alpha};
        material->ambient = {a.x, a.y, a.z, alpha};
        material->specular = {s.x, s.y, s.z, alpha};
        material->emission = {e.x, e.y, e.z, alpha};
        material->shininess = std::clamp(shininess.empty() ? 0.2f : shininess.front(), 0.0f, 1.0f) * 128;
        if (alpha < 1) {
            material->renderStateFlags |= Material::RENDER_BLENDED;
            material->blendSource = Material::BLEND_SRC_ALPHA;
            material->blendDestination = Material::BLEND_ONE_MINUS_SRC_ALPHA;
        }
        state.material = material;
        if (!defName.empty()) {
            auto def = std::make_shared<Def>();
            // The DEF and the state share one record; a later Material node makes a new one and
            // leaves this as it is.
            def->material = material;
            defs[defName] = def;
        }
    } else {
        static const char* const SHAPES[] = {"IndexedFaceSet", "FaceSet", "IndexedLineSet", "PointSet", "Cube", "Sphere", "Cone", "Cylinder"};
        if (!IsOneOf(word, SHAPES)) {
            // Nodes that are well known and have no effect here, passed over without a warning.
            // Their fields have already been read by the loop above.
            static const char* const QUIET[] = {"Texture2", "DrawStyle", "TextureCoordinateEnvironment", "ShapeHints",
                                                "MaterialBinding", "NormalBinding", "TextureCoordinateBinding", "Info"};
            if (!IsOneOf(word, QUIET)) Warn("Node " + Text(word) + " not yet supported");
            return true;
        }
        const std::vector<Vector3> none;
        // Binds to the list in force without copying it; without one the shape is built from an
        // empty list.
        const std::vector<Vector3>& coords = state.coords ? *state.coords : none;
        VrmlMesh mesh;
        std::size_t rejected = 0;
        if (Is(word, "IndexedFaceSet") || Is(word, "FaceSet")) {
            VrmlFaceSet set;
            set.coords = coords;
            if (Is(word, "FaceSet")) {
                // Consecutive points, numVertices per face.
                std::int64_t next = 0;
                for (std::int64_t n : numVertices) {
                    // Checks that n more points exist without adding, which keeps huge counts from
                    // overflowing. With 5 points and the counts 3, 3 the first face takes 0, 1, 2
                    // and the second stops the loop, because 3 is greater than 5 - 3. Faces before
                    // that point are kept.
                    if (n < 0 || n > std::int64_t(coords.size()) || next > std::int64_t(coords.size()) - n) break;
                    for (std::int64_t k = 0; k < n; ++k) set.coordIndex.push_back(next++);
                    set.coordIndex.push_back(-1);
                }
            } else {
                set.coordIndex = std::move(coordIndex);
            }
            // Normals without an index are used with the points' own indices, so there must be at
            // least as many of them as points. Six face normals for the eight corners of a cube do
            // not pass, and BuildFaceSet then computes normals itself.
            if (state.normals && (!normalIndex.empty() || state.normals->size() >= coords.size())) {
                set.normals = *state.normals;
                set.normalIndex = std::move(normalIndex);
            }
            // The same rule as for the normals: an index list, or at least one texture coordinate
            // per point.
            if (state.texCoords && (!texIndex.empty() || state.texCoords->size() >= coords.size())) {
                set.texCoords = *state.texCoords;
                set.texCoordIndex = std::move(texIndex);
            }
            mesh = BuildFaceSet(std::move(set), rejected);
        } else if (Is(word, "IndexedLineSet")) {
            if (!import.importLines) return true;
            mesh = BuildLineSet(coords, coordIndex, rejected);
        } else if (Is(word, "PointSet")) {
            const std::int64_t count = std::int64_t(coords.size());
            // Both values are held to the points there are. With 10 points, a startIndex of 8 and
            // numPoints of 5, first is 8 and n is min(5, 2) = 2. A negative numPoints, the
            // default, takes all that remain.
            const std::int64_t first = std::clamp<std::int64_t>(startIndex, 0, count);
            const std::int64_t n = numPoints < 0 ? count - first : std::min(numPoints, count - first);
            mesh = BuildPointSet(std::vector<Vector3>(coords.begin() + first, coords.begin() + first + n));
        } else if (Is(word, "Cube")) mesh = BuildBox(size);
        else if (Is(word, "Sphere")) mesh = BuildSphere(radius);
        else if (Is(word, "Cone")) mesh = BuildCone(bottomRadius, height, true, true);
        else mesh = BuildCylinder(radius, height, true, true, true);
        if (rejected > 0)
            Warn(wxString::Format("%llu faces of %s refer to points, normals or texture coordinates it does not have; left out",
                                  static_cast<unsigned long long>(rejected), Text(word)));
        // Counted here and not earlier, so shapes left out by the import's settings take nothing
        // from the limit.
        if (!CountNodes(1)) return true;
        const std::uint32_t geometryID = PostGeometryNode(nodeName("node_shape"), parentID, std::move(mesh), state.material);
        // Stores the geometry's ID and no node ID, so that a USE makes a new node with the
        // material in force at that place.
        if (!defName.empty()) {
            auto def = std::make_shared<Def>();
            def->hasGeometry = true;
            def->geometryID = geometryID;
            defs[defName] = def;
        }
    }
    return true;
}

bool VRMLParser::ReadRotationList(std::vector<Vector4>& out)
{
    static constexpr float Vector4::* components[] = {&Vector4::x, &Vector4::y, &Vector4::z, &Vector4::w};
    return ReadVectorList(out, components);
}

bool VRMLParser::ReadFloatList(std::vector<float>& out)
{
    out.clear();
    const bool bracket = lexer->Accept('[');
    float v;
    while (lexer->Float(v)) {
        out.push_back(v);
        // A matrix may be written as sixteen plain numbers, so a list without brackets ends there
        // at the latest. A single value such as "shininess 0.2" ends earlier, at the first word
        // that is no number.
        if (!bracket && out.size() == 16) return true;
    }
    if (bracket && !lexer->Accept(']')) return lexer->AtEnd() ? Fail("Unexpected end of file") : Fail("Unexpected token: '" + Text(lexer->Line()) + "'");
    return true;
}

}  // namespace KELO
