#pragma once
// Reads one CSB file (csbformat.h) and turns it into scene requests: materials from its appearances,
// one geometry node per shape with the shape's merged geometry sets, groups, transforms, switches,
// levels of detail and lights, all under the import's root node, and further CSB files named by groups
// called "<name>.wrl (file)" imported under those groups.
//
// The parser knows bytes and requests, not modules or threads: it never touches a scene's tables, only
// takes node and geometry IDs from the scene's counters, and hands every request to a CSBRequests in
// the order the scene must apply them. Texture files go to CSBRequests::LoadTexture once per path.
//
// Every count, length and size in the file is checked against the bytes the file still holds before
// anything is allocated or skipped, and every index against the array it indexes. A file that is not
// CSB, is cut short, or holds a record that cannot be read in step ends the load with one logged error
// and Parse returns false; what was posted before stays.
//
// The loaders are split by what they read: csbparser.cpp (the list loop, the type registry, the input),
// csbnodes.cpp (node records, children, names, nested files), csbops.cpp (parametric curves, surfaces
// and scalars), csbdata.cpp (materials, textures, arrays, geometry-set records, primitives, animation),
// csbgeometry.cpp (geometry sets and shapes) and csbappearance.cpp (appearance materials).

#include "base/countedptr.h"
#include "kernel/events/event.h"
#include "base/math/matrix4.h"
#include "base/math/vector2.h"
#include "base/math/vector3.h"
#include "kernel/io/uniquenames.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/nodeid.h"
#include "scene/scene.h"

#include <wx/string.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class wxInputStream;

namespace KELO {

struct Event;
class SceneNode;
class TextParser;

// Where the reader's output goes: the kernel's second queue and thread pool in the program, a recorder
// in tests.
class CSBRequests {
public:
    virtual ~CSBRequests() = default;
    // A scene request; requests are applied in the order they are posted.
    virtual void Post(EventPtr event) = 0;
    // Starts loading a texture image (the parser asks once per path).
    virtual void LoadTexture(const wxString& path) = 0;
    // Imports the file into the same scene under the node, in order with the requests posted so far.
    // importingFiles: the files whose groups led to it, outermost first, the file asking included.
    virtual void ImportFile(const wxString& path, std::uint32_t parentNodeID, std::vector<wxString> importingFiles) = 0;
};

// The import a parse serves.
struct CSBImport {
    std::uint16_t sceneID = 0xFFFF;
    CountedPtr<Scene> scene;                  // whose counters give the node and geometry IDs
    std::uint32_t rootNodeID = NODE_ID_NONE;  // every node is first added under it
    wxString baseFolder;                      // the file's folder with a closing separator, or empty
    // For groups that name further files:
    wxString fileName;                        // the file being read
    std::vector<wxString> importingFiles;     // canonical paths of the files that led to it, outermost first
    bool nestedImports = true;                // false: no further file is imported (the import lost its node)
    // Further files all imports of one chain may still start; shared along the chain.
    std::shared_ptr<std::atomic<std::int32_t>> importBudget;
};

// A data array of lists 4-8. The first geometry set that uses all of its values takes them over instead
// of copying them; from then on the array is read from that set, which the parser keeps until the arrays
// are released.
template <class T> struct CSBDataArray {
    std::vector<T> own;
    const std::vector<T>* taken = nullptr;
    const std::vector<T>& Values() const { return taken ? *taken : own; }
};

class CSBParser {
public:
    // A chain of files that name further files ends at this depth.
    static constexpr std::size_t MAX_NESTED_FILES = 8;
    // Further files one import, with all the files it leads to, may start.
    static constexpr std::int32_t MAX_IMPORTED_FILES = 256;
    // Nodes that sharing may copy within one file: a few kilobytes naming every earlier group again in
    // each new one would otherwise double the tree with every element. A copied node costs the scene
    // about a kilobyte, so the copies are bounded by the bytes read as well: a file may copy
    // COPY_ALLOWANCE_NODES nodes and COPIED_NODES_PER_FILE_BYTE more per byte, at most MAX_COPIED_NODES.
    static constexpr std::uint64_t MAX_COPIED_NODES = 1u << 20;
    static constexpr std::uint64_t COPY_ALLOWANCE_NODES = 1u << 16;
    static constexpr std::uint64_t COPIED_NODES_PER_FILE_BYTE = 16;
    // Geometry that geometry sets and shapes may build, beyond what the file holds: a set that names a
    // large index array, or a shape that names a large set, again and again would otherwise build
    // gigabytes out of a few kilobytes.
    static constexpr std::uint64_t GEOMETRY_ALLOWANCE_BYTES = std::uint64_t(64) << 20;
    static constexpr std::uint64_t GEOMETRY_BYTES_PER_FILE_BYTE = 32;
    // Sub-objects (curves of composite curves, trims of surfaces, ...) inside one another.
    static constexpr int MAX_OBJECT_NESTING = 64;

