/*
 * Turns the structure of an FHS scene file into requests posted to the sink, in file order. Parse
 * runs parseModel and parseModelBody; parseContent there picks a block parser by keyword, and an
 * assembly reads its attributes with parseCommonAttributes and its braces with parseAssemblyBody,
 * which calls parseContent again one level deeper. All of them share one text position, so each
 * has to leave it where the next expects it, for example in front of a '{' still unread. Failure
 * goes up as false and is also kept in blockFailed, which nothing here clears, so an object serves
 * for one Parse.
 */
#include "iofhs/fhsparser.h"
#include "iofhs/fhsquoted.h"

#include "base/loghelper.h"
#include "kernel/events/scenerequests.h"
#include "scene/nodes/scenenode.h"

#include <wx/filename.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

namespace KELO {

namespace {
// logError goes on counting past this, so that Parse can log the difference: 53 errors give 50
// reports and one line about 3 more.
constexpr std::size_t MAX_REPORTS = 50;   // error reports per file; the rest are counted
constexpr std::size_t TOKEN_CHARS = 100;  // what a report quotes of the text at most
constexpr std::size_t LINE_BYTES = 256;   // what is kept of the rest of a line for a report

const char* const BLOCK_KEYWORDS[] = {"ASSEMBLY", "GEOMETRY", "LODASSEMBLY", "LOD",     "LIGHT",      "ENVIRONMENT", "BILLBOARD",
                                      "SWITCH",   "DEFMAT",   "TEXT",        "OBJECTX", "POINTORDER", "SOUND"};
// Each value is the index of its word in BLOCK_KEYWORDS, because parseContent switches on the
// index ReadKeyword returns. A new word has to go to the same place in both lists; the two pairs
// below work alike.
enum Block { ASSEMBLY, GEOMETRY, LODASSEMBLY, LOD, LIGHT, ENVIRONMENT, BILLBOARD, SWITCH, DEFMAT, TEXT, OBJECTX, POINTORDER, SOUND };

const char* const ATTRIBUTE_KEYWORDS[] = {"DESCX", "USEMAT", "MATRIX", "TRANSLATE", "SCALE", "ROTATE", "ORIENTATION", "DCS", "SCS"};
enum Attribute { DESCX, USEMAT, MATRIX, TRANSLATE, SCALE, ROTATE, ORIENTATION, DCS, SCS };

// ACTIVE is the program's own: "ACTIVE 0" hides the node, "ACTIVE 1" shows a level of detail the reader
// would hide (files of version 1200 carry it).
const char* const DESCX_KEYWORDS[] = {"UID",        "SIZES",           "TEXTURE_ATTRIBUTES", "LODTYPE",
                                      "UNUSED",     "MIRROR",          "OPENRTBINARY",       "EMS_OBJECT",
                                      "PRECULLCALLBACK", "POSTCULLCALLBACK", "ACTIVE"};
enum Descx { UID, SIZES, TEXTURE_ATTRIBUTES_ENTRY, LODTYPE, UNUSED, MIRROR, OPENRTBINARY, EMS_OBJECT, PRECULL, POSTCULL, ACTIVE };

// The order matters: parseDescx reads an integer for the first two and a float for the others.
const char* const TEXTURE_ATTRIBUTES[] = {"flip_textureS",       "flip_textureT",       "planar_scaleS",
                                          "planar_scaleT",       "planar_translationS", "planar_translationT"};

constexpr const char* ATTRIBUTE_END = " \t\r\n(";

// The next character, left unread, or -1 at the end of the input. The cast keeps a byte 0xFF at
// 255, so it cannot pass for the end.
int Peek(TextParser& text)
{
    const char* at = text.GetBuffer(1);
    return at ? static_cast<unsigned char>(*at) : -1;
}

Matrix4 Diagonal(float x, float y, float z)
{
    // Elements not set here keep what the default constructor gives, so this, like the translation
    // in parseCommonAttributes, counts on an identity matrix.
    Matrix4 m;
    m[0] = x;
    m[5] = y;
    m[10] = z;
    return m;
}

// The text up to its first line break, its escapes undone, for reports on quoted texts.
wxString FirstLine(std::string_view text)
{
    const std::size_t end = text.find_first_of("\r\n");
    return FhsUnquote(text.substr(0, end));
}

// The reader's window. A file of a known length gets one of up to LARGEST_WINDOW bytes, so that the long
// lists of a geometry block lie in it in long runs, which are read in chunks side by side.
std::uint64_t WindowFor(wxInputStream& stream)
{
    constexpr std::uint64_t WINDOW = 100000;
    constexpr std::uint64_t LARGEST_WINDOW = 16u << 20;
    const wxFileOffset length = stream.GetLength();
    if (length == wxInvalidOffset || length <= 0) return WINDOW;
    return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(length) + 1, WINDOW, LARGEST_WINDOW);
}
}  // namespace

