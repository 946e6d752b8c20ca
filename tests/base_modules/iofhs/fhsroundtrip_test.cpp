/*
 * Builds scenes in memory, exports them to FHS files in a temporary folder, imports those files
 * again and compares what comes back with what went in. Nodes and materials are looked up by name,
 * not by the IDs they had before. Most of the cases go through one helper that exports, imports,
 * drains the log and checks its records. The others call the export directly, to see it fail, to
 * read its log or to look at the files it leaves. The log has to be drained before its records are
 * read.
 */
#include "iofhs/iofhs.h"

#include "base_modules/importtesting.h"
#include "core/scene/scenetesting.h"
#include "scene/materials/material.h"
#include "scene/geometry/geometrytext.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/nodes/switchnode.h"
#include "scene/variants/variantmaterial.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::Node;
using Testing::Translation;

class FHSRoundTrip : public Testing::ImportFixture {
protected:
    FHSRoundTrip() : ImportFixture("IOFhs", &IOFhs::Create) {}

    // Gives a node only when exactly one bears the name: none and two or more both give null. A
    // test that asserts the result therefore also checks that the node was not written twice.
    static CountedPtr<SceneNode> Named(const Scene& scene, const wxString& name)
    {
        std::vector<std::uint32_t> found;
        scene.FindNodesByName(name, false, found);
        return found.size() == 1 ? scene.GetNode(found[0]) : CountedPtr<SceneNode>();
    }

    // The scene made from the export of this one, with every record logged on the way checked to be
    // no error.
    CountedPtr<Scene> RoundTrip(const CountedPtr<Scene>& scene, const std::string& file)
    {
        // A failed export ends here with null, as a failed import does below, so callers assert
        // the result before they dereference it.
        if (!IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(file))) return CountedPtr<Scene>();
        CountedPtr<Scene> back = Import(file);
        DrainLog();
        // A higher level is a milder record: warnings pass, while errors and anything graver fail
        // the test. The expectation does not stop the run, so each bad record is reported with its
        // text.
        for (const Testing::LogRecord& record : log.Records()) EXPECT_GT(record.level, LOG_ERROR) << record.text;
        return back;
    }

    static std::string Contents(const std::string& file)
    {
        // Binary mode keeps line endings as they are in the file. A file that cannot be opened
        // gives an empty string, not an error, which is enough for a search or a failure message.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
};

// A scene of the name with its root.
CountedPtr<Scene> Rooted(std::uint16_t id, const wxString& name)
{
    // The root goes in with no parent, and the tests then ask the scene for its ID. They hang
    // their nodes below it.
    CountedPtr<Scene> scene = Testing::NewScene(id, name);
    scene->Insert(MakeCounted<SceneNode>(wxString("top"), SceneNode::ROOT), NODE_ID_NONE);
    return scene;
}

CountedPtr<GeometryTriangles> Quad()
{
    // Each call makes a new object. Shapes share a geometry only when they are given the same ID
    // from AddGeometry, not because both were made here.
    auto quad = MakeCounted<GeometryTriangles>(NODE_ID_NONE);
    quad->vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad->normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    quad->texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad->indices = {0, 1, 2, 3, 0, 2};
    // Each entry holds its first index and its kind. The quad starts at 0 and takes indices 0, 1,
    // 2, 3; the line starts at 4 and takes the remaining 0, 2, a diagonal. Two kinds in one mesh
    // show that the boundary between them survives.
    quad->primitives = {{0, GeometryTriangles::QUADS}, {4, GeometryTriangles::LINES}};
    return quad;
}

