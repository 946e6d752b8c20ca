// The blocks of lights, environments, levels of detail, switches, sound sources, text and billboards.
#include "iofhs/fhsparser.h"
#include "iofhs/fhsquoted.h"

#include "base/loghelper.h"
#include "kernel/events/scenerequests.h"
#include "scene/materials/light.h"
#include "scene/materials/material.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/scenenode.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/nodes/switchnode.h"

#include <cmath>
#include <limits>
#include <span>
#include <string_view>

namespace KELO {

// What a LIGHT block has given so far. record is posted as it stands, while position and direction
// end up in the node's transform. The default direction is the one that needs no rotation.
struct FHSParser::Light {
    KELO::Light record;
    Vector3 position{0, 0, 0};
    Vector3 direction{0, 0, -1};
};

namespace {
constexpr const char* LIGHT_END = " \t\r\n(";

int Peek(TextParser& text)
{
    const char* at = text.GetBuffer(1);
    return at ? static_cast<unsigned char>(*at) : -1;
}

// What is left of a quoted text, consumed, with its escapes undone.
wxString RestOf(TextParser& text)
{
    const wxString rest = FhsUnquote(std::string_view(text.Cursor(), static_cast<std::size_t>(text.End() - text.Cursor())));
    text.Skip(static_cast<std::uint64_t>(text.End() - text.Cursor()));
    return rest;
}

// The rest of a quoted text up to its first line break, with its escapes undone.
wxString LineOf(TextParser& text)
{
    const std::string_view rest(text.Cursor(), static_cast<std::size_t>(text.End() - text.Cursor()));
    return FhsUnquote(rest.substr(0, rest.find_first_of("\r\n")));
}
}  // namespace

// The node is added first, so that a DESCX entry has a node to name, but its transform waits for
// the body, which may give position and direction. When attributes or body fail, the node has been
// posted without a transform or light data.
bool FHSParser::parseLight(std::uint32_t parentID)
{
    const wxString name = ReadName(textParser);
    const std::uint32_t nodeID = addNode(MakeCounted<LightNode>(name), parentID);
    wxString scratch;
    Matrix4 attributes;
    Light light;
    bool ok = parseCommonAttributes(nodeID, scratch, attributes, false) == Stop::BODY;
    if (!ok) unexpected();
    ok = ok && parseLightBody(light);
    if (!ok) {
        LogHelper("<FHSParser>Failed parsing light '" + LogToken(name) + "'", LOG_ERROR);
        return false;
    }
    // The light shines along -Z of its own frame from its origin: the rotation turns -Z into the
    // direction. Direction and position come before the block's own transforms.
    const float length = Length(light.direction);
    Matrix4 rotation;
    // A zero direction, or one so large that its length overflows, has no usable unit vector; the
    // rotation then stays as constructed and the light shines along -Z. A direction of (0, 0, -2)
    // is first scaled by 0.5.
    if (length > 0 && std::isfinite(length)) rotation = Matrix4::RotationBetween(light.direction * (1 / length), {0, 0, -1});
    Matrix4 translation;
    translation.Translate(light.position);
    // The left factor acts first: the light turns about its own origin and is then moved. With the
    // two swapped the rotation would swing the position around as well.
    postTransform(nodeID, rotation * translation * attributes);
    sink.Post(NewEvent<Event::SCENE_NODE_LIGHT_SET>(sceneID, nodeID, light.record));
    ++lightNodeCount;
    return true;
}

// The type follows from the entries that appear. Starting from UNKNOWN, POSITION gives POINT and a
// later DIRECTION makes it SPOT; DIRECTION first gives DIRECTIONAL and a later POSITION makes it
// SPOT as well, so the order of those two does not matter. SPOTLIGHT, POINTLIGHT and DIRECTLIGHT
// set the type whatever came before.
bool FHSParser::parseLightBody(Light& light)
{
    static const char* const KEYWORDS[] = {"COLOR", "DIRECTION", "POSITION", "SPOTLIGHT", "LIGHTX", "POINTLIGHT", "DIRECTLIGHT", "AMBIENT", "BACKGROUND"};
    using Type = KELO::Light::LIGHT_TYPE;
    KELO::Light& record = light.record;
    textParser.SkipSpace();
    if (textParser.ReadChar() != '{') return unexpected();
    for (;;) {
        textParser.SkipSpace();
        if (Peek(textParser) == '}') {
            textParser.Skip(1);
            return true;
        }
        float v[6];
        const int keyword = textParser.ReadKeyword(KEYWORDS, nullptr, LIGHT_END);
        switch (keyword) {
        case 0:
            if (!readVector(v, 3)) return false;
            // w is carried over because LIGHTX LUMEN keeps its value there, and the two entries
            // can come in either order.
            record.diffuse = {v[0], v[1], v[2], record.diffuse.w};
            break;
        case 1:
            if (!readVector(v, 3)) return false;
            light.direction = {v[0], v[1], v[2]};
            if (record.type == Type::POINT || record.type == Type::SPOT) record.type = Type::SPOT;
            else if (record.type == Type::ENVIRONMENT_LIGHT) LogHelper("<IOFhs>parseLightBody unknown light type (direction)", LOG_WARNING);
            else record.type = Type::DIRECTIONAL;
            break;
        case 2:
            if (!readVector(v, 3)) return false;
            light.position = {v[0], v[1], v[2]};
            if (record.type == Type::POINT || record.type == Type::UNKNOWN) record.type = Type::POINT;
            else if (record.type == Type::ENVIRONMENT_LIGHT) LogHelper("<IOFhs>parseLightBody unknown light type (position)", LOG_WARNING);
            else record.type = Type::SPOT;
            break;
        case 3:
            if (!readVector(v, 2)) return false;
            record.angle = v[0];
            record.exponent = v[1];
            record.type = Type::SPOT;
            break;
        case 4:
            if (!parseLightx(light)) return false;
            break;
        case 5: record.type = Type::POINT; break;
        case 6:
            // The keyword can stand alone or carry six numbers: with 0 -1 0 1 1 0.5 the direction
            // is (0, -1, 0) and the colour (1, 1, 0.5). A missing ')' is reported, and reading
            // goes on after that line.
            record.type = Type::DIRECTIONAL;
            textParser.SkipSpace();
            if (Peek(textParser) == '(') {
                textParser.Skip(1);
                if (!readPlainNumbers(v, 6)) return false;
                light.direction = {v[0], v[1], v[2]};
                record.diffuse = {v[3], v[4], v[5], record.diffuse.w};
                textParser.SkipSpace();
                if (Peek(textParser) == ')') textParser.Skip(1);
                else logError(0, restOfLine(), ")");
            }
            break;
        case 7:
        case 8:
            // Serves AMBIENT and BACKGROUND alike: the colour is kept, but the light becomes a
            // point light. The index in the warning works out to 7 or 8, the keyword that was
            // read.
            if (!readVector(v, 3)) return false;
            record.diffuse = {v[0], v[1], v[2], record.diffuse.w};
            record.type = Type::POINT;
            LogHelper(wxString("<FHSParser>") + KEYWORDS[7 + (keyword == 8)] + " light not implemented", LOG_WARNING);
            break;
        // The end of the input lands here too, since no keyword is found there, so an unclosed
        // body cannot loop.
        default: return unexpected();
        }
    }
}

// Works on the quoted text with a separate parser, as parseDescx does. A number that does not
// parse fails the light; an unsupported entry is warned about and passed over.
bool FHSParser::parseLightx(Light& light)
{
    static const char* const KEYWORDS[] = {"LUMEN", "ATTENUATION", "IESPROFILE"};
    const std::string quoted = ReadQuotedText(textParser);
    TextParser text(quoted.c_str());
    float v[3];
    switch (text.ReadKeyword(KEYWORDS)) {
    case 0:
        if (!text.ReadFloat(v[0], nullptr)) return false;
        light.record.diffuse.w = v[0];
        return true;
    case 1:
        for (float& value : v)
            if (!text.ReadFloat(value, " \t\r\n,")) return false;
        light.record.attenuation = {v[0], v[1], v[2]};
        return true;
    case 2: {
        // Steps over the one separator after the keyword. The path is the rest of that line,
        // blanks included, so lamps/wide beam.ies stays whole.
        text.Skip(1);
        light.record.name = resolvePath(LineOf(text));
        return true;
    }
    default:
        text.SkipSpace();
        LogHelper("LIGHTX not supported: " + LogToken(RestOf(text)), LOG_WARNING);
        return true;
    }
}

// The material is the USEMAT of the block itself, else the one handed down, else the environment's
// own name. The body defines it only when none was handed down and the file has not defined it
// yet: an environment Sky on its own defines Sky from its values, while inside an assembly with
// USEMAT Wall it refers to Wall and drops them.
bool FHSParser::parseEnvironment(std::uint32_t parentID, const wxString& materialName)
{
    const wxString name = ReadName(textParser);
    const std::uint32_t nodeID = addNode(MakeCounted<BackgroundNode>(name), parentID);
    wxString material = materialName.empty() ? name : materialName;
    Matrix4 matrix;
    bool ok = parseCommonAttributes(nodeID, material, matrix, false) == Stop::BODY;
    if (!ok) unexpected();
    // A material the file defined already is the one meant (the writer names it with a USEMAT of the
    // environment's own); the values of the body would only define it a second time.
    ok = ok && parseEnvironmentBody(material, materialName.empty() && definedMaterials.count(material) == 0);
    if (!ok) {
        LogHelper("<FHSParser>Failed parsing environment '" + LogToken(name) + "'", LOG_ERROR);
        return false;
    }
    postTransform(nodeID, matrix);
    // Comes after the body, which may have posted the material this request names.
    sink.Post(NewEvent<Event::SCENE_NODE_MATERIAL_SET>(sceneID, nodeID, material));
    return true;
}

// The material is filled in even when define is false, because the body has to be read and checked
// either way.
bool FHSParser::parseEnvironmentBody(const wxString& materialName, bool define)
{
    static const char* const KEYWORDS[] = {"BACKGROUND", "AMBIENT", "ENVX"};
    textParser.SkipSpace();
    if (textParser.ReadChar() != '{') return unexpected();
    CountedPtr<Material> material = MakeCounted<Material>(materialName);
    for (;;) {
        textParser.SkipSpace();
        // The body's end is read as a character: "}}" closes this body and the enclosing one.
        if (Peek(textParser) == '}') {
            textParser.Skip(1);
            break;
        }
        float v[4];
        switch (textParser.ReadKeyword(KEYWORDS)) {
        case 0:
            if (!readVector(v, 3)) return false;
            material->diffuse = {v[0], v[1], v[2], material->diffuse.w};
            break;
        case 1:
            if (!readVector(v, 3)) return false;
            material->ambient = {v[0], v[1], v[2], material->ambient.w};
            break;
        case 2: {
            static const char* const ENVX[] = {"FOGDENSITY", "FOGCOLOR"};
            const std::string quoted = ReadQuotedText(textParser);
            TextParser text(quoted.c_str());
            const int entry = text.ReadKeyword(ENVX);
            // Both fog entries are checked and their numbers dropped. A bad number fails the body,
            // an unknown entry only costs a report.
            if (entry == 0) {
                if (!text.ReadFloat(v[0], nullptr)) return false;
            } else if (entry == 1) {
                if (text.ReadFloats(std::span<float>(v, 4), 4, "()") != 4) return false;
            } else {
                text.SkipSpace();
                logError(1, RestOf(text));
            }
            break;
        }
        default: return unexpected();
        }
    }
    if (define) {
        // Remembered so that a later environment with the same name refers to this material
        // instead of adding it again.
        definedMaterials.insert(materialName);
        sink.Post(NewEvent<Event::SCENE_MATERIAL_ADD>(sceneID, std::move(material)));
        ++materialCount;
    }
    return true;
}

// Holds LOD and IDEAL levels and nothing else. materialName is a copy here and again in parseLOD,
// so a USEMAT in one level does not reach the next.
bool FHSParser::parseLODAssembly(std::uint32_t parentID, wxString materialName)
{
    static const char* const LEVELS[] = {"LOD", "IDEAL"};
    const wxString name = ReadName(textParser);
    const std::uint32_t nodeID = addNode(MakeCounted<LODNode>(name), parentID);
    Matrix4 matrix;
    const bool ok = parseCommonAttributes(nodeID, materialName, matrix, false) == Stop::BODY;
    if (!ok) unexpected();
    postTransform(nodeID, matrix);
    if (!ok) return false;
    textParser.SkipSpace();
    if (textParser.ReadChar() != '{') return unexpected();
    for (bool first = true;; first = false) {
        textParser.SkipSpace();
        if (Peek(textParser) == '}') {
            textParser.Skip(1);
            return true;
        }
        const int level = textParser.ReadKeyword(LEVELS);
        // No report here: the word is still unread, and the enclosing body's unexpected() quotes
        // it once parseContent has passed the failure up.
        if (level < 0) return false;
        if (!parseLOD(nodeID, first, materialName, level == 1)) return false;
    }
}

// A level is an assembly with a distance instead of a name. IDEAL has no number and gets 0; for
// LOD 50 the parent node lodID is told that this child goes with 50.
bool FHSParser::parseLOD(std::uint32_t lodID, bool first, wxString materialName, bool ideal)
{
    float distance = 0;
    if (!ideal && !textParser.ReadFloat(distance, nullptr)) return unexpected();
    const std::uint32_t nodeID = sink.TakeNodeID();
    CountedPtr<SceneNode> node = MakeCounted<SceneNode>("LOD", SceneNode::ASSEMBLY);
    node->SetID(nodeID);
    sink.Post(NewEvent<Event::SCENE_NODE_ADD>(sceneID, std::move(node), lodID));
    sink.Post(NewEvent<Event::SCENE_NODE_LOD_RANGE_SET>(sceneID, lodID, nodeID, distance));
    ++nodeCount;
    Matrix4 matrix;
    bool ok = parseCommonAttributes(nodeID, materialName, matrix, false) == Stop::BODY;
    if (!ok) unexpected();
    // Looked up before the body is read, because an ACTIVE entry of a nested node would overwrite
    // visibilitySetFor.
    const bool saidWhetherShown = visibilitySetFor == nodeID;
    postTransform(nodeID, matrix);
    ok = ok && parseAssemblyBody(nodeID, materialName);
    // Only the first level shows until the scene's level-of-detail logic switches them, unless the
    // level's own attributes said otherwise.
    if (!first && !saidWhetherShown) sink.Post(NewEvent<Event::SCENE_NODE_ACTIVE_SET>(sceneID, nodeID, std::uint8_t{0}));
    return ok;
}

// Each WHICHCHILD interrupts the common attributes, and the next call goes on with the same
// matrix, so transforms on both sides of it add up. Of several choices the last one counts. A
// USEMAT here lands in scratch; the children get the enclosing material.
bool FHSParser::parseSwitch(std::uint32_t parentID, wxString& materialName)
{
    const wxString name = ReadName(textParser);
    const std::uint32_t nodeID = addNode(MakeCounted<SwitchNode>(name), parentID);
    std::int64_t chosen = -2;   // all children shown
    wxString scratch;
    Matrix4 matrix;
    for (Stop stop; (stop = parseCommonAttributes(nodeID, scratch, matrix, false)) != Stop::BODY;) {
        if (stop == Stop::FAILED || !textParser.MatchKeyword("WHICHCHILD")) return unexpected();
        std::int32_t child = 0;
        if (!textParser.ReadInt(child)) return logError(1, "WHICHCHILD " + restOfLine());
        chosen = child;
    }
    postTransform(nodeID, matrix);
    const bool read = parseAssemblyBody(nodeID, materialName);
    // After the body: the scene checks the choice against the children there are.
    sink.Post(NewEvent<Event::SCENE_NODE_SWITCH_CHILD_SET>(sceneID, nodeID, chosen));
    return read;
}

// Common attributes and sound settings may be mixed in any order, and a repeated setting replaces
// the earlier one. The body has to be empty.
bool FHSParser::parseSound(std::uint32_t parentID)
{
    static const char* const KEYWORDS[] = {"SOUNDFILE", "GAIN", "PITCH", "REFERENCEDISTANCE", "ROLLOFFFACTOR", "PLAY", "LOOP"};
    const wxString name = ReadName(textParser);
    const std::uint32_t nodeID = addNode(MakeCounted<SoundSourceNode>(name), parentID);
    float gain = 1, pitch = 1, referenceDistance = 1, rollOff = 1;
    std::int32_t state = static_cast<std::int32_t>(SoundState::NONE);
    wxString source;
    wxString scratch;
    Matrix4 matrix;
    for (Stop stop; (stop = parseCommonAttributes(nodeID, scratch, matrix, false)) != Stop::BODY;) {
        if (stop == Stop::FAILED) return unexpected();
        // Stays null for SOUNDFILE, PLAY and LOOP, which take no number; the others have theirs
        // read after the switch.
        float* value = nullptr;
        switch (textParser.ReadKeyword(KEYWORDS)) {
        case 0: source = resolvePath(ReadName(textParser)); break;
        case 1: value = &gain; break;
        case 2: value = &pitch; break;
        case 3: value = &referenceDistance; break;
        case 4: value = &rollOff; break;
        case 5: state = static_cast<std::int32_t>(SoundState::PLAY_ONCE); break;
        case 6: state = static_cast<std::int32_t>(SoundState::PLAY); break;
        default: return unexpected();
        }
        if (value && !textParser.ReadFloat(*value, nullptr)) return unexpected();
    }
    sink.Post(NewSceneNodeSoundSourceSetEvent(sceneID, nodeID, gain, 0, state, 0, 1, referenceDistance, rollOff,
                                              std::numeric_limits<float>::max(), pitch, Vector3{0, 0, 0}, 360, 360, 0, 0, source));
    // No SkipSpace is needed: the loop ended with '{' as the next character.
    if (textParser.ReadChar() != '{') return unexpected();
    textParser.SkipSpace();
    if (textParser.ReadChar() != '}') return unexpected();
    postTransform(nodeID, matrix);
    return true;
}

// The block becomes an assembly without children; its body is checked and dropped.
bool FHSParser::parseText(std::uint32_t parentID)
{
    const wxString name = ReadName(textParser);
    const std::uint32_t nodeID = addNode(MakeCounted<SceneNode>(name, SceneNode::ASSEMBLY), parentID);
    LogHelper("Text not implemented", LOG_WARNING);
    wxString scratch;
    Matrix4 matrix;
    if (parseCommonAttributes(nodeID, scratch, matrix, false) != Stop::BODY || !parseTextBody()) return false;
    postTransform(nodeID, matrix);
    return true;
}

// Entries have the form letter, '=', value: F and T take one word, C and P three numbers. A value
// that does not parse fails the block.
bool FHSParser::parseTextBody()
{
    textParser.SkipSpace();
    if (textParser.ReadChar() != '{') return unexpected();
    for (;;) {
        textParser.SkipSpace();
        const int entry = Peek(textParser);
        if (entry == '}') {
            textParser.Skip(1);
            return true;
        }
        if (entry != 'F' && entry != 'C' && entry != 'P' && entry != 'T') return unexpected();
        textParser.Skip(1);
        textParser.SkipSpace();
        if (textParser.ReadChar() != '=') return false;
        if (entry == 'F' || entry == 'T') {
            textParser.SkipSpace();
            if (Peek(textParser) < 0 || textParser.ReadWord().empty()) return false;
        } else {
            float v[3];
            if (!readPlainNumbers(v, 3)) return false;
        }
    }
}

// The children are read as in an assembly, and the words that describe the axis or centre are
// checked and dropped.
bool FHSParser::parseBillboard(std::uint32_t parentID, wxString& materialName)
{
    static const char* const KEYWORDS[] = {"AXIS", "XAXIS", "YAXIS", "ZAXIS", "YZAXIS", "CENTER"};
    const wxString name = ReadName(textParser);
    const std::uint32_t nodeID = addNode(MakeCounted<SceneNode>(name, SceneNode::ASSEMBLY), parentID);
    LogHelper("Billboard not implemented", LOG_WARNING);
    wxString scratch;
    Matrix4 matrix;
    for (Stop stop; (stop = parseCommonAttributes(nodeID, scratch, matrix, false)) != Stop::BODY;) {
        float v[3];
        // -1 stands for a bad attribute value as well as an unknown word, so both take the same
        // way out. AXIS (0) is followed by three numbers in parentheses and CENTER (5) by three
        // bare ones; the four between take none.
        const int keyword = stop == Stop::FAILED ? -1 : textParser.ReadKeyword(KEYWORDS);
        bool ok = true;
        if (keyword < 0) ok = unexpected();
        else if (keyword == 0) ok = readVector(v, 3);
        else if (keyword == 5) ok = readPlainNumbers(v, 3);
        if (!ok) {
            LogHelper("<FHSParser>Failed parsing billboard attributes '" + LogToken(name) + "'", LOG_ERROR);
            return false;
        }
    }
    postTransform(nodeID, matrix);
    if (!parseAssemblyBody(nodeID, materialName)) {
        LogHelper("<FHSParser>Failed parsing billboard '" + LogToken(name) + "'", LOG_ERROR);
        return false;
    }
    return true;
}

}  // namespace KELO