// basePath keeps its trailing separator, so resolvePath can simply append a name. It stays empty
// when fileName has no folder.
FHSParser::FHSParser(FhsSink& sink, wxInputStream& stream, std::uint16_t sceneID, const wxString& fileName)
    : sink(sink), textParser(&stream, WindowFor(stream), 100), sceneID(sceneID), fileName(fileName)
{
    textParser.CountLines();
    const wxFileName file(fileName);
    if (!file.GetPath().empty()) basePath = file.GetPathWithSep();
    const wxFileOffset length = stream.GetLength();
    if (length != wxInvalidOffset && length > 0) inputLength = static_cast<std::uint64_t>(length);
}

FHSParser::~FHSParser() = default;

// Returns false in every case, so a caller can report and fail in one statement. Kind 0 with
// nothing expected neither logs nor counts. For other kinds a token of nothing but white space is
// reported as the end of the file.
bool FHSParser::logError(int kind, const wxString& token, const wxString& expected)
{
    wxString text;
    if (kind == 0) {
        if (expected.empty()) return false;
        text = "<FHSParser>Expected '" + expected + "' before '" + LogToken(token, TOKEN_CHARS) + "'";
    } else {
        wxString cut = token;
        cut.Trim(true);
        text = cut.empty() ? wxString("<FHSParser>Unexpected end of file") : "<FHSParser>Unexpected token: '" + LogToken(token, TOKEN_CHARS) + "'";
    }
    if (++reports <= MAX_REPORTS) LogHelper(text, LOG_ERROR);
    return false;
}

bool FHSParser::Parse(std::uint32_t rootNodeID)
{
    const bool ok = parseModel(rootNodeID);
    if (reports > MAX_REPORTS)
        LogHelper(wxString::Format("<FHSParser>%llu more errors in '", static_cast<unsigned long long>(reports - MAX_REPORTS)) + fileName + "'",
                  LOG_ERROR);
    if (!ok) {
        LogHelper("<FHSParser>Scene not parsed properly", LOG_ERROR);
        return false;
    }
    LogHelper(wxString::Format("<FHSParser>Nodes parsed: %lu (%lu geometry nodes, %lu light nodes)", static_cast<unsigned long>(nodeCount),
                               static_cast<unsigned long>(geometryNodeCount), static_cast<unsigned long>(lightNodeCount)),
              LOG_MESSAGE_LEVEL);
    LogHelper(wxString::Format("<FHSParser>Materials parsed: %lu\tTextures parsed: %lu ", static_cast<unsigned long>(materialCount),
                               static_cast<unsigned long>(textureCount)),
              LOG_MESSAGE_LEVEL);
    return true;
}

// The file has to begin with MODEL. For house.fhs read into scene 3 the sink gets house.fhs.3 as
// the name the scene must still have.
bool FHSParser::parseModel(std::uint32_t rootNodeID)
{
    if (!textParser.MatchKeyword("MODEL")) return unexpected();
    wxString modelName;
    if (!readHeaderWord("MODEL", modelName)) return false;
    // Only a scene that still has the name the import gave it takes the model's name (when it has one).
    if (!modelName.empty())
        sink.RenameScene(wxFileName(fileName).GetFullName() + wxString::Format(".%lu", static_cast<unsigned long>(sceneID)), modelName);
    return parseModelBody(rootNodeID);
}

// Alternates between runs of blocks and FHSVERSION entries: parseContent stops in front of a word
// that is no block, and only FHSVERSION is accepted there.
bool FHSParser::parseModelBody(std::uint32_t rootNodeID)
{
    wxString materialName;
    for (;;) {
        textParser.SkipSpace();
        if (Peek(textParser) < 0) return true;
        if (parseContent(rootNodeID, materialName)) return unexpected();   // a '}' at the top level
        // A block that failed fails the file, also when its report took the file's last line.
        if (blockFailed) return unexpected();
        if (!textParser.MatchKeyword("FHSVERSION")) {
            if (Peek(textParser) < 0) return true;
            return unexpected();
        }
        wxString version;
        if (!readHeaderWord("FHSVERSION", version)) return false;
        if (version != "1100" && version != "1200") LogHelper("<FHSParser>Unknown FHSVERSION" + LogToken(version, TOKEN_CHARS), LOG_WARNING);
    }
}