TEST_F(FHSRoundTrip, ASceneComesBackWithItsNodesMaterialsGeometryAndLightsBesideItsVariantsFile)
{
    CountedPtr<Scene> scene = Testing::NewScene(5, "Car");
    const std::uint32_t root = scene->Insert(MakeCounted<SceneNode>(wxString("top"), SceneNode::ROOT), NODE_ID_NONE);
    auto paint = MakeCounted<Material>(wxString("Paint \"red\""));
    paint->diffuse = {0.8f, 0.1f, 0.2f, 0.5f};
    paint->ambient = {0.2f, 0.05f, 0.05f, 1};
    paint->specular = {0.5f, 0.5f, 0.5f, 1};
    paint->shininess = 40;
    paint->renderStateFlags = Material::RENDER_BLENDED | Material::RENDER_DOUBLE_SIDED;
    paint->blendSource = Material::BLEND_SRC_ALPHA;
    paint->blendDestination = Material::BLEND_ONE_MINUS_SRC_ALPHA;
    const std::uint32_t paintID = scene->AddMaterial(paint);
    // One geometry for three shapes, the two doors and the speaker, so that sharing can be checked
    // after the import.
    const std::uint32_t quad = scene->AddGeometry(Quad());

    const wxString wide = wxString::FromUTF8("\xE8\xBD\xA6\xE8\xBA\xAB body");   // beyond ISO 8859-1
    const std::uint32_t body = scene->Insert(Assembly(wide), root);
    scene->SetLocalMatrix(body, Translation(1, 2, 3));
    // Every shape made here gets the same geometry and the same material; only the name and the
    // parent differ.
    const auto shape = [&](const wxString& name, std::uint32_t parent) {
        const std::uint32_t id = scene->Insert(Node<GeometryNode>(name), parent);
        scene->SetGeometry(id, quad);
        scene->SetMaterial(id, paintID);
        return id;
    };
    shape("door \"left\"", body);
    const std::uint32_t right = shape("door right", body);
    // Relative to the body at (1, 2, 3), so in the world this door stands at (1, 2, 8). The check
    // further down fails if the export loses either matrix or applies one twice.
    scene->SetLocalMatrix(right, Translation(0, 0, 5));

    auto lamp = Node<LightNode>("Lamp");
    lamp->light.type = Light::SPOT;
    // The fourth component is 2, beyond the usual range of a colour, so a clamp to 1 on the way
    // would show in the comparison.
    lamp->light.diffuse = {1, 0.5f, 0.25f, 2};
    lamp->light.angle = 30;
    lamp->light.exponent = 2;
    lamp->light.attenuation = {1, 0.5f, 0};
    const std::uint32_t lampID = scene->Insert(lamp, root);
    scene->SetLocalMatrix(lampID, Translation(0, 10, 0));

    const std::uint32_t toggle = scene->Insert(Node<SwitchNode>("Toggle"), root);
    scene->Insert(Assembly("first"), toggle);
    scene->Insert(Assembly("second"), toggle);
    // Children count from 0, so 1 chooses "second". The children are inserted first, so that the
    // index has something to refer to.
    scene->SetActiveChild(toggle, 1);
    auto horn = Node<SoundSourceNode>("Horn");
    horn->gain = 0.5f;
    const std::uint32_t hornID = scene->Insert(horn, root);
    shape("speaker", hornID);   // a sound node's child

    auto colours = MakeCounted<VariantMaterial>(NODE_ID_NONE, wxString("Colours"));
    colours->AddState("Red");
    colours->AddState("Blue");
    scene->AddVariant(colours);

    const std::string file = dir.File("car.fhs");
    // The steps of RoundTrip are done by hand here, because the variants file is looked at between
    // the export and the import.
    ASSERT_TRUE(IO().ExportScene(scene, root, wxString::FromUTF8(file)));
    const std::string xml = Contents(file + ".xml");
    // Variants do not go into the FHS file itself but into a second one beside it, whose name is
    // the full file name with ".xml" added, here car.fhs.xml.
    EXPECT_NE(xml.find("<MaterialVariant base=\"Colours\" name=\"Colours\">"), std::string::npos) << xml;

    CountedPtr<Scene> back = Import(file);
    ASSERT_TRUE(back);
    DrainLog();
    for (const Testing::LogRecord& record : log.Records()) EXPECT_GT(record.level, LOG_ERROR) << record.text;
    // The switch's choice is one of the children it has: nothing to warn about.
    for (const Testing::LogRecord& record : log.Records()) EXPECT_EQ(record.text.find("activeChild"), std::string::npos) << record.text;

    // Names, including quotes and characters beyond ISO 8859-1, and where each node is in the world.
    const CountedPtr<SceneNode> backBody = Named(*back, wide);
    ASSERT_TRUE(backBody) << Contents(file);
    // Transforming the origin by the world matrix gives the place of the node, with the matrices
    // of all its parents applied.
    EXPECT_EQ(back->GetNodeWorldMatrix(backBody->id.load()).TransformPoint({0, 0, 0}), (Vector3{1, 2, 3}));
    const CountedPtr<SceneNode> left = Named(*back, "door \"left\""), backRight = Named(*back, "door right");
    ASSERT_TRUE(left && backRight) << Contents(file);
    EXPECT_EQ(left->parentID.load(), backBody->id.load());
    EXPECT_EQ(back->GetNodeWorldMatrix(backRight->id.load()).TransformPoint({0, 0, 0}), (Vector3{1, 2, 8}));

    // The geometry is written once and shared again; its arrays come back as they were.
    const auto& leftShape = static_cast<const GeometryNode&>(*left);
    const auto& rightShape = static_cast<const GeometryNode&>(*backRight);
    // IDs are compared only within the imported scene. Equal ones mean that a single geometry was
    // made for both doors, not two equal copies.
    EXPECT_EQ(leftShape.geometryID.load(), rightShape.geometryID.load());
    const CountedPtr<GeometryTriangles> mesh = MeshOf(*back, leftShape);
    ASSERT_TRUE(mesh);
    // The right door serves as the source, but any of the three shapes would do, since they share
    // the geometry.
    const CountedPtr<GeometryTriangles> original = MeshOf(*scene, static_cast<const GeometryNode&>(*scene->GetNode(right)));
    EXPECT_EQ(mesh->vertices, original->vertices);
    EXPECT_EQ(mesh->normals, original->normals);
    EXPECT_EQ(mesh->texCoords, original->texCoords);
    EXPECT_EQ(mesh->indices, original->indices);
    // The size is asserted, not just expected, because the next lines index both entries.
    ASSERT_EQ(mesh->primitives.size(), 2u);
    EXPECT_EQ(mesh->primitives[0].type, GeometryTriangles::QUADS);
    EXPECT_EQ(mesh->primitives[1].type, GeometryTriangles::LINES);

    // The material by its name, with its colours and state.
    const CountedPtr<Material> material = MaterialOf(*back, leftShape);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->name, "Paint \"red\"");
    EXPECT_EQ(material->diffuse, paint->diffuse);
    EXPECT_EQ(material->ambient.x, paint->ambient.x);
    EXPECT_EQ(material->shininess, 40);
    // The flags are tested one by one, so others that the reader may set do not fail the test.
    EXPECT_TRUE(material->renderStateFlags & Material::RENDER_BLENDED);
    EXPECT_TRUE(material->renderStateFlags & Material::RENDER_DOUBLE_SIDED);
    EXPECT_EQ(material->blendSource, Material::BLEND_SRC_ALPHA);
    EXPECT_EQ(material->blendDestination, Material::BLEND_ONE_MINUS_SRC_ALPHA);

    // The light with its kind, colour, intensity, cone and place; the switch's choice; the sound and
    // the child it had, beside it in the same place.
    const CountedPtr<SceneNode> backLamp = Named(*back, "Lamp");
    // The kind is asserted before the cast below, which is not checked at run time and would read
    // a wrong object if the node came back as another type.
    ASSERT_TRUE(backLamp && backLamp->type == SceneNode::LIGHT);
    const Light& light = static_cast<const LightNode&>(*backLamp).light;
    EXPECT_EQ(light.type, Light::SPOT);
    EXPECT_EQ(light.diffuse, lamp->light.diffuse);
    EXPECT_EQ(light.angle, 30);
    EXPECT_EQ(light.exponent, 2);
    EXPECT_EQ(light.attenuation, lamp->light.attenuation);
    EXPECT_EQ(back->GetNodeWorldMatrix(backLamp->id.load()).TransformPoint({0, 0, 0}), (Vector3{0, 10, 0}));
    const CountedPtr<SceneNode> backToggle = Named(*back, "Toggle");
    ASSERT_TRUE(backToggle && backToggle->type == SceneNode::SWITCH);
    // The file holds both children of this switch, so the index is the same before and after.
    EXPECT_EQ(static_cast<const SwitchNode&>(*backToggle).activeChild.load(), 1);
    const CountedPtr<SceneNode> backHorn = Named(*back, "Horn");
    ASSERT_TRUE(backHorn && backHorn->type == SceneNode::SOUND_SOURCE);
    EXPECT_EQ(static_cast<const SoundSourceNode&>(*backHorn).gain, 0.5f);
    EXPECT_TRUE(Named(*back, "speaker")) << Contents(file);
}

