/*
 * Builds small scenes in memory, exports them as FHS text or as variants XML, and compares the
 * result with literal text, so a changed blank or line order makes a test fail. The usual path is
 * a Fixture for the scene, Export for the text, then Contains or Block to pick out the part under
 * test. Several tests parse the text again into a RecordingFhsSink and check the recorded events,
 * which ties what the writer emits to what the reader accepts. Where log messages matter, a
 * LogCapture is set up before the export that should produce them. The last test checks the
 * escaping of quoted text on its own, without a scene.
 */
#include "iofhs/fhsquoted.h"
#include "iofhs/fhswriter.h"
#include "iofhs/variantsxmlwriter.h"

#include "base_modules/iofhs/fhstesting.h"
#include "core/scene/scenetesting.h"
#include "scene/geometry/geometrytext.h"
#include "scene/materials/material.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/nodes/switchnode.h"
#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantmaterial.h"
#include "scene/variants/variantset.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <algorithm>
#include <map>
#include <string>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::Node;
using Testing::RecordingFhsSink;
using Testing::Translation;

// The string gets its full size first, because CopyTo fills a buffer the caller provides and does
// not grow it.
std::string Text(wxMemoryOutputStream& memory)
{
    std::string text(memory.GetSize(), '\0');
    memory.CopyTo(text.data(), text.size());
    return text;
}