    CSBParser(CSBImport import, CSBRequests& requests);
    ~CSBParser();
    CSBParser(const CSBParser&) = delete;
    CSBParser& operator=(const CSBParser&) = delete;

    // Reads the file from its first byte; the stream outlives the call. False: already logged.
    bool Parse(wxInputStream& stream);
    bool Parse(std::span<const std::byte> bytes);

    // The file version of the last parse (0 before the header was read).
    std::int32_t Version() const { return version; }

private:
    using NodeLoader = void (CSBParser::*)(std::int64_t& cell);
    struct TypeEntry {
        const char* name = nullptr;
        NodeLoader loader = nullptr;
    };

    // ---- csbparser.cpp: input, list loop, registry
    bool Run(TextParser& text, std::uint64_t length, bool lengthKnown);
    bool LoadLists();
    void LoadList(std::int32_t type, std::uint64_t count);
    bool LoadElement(std::int32_t type, std::size_t index);
    void StartList(std::int32_t type, std::uint64_t count);
    void ReleaseLists(std::int32_t first, std::int32_t last);
    void RegisterTypes();
    // The registry entry of a type name, also when stored with every 4-byte group reversed; -1 for none.
    int FindType(const std::string& name) const;
    // A 32-byte type name field; -1 for an unknown name.
    int ReadTypeName();
    // Runs the registry loader of the type; the op loaders name their type in their warning.
    void RunType(int typeID, std::int64_t& cell);

    // Failure: logs the message once and stops the load.
    void Fail(const wxString& message);
    std::uint64_t Remaining() const;
    // Whether count elements of the size fit into what the file still holds; fails when they do not.
    bool Fits(std::uint64_t count, std::uint64_t elementBytes, const char* what);
    bool Read(void* out, std::uint64_t bytes);
    bool Skip(std::uint64_t bytes);
    // count elements of size bytes each into out, growing only as the bytes arrive.
    template <class T> bool ReadArray(std::vector<T>& out, std::uint64_t count);
    // A counted name (length <= 0: none).
    wxString ReadName(std::int64_t length);
    bool SkipName(std::int64_t length);
    // count 32-bit values into the scratch buffer.
    bool ReadScratchInts(std::int64_t count);