// The children of a switch by kind, and the one chosen.
struct SwitchCase {
    // One letter for each child, in order. With its position the letter also makes the name: "caa"
    // gives c0, a1 and a2.
    const char* children;   // a: assembly, c: camera, s: sound with a child
    // An index from 0 into the children of the scene before the export, cameras included, or one
    // of the ACTIVE_CHILD constants.
    std::int64_t chosen;
    // The name "*" stands for all children shown.
    const char* shown;      // the name of the child shown after the round trip, or "" for none
};

TEST_F(FHSRoundTrip, SwitchesShowTheChildTheyShowedBefore)
{
    // The index of the choice can shift in the file, so the cases compare names. In "caa" the
    // camera drops out and index 2 becomes 1. In "asa" the assembly for the sound's children comes
    // in after s1 and index 2 becomes 3. Writing the old index unchanged would show the wrong
    // child in both.
    const SwitchCase CASES[] = {
        {"caa", 2, "a2"},   // a camera is left out of the file
        {"sa", 1, "a1"},    // the sound's children follow it in an assembly of their own
        {"asa", 2, "a2"},
        {"sa", 0, "s0"},
        {"aa", SwitchNode::ACTIVE_CHILD_ALL, "*"},
        {"aa", SwitchNode::ACTIVE_CHILD_NONE, ""},
        {"ca", 0, ""},      // the camera chosen: nothing of the file is shown
    };
    std::uint16_t id = 10;
    for (const SwitchCase& c : CASES) {
        // All cases run in one test, so this puts the letters and the choice of the current one
        // into each failure message.
        SCOPED_TRACE(std::string(c.children) + " " + std::to_string(c.chosen));
        // Each case has its own scene ID, 10 to 16, though all of them write over the same file.
        CountedPtr<Scene> scene = Rooted(id++, "Switches");
        const std::uint32_t toggle = scene->Insert(Node<SwitchNode>("Toggle"), scene->GetRootID());
        for (std::size_t k = 0; c.children[k]; ++k) {
            const wxString name = wxString::Format("%c%zu", c.children[k], k);
            if (c.children[k] == 'c') {
                scene->Insert(Node<Camera>(name), toggle);
            } else if (c.children[k] == 's') {
                const std::uint32_t sound = scene->Insert(Node<SoundSourceNode>(name), toggle);
                // The sound needs a child, or the export would have no assembly to add beside it
                // and the index would not shift.
                scene->Insert(Assembly(name + "kid"), sound);
            } else {
                scene->Insert(Assembly(name), toggle);
            }
        }
        // Set after all children are in, since the choice refers to their positions.
        scene->SetActiveChild(toggle, c.chosen);
        CountedPtr<Scene> back = RoundTrip(scene, dir.File("switch.fhs"));
        ASSERT_TRUE(back);
        const CountedPtr<SceneNode> backToggle = Named(*back, "Toggle");
        ASSERT_TRUE(backToggle && backToggle->type == SceneNode::SWITCH);
        std::vector<CountedPtr<SceneNode>> children;
        back->GetChildren(backToggle->id.load(), children);
        std::string shown;
        // Counts the shown children and keeps the name of the last one. With none shown the name
        // stays empty, which is what the "" cases expect.
        std::size_t active = 0;
        for (const CountedPtr<SceneNode>& child : children)
            if (child->active.load()) ++active, shown = child->name.utf8_string();
        // For "*" the count must match the children that came back.
        if (std::string(c.shown) == "*") EXPECT_EQ(active, children.size());
        else EXPECT_EQ(shown, c.shown) << Contents(dir.File("switch.fhs"));
        // A name alone would not reveal a second child shown before it. For "sa" with 0 chosen, s0
        // must be visible and the assembly with its child must not.
        if (std::string(c.shown) != "*") EXPECT_LE(active, 1u);
    }
}