// Runs one export with a fresh writer and stream. The result of FHSWriter::Export is dropped here,
// so a test that needs to see a refusal has to call the writer itself, as the depth test does.
// With extensions the header says version 1200, without them 1100.
std::string Export(const Scene& scene, std::uint32_t nodeID, bool extensions = true)
{
    wxMemoryOutputStream memory;
    FHSWriter(memory, scene, extensions).Export(nodeID);
    return Text(memory);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text from the first line that starts (after tabs) with the head up to the end of the block that
// line opens, or of the line alone.
std::string Block(const std::string& text, const std::string& head)
{
    // A hit counts only at the start of the text or right after a newline or tab. The search moves
    // on by one character after each rejected hit, and the test at > 0 keeps text[at - 1] inside
    // the string.
    std::size_t at = text.find(head);
    while (at != std::string::npos && at > 0 && text[at - 1] != '\n' && text[at - 1] != '\t') at = text.find(head, at + 1);
    if (at == std::string::npos) return std::string();
    std::size_t lineStart = text.rfind('\n', at);
    // A head on the very first line has no newline before it, so the line then starts at 0.
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    // What stands between the line start and the head is the block's own indent. The closing brace
    // has to carry exactly the same one, so braces of nested blocks, which are indented further,
    // do not end the block.
    const std::string indent = text.substr(lineStart, at - lineStart);
    // The first closing line after the head ends the result. A GEOMETRY block with a pool and a
    // primitive part would therefore be cut after its pool.
    const std::size_t end = text.find("\n" + indent + "}\n", at);
    // The 3 covers the newline, the brace and the newline after it: with an indent of one tab the
    // block ends at end + 4. If no closing line is found, the count is npos and the result runs to
    // the end of the text.
    return text.substr(lineStart, end == std::string::npos ? std::string::npos : end + indent.size() + 3 - lineStart);
}

// A fresh scene named "Car" holding just a root node. Each test or loop pass makes its own, so
// node numbers, names and materials of one case cannot affect the next.
struct Fixture {
    CountedPtr<Scene> scene = Testing::NewScene(3, "Car");
    std::uint32_t root;

    // The root goes in under NODE_ID_NONE, that is without a parent, and its id is kept because
    // the tests hang their nodes under it and export from it.
    Fixture() { root = scene->Insert(MakeCounted<SceneNode>(wxString("top"), SceneNode::ROOT), NODE_ID_NONE); }

    // The default diffuse has a fourth component of 1. A smaller one would add a TRANSPARENCY line
    // to the material's block.
    std::uint32_t Material(const wxString& name, const Vector4& diffuse = {0.5f, 0.25f, 1, 1})
    {
        // Inside Fixture the plain name Material means this method, so the type has to be named
        // with its namespace.
        auto material = MakeCounted<KELO::Material>(name);
        material->diffuse = diffuse;
        return scene->AddMaterial(material);
    }
    // Inserts first, since geometry and material are assigned through the id that Insert returns.
    // NODE_ID_NONE for either leaves that assignment out, which gives a node without geometry or a
    // block without USEMAT.
    std::uint32_t Shape(const wxString& name, std::uint32_t parent, std::uint32_t geometry, std::uint32_t material = NODE_ID_NONE)
    {
        const std::uint32_t id = scene->Insert(Node<GeometryNode>(name), parent);
        if (geometry != NODE_ID_NONE) scene->SetGeometry(id, geometry);
        if (material != NODE_ID_NONE) scene->SetMaterial(id, material);
        return id;
    }
};

// Makes a new mesh on every call, so adding the result of two calls gives two geometries with
// equal contents, not a shared one. Tests that need sharing add it once and pass the same id to
// several shapes.
CountedPtr<GeometryTriangles> Triangle()
{
    auto mesh = MakeCounted<GeometryTriangles>(NODE_ID_NONE);
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->indices = {0, 1, 2};
    // A primitive is the position of its first index and its kind; it runs to the start of the
    // next primitive or to the end of the indices, here over all three.
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    return mesh;
}

// Exporting the root differs from exporting any other node: the materials are written whether or
// not a node uses them, and the root's children stand at the top level of the file.
TEST(FHSWriter, TheRootWritesTheSceneNameEveryMaterialAndItsChildrenAtTheTop)
{
    Fixture f;
    f.Material("Paint");
    f.Material("Unused");
    const std::uint32_t part = f.scene->Insert(Assembly("Part"), f.root);
    // The translation ends up in the last row of the written matrix. "Plain" keeps its identity
    // matrix and is there to show that it gets no MATRIX line.
    f.scene->SetLocalMatrix(part, Translation(1, 2.5f, -3));
    f.scene->Insert(Assembly("Plain"), f.root);

    // For this scene the two versions differ in the FHSVERSION number alone, so the checks below
    // serve both.
    for (const bool extensions : {true, false}) {
        const std::string text = Export(*f.scene, f.root, extensions);
        const std::string header = extensions ? "MODEL \"Car\"\nFHSVERSION 1200\nPOINTORDER COUNTERCLOCKWISE\n\n"
                                              : "MODEL \"Car\"\nFHSVERSION 1100\nPOINTORDER COUNTERCLOCKWISE\n\n";
        EXPECT_EQ(text.substr(0, header.size()), header);
        EXPECT_TRUE(Contains(text, "DEFMAT \"Paint\"\n{\n") && Contains(text, "DEFMAT \"Unused\"\n{\n"));
        // The root is no block of its own; a translated node writes all sixteen elements, the identity none.
        EXPECT_FALSE(Contains(text, "ASSEMBLY \"top\""));
        // The leading brace and blank line are the end of the last material block, which pins down
        // that the nodes follow the materials. Numbers are written without padding: 2.5 and 1, not
        // 2.500 or 1.0.
        EXPECT_TRUE(Contains(text, "}\n\nASSEMBLY \"Part\"\nMATRIX (1, 0, 0, 0,\n        0, 1, 0, 0,\n        0, 0, 1, 0,\n"
                                   "        1, 2.5, -3, 1)\n{\n}\nASSEMBLY \"Plain\"\n{\n}\n"))
            << text;
    }
}

// Exports from a node below the root. That node is written as a block itself, and the material
// list shrinks to what the nodes under it refer to.
TEST(FHSWriter, ASubtreeWritesOnlyTheMaterialsItUsesAndLeavesCamerasOut)
{
    Fixture f;
    const std::uint32_t unused = f.Material("Unused");
    const std::uint32_t paint = f.Material("Paint");
    (void)unused;
    // The empty name is deliberate: it has to come out as "Noname" in the MODEL line and as
    // "assembly" in the block.
    const std::uint32_t top = f.scene->Insert(Assembly(""), f.root);
    f.Shape("wheel", top, f.scene->AddGeometry(Triangle()), paint);
    const std::uint32_t camera = f.scene->Insert(Node<Camera>("Cam"), top);
    // Hangs a shape under the camera to show that leaving out a camera leaves out what is below it
    // too.
    f.Shape("hidden", camera, f.scene->AddGeometry(Triangle()));

    const std::string text = Export(*f.scene, top);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the MODEL line.
    EXPECT_EQ(text.rfind("MODEL \"Noname\"\n", 0), 0u);
    EXPECT_TRUE(Contains(text, "DEFMAT \"Paint\""));
    EXPECT_FALSE(Contains(text, "DEFMAT \"Unused\""));
    EXPECT_TRUE(Contains(text, "\nASSEMBLY \"assembly\"\n{\n\tGEOMETRY \"wheel\"\n\tUSEMAT \"Paint\"\n"));
    EXPECT_FALSE(Contains(text, "Cam"));
    EXPECT_FALSE(Contains(text, "hidden"));

    // A node the scene does not have: the header and nothing else.
    EXPECT_EQ(Export(*f.scene, 9999), "MODEL \"Noname\"\nFHSVERSION 1200\nPOINTORDER COUNTERCLOCKWISE\n\n\n");
}

TEST(FHSWriter, NamesKeepQuotesAndCharactersBeyondLatin1)
{
    // Unescaped, the quote ended the name early and the rest of the file was misread; a character
    // beyond ISO 8859-1 gave an empty name.
    const struct {
        // Some literals below are split before an "e" because a hex escape takes in every hex
        // digit that follows; joined, the letter would become part of the escape.
        wxString name;
        std::string written;
    } cases[] = {
        {"plain", "plain"},
        {wxString::FromUTF8("Stra\xC3\x9F" "e"), "Stra\xDF" "e"},   // within ISO 8859-1: one byte
        {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\slash"},
        {wxString::FromUTF8("\xE8\xBD\xA6 car"), "\\u{8F66} car"},
        {wxString::FromUTF8("\xF0\x9F\x9A\x97"), "\\u{1F697}"},
    };
    for (const auto& c : cases) EXPECT_EQ(FHSWriter::Quoted(c.name), c.written) << c.name.utf8_string();

    Fixture f;
    f.scene->Insert(Assembly("say \"hi\""), f.root);
    // The same escaping seen through a whole export, where the surrounding quotes are added.
    EXPECT_TRUE(Contains(Export(*f.scene, f.root), "ASSEMBLY \"say \\\"hi\\\"\"\n"));
}

// A background's material can be named by the assembly around it or by the ENVIRONMENT block
// itself. The first background in an assembly lends its material to the assembly's USEMAT line; a
// second one, one in a switch and one at the top carry their own USEMAT.
TEST(FHSWriter, BackgroundsGiveTheirAssemblyItsMaterialOrNameTheirOwn)
{
    Fixture f;
    // This diffuse colour returns as the BACKGROUND line of the environment, so its three parts
    // are chosen to differ and a swapped order would show.
    const std::uint32_t sky = f.Material("Sky", {0.25f, 0.5f, 0.75f, 1});
    const std::uint32_t dusk = f.Material("Dusk");
    const std::uint32_t stage = f.scene->Insert(Assembly("Stage"), f.root);
    // Background nodes hold their material id in a field of their own, so this sets it on the node
    // before inserting it and does not go through SetMaterial as Shape does.
    const auto background = [&](const wxString& name, std::uint32_t parent, std::uint32_t material) {
        auto node = Node<BackgroundNode>(name);
        node->materialID = material;
        return f.scene->Insert(node, parent);
    };
    background("first", stage, sky);
    background("second", stage, dusk);
    const std::uint32_t toggle = f.scene->Insert(Node<SwitchNode>("Toggle"), f.root);
    // Without a name the block is called "Background".
    background("", toggle, sky);
    background("top", f.root, dusk);

    const std::string text = Export(*f.scene, f.root);
    EXPECT_TRUE(Contains(text, "ASSEMBLY \"Stage\"\nUSEMAT \"Sky\"\n{\n\tENVIRONMENT \"first\"\n\t{\n\t\tBACKGROUND (0.25, 0.5, 0.75)\n"
                               "\t\tAMBIENT (0, 0, 0)\n\t}\n"))
        << text;
    // Every other one names its material itself, where it is: no assembly comes back around it.
    EXPECT_TRUE(Contains(text, "\tENVIRONMENT \"second\"\n\tUSEMAT \"Dusk\"\n\t{\n")) << text;
    EXPECT_TRUE(Contains(text, "SWITCH \"Toggle\"\nWHICHCHILD 0\n{\n\tENVIRONMENT \"Background\"\n\tUSEMAT \"Sky\"\n\t{\n")) << text;
    EXPECT_TRUE(Contains(text, "\n}\nENVIRONMENT \"top\"\nUSEMAT \"Dusk\"\n{\n")) << text;
    EXPECT_FALSE(Contains(text, "ASSEMBLY \"second\"")) << text;

    // Read back, each takes the material the file defined, and none defines another.
    RecordingFhsSink sink;
    // The checks that follow read the sink, so the test stops here if the text cannot be parsed.
    ASSERT_TRUE(Testing::ParseFhs(text, sink)) << text;
    // Four backgrounds use two materials, and reading must not turn a USEMAT into a further
    // definition.
    EXPECT_EQ(sink.Materials().size(), 2u);
    std::vector<std::pair<std::string, wxString>> uses;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_MATERIAL_SET))
        uses.emplace_back(std::to_string(PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(*e).nodeID), PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(*e).text);
    // The reader numbers nodes in file order: Stage 1, first 2, second 3, Toggle 4, the unnamed
    // one 5, top 6. Stage's USEMAT therefore lands on node 2, the background, and there is no
    // entry for node 1.
    EXPECT_EQ(uses, (std::vector<std::pair<std::string, wxString>>{{"2", "Sky"}, {"3", "Dusk"}, {"5", "Sky"}, {"6", "Dusk"}}));
}