// True means a '}' is next, still unread, for the caller to match with its own '{'. False means a
// word that is no block or the end of the input, with the text left where it was, or, when
// blockFailed is set, that a block failed or the sink stopped running.
bool FHSParser::parseContent(std::uint32_t parentID, wxString& materialName)
{
    // Asked once for each body, so a stop takes effect when the next body opens, not between two
    // blocks.
    if (!sink.Running()) {
        blockFailed = true;
        return false;
    }
    for (;;) {
        textParser.SkipSpace();
        if (Peek(textParser) == '}') return true;
        bool ok = true;
        switch (textParser.ReadKeyword(BLOCK_KEYWORDS)) {
        // Outside a LODASSEMBLY a LOD block is read as a plain assembly, with the word after it as
        // its name.
        case ASSEMBLY:
        case LOD: ok = parseAssembly(parentID, materialName); break;
        case GEOMETRY: ok = parseGeometry(parentID); break;
        case LODASSEMBLY: ok = parseLODAssembly(parentID, materialName); break;
        case LIGHT: ok = parseLight(parentID); break;
        case ENVIRONMENT: ok = parseEnvironment(parentID, materialName); break;
        case BILLBOARD: ok = parseBillboard(parentID, materialName); break;
        case SWITCH: ok = parseSwitch(parentID, materialName); break;
        case DEFMAT: ok = parseMaterial(); break;
        case TEXT: ok = parseText(parentID); break;
        case OBJECTX: {
            wxString word;
            ok = readHeaderWord("OBJECTX", word);
            break;
        }
        case POINTORDER:
            if (!textParser.MatchKeyword("COUNTERCLOCKWISE")) logError(1, "POINTORDER " + restOfLine());
            break;
        case SOUND: ok = parseSound(parentID); break;
        default: return false;
        }
        if (!ok) {
            blockFailed = true;
            return false;
        }
    }
}

// At BODY the '{' is still unread; at WORD the unknown word is, so a caller such as parseSwitch
// can try its own keywords and call again with the same matrix, which goes on accumulating. Each
// transform is multiplied on the right of the ones before it and so acts after them: TRANSLATE
// followed by SCALE moves first and scales the moved result.
FHSParser::Stop FHSParser::parseCommonAttributes(std::uint32_t nodeID, wxString& materialName, Matrix4& matrix, bool postMaterial)
{
    for (;;) {
        textParser.SkipSpace();
        if (Peek(textParser) == '{') return Stop::BODY;
        const int keyword = textParser.ReadKeyword(ATTRIBUTE_KEYWORDS, nullptr, ATTRIBUTE_END);
        float v[16];
        switch (keyword) {
        case DESCX:
            if (!parseDescx(nodeID, materialName)) return Stop::FAILED;
            break;
        case USEMAT:
            materialName = ReadName(textParser);
            if (postMaterial) sink.Post(NewEvent<Event::SCENE_NODE_MATERIAL_SET>(sceneID, nodeID, materialName));
            break;
        case MATRIX:
        case DCS:
        case SCS: {
            if (!readVector(v, 16)) return Stop::FAILED;
            Matrix4 n;
            for (int k = 0; k < 16; ++k) n[k] = v[k];
            matrix = matrix * n;
            break;
        }
        case TRANSLATE: {
            if (!readVector(v, 3)) return Stop::FAILED;
            Matrix4 n;
            n[12] = v[0];
            n[13] = v[1];
            n[14] = v[2];
            matrix = matrix * n;
            break;
        }
        case SCALE:
            if (!parseScale(matrix)) return Stop::FAILED;
            break;
        case ROTATE:
            if (!parseRotate(matrix)) return Stop::FAILED;
            break;
        case ORIENTATION:
            for (int k = 0; k < 3; ++k)
                if (!readVector(v, 3)) return Stop::FAILED;
            break;
        default: return Stop::WORD;
        }
    }
}