TEST_F(FHSRoundTrip, HiddenNodesLightsSwitchedOffAndLevelsKeepTheirVisibility)
{
    CountedPtr<Scene> scene = Rooted(5, "Hidden");
    const std::uint32_t root = scene->GetRootID();
    const std::uint32_t quad = scene->AddGeometry(Quad());
    const std::uint32_t part = scene->Insert(Assembly("part"), root);
    const std::uint32_t shape = scene->Insert(Node<GeometryNode>("hidden shape"), part);
    scene->SetGeometry(shape, quad);
    // Only the shape is hidden and its parent stays visible. The checks below look at both, so a
    // state that spreads to the parent is found.
    scene->SetActive(shape, 0, 0);
    const std::uint32_t hiddenPart = scene->Insert(Assembly("hidden part"), root);
    scene->SetActive(hiddenPart, 0, 0);
    auto lamp = Node<LightNode>("Pink lamp");
    lamp->light.type = Light::POINT;
    lamp->light.diffuse = {1, 0.4f, 0.7f, 1};
    const std::uint32_t lampID = scene->Insert(lamp, root);
    scene->SetActive(lampID, 0, 0);
    // Levels of detail as the VRML reader makes them: every level shown, the levels the nodes themselves.
    const std::uint32_t lod = scene->Insert(Node<LODNode>("Detail"), root);
    // This level and the next bear the same name, so Named would give null for them. They are
    // fetched as children of the LOD node instead.
    const std::uint32_t nearLevel = scene->Insert(Assembly("LOD"), lod);
    scene->Insert(Assembly("near"), nearLevel);
    const std::uint32_t farLevel = scene->Insert(Assembly("LOD"), lod);
    scene->Insert(Assembly("far"), farLevel);
    // This shape is a level itself, with no assembly around it. It is the one that gains a wrapper
    // on the way, so three levels go out and three come back.
    const std::uint32_t farthest = scene->Insert(Node<GeometryNode>("farthest"), lod);
    scene->SetGeometry(farthest, quad);
    // The ranges are set per child, by ID, and so only after the levels have been inserted.
    scene->SetLODRange(lod, nearLevel, 10);
    scene->SetLODRange(lod, farLevel, 50);
    scene->SetLODRange(lod, farthest, 100);

    CountedPtr<Scene> back = RoundTrip(scene, dir.File("hidden.fhs"));
    ASSERT_TRUE(back);
    const std::string text = Contents(dir.File("hidden.fhs"));
    // A node that is missing gives -1, which matches neither 0 nor 1: the expectation fails and
    // the test goes on without touching a null pointer.
    const auto activeOf = [&](const char* name) {
        const CountedPtr<SceneNode> node = Named(*back, name);
        EXPECT_TRUE(node) << name << "\n" << text;
        return node ? int(node->active.load()) : -1;
    };
    EXPECT_EQ(activeOf("hidden shape"), 0);
    EXPECT_EQ(activeOf("part"), 1);
    EXPECT_EQ(activeOf("hidden part"), 0);
    EXPECT_EQ(activeOf("Pink lamp"), 0);
    EXPECT_EQ(activeOf("farthest"), 1);
    // The levels that were levels come back as they were, shown; the node that was its own level comes
    // back inside a level of its own, which the file cannot help, and the log says so once.
    const CountedPtr<SceneNode> backLod = Named(*back, "Detail");
    ASSERT_TRUE(backLod);
    std::vector<CountedPtr<SceneNode>> levels;
    back->GetChildren(backLod->id.load(), levels);
    ASSERT_EQ(levels.size(), 3u) << text;
    for (const CountedPtr<SceneNode>& level : levels) {
        EXPECT_EQ(level->name, "LOD");
        EXPECT_EQ(level->active.load(), 1u) << text;
    }
    const CountedPtr<SceneNode> nearBack = Named(*back, "near");
    ASSERT_TRUE(nearBack);
    // The levels must keep their order, as the near one is looked for in the first.
    EXPECT_EQ(nearBack->parentID.load(), levels[0]->id.load());
    // RoundTrip has already required every record to be milder than an error, so this message may
    // be a warning but not an error.
    std::size_t told = 0;
    for (const Testing::LogRecord& record : log.Records())
        if (record.text.find("level of detail") != std::string::npos) ++told;
    EXPECT_EQ(told, 1u);
}