// Each light type has its own set of lines, and the version decides about some of them: the LUMEN
// line stays in both, while ATTENUATION and IESPROFILE are written for 1200 alone.
TEST(FHSWriter, LightsWriteTheirColourIntensityAndTypeLines)
{
    // Angle and exponent are set on every light, yet SPOTLIGHT (30, 2) may appear for the spot
    // only. An attenuation of (1, 0, 0) and an empty profile name produce no line.
    const auto light = [](Light::LIGHT_TYPE type, float intensity, Vector3 attenuation, const wxString& ies) {
        auto node = Node<LightNode>("L");
        node->light.type = type;
        // The fourth component of diffuse carries the intensity. It is written as LUMEN when it is
        // not 1, and never as part of COLOR, which has three numbers.
        node->light.diffuse = {1, 0.5f, 0.25f, intensity};
        node->light.angle = 30;
        node->light.exponent = 2;
        node->light.attenuation = attenuation;
        node->light.name = ies;
        return node;
    };
    const struct {
        const char* what;
        CountedPtr<LightNode> node;
        // An empty v1100 means that version 1100 expects the same text as v1200; it does not stand
        // for an empty block.
        std::string v1200, v1100;
    } cases[] = {
        {"point, intensity 1", light(Light::POINT, 1, {1, 0, 0}, ""),
         "LIGHT \"L\"\n{\n\tCOLOR (1, 0.5, 0.25)\n\tPOSITION (0,0,0)\n}\n", ""},
        {"directional, two blanks", light(Light::DIRECTIONAL, 0.5f, {1, 0, 0}, ""),
         "LIGHT \"L\"\n{\n\tCOLOR (1, 0.5, 0.25)\n\tLIGHTX \"LUMEN 0.5\"\n\tDIRECTION  (0,0,-1)\n}\n", ""},
        {"spot with attenuation and profile", light(Light::SPOT, 1, {1, 0.5f, 0}, "/lamps/a.ies"),
         "LIGHT \"L\"\n{\n\tCOLOR (1, 0.5, 0.25)\n\tLIGHTX \"ATTENUATION 1, 0.5, 0\"\n\tLIGHTX \"IESPROFILE a.ies\"\n"
         "\tPOSITION (0,0,0)\n\tDIRECTION (0,0,-1)\n\tSPOTLIGHT (30, 2)\n}\n",
         "LIGHT \"L\"\n{\n\tCOLOR (1, 0.5, 0.25)\n\tPOSITION (0,0,0)\n\tDIRECTION (0,0,-1)\n\tSPOTLIGHT (30, 2)\n}\n"},
        {"unknown type", light(Light::ENVIRONMENT_LIGHT, 1, {1, 0, 0}, ""), "LIGHT \"L\"\n{\n\tCOLOR (1, 0.5, 0.25)\n}\n", ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.scene->Insert(c.node, f.root);
        // Set up before both exports, so the check after them covers the messages of either
        // version.
        Testing::LogCapture log;
        EXPECT_EQ(Block(Export(*f.scene, f.root, true), "LIGHT"), c.v1200) << c.what;
        EXPECT_EQ(Block(Export(*f.scene, f.root, false), "LIGHT"), c.v1100.empty() ? c.v1200 : c.v1100) << c.what;
        // Works in both directions: the unknown type must be reported as an error, and the known
        // ones must not be.
        EXPECT_EQ(log.Has("<FHSWriter>Unknown light type 3", LOG_ERROR), c.node->light.type == Light::ENVIRONMENT_LIGHT) << c.what;
    }
}

// Covers the default name of a switch and the two forms a level can take. A child of the LOD node
// called "LOD" becomes a level and its children go straight into the LOD block, while a child with
// another name, like "far", gets a LOD block put around its own.
TEST(FHSWriter, SwitchesLevelsAndSoundsWriteTheirOwnLines)
{
    Fixture f;
    const std::uint32_t toggle = f.scene->Insert(Node<SwitchNode>(""), f.root);
    f.scene->Insert(Assembly("inside"), toggle);
    // No child chosen is written as WHICHCHILD -1.
    f.scene->SetActiveChild(toggle, SwitchNode::ACTIVE_CHILD_NONE);
    const std::uint32_t lod = f.scene->Insert(Node<LODNode>("Detail"), f.root);
    const std::uint32_t level = f.scene->Insert(Assembly("LOD"), lod);
    f.scene->Insert(Assembly("near"), level);
    const std::uint32_t far = f.scene->Insert(Assembly("far"), lod);
    {
        const CountedPtr<SceneNode> node = f.scene->GetNode(lod);
        // The ranges are changed directly on the node, so its write lock is taken. The braces
        // release it before the export reads the scene, and since the guard is declared after the
        // pointer it is gone before the pointer lets go of the node.
        WriteLockGuard guard(*node);
        // Ranges are keyed by the id of the child node, not by its position.
        static_cast<LODNode&>(*node).ranges[level] = 10;   // the far level has no range: 0
    }
    (void)far;

    const std::string text = Export(*f.scene, f.root);
    EXPECT_TRUE(Contains(text, "SWITCH \"switch\"\nWHICHCHILD -1\n{\n\tASSEMBLY \"inside\"\n\t{\n\t}\n}\n")) << text;
    // The second level shows as the scene shows it, which the reader does not do by itself.
    EXPECT_TRUE(Contains(text, "LODASSEMBLY \"Detail\"\n{\n\tLOD 10\n\t{\n\t\tASSEMBLY \"near\"\n\t\t{\n\t\t}\n\t}\n"
                               "\tLOD 0\n\tDESCX \"ACTIVE 1\"\n\t{\n\t\tASSEMBLY \"far\"\n\t\t{\n\t\t}\n\t}\n}\n"))
        << text;
}

// Two parts: first the lines each playing state yields, then where the children of a sound go, as
// a SOUND block cannot hold them.
TEST(FHSWriter, SoundsWritePlayAndLoopByStateAndKeepTheirChildrenReadable)
{
    const struct {
        SoundState state;
        const char* lines;
    } cases[] = {
        {SoundState::PLAY, "PLAY\nLOOP\n"}, {SoundState::PLAY_ONCE, "PLAY\n"}, {SoundState::PAUSE, ""},
        {SoundState::STOP, ""},             {SoundState::REWIND, ""},          {SoundState::NONE, ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto sound = Node<SoundSourceNode>("Horn");
        sound->dataSource = "/sounds/horn.wav";
        sound->gain = 0.5f;
        // The node keeps its state as a plain integer, hence the cast.
        sound->state = static_cast<std::int32_t>(c.state);
        f.scene->Insert(sound, f.root);
        Testing::LogCapture log;
        // The quote in the head keeps Block from stopping at a SOUNDFILE line. No folder is given
        // to the writer, so the sound file is reduced to its name.
        EXPECT_EQ(Block(Export(*f.scene, f.root), "SOUND \""),
                  std::string("SOUND \"Horn\"\nSOUNDFILE \"horn.wav\"\nGAIN 0.5\nPITCH 1\nREFERENCEDISTANCE 1\nROLLOFFFACTOR 1\n") +
                      c.lines + "{\n}\n")
            << int(c.state);
        // The states without a line of their own are ordinary ones and must not lead to a message.
        EXPECT_EQ(log.Count(), 0u);
    }

    // Children written inside the block made it unreadable; they follow it, in the sound's place.
    Fixture f;
    const std::uint32_t sound = f.scene->Insert(Node<SoundSourceNode>("Horn"), f.root);
    // A moved sound shows that its matrix is repeated on the "Horn_children" assembly. The
    // children are placed relative to the sound, and beside it they would otherwise lose that
    // offset.
    f.scene->SetLocalMatrix(sound, Translation(0, 0, 2));
    f.Shape("speaker", sound, f.scene->AddGeometry(Triangle()));
    const std::string text = Export(*f.scene, f.root);
    EXPECT_TRUE(Contains(text, "{\n}\nASSEMBLY \"Horn_children\"\nMATRIX (1, 0, 0, 0,\n        0, 1, 0, 0,\n        0, 0, 1, 0,\n"
                               "        0, 0, 2, 1)\n{\n\tGEOMETRY \"speaker\"\n"))
        << text;
}

// Takes a DEFMAT block apart into fixed colour lines, lines that depend on flags and version, and
// fixed depth lines. Each case states just the middle part.
TEST(FHSWriter, MaterialBlocksFollowTheVersionAndTheFlags)
{
    const std::string defaults = "{\n\tAMBIENT (0, 0, 0)\n\tDIFFUSE (0, 0, 0)\n\tSPECULAR (0, 0, 0)\n\tSHININESS 0\n\tEMISSION (0, 0, 0)\n";
    const std::string depth = "\tMATX \"DEPTHTEST 1\"\n\tMATX \"DEPTHMASK 1\"\n\tMATX \"DEPTHFUNC 515\"\n";
    // Sets the diffuse alpha to 1 before applying the change, so a case gets a TRANSPARENCY line
    // only if it asks for one, and a change to the alpha is not overwritten.
    const auto make = [](auto&& change) {
        auto material = MakeCounted<Material>(wxString("M"));
        material->diffuse.w = 1;
        change(*material);
        return material;
    };
    const struct {
        const char* what;
        CountedPtr<Material> material;
        std::string v1200, v1100;   // the lines between the colours and the depth lines
    } cases[] = {
        {"defaults", make([](Material&) {}), "", ""},
        {"flat mirror", make([](Material& m) {
             // The two versions say this differently. 1200 has lines for the reflectivity and the
             // flag, while 1100 puts the reflectivity in the TRANSPARENCY line, so 0.75 appears
             // there although the alpha is 1.
             m.renderStateFlags = Material::RENDER_FLAT_REFLECTION;
             m.reflectivity = 0.75f;
         }),
         "\tMATX \"REFLECTIVITY 0.75\"\n\tMATX \"FLATREFLECTION\"\n", "\tTRANSPARENCY 0.75\n"},
        {"blended", make([](Material& m) {
             m.renderStateFlags = Material::RENDER_BLENDED;
             // TRANSPARENCY is one minus the alpha: 0.25 is written as 0.75.
             m.diffuse.w = 0.25f;
             m.blendSource = Material::BLEND_SRC_ALPHA;
             m.blendDestination = Material::BLEND_ONE_MINUS_SRC_ALPHA;
         }),
         "\tTRANSPARENCY 0.75\n\tMATX \"BLENDFUNC SrcAlpha OneMinusSrcAlpha\"\n",
         "\tTRANSPARENCY 0.75\n\tMATX \"BLENDFUNC SrcAlpha OneMinusSrcAlpha\"\n"},
        {"blended without factors", make([](Material& m) {
             // With the blend factors left at their defaults there is no BLENDFUNC line, just the
             // transparency.
             m.renderStateFlags = Material::RENDER_BLENDED;
             m.diffuse.w = 0.5f;
         }),
         "\tTRANSPARENCY 0.5\n", "\tTRANSPARENCY 0.5\n"},
        {"translucent, not blended", make([](Material& m) { m.diffuse.w = 0.5f; }), "\tTRANSPARENCY 0.5\n", ""},
        {"factors zero and one", make([](Material& m) {
             m.renderStateFlags = Material::RENDER_BLENDED;
             // Zero is a real factor and has to be written as such; it must stay distinct from
             // factors that were not set, as in the case above. The alpha is still 1, so no
             // TRANSPARENCY line comes with it.
             m.blendSource = 0;
             m.blendDestination = 1;
         }),
         "\tMATX \"BLENDFUNC Zero One\"\n", "\tMATX \"BLENDFUNC Zero One\"\n"},
        {"unlit", make([](Material& m) { m.renderStateFlags = Material::RENDER_UNLIT; }), "\tUNLIT\n", "\tUNLIT\n"},
    };
    // The material's own depth function, whatever it is.
    {
        Fixture f;
        // A value other than the 515 in the common depth lines, which shows that the number is
        // taken from the material and not fixed.
        f.scene->AddMaterial(make([](Material& m) { m.depthFunc = 519; }));
        EXPECT_TRUE(Contains(Block(Export(*f.scene, f.root), "DEFMAT"), "\tMATX \"DEPTHFUNC 519\"\n"));
    }
    for (const auto& c : cases) {
        Fixture f;
        f.scene->AddMaterial(c.material);
        for (const bool extensions : {true, false}) {
            const std::string lines = extensions ? c.v1200 : c.v1100;
            // The scene holds no other material, so the first DEFMAT block is the one under test.
            // Comparing the whole block also catches an extra line or a changed order.
            EXPECT_EQ(Block(Export(*f.scene, f.root, extensions), "DEFMAT"), "DEFMAT \"M\"\n" + defaults + lines + depth + "}\n")
                << c.what << (extensions ? " 1200" : " 1100");
        }
    }
}

// Fills one material with texture modes, two shader stages and parameters of three types, and
// checks the 1200 text in full and then what 1100 reduces.
TEST(FHSWriter, TexturesAndShadersWriteFileNamesModesAndParameters)
{
    Fixture f;
    auto material = MakeCounted<Material>(wxString("T"));
    material->imageName = "/data/textures/wood.png";
    // Each group of flags gives one word of a line: wrap U then V, filter minification then
    // magnification. The V generator comes before the U one here, but the file still lists s
    // before t.
    material->textureFlags = Material::TEXTURE_WRAP_U_REPEAT | Material::TEXTURE_WRAP_V_CLAMP | Material::TEXTURE_MIN_POINT |
                             Material::TEXTURE_MAG_LINEAR | Material::TEXTURE_ENV_INTERPOLATE | Material::TEXTURE_GEN_V_OBJECT |
                             Material::TEXTURE_GEN_U_EYE;
    material->textureMix = 0.5f;
    material->shader = std::make_unique<Shader>();
    material->shader->kind = Shader::KIND_GLSL;
    // Entry 3 is written as the VS program and entry 4 as the FS one, each cut down to its file
    // name.
    material->shader->texts[3] = "/shaders/car.vert";
    material->shader->texts[4] = "/shaders/car.frag";
    material->shader->AddDefaultParameters();
    ShaderParam gloss("gloss", ShaderParam::FLOAT);
    // Four values are stored, but a FLOAT is written with the first three, 0.5 2 3, and the FLOAT2
    // below with the first two, 1 2.
    gloss.values = {0.5f, 2, 3, 4};
    ShaderParam tile("tile", ShaderParam::FLOAT2);
    tile.values = {1, 2, 0, 0};
    ShaderParam bump("bumpTexture", ShaderParam::SAMPLER2D);
    bump.text = "/data/bump.png";
    // Keeps the first default parameter ahead of the three added ones. The expected text goes from
    // the SHADERPROG lines straight to gloss, so that default must not get a line.
    material->shader->params = {material->shader->params.front(), gloss, tile, bump};
    f.scene->AddMaterial(material);

    const std::string v1200 = Block(Export(*f.scene, f.root, true), "DEFMAT");
    EXPECT_TRUE(Contains(v1200, "\tTEXTURE \"wood.png\"\n\tTEXWRAP REPEAT CLAMP\n\tTEXFILTER POINT LINEAR\n\tTEXQUALITY HIGH\n"
                                "\tTEXBLEND INTERPOLATE\n\tMATX \"GENFUNC s Eye\" \n\tMATX \"GENFUNC t Object\" \n"
                                "\tMATX \"MIXTEXTURE 0.5\"\n"
                                "\tMATX \"SHADERENABLE 1\"\n\tMATX \"SHADERPROG GLSL VS 'car.vert'\"\n"
                                "\tMATX \"SHADERPROG GLSL FS 'car.frag'\"\n\tMATX \"SHADERPARAM GLSL gloss FLOAT 0.5 2 3\"\n"
                                "\tMATX \"SHADERPARAM GLSL tile FLOAT2 1 2\"\n"
                                "\tMATX \"SHADERPARAM GLSL bumpTexture SAMPLER2D 'bump.png'\"\n}\n"))
        << v1200;
    EXPECT_FALSE(Contains(v1200, "enabledLightCount"));

    // Starts after the 1200 export, so what it holds comes from the 1100 export alone.
    Testing::LogCapture log;
    const std::string v1100 = Block(Export(*f.scene, f.root, false), "DEFMAT");
    // INTERPOLATE falls back to BLEND in 1100.
    EXPECT_TRUE(Contains(v1100, "\tTEXBLEND BLEND\n")) << v1100;
    // The parameter keeps its name but loses type and values, and the warning checked next says
    // why.
    EXPECT_TRUE(Contains(v1100, "\tMATX \"SHADERPARAM GLSL tile\"\n")) << v1100;
    EXPECT_TRUE(log.Has("<FHSWrite>Shader parameter of type FLOAT2 is not supported without extensions", LOG_WARNING));
}

// One export holds the ways a geometry can be written: in full, by reference to an earlier block,
// without any geometry, and as an empty pool for text.
TEST(FHSWriter, GeometryBlocksWriteThePoolThePrimitivesAndShareByName)
{
    Fixture f;
    auto mesh = MakeCounted<GeometryTriangles>(NODE_ID_NONE);
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Per-vertex lists may be shorter than the vertex list. A pool line then leaves out N or T,
    // and the index of that vertex loses the letter too: vertex 0 is TNI=0, vertex 1 is NI=1,
    // vertices 2 and 3 are plain I.
    mesh->normals = {{0, 0, 1}, {0, 0, 1}};   // fewer normals than vertices
    mesh->texCoords = {{0, 0}};
    mesh->indices = {0, 1, 2, 3, 0, 2, 1, 3};
    mesh->primitives = {{0, GeometryTriangles::TRI_FAN}, {4, GeometryTriangles::LINES}, {6, GeometryTriangles::POINTS}};
    const std::uint32_t shared = f.scene->AddGeometry(mesh);
    auto flat = MakeCounted<Material>(wxString("Mirror"));
    flat->renderStateFlags = Material::RENDER_FLAT_REFLECTION;
    const std::uint32_t mirror = f.scene->AddMaterial(flat);
    // The first node to use the geometry writes it in full; "second" shares it and writes PRIMX
    // "FROM first" instead.
    f.Shape("first", f.root, shared, mirror);
    f.Shape("second", f.root, shared);
    const std::uint32_t other = f.scene->AddGeometry(Triangle());
    // The empty name is written as "geometry".
    f.Shape("", f.root, other);
    f.Shape("after", f.root, other);
    f.Shape("empty", f.root, NODE_ID_NONE);
    f.Shape("text", f.root, f.scene->AddGeometry(MakeCounted<GeometryText>(NODE_ID_NONE)));

    Testing::LogCapture log;
    const std::string v1200 = Export(*f.scene, f.root, true);
    // The text has no place in the file: the log names the node whose text was left out.
    EXPECT_TRUE(log.Has("<FHSWriter>The 3D text of 1 node is left out: FHS holds no text ('text')", LOG_WARNING));
    EXPECT_TRUE(Contains(v1200, "GEOMETRY \"first\"\nUSEMAT \"Mirror\"\nDESCX \"SIZES 4 3 0\"\nPOLYPOOL\n{\n"
                                "\tP=(0, 0, 0) N=(0, 0, 1) T=(0, 0)\n\tP=(1, 0, 0) N=(0, 0, 1)\n\tP=(0, 1, 0)\n\tP=(1, 1, 0)\n}\n{\n"
                                "\tTRIFAN\n\t{\n\t\tTNI=0 NI=1 I=2 I=3\n\t}\n\tLINES\n\t{\n\t\tTNI=0 I=2\n\t}\n"
                                "\tPOINTS\n\t{\n\t\tNI=1 I=3\n\t}\n}\n"))
        << v1200;
    EXPECT_TRUE(Contains(v1200, "GEOMETRY \"second\"\n{\n\tPRIMX \"FROM first\"\n}\n")) << v1200;
    // Shared under an empty name: the next node cannot refer to it and writes it again in full.
    EXPECT_TRUE(Contains(v1200, "GEOMETRY \"geometry\"\nDESCX \"SIZES 3 1 0\"\n")) << v1200;
    EXPECT_TRUE(Contains(v1200, "GEOMETRY \"after\"\nDESCX \"SIZES 3 1 0\"\n")) << v1200;
    EXPECT_TRUE(Contains(v1200, "GEOMETRY \"empty\"\n{}\n")) << v1200;
    EXPECT_TRUE(Contains(v1200, "GEOMETRY \"text\"\nPOLYPOOL\n{\n}\n{\n}\n")) << v1200;
    // The mirror's flag reaches an 1100 file through its geometry.
    EXPECT_FALSE(Contains(v1200, "DESCX \"MIRROR\""));
    // The MIRROR line has to come after USEMAT and before SIZES.
    EXPECT_TRUE(Contains(Export(*f.scene, f.root, false), "GEOMETRY \"first\"\nUSEMAT \"Mirror\"\nDESCX \"MIRROR\"\nDESCX \"SIZES"));
}

// The children of a switch by kind and the one chosen, and the WHICHCHILD written for it: the index
// among the blocks the file holds under the switch.
struct ChoiceCase {
    const char* children;   // a: assembly, c: camera, s: sound with a child
    // Position among the scene's children, counted from 0. The negative values -1 and -2 reach the
    // file unchanged, and a position past the last child is written as -1.
    std::int64_t chosen;
    int written;
    bool told;              // the log says what the file cannot show
};

// The scene and the file can differ in how many blocks a switch has: a camera has none, and a
// sound with children has two, its own and the assembly holding the children. The written index
// has to allow for both.
TEST(FHSWriter, WhichChildCountsTheBlocksTheFileHolds)
{
    // For "asaa" with child 3 chosen, the blocks are a0, s1, the children of s1, a2 and a3, so the
    // fourth scene child is written as 4. For "caa" with child 2 the camera drops out and 1 is
    // written.
    const ChoiceCase CASES[] = {
        {"caa", 2, 1, false},  {"sa", 1, 2, false},  {"asaa", 3, 4, false}, {"aa", 1, 1, false},
        {"caa", -2, -2, false}, {"caa", -1, -1, false}, {"aa", 5, -1, false},
        {"ca", 0, -1, true},   // a camera is not written
        {"sa", 0, 0, true},    // the sound's children, beside it, cannot be shown with it
    };
    for (const ChoiceCase& c : CASES) {
        Fixture f;
        const std::uint32_t toggle = f.scene->Insert(Node<SwitchNode>("S"), f.root);
        for (std::size_t k = 0; c.children[k]; ++k) {
            // Letter and position make the names unique within the switch, such as "s1" with its
            // child "s1kid".
            const wxString name = wxString::Format("%c%zu", c.children[k], k);
            if (c.children[k] == 'c') {
                f.scene->Insert(Node<Camera>(name), toggle);
            } else if (c.children[k] == 's') {
                // The inner Insert runs first and gives the sound's id, which is the parent of the
                // assembly.
                f.scene->Insert(Assembly(name + "kid"), f.scene->Insert(Node<SoundSourceNode>(name), toggle));
            } else {
                f.scene->Insert(Assembly(name), toggle);
            }
        }
        f.scene->SetActiveChild(toggle, c.chosen);
        Testing::LogCapture log;
        const std::string text = Export(*f.scene, f.root);
        EXPECT_TRUE(Contains(text, "SWITCH \"S\"\nWHICHCHILD " + std::to_string(c.written) + "\n{\n")) << c.children << " " << c.chosen << "\n" << text;
        // The message is expected just where the choice gets lost, and must be absent for the
        // cases the file can show exactly.
        EXPECT_EQ(log.Contains("cannot show what"), c.told) << c.children << " " << c.chosen;
    }
}

// Scenes nested about as deep as the reader reads, and whether the writer writes them.
struct DepthCase {
    const char* what;
    int assemblies;          // a chain of assemblies under the root
    const char* below;       // then: "" nothing, "lod" an LOD node with a level "LOD" holding an assembly,
                             // "switch" a switch holding an assembly, "sound" a sound with an assembly child
    bool written;
};

// Checks the limit of 100 levels from both sides for every kind of block that nests differently.
// The chain of 20,000 also guards against a walk that calls itself per level, which could run out
// of stack before it refused.
TEST(FHSWriter, WritesDeepScenesWithoutRecursionAsFarAsTheReaderReads)
{
    // With 98 assemblies the LOD node or switch is block 99 and the inner assembly 100, which
    // still fits; the LOD level in between does not count. For a sound, the assembly for its
    // children stands beside it at 99 and the inner one at 100. One more assembly on top pushes
    // each to 101.
    const DepthCase CASES[] = {
        {"100 assemblies", 100, "", true},
        {"101 assemblies", 101, "", false},
        {"20,000 assemblies", 20000, "", false},
        {"an assembly in a level at 99", 98, "lod", true},
        {"an assembly in a level at 100", 99, "lod", false},
        {"an assembly in a switch at 99", 98, "switch", true},
        {"an assembly in a switch at 100", 99, "switch", false},
        {"sound children at 100", 99, "sound", false},
        {"sound children at 99", 98, "sound", true},
    };
    for (const DepthCase& c : CASES) {
        Fixture f;
        std::uint32_t parent = f.root;
        for (int k = 0; k < c.assemblies; ++k) parent = f.scene->Insert(Assembly("a"), parent);
        const std::string below = c.below;
        if (below == "lod") {
            const std::uint32_t lod = f.scene->Insert(Node<LODNode>("L"), parent);
            f.scene->Insert(Assembly("inner"), f.scene->Insert(Assembly("LOD"), lod));
        } else if (below == "switch") {
            f.scene->Insert(Assembly("inner"), f.scene->Insert(Node<SwitchNode>("S"), parent));
        } else if (below == "sound") {
            f.scene->Insert(Assembly("inner"), f.scene->Insert(Node<SoundSourceNode>("N"), parent));
        }
        Testing::LogCapture log;
        wxMemoryOutputStream memory;
        // Calls the writer directly because the result is part of the check.
        const bool written = FHSWriter(memory, *f.scene, true).Export(f.root);
        const std::string text = Text(memory);
        EXPECT_EQ(written, c.written) << c.what;
        if (!c.written) {
            EXPECT_TRUE(log.Has("<FHSWriter>Blocks nested deeper than 100 levels cannot be read back; the file is not written", LOG_ERROR))
                << c.what;
            // A refused export leaves the stream empty, without even a header, so no partial file
            // can be mistaken for a scene.
            EXPECT_TRUE(text.empty()) << c.what;
            continue;
        }
        // What the writer writes, the reader reads whole, and no line is indented without a bound.
        RecordingFhsSink sink;
        EXPECT_TRUE(Testing::ParseFhs(text, sink)) << c.what;
        // Taking one from the next id leaves out the root, which has no block. A LOD level comes
        // back as a node of its own, and a sound with children adds one node the scene does not
        // have, the assembly around them.
        EXPECT_EQ(sink.OfType(Event::SCENE_NODE_ADD).size(), f.scene->GetNextNodeID() - 1 + (below == "sound" ? 1u : 0u)) << c.what;
        std::size_t tabs = 0, longest = 0;
        for (const char ch : text) {
            // Counts tabs per line and starts over at each newline.
            tabs = ch == '\t' ? tabs + 1 : ch == '\n' ? 0 : tabs;
            longest = std::max(longest, tabs);
        }
        // Indentation stops growing at MAX_INDENT. Without that bound the size of the tabs alone
        // would grow with the square of the depth.
        EXPECT_LE(longest, FHSWriter::MAX_INDENT) << c.what;
    }
}

// Visibility is written where the reader would arrive at something else: a hidden node gets ACTIVE
// 0, and levels of an LOD node get an ACTIVE line to match the scene. What a switch hides follows
// from WHICHCHILD and gets no line.
TEST(FHSWriter, HiddenNodesAndLevelsSayWhatTheReaderWouldNotShowOtherwise)
{
    Fixture f;
    const std::uint32_t hidden = f.scene->Insert(Assembly("hidden"), f.root);
    f.scene->SetActive(hidden, 0, 0);
    const std::uint32_t lamp = f.scene->Insert(Node<LightNode>("off"), f.root);
    f.scene->SetActive(lamp, 0, 0);
    const std::uint32_t toggle = f.scene->Insert(Node<SwitchNode>("S"), f.root);
    f.scene->Insert(Assembly("chosen"), toggle);
    f.scene->Insert(Assembly("other"), toggle);
    f.scene->SetActiveChild(toggle, 0);   // the switch hides "other": no line of its own
    const std::uint32_t lod = f.scene->Insert(Node<LODNode>("L"), f.root);
    const std::uint32_t first = f.scene->Insert(Assembly("LOD"), lod);
    f.scene->SetActive(first, 0, 0);
    f.scene->Insert(Assembly("LOD"), lod);   // a second level, shown
    f.scene->Insert(Assembly("own"), lod);   // a third, not a level of its own, shown

    const std::string v1200 = Export(*f.scene, f.root, true);
    EXPECT_TRUE(Contains(v1200, "ASSEMBLY \"hidden\"\nDESCX \"ACTIVE 0\"\n{\n")) << v1200;
    EXPECT_TRUE(Contains(v1200, "LIGHT \"off\"\nDESCX \"ACTIVE 0\"\n{\n")) << v1200;
    EXPECT_TRUE(Contains(v1200, "\tLOD 0\n\tDESCX \"ACTIVE 0\"\n\t{\n\t}\n\tLOD 0\n\tDESCX \"ACTIVE 1\"\n\t{\n\t}\n"
                                "\tLOD 0\n\tDESCX \"ACTIVE 1\"\n\t{\n\t\tASSEMBLY \"own\"\n")) << v1200;
    EXPECT_FALSE(Contains(v1200, "ASSEMBLY \"other\"\n\tDESCX")) << v1200;
    // Read back, the flags are set where the file says them.
    RecordingFhsSink sink;
    ASSERT_TRUE(Testing::ParseFhs(v1200, sink));
    // Keeps the last flag per node, so a later event for the same node would replace an earlier
    // one.
    std::map<std::uint32_t, int> active;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_ACTIVE_SET))
        active[PayloadOf<Event::SCENE_NODE_ACTIVE_SET>(*e).nodeID] = PayloadOf<Event::SCENE_NODE_ACTIVE_SET>(*e).flag;
    // In file order the nodes are hidden 1, off 2, the switch 3 with 4 and 5, the LOD node 6 and
    // its levels 7, 8 and 9. The flag of "own" belongs to level 9 that was put around it, not to
    // the assembly inside.
    EXPECT_EQ(active, (std::map<std::uint32_t, int>{{1, 0}, {2, 0}, {7, 0}, {8, 1}, {9, 1}}));

    // Version 1100 has no place for them: one message with their number.
    Testing::LogCapture log;
    const std::string v1100 = Export(*f.scene, f.root, false);
    EXPECT_FALSE(Contains(v1100, "ACTIVE")) << v1100;
    // The five are the hidden assembly, the light and the three levels. The expected text stops
    // after two names, so the rest of the list is not checked.
    EXPECT_TRUE(log.Contains("<FHSWriter>The visibility of 5 nodes is not written: version 1100 has no place for it ('hidden', 'off'"));
}