    // ---- csbnodes.cpp
    bool TakeNodeID(std::uint32_t& id);
    void PostNodeAdd(const CountedPtr<SceneNode>& node);
    void LoadNodeElement(std::size_t index);
    // Places the children listed in the scratch buffer under the node; their node IDs go to found.
    void LoadChildren(std::uint32_t nodeID, std::size_t count, std::vector<std::uint32_t>* found);
    // The name after a group-like record, with the removal of shadow nodes and the import of files.
    void FinishGroupNode(std::uint32_t nodeID, std::int64_t nameLength, std::int64_t& cell);
    // The name of a light or shape before it is added; false when the node is a shadow, never added.
    bool NameNode(SceneNode& node, std::int64_t nameLength);
    void ImportNamedFile(const wxString& name, std::uint32_t nodeID);
    // A group-like node: added, its record read, its children placed.
    struct GroupRead {
        std::uint32_t nodeID = NODE_ID_NONE;
        std::int64_t nameLength = 0;
        std::vector<std::uint32_t> children;
    };
    bool ReadGroup(const CountedPtr<SceneNode>& node, std::uint8_t* record, std::size_t recordBytes, bool collect,
                   std::int64_t& cell, GroupRead& out);
    void LoadGroup(std::int64_t& cell);
    void LoadTransform(std::int64_t& cell);
    void LoadSwitch(std::int64_t& cell);
    void LoadLOD(std::int64_t& cell);
    void LoadBillboard(std::int64_t& cell);
    void LoadEnvironment(std::int64_t& cell);
    void LoadDirectionalLight(std::int64_t& cell);
    void LoadPointLight(std::int64_t& cell);
    void LoadSpotLight(std::int64_t& cell);
    void LoadLight(std::int64_t& cell, int kind);
    void LoadFog(std::int64_t& cell);
    void PrepareElement(std::int64_t& cell) { cell = -2; }
    // The transform record of the file's version as a matrix.
    Matrix4 TransformMatrix(const std::uint8_t* record) const;

    // ---- csbops.cpp
    void LoadCurve(std::int64_t& cell, std::size_t headerBytes);
    bool LoadSurface(std::int64_t& cell);
    void LoadSubObject();   // pointer_load
    // A type name of the given length in bytes; -1 for none.
    int ReadCountedTypeName(std::int32_t length);
    bool LoadTrimObject(std::int64_t cell, std::int32_t kind, std::int32_t nameLength);
    bool SkipDoubles(std::int64_t count);
    bool SkipCounted(std::int64_t count, std::uint64_t elementBytes, const char* what);
    void LogOp();
    std::size_t CurveHeaderBytes() const;
    void OpCircle(std::int64_t& cell);
    void OpLine2d(std::int64_t& cell);
    void OpLine3d(std::int64_t& cell);
    void OpOrientedLine3d(std::int64_t& cell);
    void OpSuperQuadCurve(std::int64_t& cell);
    void OpCompositeCurve3d(std::int64_t& cell);
    void OpNurbCurve2d(std::int64_t& cell);
    void OpNurbCurve3d(std::int64_t& cell);
    void OpHsplineCurve2d(std::int64_t& cell);
    void OpHsplineCurve3d(std::int64_t& cell);
    void OpPieceWisePolyCurve2d(std::int64_t& cell);
    void OpPieceWisePolyCurve3d(std::int64_t& cell);
    void OpPieceWisePolyCurve(std::int64_t& cell, std::uint64_t pointBytes);
    void OpDisCurve2d(std::int64_t& cell);
    void OpDisCurve3d(std::int64_t& cell);
    void OpPlane(std::int64_t& cell);
    void OpSphere(std::int64_t& cell);
    void OpConeCylinderTorus(std::int64_t& cell);
    void OpNurbSurface(std::int64_t& cell);
    void OpHsplineSurface(std::int64_t& cell);
    void OpPieceWisePolySurface(std::int64_t& cell);
    void OpCoons(std::int64_t& cell);
    void OpRuled(std::int64_t& cell);
    void OpSweptSurface(std::int64_t& cell);
    void OpCompositeScalar(std::int64_t& cell);
    void OpPolyScalar(std::int64_t& cell);
    void OpTrigScalar(std::int64_t& cell);
    void OpInfoNode(std::int64_t& cell);