TEST_F(FHSRoundTrip, ABackgroundUnderTheRootComesBackThereWithItsMaterial)
{
    CountedPtr<Scene> scene = Rooted(5, "Sky");
    auto sky = MakeCounted<Material>(wxString("Sky blue"));
    sky->diffuse = {0.25f, 0.5f, 1, 1};
    sky->specular = {0.5f, 0.5f, 0.5f, 1};
    const std::uint32_t skyID = scene->AddMaterial(sky);
    auto background = Node<BackgroundNode>("Heaven");
    // The background names its material by ID and no shape uses it, so the material must reach the
    // file through the background or the material list.
    background->materialID = skyID;
    scene->Insert(background, scene->GetRootID());

    CountedPtr<Scene> back = RoundTrip(scene, dir.File("sky.fhs"));
    ASSERT_TRUE(back);
    const CountedPtr<SceneNode> heaven = Named(*back, "Heaven");
    ASSERT_TRUE(heaven && heaven->type == SceneNode::BACKGROUND) << Contents(dir.File("sky.fhs"));
    EXPECT_EQ(heaven->parentID.load(), back->GetRootID()) << Contents(dir.File("sky.fhs"));
    std::vector<CountedPtr<Material>> materials;
    back->GetMaterials(materials);
    // Exactly one material: the background must not bring a second copy of it.
    ASSERT_EQ(materials.size(), 1u) << Contents(dir.File("sky.fhs"));
    // The ID is looked up by name in the imported scene, because it need not be the one the
    // material had before.
    EXPECT_EQ(static_cast<const BackgroundNode&>(*heaven).materialID.load(), back->GetMaterialID("Sky blue"));
    EXPECT_EQ(materials[0]->specular, sky->specular);
}