// The quoted text gets a parser of its own, so whatever is left unread in it cannot disturb the
// position in the file. False comes only from a number that does not parse; an unknown entry costs
// a report, not the block.
bool FHSParser::parseDescx(std::uint32_t nodeID, const wxString& materialName)
{
    const std::string quoted = ReadQuotedText(textParser);
    TextParser text(quoted.c_str());
    switch (text.ReadKeyword(DESCX_KEYWORDS)) {
    case SIZES:
        for (std::int32_t& size : sizes)
            if (!text.ReadInt(size)) return false;
        return true;
    case TEXTURE_ATTRIBUTES_ENTRY:   // read and dropped
        for (;;) {
            const int attribute = text.ReadKeyword(TEXTURE_ATTRIBUTES);
            if (attribute < 0) return true;
            std::int32_t flag = 0;
            float value = 0;
            if (attribute < 2 ? !text.ReadInt(flag) : !text.ReadFloat(value, nullptr)) return false;
        }
    case MIRROR:
        if (!materialName.empty()) sink.Post(NewSceneMaterialFlatMirrorSetEvent(sceneID, materialName));
        return true;
    case ACTIVE: {
        std::int32_t shown = 0;
        if (!text.ReadInt(shown)) return false;
        sink.Post(NewEvent<Event::SCENE_NODE_ACTIVE_SET>(sceneID, nodeID, static_cast<std::uint8_t>(shown != 0 ? 1 : 0)));
        // Lets parseLOD see that this node's visibility was stated, so that it does not hide the
        // level afterwards.
        visibilitySetFor = nodeID;
        return true;
    }
    case -1: {
        text.SkipSpace();
        logError(1, FirstLine(std::string_view(text.Cursor(), static_cast<std::size_t>(text.End() - text.Cursor()))));
        return true;
    }
    default: return true;   // UID, LODTYPE, UNUSED and the callbacks: ignored
    }
}

// materialName is a copy, so a USEMAT of this assembly reaches its nested blocks and not its
// siblings.
bool FHSParser::parseAssembly(std::uint32_t parentID, wxString materialName)
{
    const wxString name = ReadName(textParser);
    // The node is posted before its attributes are read, because a DESCX entry can post a request
    // that names it.
    const std::uint32_t nodeID = addNode(MakeCounted<SceneNode>(name, SceneNode::ASSEMBLY), parentID);
    Matrix4 matrix;
    const bool ok = parseCommonAttributes(nodeID, materialName, matrix, false) == Stop::BODY;
    if (!ok) unexpected();
    postTransform(nodeID, matrix);
    return ok && parseAssemblyBody(nodeID, materialName);
}

// After a failure inside, each enclosing body reports and consumes one more line on the way out,
// so the text position no longer tells what happened; parseModelBody goes by blockFailed instead.
bool FHSParser::parseAssemblyBody(std::uint32_t nodeID, wxString& materialName)
{
    textParser.SkipSpace();
    if (textParser.ReadChar() != '{') return unexpected();
    // Every nested body goes through here: bounding it bounds the reader's recursion.
    if (depth >= MAX_DEPTH) {
        LogHelper(wxString::Format("<FHSParser>Blocks nested deeper than %d levels in '", MAX_DEPTH) + fileName + "'", LOG_ERROR);
        return false;
    }
    // With MAX_DEPTH at 100 the hundredth open body is accepted and the next one refused. The
    // count goes back before the result is looked at, so a failure cannot leave it too high.
    ++depth;
    const bool ok = parseContent(nodeID, materialName);
    --depth;
    if (!ok) return unexpected();
    textParser.SkipSpace();
    if (textParser.ReadChar() != '}') return unexpected();
    return true;
}

bool FHSParser::parseScale(Matrix4& matrix)
{
    textParser.SkipSpace();
    float v[3];
    if (Peek(textParser) == '(') {
        if (!readVector(v, 3)) return false;
        matrix = matrix * Diagonal(v[0], v[1], v[2]);
        return true;
    }
    float s = 0;
    if (!textParser.ReadFloat(s)) return logError(0, restOfLine(), "<number>");
    matrix = matrix * Diagonal(s, s, s);
    return true;
}

// matrix changes only in the last step, after all values were read.
bool FHSParser::parseRotate(Matrix4& matrix)
{
    static const char* const AXES[] = {"XAXIS", "YAXIS", "ZAXIS"};
    textParser.SkipSpace();
    float degrees = 0;
    Matrix4 rotation;
    if (Peek(textParser) == '(') {
        float axis[3];
        if (!readVector(axis, 3) || !textParser.ReadFloat(degrees, nullptr)) return false;
        const float a = static_cast<float>(static_cast<double>(degrees) / 180.0 * 3.14159);
        rotation = Matrix4::Rotation({axis[0], axis[1], axis[2]}, a);
    } else {
        const int axis = textParser.ReadKeyword(AXES);
        if (axis < 0) return unexpected();
        if (!textParser.ReadFloat(degrees, nullptr)) return false;
        const float a = static_cast<float>(static_cast<double>(degrees) / 180.0 * 3.14159);
        const float c = std::cos(a), s = std::sin(a);
        // (row, column) elements of the table of axes; rows and columns count from 0.
        const auto at = [&](int row, int column) -> float& { return rotation[row * 4 + column]; };
        // For ZAXIS 90 the angle a is 1.570795, so c is about 0 and s about 1: element 1 becomes
        // -1 and element 4 becomes 1.
        if (axis == 0) {
            at(1, 1) = c, at(1, 2) = -s, at(2, 1) = s, at(2, 2) = c;
        } else if (axis == 1) {
            at(2, 2) = c, at(0, 0) = c, at(0, 2) = -s, at(2, 0) = s;
        } else {
            at(1, 1) = c, at(0, 0) = c, at(0, 1) = -s, at(1, 0) = s;
        }
    }
    matrix = matrix * rotation;
    return true;
}