// Texture and sound paths go through the same rule, so each case uses one path for both. A file
// below the folder needs no "..", and otherwise one ".." is written for each folder to leave:
// three from /data/out/deep/ up to the root.
TEST(FHSWriter, FileNamesAreWrittenRelativeToTheFolderOfTheFile)
{
    const struct {
        const char* path;
        const char* folder;
        const char* written;
    } cases[] = {
        {"/data/out/wood.png", "/data/out/", "wood.png"},
        {"/data/out/maps/wood.png", "/data/out/", "maps/wood.png"},
        {"/data/textures/wood.png", "/data/out/", "../textures/wood.png"},
        {"/other/wood.png", "/data/out/deep/", "../../../other/wood.png"},
        {"/data/textures/wood.png", "", "wood.png"},   // no folder: the file name, as the reader once expected
    };
    for (const auto& c : cases) {
        Fixture f;
        auto material = MakeCounted<Material>(wxString("T"));
        material->imageName = c.path;
        f.scene->AddMaterial(material);
        auto sound = Node<SoundSourceNode>("Horn");
        sound->dataSource = c.path;
        f.scene->Insert(sound, f.root);
        wxMemoryOutputStream memory;
        // The last argument is the folder the paths are made relative to; the test's Export helper
        // leaves it out and so gets bare file names.
        ASSERT_TRUE(FHSWriter(memory, *f.scene, true, nullptr, c.folder).Export(f.root));
        const std::string text = Text(memory);
        EXPECT_TRUE(Contains(text, std::string("\tTEXTURE \"") + c.written + "\"\n")) << c.path << " " << c.folder << "\n" << text;
        EXPECT_TRUE(Contains(text, std::string("SOUNDFILE \"") + c.written + "\"\n")) << c.path << " " << c.folder;
    }
}