TEST_F(FHSRoundTrip, MaterialsKeepTheirDepthFunction)
{
    CountedPtr<Scene> scene = Rooted(5, "Depth");
    // No node uses these materials, so they come back only if the export writes the scene's
    // materials and not just those its shapes refer to.
    for (const std::int32_t function : {515, 519, 513}) {
        // The name carries the value, such as "depth 515", so each material is found again and
        // compared with its own number.
        auto material = MakeCounted<Material>(wxString::Format("depth %d", function));
        material->depthFunc = function;
        scene->AddMaterial(material);
    }
    CountedPtr<Scene> back = RoundTrip(scene, dir.File("depth.fhs"));
    ASSERT_TRUE(back);
    for (const std::int32_t function : {515, 519, 513}) {
        const CountedPtr<Material> material = back->GetMaterial(back->GetMaterialID(wxString::Format("depth %d", function)));
        ASSERT_TRUE(material) << function;
        EXPECT_EQ(material->depthFunc, function);
    }
}

TEST_F(FHSRoundTrip, FilesTheSceneNamesAreFoundFromTheFolderOfTheExport)
{
    // A folder apart from the one exported to, so that the files named by the scene do not lie
    // beside the FHS file.
    Testing::TempDir models;
    // The content is no picture and need not be: the test checks only the path and that an image
    // was requested for it.
    const std::string wood = models.Write("maps/wood.png", "not really a picture");
    const std::string vertex = models.Write("shaders/car.vert", "void main() { gl_Position = vec4(0.0); }");
    const std::string horn = models.Write("horn.wav", "RIFF");
    CountedPtr<Scene> scene = Rooted(5, "Files");
    auto material = MakeCounted<Material>(wxString("Wood"));
    material->imageName = wxString::FromUTF8(wood);
    material->shader = std::make_unique<Shader>();
    material->shader->kind = Shader::KIND_GLSL;
    // A path goes in here, at index 3. After the import the text of that file is expected at index
    // 0, so the reader has to find and open it.
    material->shader->texts[3] = wxString::FromUTF8(vertex);
    const std::uint32_t woodID = scene->AddMaterial(material);
    const std::uint32_t plank = scene->Insert(Node<GeometryNode>("plank"), scene->GetRootID());
    scene->SetGeometry(plank, scene->AddGeometry(Quad()));
    scene->SetMaterial(plank, woodID);
    auto sound = Node<SoundSourceNode>("Horn");
    sound->dataSource = wxString::FromUTF8(horn);
    scene->Insert(sound, scene->GetRootID());
    auto silent = Node<SoundSourceNode>("Silent");   // a sound without a file
    scene->Insert(silent, scene->GetRootID());

    const std::string file = dir.File("elsewhere/files.fhs");
    // The folder is made before the export, which is not expected to create it.
    std::filesystem::create_directories(dir.Path() / "elsewhere");
    CountedPtr<Scene> back = RoundTrip(scene, file);
    ASSERT_TRUE(back);
    EXPECT_FALSE(log.Contains("lies outside the folder"));
    const CountedPtr<Material> backWood = back->GetMaterial(back->GetMaterialID("Wood"));
    ASSERT_TRUE(backWood);
    // Compared as paths, so that a different separator on Windows makes no difference.
    EXPECT_EQ(std::filesystem::path(backWood->imageName.utf8_string()), std::filesystem::path(wood)) << Contents(file);
    ASSERT_TRUE(backWood->shader);
    EXPECT_EQ(backWood->shader->texts[0], "void main() { gl_Position = vec4(0.0); }") << Contents(file);
    const std::vector<wxString> loads = ImagesRequested();
    EXPECT_NE(std::find(loads.begin(), loads.end(), wxString::FromUTF8(wood)), loads.end()) << Contents(file);
    const CountedPtr<SceneNode> backHorn = Named(*back, "Horn"), backSilent = Named(*back, "Silent");
    ASSERT_TRUE(backHorn && backSilent);
    EXPECT_EQ(static_cast<const SoundSourceNode&>(*backHorn).dataSource, wxString::FromUTF8(horn));
    // An empty source has to stay empty and not turn into the path of a folder.
    EXPECT_EQ(static_cast<const SoundSourceNode&>(*backSilent).dataSource, "");
}