bool FHSParser::readVector(float* out, std::size_t count)
{
    return textParser.ReadFloats(std::span<float>(out, count), count, "()") == count;
}

bool FHSParser::readPlainNumbers(float* out, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k)
        if (!textParser.ReadFloat(out[k], " \t\r\n,")) return false;
    return true;
}

// The ID is set before the node is moved into the request, after which node must not be used. The
// caller can name the ID at once in further requests, since they reach the sink after this one.
std::uint32_t FHSParser::addNode(CountedPtr<SceneNode> node, std::uint32_t parentID)
{
    const std::uint32_t id = sink.TakeNodeID();
    node->SetID(id);
    sink.Post(NewEvent<Event::SCENE_NODE_ADD>(sceneID, std::move(node), parentID));
    ++nodeCount;
    return id;
}

void FHSParser::postTransform(std::uint32_t nodeID, const Matrix4& matrix)
{
    sink.Post(NewEvent<Event::SCENE_NODE_TRANSFORM>(sceneID, nodeID, matrix));
}

// Compares the path text exactly, so it relies on paths that resolvePath has brought to one form.
// A picture named by five materials is loaded once.
void FHSParser::addTexture(const wxString& path)
{
    if (textureFiles.insert(path).second) sink.LoadTexture(path);
}

// With basePath /data/house/ the name maps\wood.png gives /data/house/maps/wood.png, and
// maps/../wood.png gives /data/house/wood.png.
wxString FHSParser::resolvePath(const wxString& name) const
{
    if (name.empty()) return wxString();
    // Files written on Windows separate folders with backslashes ("maps\\wood.png").
    wxString relative = name;
    relative.Replace("\\", "/");
    wxFileName file(basePath + relative);
    file.MakeAbsolute();
    file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return file.GetFullPath();
}

// A line can run past what the window holds, so it is taken piece by piece until a line break or
// the end of the input. Of a line of 300 bytes the first 256 are kept and all 300 consumed.
wxString FHSParser::restOfLine()
{
    std::string kept;
    for (;;) {
        const char* const at = textParser.Cursor();
        const char* const end = textParser.End();
        const char* stop = at;
        while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
        if (kept.size() < LINE_BYTES) kept.append(at, std::min<std::size_t>(static_cast<std::size_t>(stop - at), LINE_BYTES - kept.size()));
        const bool lineEnd = stop < end;
        // Of "\r\n" the "\n" stays, as a line read by the text parser leaves it.
        textParser.Skip(static_cast<std::uint64_t>(stop - at) + (lineEnd ? 1 : 0));
        if (lineEnd || !textParser.GetBuffer(1)) break;
    }
    return wxString::From8BitData(kept.data(), kept.size());
}

bool FHSParser::readHeaderWord(const char* keyword, wxString& out)
{
    textParser.SkipSpace();
    if (Peek(textParser) != '"') {
        out = ReadName(textParser);
        return true;
    }
    // A quote that ran on to the next one, wherever that is, would take the rest of the file for a name.
    const std::uint64_t line = textParser.Line();
    textParser.Skip(1);
    std::string raw;
    for (;;) {
        const int c = Peek(textParser);
        if (c < 0 || c == '\n' || c == '\r') {
            if (++reports <= MAX_REPORTS)
                LogHelper(wxString::Format("<FHSParser>Unclosed quote after %s on line %llu", keyword, static_cast<unsigned long long>(line)),
                          LOG_ERROR);
            return false;
        }
        textParser.Skip(1);
        if (c == '"') break;
        raw.push_back(static_cast<char>(c));
        // An escaped quote or backslash (as the writer escapes them) does not end the text.
        const int next = Peek(textParser);
        // Both characters are taken together: in a text ending in two backslashes the second one
        // would otherwise seem to escape the closing quote.
        if (c == '\\' && (next == '"' || next == '\\')) {
            raw.push_back(static_cast<char>(next));
            textParser.Skip(1);
        }
    }
    out = FhsUnquote(raw);
    return true;
}

}  // namespace KELO
