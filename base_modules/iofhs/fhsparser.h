#pragma once
// Reads an FHS scene file into scene requests: assemblies with their transforms, geometry blocks with
// their polygon pools and primitive groups, materials, lights, environments, levels of detail,
// switches, sound sources, text and billboards. The parser reaches the scene only through an FhsSink,
// so tests and the fuzz target drive it without a kernel.
//
// Every file is hostile: nesting and the boxes a file makes are bounded, the size hints of a geometry
// reserve no more than the rest of the file can hold, and reports quote a bounded piece of the text.
// Every file the text names (textures, cube map sides, shader programs, IES profiles, sound files) is
// read relative to the folder of the imported file, as the writer names them.

#include "base/math/matrix4.h"
#include "base/text/textparser.h"
#include "kernel/events/event.h"

#include <wx/stream.h>
#include <wx/string.h>

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace KELO {

class GeometryTriangles;
class Material;

class FhsSink {
public:
    virtual ~FhsSink() = default;
    virtual void Post(EventPtr request) = 0;
    virtual std::uint32_t TakeNodeID() = 0;
    virtual std::uint32_t TakeGeometryID() = 0;
    // A texture file that a material names, once per file and import.
    virtual void LoadTexture(const wxString& path) = 0;
    // Side `side` of the cube map whose main picture is texturePath, from the file sidePath (both exist).
    virtual void LoadCubeSide(const wxString& texturePath, const wxString& sidePath, std::int32_t side) = 0;
    // The scene takes the model's name, but only while it still has the name it was made with.
    virtual void RenameScene(const wxString& madeWith, const wxString& modelName) = 0;
    // False once the module is being stopped: the parse then ends.
    virtual bool Running() const { return true; }
};

class FHSParser {
public:
    static constexpr int MAX_DEPTH = 100;   // nested bodies
    static constexpr std::uint64_t MAX_SHADER_BYTES = 4u << 20;
    // BOX primitives of a file: each makes 24 corners (with normals and texture coordinates) of the
    // 18 bytes it may take.
    static constexpr std::uint64_t MAX_BOXES = 100000;

    // fileName: the file's path, whose folder every file named in it is read against and confined to.
    FHSParser(FhsSink& sink, wxInputStream& stream, std::uint16_t sceneID, const wxString& fileName);
    ~FHSParser();

    // Runs task(0) ... task(count - 1), on several threads, returning when all have returned. With it the
    // large lists of a geometry block (its pool and its primitive groups) are read in chunks side by side;
    // the result and the messages are the same as reading them in order.
    using ParallelFor = std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;
    void SetParallelFor(ParallelFor run) { parallelFor = std::move(run); }
    // Lists of at least MIN_CHUNKS chunks are read in chunks of about this size; by default a sixteenth of
    // the list, between 64 KB and 1 MB. Tests make them small to cut small lists at many places.
    void SetChunkBytes(std::uint64_t bytes) { chunkSize = bytes; }

    // Reads the whole file under the root node. False when it was refused or a block failed (logged);
    // what was posted before stays.
    bool Parse(std::uint32_t rootNodeID);

private:
    struct Geometry;
    struct Light;

    // Where the common attributes of a block stopped.
    enum class Stop { BODY, WORD, FAILED };   // at '{'; at a word they do not know; at a bad value

    // ---- structure and shared attributes (fhsparser.cpp)
    bool logError(int kind, const wxString& token, const wxString& expected = wxString());
    bool unexpected() { return logError(1, restOfLine()); }
    // The rest of the current line, consumed with its line end; only its first bytes are kept, for a
    // report.
    wxString restOfLine();
    // The word after MODEL, FHSVERSION or OBJECTX. False (reported with the line number) when it is a
    // quoted text that does not close on its line.
    bool readHeaderWord(const char* keyword, wxString& out);
    bool parseModel(std::uint32_t rootNodeID);
    bool parseModelBody(std::uint32_t rootNodeID);
    bool parseContent(std::uint32_t parentID, wxString& materialName);
    Stop parseCommonAttributes(std::uint32_t nodeID, wxString& materialName, Matrix4& matrix, bool postMaterial);
    bool parseDescx(std::uint32_t nodeID, const wxString& materialName);
    bool parseAssembly(std::uint32_t parentID, wxString materialName);
    bool parseAssemblyBody(std::uint32_t nodeID, wxString& materialName);
    bool parseRotate(Matrix4& matrix);
    bool parseScale(Matrix4& matrix);
    // Exactly count numbers in parentheses.
    bool readVector(float* out, std::size_t count);
    // count numbers separated by white space or commas, without brackets.
    bool readPlainNumbers(float* out, std::size_t count);
    std::uint32_t addNode(CountedPtr<SceneNode> node, std::uint32_t parentID);
    void postTransform(std::uint32_t nodeID, const Matrix4& matrix);
    void addTexture(const wxString& path);
    // The path of a file the text names: basePath + name, folders separated by '/' or '\\'; empty for an
    // empty name.
    wxString resolvePath(const wxString& name) const;

    // ---- geometry (fhsparsergeometry.cpp)
    bool parseGeometry(std::uint32_t parentID);
    bool parseGeometryAttributes(std::uint32_t nodeID, Geometry& geometry, Matrix4& matrix);
    bool parseGeometryBody(std::uint32_t nodeID, Geometry& geometry);
    bool parseIndices(Geometry& geometry);
    bool parseBox(Geometry& geometry);
    bool parsePolyPool(Geometry& geometry);
    // How many elements of at least minBytes each the rest of the input can hold.
    std::uint64_t roomFor(std::uint64_t minBytes) const;

    // ---- materials (fhsparsermaterial.cpp)
    bool parseMaterial();
    bool parseMaterialBody(Material& material);
    bool parseColor(Vector4& colour, const Vector3& multiplier);
    bool parseMatx(Material& material);
    bool parseShaderProgram(Material& material, TextParser& text);
    bool parseShaderParameter(Material& material, TextParser& text);
    void parseCubeSide(Material& material, std::int32_t side, const wxString& imageName);

    // ---- lights and other blocks (fhsparserblocks.cpp)
    bool parseLight(std::uint32_t parentID);
    bool parseLightBody(Light& light);
    bool parseLightx(Light& light);
    bool parseEnvironment(std::uint32_t parentID, const wxString& materialName);
    bool parseEnvironmentBody(const wxString& materialName, bool define);
    bool parseLODAssembly(std::uint32_t parentID, wxString materialName);
    bool parseLOD(std::uint32_t lodID, bool first, wxString materialName, bool ideal);
    bool parseSwitch(std::uint32_t parentID, wxString& materialName);
    bool parseSound(std::uint32_t parentID);
    bool parseText(std::uint32_t parentID);
    bool parseTextBody();
    bool parseBillboard(std::uint32_t parentID, wxString& materialName);

    FhsSink& sink;
    TextParser textParser;
    std::uint16_t sceneID;
    wxString fileName;
    wxString basePath;
    std::uint64_t inputLength = 0;   // 0: unknown
    int depth = 0;
    std::uint64_t reports = 0;   // error reports of this file
    bool blockFailed = false;    // a block failed: the file did not parse

    std::uint64_t nodeCount = 0;
    std::uint64_t geometryNodeCount = 0;
    std::uint64_t materialCount = 0;
    std::uint64_t textureCount = 0;
    std::uint64_t lightNodeCount = 0;
    std::uint64_t boxes = 0;
    std::unordered_set<wxString> definedMaterials;   // names of the materials the file defined so far
    std::uint32_t visibilitySetFor = 0xFFFFFFFFu;    // the last node whose attributes said whether it shows
    std::unordered_map<wxString, std::uint32_t> geometryIDs;
    std::set<wxString> textureFiles;
    std::array<std::int32_t, 3> sizes{};
    ParallelFor parallelFor;
    std::uint64_t chunkSize = 0;   // by the list's size
};

}  // namespace KELO