TEST_F(FHSRoundTrip, InstancesKeepTheirGeometryWhateverElseBearsTheirName)
{
    // As the VRML reader makes it of an empty Shape { } and a sphere in a DEF'd Transform used twice:
    // every shape named "Shape", the two instances sharing one geometry.
    CountedPtr<Scene> scene = Rooted(5, "Spheres");
    const std::uint32_t root = scene->GetRootID();
    // A shape without geometry that bears the same name as the two below. Were geometries found
    // again by the name of a node, the instances could end up with this one's nothing.
    scene->Insert(Node<GeometryNode>("Shape"), root);
    const std::uint32_t sphere = scene->AddGeometry(Quad());
    for (int copy = 0; copy < 2; ++copy) {
        const std::uint32_t transform = scene->Insert(Assembly("T"), root);
        const std::uint32_t shape = scene->Insert(Node<GeometryNode>("Shape"), transform);
        scene->SetGeometry(shape, sphere);
    }
    CountedPtr<Scene> back = RoundTrip(scene, dir.File("spheres.fhs"));
    ASSERT_TRUE(back);
    std::size_t quads = 0;
    // All geometry nodes are walked, as a search for "Shape" finds three and Named would give
    // null.
    for (const CountedPtr<GeometryNode>& node : GeometryNodes(*back)) {
        const CountedPtr<GeometryTriangles> mesh = MeshOf(*back, *node);
        // The mesh is recognised by its six indices. The empty shape adds nothing to the count, so
        // two are expected.
        if (mesh && mesh->indices.size() == Quad()->indices.size()) ++quads;
    }
    EXPECT_EQ(quads, 2u) << Contents(dir.File("spheres.fhs"));
}

TEST_F(FHSRoundTrip, TheTextOfTextNodesIsLeftOutWithAWord)
{
    CountedPtr<Scene> scene = Rooted(5, "Labels");
    const std::uint32_t label = scene->Insert(Node<GeometryNode>("Label"), scene->GetRootID());
    scene->SetGeometry(label, scene->AddGeometry(MakeCounted<GeometryText>(NODE_ID_NONE)));
    // The export succeeds although the text is lost. The loss is only told in the log, with the
    // name of the node.
    ASSERT_TRUE(IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(dir.File("labels.fhs"))));
    DrainLog();
    EXPECT_TRUE(log.Contains("'Label'")) << log.FileContents();
    EXPECT_TRUE(log.Contains("text")) << log.FileContents();
}

