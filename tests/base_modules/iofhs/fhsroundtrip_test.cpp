#include "iofhs/iofhs.h"

#include "base_modules/importtesting.h"
#include "core/scene/scenetesting.h"
#include "scene/materials/material.h"
#include "scene/nodes/lightnode.h"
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

    static CountedPtr<SceneNode> Named(const Scene& scene, const wxString& name)
    {
        std::vector<std::uint32_t> found;
        scene.FindNodesByName(name, false, found);
        return found.size() == 1 ? scene.GetNode(found[0]) : CountedPtr<SceneNode>();
    }

    static std::string Contents(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
};

CountedPtr<GeometryTriangles> Quad()
{
    auto quad = MakeCounted<GeometryTriangles>(NODE_ID_NONE);
    quad->vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad->normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    quad->texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad->indices = {0, 1, 2, 3, 0, 2};
    quad->primitives = {{0, GeometryTriangles::QUADS}, {4, GeometryTriangles::LINES}};
    return quad;
}

TEST_F(FHSRoundTrip, ASceneComesBackWithItsNodesMaterialsGeometryLightsAndVariants)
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
    const std::uint32_t quad = scene->AddGeometry(Quad());

    const wxString wide = wxString::FromUTF8("\xE8\xBD\xA6\xE8\xBA\xAB body");   // beyond ISO 8859-1
    const std::uint32_t body = scene->Insert(Assembly(wide), root);
    scene->SetLocalMatrix(body, Translation(1, 2, 3));
    const auto shape = [&](const wxString& name, std::uint32_t parent) {
        const std::uint32_t id = scene->Insert(Node<GeometryNode>(name), parent);
        scene->SetGeometry(id, quad);
        scene->SetMaterial(id, paintID);
        return id;
    };
    shape("door \"left\"", body);
    const std::uint32_t right = shape("door right", body);
    scene->SetLocalMatrix(right, Translation(0, 0, 5));

    auto lamp = Node<LightNode>("Lamp");
    lamp->light.type = Light::SPOT;
    lamp->light.diffuse = {1, 0.5f, 0.25f, 2};
    lamp->light.angle = 30;
    lamp->light.exponent = 2;
    lamp->light.attenuation = {1, 0.5f, 0};
    const std::uint32_t lampID = scene->Insert(lamp, root);
    scene->SetLocalMatrix(lampID, Translation(0, 10, 0));

    const std::uint32_t toggle = scene->Insert(Node<SwitchNode>("Toggle"), root);
    scene->Insert(Assembly("first"), toggle);
    scene->Insert(Assembly("second"), toggle);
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
    ASSERT_TRUE(IO().ExportScene(scene, root, wxString::FromUTF8(file)));
    const std::string xml = Contents(file + ".xml");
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
    EXPECT_EQ(back->GetNodeWorldMatrix(backBody->id.load()).TransformPoint({0, 0, 0}), (Vector3{1, 2, 3}));
    const CountedPtr<SceneNode> left = Named(*back, "door \"left\""), backRight = Named(*back, "door right");
    ASSERT_TRUE(left && backRight) << Contents(file);
    EXPECT_EQ(left->parentID.load(), backBody->id.load());
    EXPECT_EQ(back->GetNodeWorldMatrix(backRight->id.load()).TransformPoint({0, 0, 0}), (Vector3{1, 2, 8}));

    // The geometry is written once and shared again; its arrays come back as they were.
    const auto& leftShape = static_cast<const GeometryNode&>(*left);
    const auto& rightShape = static_cast<const GeometryNode&>(*backRight);
    EXPECT_EQ(leftShape.geometryID.load(), rightShape.geometryID.load());
    const CountedPtr<GeometryTriangles> mesh = MeshOf(*back, leftShape);
    ASSERT_TRUE(mesh);
    const CountedPtr<GeometryTriangles> original = MeshOf(*scene, static_cast<const GeometryNode&>(*scene->GetNode(right)));
    EXPECT_EQ(mesh->vertices, original->vertices);
    EXPECT_EQ(mesh->normals, original->normals);
    EXPECT_EQ(mesh->texCoords, original->texCoords);
    EXPECT_EQ(mesh->indices, original->indices);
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
    EXPECT_TRUE(material->renderStateFlags & Material::RENDER_BLENDED);
    EXPECT_TRUE(material->renderStateFlags & Material::RENDER_DOUBLE_SIDED);
    EXPECT_EQ(material->blendSource, Material::BLEND_SRC_ALPHA);
    EXPECT_EQ(material->blendDestination, Material::BLEND_ONE_MINUS_SRC_ALPHA);

    // The light with its kind, colour, intensity, cone and place; the switch's choice; the sound and
    // the child it had, beside it in the same place.
    const CountedPtr<SceneNode> backLamp = Named(*back, "Lamp");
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
    EXPECT_EQ(static_cast<const SwitchNode&>(*backToggle).activeChild.load(), 1);
    const CountedPtr<SceneNode> backHorn = Named(*back, "Horn");
    ASSERT_TRUE(backHorn && backHorn->type == SceneNode::SOUND_SOURCE);
    EXPECT_EQ(static_cast<const SoundSourceNode&>(*backHorn).gain, 0.5f);
    EXPECT_TRUE(Named(*back, "speaker")) << Contents(file);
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

}  // namespace
}  // namespace KELO