// A FROM line finds its geometry by name, so a name borne by blocks with different contents would
// pick the wrong one. The reader's result is checked as well, as the text alone does not show
// which block a name leads to.
TEST(FHSWriter, AGeometryIsReferredToOnlyByANameNoOtherGeometryBlockBears)
{
    Fixture f;
    f.Shape("Shape", f.root, NODE_ID_NONE);   // no geometry: still a block of that name
    const std::uint32_t shared = f.scene->AddGeometry(Triangle());
    // The two nodes share a geometry and a name, but the first "Shape" has that name without any
    // geometry, so both are written in full.
    for (int k = 0; k < 2; ++k) f.Shape("Shape", f.scene->Insert(Assembly("T"), f.root), shared);
    const std::uint32_t other = f.scene->AddGeometry(Triangle());
    f.Shape("Bolt", f.root, other);
    // Here both blocks named "Bolt" stand for the same geometry, so the reference is unambiguous
    // and is used.
    f.Shape("Bolt", f.root, other);
    const std::string text = Export(*f.scene, f.root);
    EXPECT_FALSE(Contains(text, "FROM Shape")) << text;
    EXPECT_TRUE(Contains(text, "FROM Bolt")) << text;
    // Read back, every node has the three corners of its triangle.
    RecordingFhsSink sink;
    ASSERT_TRUE(Testing::ParseFhs(text, sink));
    std::map<std::uint32_t, std::size_t> vertices;
    // Collects corner counts by geometry id first, as the events below name a geometry only by its
    // id.
    for (const GeometryTriangles* g : sink.Geometries()) vertices[g->id] = g->vertices.size();
    std::vector<std::size_t> perNode;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_GEOMETRY_SET)) perNode.push_back(vertices[PayloadOf<Event::SCENE_NODE_GEOMETRY_SET>(*e).objectID]);
    // In file order: the shape without geometry with 0 corners, the two under the "T" assemblies,
    // and the two bolts. A reference to the empty "Shape" would turn a 3 into a 0.
    EXPECT_EQ(perNode, (std::vector<std::size_t>{0, 3, 3, 3, 3})) << text;
}