    // ---- csbdata.cpp
    void LoadMaterial();
    void LoadTexture();
    void LoadTexgen();
    void LoadAppearance(std::size_t index);
    void LoadArray(std::int32_t type, std::size_t index);
    void LoadGeoset(std::int32_t type, std::size_t index);
    void LoadGeoref();
    void LoadBox();
    void LoadPrimitive(std::int32_t type);
    void LoadAnimation(std::int32_t type);

    // ---- csbgeometry.cpp
    // Fills a geometry set from the arrays its record names; false when its indices or runs do not fit
    // its arrays (logged), and the set is then refused.
    bool BuildGeoset(GeometryTriangles& geometry, const std::uint8_t* record, std::int32_t type, std::size_t index);
    bool SetPrimitiveRuns(GeometryTriangles& geometry, GeometryTriangles::PRIMITIVE_TYPE primitive,
                          const std::vector<std::int32_t>* lengths, std::int32_t type, std::size_t index);
    bool SkipGeosetTrailer();
    template <class T> void TakeOrCopy(CSBDataArray<T>& array, std::vector<T>& out, std::size_t count);
    // Counts geometry about to be built against what the file may build; fails when it is too much.
    bool ChargeGeometry(std::uint64_t vertices, std::uint64_t indices, std::uint64_t normals, std::uint64_t texCoords);
    void LoadShape(std::int64_t& cell);

    // ---- csbappearance.cpp
    CountedPtr<Material> BuildAppearanceMaterial(std::size_t index, const std::uint8_t* record);
    CountedPtr<Material> DefaultAppearanceMaterial();

    CSBImport import;
    CSBRequests& requests;

    TextParser* input = nullptr;
    std::uint64_t inputLength = 0;
    bool lengthKnown = false;
    std::int32_t version = 0;
    bool failed = false;
    int objectNesting = 0;
    int currentType = -1;   // the registry type whose loader runs

    std::array<TypeEntry, 53> registry{};
    std::unordered_map<std::string, int> typeIndex;

    // Elements, by list. An empty optional, null pointer or empty array stands for an element that is
    // none; arrays hold exactly the values read, so their sizes bound every index into them.
    std::vector<CountedPtr<Material>> materials;   // list 0
    std::vector<CountedPtr<Material>> textures;    // list 1
    std::vector<CountedPtr<Material>> texgens;     // list 2
    std::vector<std::optional<wxString>> appearances;   // list 3: the unique material names
    std::vector<Matrix4> textureMatrices;               // one per appearance
    std::vector<CSBDataArray<Vector3>> coordArrays;      // list 4
    std::vector<CSBDataArray<Vector3>> normalArrays;     // list 6
    std::vector<CSBDataArray<Vector2>> texcoordArrays;   // list 7
    std::vector<CSBDataArray<std::uint32_t>> indexArrays;   // list 8
    // The geometry sets that took arrays over, kept while the arrays are read from them.
    std::vector<CountedPtr<GeometryTriangles>> arrayHolders;
    // Geometry sets whose data a shape took over whole (the only part of its shape): later shapes read
    // the set from the shape's geometry.
    std::unordered_map<const GeometryTriangles*, CountedPtr<GeometryTriangles>> takenGeosets;
    // Geometry sets and primitives (lists 9-15 and 18-23) and the geoset references (list 16).
    std::array<std::vector<CountedPtr<GeometryTriangles>>, 42> geometries;
    std::array<std::uint64_t, 42> listCounts{};   // as their headers say
    // List 17: the node ID of each element, or none; whether it still waits for a parent; the number of
    // nodes its subtree holds.
    std::vector<std::optional<std::int64_t>> nodes;
    std::vector<bool> unplaced;
    std::vector<std::uint64_t> subtreeSizes;
    std::uint64_t copiedNodes = 0;
    std::uint64_t builtGeometryBytes = 0;
    std::uint64_t pendingSubtreeSize = 1;   // of the node element being read

    UniqueNames materialNames;
    std::set<wxString> texturesLoading;
    std::vector<std::int32_t> scratch;
};

}  // namespace KELO
