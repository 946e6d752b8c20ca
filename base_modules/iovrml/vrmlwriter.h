#pragma once
// Writes a scene, or one node with everything below it, as a VRML97 file (UTF-8 text): a comment header,
// a Viewpoint per camera (and six optional views around the scene's bounds), then the tree as
// Transform, LOD and Switch nodes, Shapes with Appearance, Material and ImageTexture, IndexedFaceSet,
// IndexedLineSet, PointSet and Text geometry, and Directional, Point and Spot lights. A triangle geometry used
// by several nodes and a named material are written once with DEF and then with USE.
//
// The writer never changes the scene: DEF names are its own, made from the node and material names
// (cleaned into VRML identifiers) and kept unique within the file, also where cleaning maps two names to
// one. What the stream fails to take is for the caller to detect.
//
// The long lists of a mesh (points, normals, texture coordinates, corners) are put into text a chunk at a
// time straight into memory of their own and handed to the stream in order; given a way to run tasks side
// by side (SetParallelFor), the writer makes the text of several chunks at once while it hands the ones
// before them to the stream, the lists of one shape as one run of chunks, so that the next list is made
// while the last chunks of one are still written. The text is the same either way.

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class wxOutputStream;

namespace KELO {

class Scene;
class SceneNode;
class GeometryNode;
class LightNode;
class GeometryTriangles;
class GeometryText;
class StreamWriter;
struct BoundingBox;
struct Vector3;

class VRMLWriter {
public:
    // Both outlive the writer. fileName is written in the "#file " line; textures inside its folder are
    // written relative to it.
    VRMLWriter(wxOutputStream& stream, const Scene& scene, const wxString& fileName);
    ~VRMLWriter();

    // Writes the node's subtree, the whole scene when the node is the root. markExporter adds the
    // "KELOexporter" marker to the first line; extraCams adds six views around the scene. False when the
    // node does not exist (nothing written) or the stream failed.
    bool Export(std::uint32_t nodeID, bool markExporter, bool extraCams);

    // Made into a VRML97 identifier: control characters, blanks, '"', # ' + , - . [ \ ] { } and a
    // leading digit become '_' (bytes of UTF-8 text; the length stays).
    static std::string CleanIdentifier(const std::string& text);

    // Runs task(0) ... task(count - 1) on any threads and returns when all have returned (the thread
    // pool's ParallelFor, which begins them in the order of their index). A task may wait for tasks of
    // lower index: a runner must not hold one back until a later one has returned. Without one the writer
    // works on the calling thread alone.
    using ParallelFor = std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;
    void SetParallelFor(ParallelFor run) { parallelFor = std::move(run); }

private:
    // Puts the text of items [begin, end) of a list at `at` and returns its end.
    using PutItems = std::function<char*(std::size_t begin, std::size_t end, char* at)>;
    // A part of a shape's text: a list of count items, none longer than itemBytes, or (count 0) a fixed
    // text.
    struct Piece {
        explicit Piece(std::string text) : text(std::move(text)) {}
        Piece(std::size_t count, std::size_t itemBytes, PutItems put) : count(count), itemBytes(itemBytes), put(std::move(put)) {}

        std::size_t count = 0;
        std::size_t itemBytes = 0;
        PutItems put;
        std::string text;
    };

    void Header(bool markExporter);
    void Viewpoints(std::uint32_t nodeID);
    void Viewpoint(const SceneNode& camera);
    void AxisViewpoints(const BoundingBox& bounds);
    void Node(const SceneNode& node, std::string& indent);
    void TransformFields(const SceneNode& node, const std::string& indent);
    void Light(const LightNode& node, const std::string& indent, bool placed);
    void Geometry(const GeometryNode& node, const std::string& name, const std::string& indent);
    bool SharedShape(const GeometryNode& node, const std::string& name, const char* suffix, const std::string& indent,
                     std::string& geometryName);
    void FaceSet(const GeometryNode& node, const GeometryTriangles& mesh, const std::string& name, const std::string& indent);
    void LineSet(const GeometryNode& node, const GeometryTriangles& mesh, const std::string& name, const std::string& indent);
    void PointSet(const GeometryNode& node, const GeometryTriangles& mesh, const std::string& name, const std::string& indent);
    void Text(const GeometryNode& node, const GeometryText& text, const std::string& name, const std::string& indent);
    void Appearance(const GeometryNode& node, const std::string& indent);

    // The node's DEF name: its cleaned name ("nodeID_<id>" without one), made unique in the file.
    std::string NodeName(const SceneNode& node);
    std::string Unique(const std::string& base);
    std::string RelativePath(const wxString& path) const;
    void Str(const std::string& text);
    void Floats(const float* values, int count);
    // Writes the pieces' texts one after the other.
    void Pieces(const std::vector<Piece>& pieces);
    // The used vertices' vectors (points or normals) as "x y z, x y z, ...".
    static Piece VectorList(const std::vector<std::uint32_t>& used, const std::vector<Vector3>& vectors);

    wxOutputStream& stream;
    const Scene& scene;
    wxString fileName;
    wxString baseFolder;
    StreamWriter* out;
    ParallelFor parallelFor;
    float maxBoundDistance = 0;
    std::unordered_set<std::string> used;                        // every DEF name written
    std::unordered_map<std::uint32_t, std::string> nodeNames;    // by node ID
    std::unordered_map<std::uint32_t, std::string> geometryNames;     // by geometry ID: the IndexedFaceSet's DEF
    std::unordered_map<std::uint32_t, std::string> appearanceNames;   // by material ID
};

}  // namespace KELO