// The variants file of the example scene: a material variant, a set over a geometry variant, and the
// geometry variant itself.
TEST(VariantsXmlWriter, WritesGroupsSetsAndOneNodeVariantPerNode)
{
    Fixture f;
    const std::uint32_t roof = f.scene->Insert(Assembly("Roof"), f.root);
    const std::uint32_t door = f.scene->Insert(Assembly("Door"), f.root);

    auto paint = MakeCounted<VariantMaterial>(NODE_ID_NONE, wxString("Paint"));
    paint->AddState("Red");
    paint->AddState("Blue");
    // State 1 is "Blue", which becomes the Default of the written MaterialVariant.
    paint->activeState = 1;
    f.scene->AddVariant(paint);
    // The set names the geometry variant, which comes after it in the table.
    const std::uint32_t lookID = f.scene->ReserveVariantID(), partsID = f.scene->ReserveVariantID();
    ASSERT_NE(partsID, NODE_ID_NONE);
    auto look = MakeCounted<VariantSet>(lookID, wxString("Look"));
    look->AddState("Day");
    look->AddState("Night");
    look->AddVariant(partsID);
    // The arguments are state, member and value. SHOW_ALL for Day gives !Enable for every node of
    // Parts, HIDE_ALL for Night gives !Disable.
    look->SetMemberState(0, 0, Variant::SHOW_ALL);
    look->SetMemberState(1, 0, Variant::HIDE_ALL);
    auto parts = MakeCounted<VariantGeometry>(partsID, wxString("Parts"));
    parts->AddNode(roof);
    parts->AddNode(door);
    // The missing node keeps its place and is written as the name <unknown>, with its angle
    // brackets escaped for XML.
    parts->AddNode(4242);   // no such node
    parts->AddState("Red");   // the same name as a state of Paint
    // Only Roof is turned on for this state, so Door comes out as !Disable.
    parts->SetNodeState(0, roof, true);
    f.scene->AddVariant(parts);
    f.scene->AddVariant(look);
    f.scene->AddVariant(MakeCounted<VariantCamera>(NODE_ID_NONE, wxString("Views")));

    wxMemoryOutputStream memory;
    ASSERT_TRUE(VariantsXmlWriter(memory, *f.scene).Write());
    const std::string xml = Text(memory);
    // The lines that every written VariantSet has in common, before its references.
    const std::string set = "<HotKey/>\n      <SequentialAnimation>false</SequentialAnimation>\n      <Script/>\n";
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Variants>\n"
        "  <VariantGroup comment=\"\" name=\"Paint\">\n"
        "    <VariantSet comment=\"\" default-viewpoint=\"\" name=\"Red\">\n      " + set +
        "      <MaterialVariantRef state=\"Red\" ref=\"Paint\"/>\n    </VariantSet>\n"
        "    <VariantSet comment=\"\" default-viewpoint=\"\" name=\"Blue\">\n      " + set +
        "      <MaterialVariantRef state=\"Blue\" ref=\"Paint\"/>\n    </VariantSet>\n  </VariantGroup>\n"
        "  <MaterialVariant base=\"Paint\" name=\"Paint\">\n    <Default ref=\"Blue\"/>\n"
        "    <State name=\"!Next\">\n      <HotKey/>\n    </State>\n    <State name=\"!Next (Loop)\">\n      <HotKey/>\n    </State>\n"
        "    <State name=\"!Previous\">\n      <HotKey/>\n    </State>\n    <State name=\"!Previous (Loop)\">\n      <HotKey/>\n    </State>\n"
        "    <State name=\"Red\">\n      <HotKey/>\n    </State>\n    <State name=\"Blue\">\n      <HotKey/>\n    </State>\n"
        "  </MaterialVariant>\n"
        "  <VariantGroup comment=\"\" name=\"Look\">\n"
        "    <VariantSet comment=\"\" default-viewpoint=\"\" name=\"Day\">\n      " + set +
        "      <NodeVariantRef state=\"!Enable\" ref=\"Roof\"/>\n      <NodeVariantRef state=\"!Enable\" ref=\"Door\"/>\n"
        "      <NodeVariantRef state=\"!Enable\" ref=\"&lt;unknown&gt;\"/>\n    </VariantSet>\n"
        "    <VariantSet comment=\"\" default-viewpoint=\"\" name=\"Night\">\n      " + set +
        "      <NodeVariantRef state=\"!Disable\" ref=\"Roof\"/>\n      <NodeVariantRef state=\"!Disable\" ref=\"Door\"/>\n"
        "      <NodeVariantRef state=\"!Disable\" ref=\"&lt;unknown&gt;\"/>\n    </VariantSet>\n  </VariantGroup>\n";
    // Compares the start of the document exactly; the parts after it are looked up one by one
    // below, which leaves their order open.
    EXPECT_EQ(xml.substr(0, expected.size()), expected) << xml;
    // One NodeVariant per node, however many sets name it.
    const auto count = [&](const std::string& part) {
        std::size_t n = 0;
        // Goes on one character after each hit, so every occurrence is counted.
        for (std::size_t at = xml.find(part); at != std::string::npos; at = xml.find(part, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<NodeVariant base=\"Roof\" name=\"Roof\">\n    <Default ref=\"!Enable\"/>\n"
                    "    <State name=\"!Enable\">\n      <HotKey/>\n    </State>\n"
                    "    <State name=\"!Disable\">\n      <HotKey/>\n    </State>\n"
                    "    <State name=\"!Toggle\">\n      <HotKey/>\n    </State>\n  </NodeVariant>"),
              1u)
        << xml;
    // The blank after the name keeps NodeVariantRef out of the count. The three are Roof, Door and
    // the unknown node.
    EXPECT_EQ(count("<NodeVariant "), 3u);
    // The geometry variant's own state "Red" is the document's second: its set name gets the shared counter.
    EXPECT_TRUE(Contains(xml, "  <VariantGroup comment=\"\" name=\"Parts\">\n    <VariantSet comment=\"\" default-viewpoint=\"\" name=\"Red_0\">\n"
                              "      " + set + "      <NodeVariantRef state=\"!Enable\" ref=\"Roof\"/>\n"
                              "      <NodeVariantRef state=\"!Disable\" ref=\"Door\"/>\n"))
        << xml;
    // A camera variant without states leaves just an empty group.
    EXPECT_TRUE(Contains(xml, "  <VariantGroup comment=\"\" name=\"Views\"/>\n")) << xml;
}

TEST(VariantsXmlWriter, ASceneWithoutVariantsWritesNothing)
{
    Fixture f;
    wxMemoryOutputStream memory;
    // With no variants Write returns false and leaves the stream untouched, without even the XML
    // declaration.
    EXPECT_FALSE(VariantsXmlWriter(memory, *f.scene).Write());
    EXPECT_EQ(memory.GetSize(), 0u);

    // A material variant without states: only its empty group.
    f.scene->AddVariant(MakeCounted<VariantMaterial>(NODE_ID_NONE, wxString("Bare")));
    wxMemoryOutputStream bare;
    ASSERT_TRUE(VariantsXmlWriter(bare, *f.scene).Write());
    EXPECT_EQ(Text(bare), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Variants>\n  <VariantGroup comment=\"\" name=\"Bare\"/>\n</Variants>\n");
}

}  // namespace
}  // namespace KELO