TEST_F(FHSRoundTrip, AScenePastTheNestingTheReaderReadsIsRefusedWithAMessage)
{
    // The deepest nesting allowed and the first one refused, so a limit off by one in either
    // direction fails.
    for (const int levels : {100, 101}) {
        CountedPtr<Scene> scene = Rooted(5, "Deep");
        std::uint32_t parent = scene->GetRootID();
        // Each assembly becomes the parent of the next, from "level 0" to "level 99" when there
        // are 100.
        for (int k = 0; k < levels; ++k) parent = scene->Insert(Assembly(wxString::Format("level %d", k)), parent);
        const std::string file = dir.File(std::to_string(levels) + ".fhs");
        const bool written = IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(file));
        EXPECT_EQ(written, levels == 100);
        // A refused export must leave no file behind. The number of levels is in the file name, so
        // the file of the first pass cannot be mistaken for one of the second.
        EXPECT_EQ(std::filesystem::exists(file), levels == 100);
        if (!written) {
            DrainLog();
            EXPECT_TRUE(log.Contains("nested deeper than 100")) << log.FileContents();
            continue;
        }
        CountedPtr<Scene> back = Import(file);
        ASSERT_TRUE(back);
        // The innermost of the 100 assemblies: finding it shows that nothing was cut off at the
        // bottom.
        EXPECT_TRUE(Named(*back, "level 99"));
    }
}

TEST_F(FHSRoundTrip, AVariantsFileThatCannotBeWrittenIsAFailure)
{
    CountedPtr<Scene> scene = Testing::NewScene(5, "Car");
    const std::uint32_t root = scene->Insert(MakeCounted<SceneNode>(wxString("top"), SceneNode::ROOT), NODE_ID_NONE);
    scene->Insert(Assembly("part"), root);
    auto colours = MakeCounted<VariantMaterial>(NODE_ID_NONE, wxString("Colours"));
    colours->AddState("Red");
    scene->AddVariant(colours);
    // A folder where the variants file would go: the FHS file is written, the export still fails.
    const std::string file = dir.File("blocked.fhs");
    // A folder of that name cannot be opened as a file to write, which makes the failure the same
    // on every platform.
    std::filesystem::create_directory(file + ".xml");
    EXPECT_FALSE(IO().ExportScene(scene, root, wxString::FromUTF8(file)));
    // Without variants no variants file is written.
    const std::string plain = dir.File("plain.fhs");
    CountedPtr<Scene> bare = Testing::NewScene(6, "Bare");
    const std::uint32_t bareRoot = bare->Insert(MakeCounted<SceneNode>(wxString("top"), SceneNode::ROOT), NODE_ID_NONE);
    ASSERT_TRUE(IO().ExportScene(bare, bareRoot, wxString::FromUTF8(plain)));
    EXPECT_TRUE(std::filesystem::exists(plain));
    EXPECT_FALSE(std::filesystem::exists(plain + ".xml"));
}

TEST_F(FHSRoundTrip, AnExportWithoutVariantsTakesTheOldVariantsFileAway)
{
    CountedPtr<Scene> scene = Rooted(5, "Car");
    scene->Insert(Assembly("part"), scene->GetRootID());
    auto colours = MakeCounted<VariantMaterial>(NODE_ID_NONE, wxString("Colours"));
    colours->AddState("Red");
    // The ID is kept so that the variant can be removed between the two exports.
    const std::uint32_t coloursID = scene->AddVariant(colours);
    const std::string file = dir.File("car.fhs");
    ASSERT_TRUE(IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(file)));
    // Asserted first, since the absence of the file after the second export means something only
    // if it was there before.
    ASSERT_TRUE(std::filesystem::exists(file + ".xml"));
    ASSERT_TRUE(scene->RemoveVariant(coloursID));
    ASSERT_TRUE(IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(file)));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file + ".xml"));
    // One that cannot be taken away fails the export.
    std::filesystem::create_directory(file + ".xml");
    // The scene has no variants by now, so the failure comes from clearing the old file away and
    // not from writing a new one.
    EXPECT_FALSE(IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(file)));
}

}  // namespace
}  // namespace KELO