namespace KELO {
namespace {

// Quoting and unquoting have to be inverse for any name, while text with backslashes that are not
// escapes must survive unquoting unchanged.
TEST(FhsQuoted, WhatTheWriterEscapesReadsBackAndOtherBackslashesStay)
{
    for (const wxString& text : {wxString("plain"), wxString("say \"hi\""), wxString("a\\b\\"), wxString::FromUTF8("\xE8\xBD\xA6 \xF0\x9F\x9A\x97 \xC3\xA9"),
                                 wxString("\\u{41}"), wxString()}) {
        const std::string quoted = FhsQuote(text);
        // The first unescaped quote must be the one appended here, so its position equals the
        // length of the quoted text, which is 0 for the empty string.
        EXPECT_EQ(FhsClosingQuote(quoted + "\" rest"), quoted.size()) << quoted;
        EXPECT_EQ(FhsUnquote(quoted), text) << quoted;
    }
    // Texts of files that know no escapes: a backslash before anything else, and escapes that name no
    // character beyond ISO 8859-1 or are cut short, are read as they stand.
    const struct {
        // Bytes as they would stand in a file. A byte above 0x7F is read as ISO 8859-1, so 0xE9
        // gives the e with an acute accent. The two complete escapes that are refused for their
        // size or range are 110000, past the last Unicode code point 10FFFF, and D800, a
        // surrogate.
        std::string bytes;
        wxString text;
    } asWritten[] = {
        {"C:\\models\\tex.png", "C:\\models\\tex.png"},
        {"\\u{41}", "\\u{41}"},
        {"\\u{110000}", "\\u{110000}"},
        {"\\u{D800}", "\\u{D800}"},
        {"\\u{8F66", "\\u{8F66"},
        {"\\u{}", "\\u{}"},
        {"end\\", "end\\"},
        {"\xE9t\xE9", wxString::FromUTF8("\xC3\xA9t\xC3\xA9")},
    };
    for (const auto& c : asWritten) EXPECT_EQ(FhsUnquote(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(FhsClosingQuote("no end"), std::string_view::npos);
    // The quote at position 2 follows a backslash and is skipped, so the one at 4 ends the text.
    EXPECT_EQ(FhsClosingQuote("a\\\"b\"c"), 4u);
}

}  // namespace
}  // namespace KELO
