/*
 * Builds scenes in memory, writes them as VRML and checks the result in two ways: against the text
 * itself, or by importing the file and comparing world positions, materials, lights and cameras
 * with the source. The fixture offers both paths, a writer on a memory stream and the module's
 * export to a file followed by its import. Other tests swap in streams that fail or throw, or run
 * the writer's tasks on separate threads, where the text must stay the same and a failure must end
 * the export. Broken meshes are made by changing a valid mesh after the scene has accepted it.
 */
#include "iovrml/iovrml.h"
#include "iovrml/vrmlwriter.h"

#include "base_modules/importtesting.h"
#include "core/scene/scenetesting.h"
#include "scene/geometry/geometrytext.h"
#include "scene/materials/material.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/switchnode.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::Node;
using Testing::Translation;

// An absolute limit for one component. Larger values such as shininess 64, a cone of 30 or a fov
// of 45 are compared to 1e-3 instead, since float rounding grows with the value.
constexpr float TOLERANCE = 1e-5f;

// A unit quad in z = 0 with normals and texture coordinates, written as one QUADS primitive.
CountedPtr<GeometryTriangles> Quad()
{
    auto quad = MakeCounted<GeometryTriangles>(NODE_ID_NONE);
    quad->vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad->normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    quad->texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    quad->indices = {0, 1, 2, 3};
    // A primitive holds only its start in indices and its kind, no length: it runs to the start of
    // the next primitive or to the end of the indices, here over all four corners.
    quad->primitives = {{0, GeometryTriangles::QUADS}};
    return quad;
}

// The world position of every triangle corner of the node's mesh, in walk order.
std::vector<Vector3> WorldCorners(const Scene& scene, const GeometryNode& node)
{
    // This reference keeps the geometry alive while mesh points into it. Anything but triangles,
    // text for instance, gives an empty list.
    const CountedPtr<Geometry> geometry = scene.GetGeometry(node.geometryID.load());
    const auto* mesh = dynamic_cast<const GeometryTriangles*>(geometry.Get());
    std::vector<Vector3> out;
    if (!mesh) return out;
    std::vector<std::uint32_t> triangles;
    mesh->GetTriangleIndices(triangles, false);
    const Matrix4 world = scene.GetNodeWorldMatrix(node.id.load());
    // The vertices are indexed without a check, so this relies on the walk to hand out only
    // indices below the vertex count, also for the broken lists tested further down.
    for (const std::uint32_t i : triangles) out.push_back(world.TransformPoint(mesh->vertices[i]));
    return out;
}

// Lets loops run over colour components; 3 gives w, as does any other value outside 0 to 2.
float At(const Vector4& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : c == 2 ? v.z : v.w; }

// Compares axis by axis, not by distance. A NaN on either side makes a comparison false, so it
// counts as not near.
bool Near(const Vector3& a, const Vector3& b, float tolerance = TOLERANCE)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

std::string Show(const Vector3& v)
{
    std::ostringstream text;
    text << v.x << " " << v.y << " " << v.z;
    return text.str();
}

// The nodes of a kind under the root, in tree order.
std::vector<CountedPtr<SceneNode>> NodesOf(const Scene& scene, SceneNode::SCENENODE_TYPE type)
{
    std::vector<CountedPtr<SceneNode>> nodes, out;
    scene.GetSubtreeNodes(nodes, scene.GetRootID(), false);
    for (const auto& node : nodes)
        if (node->type == type) out.push_back(node);
    return out;
}

// The matrix gives the light its place and its direction: the tests take the local origin as the
// position and the local -z axis as the direction it shines in. Angle and exponent are set for a
// spot only.
CountedPtr<LightNode> MakeLight(const wxString& name, Light::LIGHT_TYPE type, const Matrix4& matrix)
{
    auto node = Node<LightNode>(name);
    node->light.type = type;
    node->light.diffuse = {0.25f, 0.5f, 1, 0.75f};
    // A directional light keeps its default attenuation, and the comparison after reading back
    // leaves it out as well.
    if (type != Light::DIRECTIONAL) node->light.attenuation = {1, 0.5f, 0};
    if (type == Light::SPOT) {
        node->light.angle = 30;
        node->light.exponent = 2;
    }
    node->SetMatrix(matrix);
    return node;
}

// A scene of every node kind the writer handles, with names that clean to one identifier and a
// geometry and a material that two nodes share.
struct SampleScene {
    // "a.b", "a-b" and "a b" all clean to a_b, so they are expected back as a_b, a_b_1 and a_b_2
    // in the order they are written. The two materials likewise become Red_paint and Red_paint_1.
    CountedPtr<Scene> scene = Testing::NewScene(7, "sample");
    std::uint32_t root, part, first, second, mirrored, pointLight, sun, spot, shownAll, shownNone, camera;

    SampleScene()
    {
        auto rootNode = MakeCounted<SceneNode>(wxString("top"), SceneNode::ROOT);
        root = scene->Insert(rootNode, NODE_ID_NONE);

        auto red = MakeCounted<Material>(wxString("Red paint"));
        // The alpha of 0.5 goes with the blended flag set below; both are compared after reading
        // back.
        red->diffuse = {0.8f, 0.1f, 0.2f, 0.5f};
        // The file holds the ambient colour as a single factor of the diffuse one, so only a
        // multiple of diffuse can come back unchanged: 0.24 / 0.8, 0.03 / 0.1 and 0.06 / 0.2 all
        // give 0.3. The blue material has the factor 0.5.
        red->ambient = {0.24f, 0.03f, 0.06f, 0.5f};   // 0.3 of the diffuse colour
        red->specular = {0.5f, 0.5f, 0.5f, 1};
        red->emission = {0.1f, 0, 0, 1};
        red->shininess = 64;
        red->renderStateFlags = Material::RENDER_BLENDED;
        const std::uint32_t redID = scene->AddMaterial(red);
        auto blue = MakeCounted<Material>(wxString("Red-paint"));   // cleans to the same identifier
        blue->diffuse = {0, 0, 1, 1};
        blue->ambient = {0, 0, 0.5f, 1};
        const std::uint32_t blueID = scene->AddMaterial(blue);
        // One geometry for every shape of this scene, so the writer should define it at the first
        // shape and refer to it with USE afterwards.
        const std::uint32_t quad = scene->AddGeometry(Quad());

        part = scene->Insert(Assembly("Part"), root);
        // In these products the left matrix acts first, so the translation is not turned or scaled
        // by the factor before it; AwkwardScene shows this in text. Part passes its transform on
        // to the shapes, the sun and the camera below it.
        scene->SetLocalMatrix(part, Matrix4::Rotation({0, 1, 0}, 0.5f) * Translation(1, 2, 3));
        // The node must be in the scene before it gets its geometry and material, because both
        // setters work on the ID that Insert returns.
        const auto shape = [&](const wxString& name, std::uint32_t parent, std::uint32_t material) {
            const std::uint32_t id = scene->Insert(Node<GeometryNode>(name), parent);
            scene->SetGeometry(id, quad);
            scene->SetMaterial(id, material);
            return id;
        };
        first = shape("a.b", part, redID);
        scene->SetLocalMatrix(first, Translation(0, 0, 5));
        second = shape("a-b", part, redID);
        mirrored = shape("a b", root, blueID);
        // Mirrors the quad: x from 0 to 1 becomes 0 to -2 and then -4 to -6. The matrix reverses
        // the winding, which the writer has to express as a negative scale.
        scene->SetLocalMatrix(mirrored, Testing::Scale(-2, 1, 1) * Translation(-4, 0, 0));

        pointLight = scene->Insert(MakeLight("Bulb", Light::POINT, Translation(4, 5, 6)), root);
        // The sun hangs under Part, so its world direction comes from two rotations, its own and
        // the parent's.
        sun = scene->Insert(MakeLight("Sun", Light::DIRECTIONAL, Matrix4::Rotation({1, 0, 0}, -0.7f)), part);
        // Turning -z by 1.2 about y gives (-sin 1.2, 0, -cos 1.2), about (-0.932, 0, -0.362), the
        // direction looked for in the written text.
        spot = scene->Insert(MakeLight("Spot", Light::SPOT, Matrix4::Rotation({0, 1, 0}, 1.2f) * Translation(-3, 1, 2)), root);

        // A switch showing all its children, and one showing none.
        shownAll = scene->Insert(Node<SwitchNode>("All"), root);
        shape("all0", shownAll, redID);
        shape("all1", shownAll, blueID);
        // VRML's whichChoice selects one child or, with -1, none. Showing all is therefore
        // expected as a single choice, a Group of both children, with whichChoice 0.
        scene->SetActiveChild(shownAll, SwitchNode::ACTIVE_CHILD_ALL);
        shownNone = scene->Insert(Node<SwitchNode>("None"), root);
        shape("none0", shownNone, redID);
        scene->SetActiveChild(shownNone, SwitchNode::ACTIVE_CHILD_NONE);

        camera = scene->Insert(Node<Camera>("Cam"), part);
        scene->SetLocalMatrix(camera, Matrix4::Rotation({0, 1, 0}, 0.3f) * Translation(0, 1, 20));
    }
};

// Gives the tests two routes: Export runs a writer on memory and returns its text, while
// IO().ExportScene goes through the module to a file and also adds the six views around the scene.
class VRMLWriterTest : public Testing::ImportFixture {
protected:
    VRMLWriterTest() : ImportFixture("IOVrml", &IOVrml::Create) {}

    // The path is only named in the "#file" line of the text; the bytes go to the memory stream,
    // so no such folder is needed. extraCams asks for the six views.
    std::string Export(const Scene& scene, std::uint32_t nodeID, bool extraCams = false)
    {
        wxMemoryOutputStream memory;
        EXPECT_TRUE(VRMLWriter(memory, scene, "/some/folder/out.wrl").Export(nodeID, true, extraCams));
        // CopyTo fills a buffer the caller provides, so the string gets its full size first.
        std::string text(memory.GetSize(), '\0');
        memory.CopyTo(text.data(), text.size());
        return text;
    }

    // The log's warnings and errors, one a line.
    std::string Complaints()
    {
        // The log is drained before its records are read. More severe levels have lower numbers,
        // hence the comparison with <= below.
        DrainLog();
        std::string out;
        for (const Testing::LogRecord& record : log.Records())
            if (record.level <= LOG_WARNING) out += record.text + "\n";
        return out;
    }
};

// A round trip through the module. Names are cleaned on the way out, so shapes are matched by
// their cleaned names and then compared with the source nodes by position and look, not by ID.
TEST_F(VRMLWriterTest, ASceneReadsBackWithItsShapesMaterialsLightsAndViewpoints)
{
    SampleScene sample;
    Scene& scene = *sample.scene;
    const std::string file = dir.File("sample.wrl");
    ASSERT_TRUE(IO().ExportScene(sample.scene, sample.root, wxString::FromUTF8(file)));
    // The live scene keeps the user's names.
    EXPECT_EQ(scene.GetNode(sample.first)->name, "a.b");
    EXPECT_EQ(scene.GetNode(sample.second)->name, "a-b");

    CountedPtr<Scene> back = Import(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(Complaints(), "");

    // Shapes: the three quads and the switches' children, each where it was in the world, with its
    // normals and texture coordinates.
    std::map<wxString, std::uint32_t> expected = {{"a_b", sample.first}, {"a_b_1", sample.second}, {"a_b_2", sample.mirrored},
                                                  {"all0", 0},           {"all1", 0},              {"none0", 0}};
    // The shapes under the switches count too, the hidden one included: a switch that shows
    // nothing must still write its child.
    const auto shapes = GeometryNodes(*back);
    ASSERT_EQ(shapes.size(), expected.size());
    for (const auto& node : shapes) {
        ASSERT_TRUE(expected.count(node->name)) << node->name;
        std::uint32_t originalID = expected[node->name];
        // Zero marks the switches' children, for which the sample keeps no ID. Their names need no
        // cleaning, so the source node is found by name, and exactly one must match.
        if (!originalID) {
            std::vector<std::uint32_t> found;
            scene.FindNodesByName(node->name, false, found);
            ASSERT_EQ(found.size(), 1u);
            originalID = found[0];
        }
        const auto original = scene.GetNode(originalID);
        const auto& originalShape = static_cast<const GeometryNode&>(*original);
        // Corners are compared in walk order, so a changed triangle order or a flipped winding
        // fails even where the outline is the same. This covers the mirrored quad too.
        const std::vector<Vector3> want = WorldCorners(scene, originalShape), got = WorldCorners(*back, *node);
        ASSERT_EQ(got.size(), want.size()) << node->name;
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_TRUE(Near(got[k], want[k])) << node->name << " corner " << k << ": " << Show(got[k]) << " for " << Show(want[k]);
        const CountedPtr<GeometryTriangles> mesh = MeshOf(*back, *node);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->normals.size(), mesh->vertices.size()) << node->name;
        EXPECT_EQ(mesh->texCoords.size(), mesh->vertices.size()) << node->name;

        // Materials come back as they were, the ambient colour included.
        const CountedPtr<Material> want_m = scene.GetMaterial(originalShape.materialID.load());
        const CountedPtr<Material> got_m = MaterialOf(*back, *node);
        ASSERT_TRUE(got_m) << node->name;
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(At(got_m->diffuse, c), At(want_m->diffuse, c), TOLERANCE) << node->name << " diffuse " << c;
            EXPECT_NEAR(At(got_m->ambient, c), At(want_m->ambient, c), TOLERANCE) << node->name << " ambient " << c;
        }
        // The file has three numbers for these two colours, so their alpha is not compared.
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(At(got_m->specular, c), At(want_m->specular, c), TOLERANCE) << node->name;
            EXPECT_NEAR(At(got_m->emission, c), At(want_m->emission, c), TOLERANCE) << node->name;
        }
        // The file holds shininess divided by 128, so 64 is written as 0.5 and multiplied again on
        // reading.
        EXPECT_NEAR(got_m->shininess, want_m->shininess, 1e-3f) << node->name;
        EXPECT_EQ(got_m->renderStateFlags & Material::RENDER_BLENDED, want_m->renderStateFlags & Material::RENDER_BLENDED);
    }

    // The switches come back as switches: the one that showed all shows its one choice, the group of
    // both children; the one that showed none still shows none.
    std::map<wxString, std::int64_t> switches;
    // Maps each switch by name to its active child; comparing whole maps also catches a switch
    // that is missing or one too many.
    for (const auto& node : NodesOf(*back, SceneNode::SWITCH)) switches[node->name] = static_cast<const SwitchNode&>(*node).activeChild.load();
    EXPECT_EQ(switches, (std::map<wxString, std::int64_t>{{"All", 0}, {"None", -1}}));

    // Lights: kind, colour, intensity, attenuation, where they stand and where they shine.
    const std::uint32_t lightIDs[] = {sample.pointLight, sample.sun, sample.spot};
    const auto lights = NodesOf(*back, SceneNode::LIGHT);
    ASSERT_EQ(lights.size(), 3u);
    for (const std::uint32_t id : lightIDs) {
        const auto original = scene.GetNode(id);
        const Light& want = static_cast<const LightNode&>(*original).light;
        const LightNode* got = nullptr;
        // The three lights have different names that cleaning leaves alone, so the name is enough
        // to pair them.
        for (const auto& light : lights)
            if (light->name == original->name) got = static_cast<const LightNode*>(light.Get());
        ASSERT_TRUE(got) << original->name;
        EXPECT_EQ(got->light.type, want.type) << original->name;
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(At(got->light.diffuse, c), At(want.diffuse, c), TOLERANCE) << original->name;
        if (want.type != Light::DIRECTIONAL) EXPECT_TRUE(Near(got->light.attenuation, want.attenuation)) << original->name;
        if (want.type == Light::SPOT) EXPECT_NEAR(got->light.angle, want.angle, 1e-3f);
        const Matrix4 wantWorld = scene.GetNodeWorldMatrix(id), gotWorld = back->GetNodeWorldMatrix(got->id.load());
        // A directional light has no meaningful position and a point light no direction, so each
        // kind is checked only for what it has. Both are taken in world space, because the nodes
        // above the light may differ after the round trip.
        if (want.type != Light::DIRECTIONAL)
            EXPECT_TRUE(Near(gotWorld.TransformPoint({0, 0, 0}), wantWorld.TransformPoint({0, 0, 0}))) << original->name;
        if (want.type != Light::POINT)
            EXPECT_TRUE(Near(gotWorld.TransformVector({0, 0, -1}), wantWorld.TransformVector({0, 0, -1})))
                << original->name << ": " << Show(gotWorld.TransformVector({0, 0, -1})) << " for "
                << Show(wantWorld.TransformVector({0, 0, -1}));
    }

    // The camera comes back as a viewpoint where it was, looking where it looked; the six views around
    // the scene (on by default) come with it.
    auto cameras = NodesOf(*back, SceneNode::CAMERA);
    // Seven is the sample's one camera and the six added views. Only names starting with
    // VIEWPOINTCam are kept, which leaves the one that can be compared.
    ASSERT_EQ(cameras.size(), 7u);
    std::erase_if(cameras, [](const auto& camera) { return !camera->name.StartsWith("VIEWPOINTCam"); });
    ASSERT_EQ(cameras.size(), 1u);
    const Matrix4 wantCamera = scene.GetNodeWorldMatrix(sample.camera), gotCamera = back->GetNodeWorldMatrix(cameras[0]->id.load());
    // The position gets a wider tolerance: the camera stands about 20 units out and passes through
    // its parent's rotation, so rounding weighs more than in a direction of length 1.
    EXPECT_TRUE(Near(gotCamera.TransformPoint({0, 0, 0}), wantCamera.TransformPoint({0, 0, 0}), 1e-4f));
    EXPECT_TRUE(Near(gotCamera.TransformVector({0, 0, -1}), wantCamera.TransformVector({0, 0, -1})));
    // The sample sets no fov, so 45 degrees is the value expected without one.
    EXPECT_NEAR(static_cast<const Camera&>(*cameras[0]).fov, 45.0f, 1e-3f);
}

// Looks at the text itself, since a round trip would not show a geometry written twice or a name
// defined twice.
TEST_F(VRMLWriterTest, TheTextNamesEveryDefOnceAndWritesWhatViewersRead)
{
    SampleScene sample;
    // The extra views are asked for because the last pattern below looks for one of them.
    const std::string text = Export(*sample.scene, sample.root, true);

    // Every DEF name is unique in the file, and every USE names one defined before it.
    std::set<std::string> defined;
    // Matches come in file order, so the set holds just the names defined so far, and a USE that
    // precedes its DEF is caught.
    const std::regex word(R"((DEF|USE) ([^\s]+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        if ((*it)[1] == "DEF")
            EXPECT_TRUE(defined.insert(name).second) << "DEF " << name << " twice";
        else
            EXPECT_TRUE(defined.count(name)) << "USE " << name << " before its DEF";
    }

    struct Case {
        const char* what;
        const char* pattern;
    };
    // The angles are in radians: 30 degrees is 0.5235988, expected for beamWidth as well as
    // cutOffAngle. The ambient factor may print as 0.3 or just below, as 0.24 / 0.8 is rounded.
    // The mirrored shape has scale -2 -1 -1 instead of -2 1 1; the two differ by a half turn about
    // x, which a rotation can make up for. The direction's middle number may be 0 or -0.
    const Case cases[] = {
        {"the date in one form whatever the locale", R"(\n#Date: \d{4}-\d{2}-\d{2}\n)"},
        {"the marker on the first line", R"(^#VRML V2\.0 utf8 KELOexporter\n)"},
        {"the shared geometry used again", R"(geometry USE a_b_IndexedFaceSet\n)"},
        {"the shared material used again", R"(appearance USE Red_paint\n)"},
        {"the other material under a name of its own", R"(appearance DEF Red_paint_1 Appearance)"},
        {"a quad as two triangles", R"(coordIndex \[ 0 1 2 -1 0 2 3 -1\])"},
        {"all children shown: one choice that groups them", R"(Switch \{\n\t*choice \[\n\t*Group \{\n\t*children \[(.*\n)*\t*\]\n\t*whichChoice 0\n)"},
        {"no child shown", R"(whichChoice -1\n)"},
        {"the point light's location", R"(PointLight \{\n(\t.*\n)*\tlocation 4 5 6\n)"},
        {"the spot light's cone", R"(\tcutOffAngle 0\.5235988\d*\n)"},
        {"the spot light's fall-off", R"(\tbeamWidth 0\.5235988\d*\n)"},
        {"the spot light's direction", R"(SpotLight \{\n(\t.*\n)*\tdirection -0\.932039\d* -?0 -0\.362357\d*\n)"},
        {"the material's ambient share", R"(\tambientIntensity 0\.(3|2999999)\d*\n)"},
        {"a mirroring matrix as a negative scale", R"(scale -2 -1 -1\n)"},
        {"six views around the scene", R"(DEF VIEWPOINT__YDIR Viewpoint)"},
    };
    for (const Case& c : cases) EXPECT_TRUE(std::regex_search(text, std::regex(c.pattern))) << c.what << "\n" << text;
}

// Two nodes share one text geometry and a third has its own, so the test covers DEF and USE for
// text as well as the font fields, first in the written form and then after reading back.
TEST_F(VRMLWriterTest, TextShapesAreWrittenOnceAndReadBackWithTheirFontStyle)
{
    CountedPtr<Scene> scene = Testing::NewScene(8, "texts");
    const std::uint32_t root = scene->Insert(MakeCounted<SceneNode>(wxString("top"), SceneNode::ROOT), NODE_ID_NONE);
    // Takes plain ints and narrows them to the 8-bit fields of the geometry. Size, spacing and
    // font name keep their defaults until they are changed below.
    const auto text = [&](const wxString& content, int family, int style, GeometryText::Justify major, GeometryText::Justify minor) {
        auto geometry = MakeCounted<GeometryText>(NODE_ID_NONE);
        geometry->text = content;
        geometry->fontFamily = static_cast<std::uint8_t>(family);
        geometry->fontStyle = static_cast<std::uint8_t>(style);
        geometry->majorJustify = major;
        geometry->minorJustify = minor;
        return scene->AddGeometry(geometry);
    };
    // The trailing line break counts: the text is written as three strings, "Exit", "here" and an
    // empty one, and joining them with line breaks gives the same text back. Family 4 is written
    // as SANS and style 6 as BOLDITALIC.
    const std::uint32_t sign = text("Exit\nhere\n", 4, 6, GeometryText::MIDDLE, GeometryText::END);
    {
        const CountedPtr<Geometry> g = scene->GetGeometry(sign);
        // GetGeometry hands out a const object, so the cast is needed to change it in place. This
        // has to happen before the export reads it.
        auto& t = const_cast<GeometryText&>(static_cast<const GeometryText&>(*g));
        t.size = 2.5f;
        t.spacing = 1.25f;
    }
    // Covers the other branches: one line without a list, quotes that need a backslash, and family
    // 7, for which the font's own name is written.
    const std::uint32_t label = text("say \"hi\"", 7, 2, GeometryText::END, GeometryText::FIRST);
    {
        const CountedPtr<Geometry> g = scene->GetGeometry(label);
        const_cast<GeometryText&>(static_cast<const GeometryText&>(*g)).fontName = "DejaVu Sans";
    }
    const auto shape = [&](const wxString& name, std::uint32_t geometry) {
        const std::uint32_t id = scene->Insert(Node<GeometryNode>(name), root);
        scene->SetGeometry(id, geometry);
        return id;
    };
    shape("Sign", sign);
    // The same geometry again, so this Shape must refer to Sign_Text, the name made from the first
    // node that used it.
    shape("Again", sign);
    shape("Label", label);

    const std::string written = Export(*scene, root);
    EXPECT_NE(written.find("DEF Sign Shape {\n\tgeometry DEF Sign_Text Text {\n\t\tstring [\n\t\t\t\"Exit\"\n\t\t\t\"here\"\n"
                           "\t\t\t\"\"\n\t\t]\n\t\tfontStyle FontStyle {\n\t\t\tfamily \"SANS\"\n"
                           "\t\t\tjustify [\"MIDDLE\" \"END\"]\n\t\t\tsize 2.5\n\t\t\tspacing 1.25\n\t\t\tstyle \"BOLDITALIC\"\n"
                           "\t\t}\n\t}\n}\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("DEF Again Shape {\n\tgeometry USE Sign_Text\n}\n"), std::string::npos) << written;
    // A single string and a single justify value stand without brackets. The minor justification
    // FIRST is not written, and neither are size and spacing, which Label leaves at their
    // defaults: style follows justify directly.
    EXPECT_NE(written.find("\t\tstring \"say \\\"hi\\\"\"\n\t\tfontStyle FontStyle {\n\t\t\tfamily \"DejaVu Sans\"\n"
                           "\t\t\tjustify \"END\"\n\t\t\tstyle \"BOLD\"\n"),
              std::string::npos)
        << written;

    const std::string file = dir.File("texts.wrl");
    ASSERT_TRUE(IO().ExportScene(scene, root, wxString::FromUTF8(file)));
    CountedPtr<Scene> back = Import(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(Complaints(), "");
    std::map<std::string, const GeometryText*> texts;
    // Holds a reference to each geometry, since texts has only raw pointers. Without it they could
    // dangle, and comparing two of them would prove nothing.
    std::vector<CountedPtr<Geometry>> keep;
    for (const auto& node : GeometryNodes(*back)) {
        keep.push_back(back->GetGeometry(node->geometryID.load()));
        texts[node->name.utf8_string()] = dynamic_cast<const GeometryText*>(keep.back().Get());
    }
    ASSERT_EQ(texts.size(), 3u);
    // A name that did not come back, or came back as another kind of geometry, gives a null
    // pointer in the map and stops the test before it is used.
    for (const char* name : {"Sign", "Again", "Label"}) ASSERT_TRUE(texts[name]) << name;
    EXPECT_EQ(texts["Sign"], texts["Again"]);   // still one geometry
    const GeometryText& s = *texts["Sign"];
    EXPECT_EQ(s.text, "Exit\nhere\n");
    EXPECT_EQ(s.fontFamily, 4);
    EXPECT_EQ(s.fontStyle, 6);
    EXPECT_EQ(s.majorJustify, GeometryText::MIDDLE);
    EXPECT_EQ(s.minorJustify, GeometryText::END);
    // Exact comparison is right here: 2.5 and 1.25 have exact binary forms, and their short
    // decimals read back to the same floats.
    EXPECT_EQ(s.size, 2.5f);
    EXPECT_EQ(s.spacing, 1.25f);
    const GeometryText& l = *texts["Label"];
    EXPECT_EQ(l.text, "say \"hi\"");
    EXPECT_EQ(l.fontFamily, 7);
    EXPECT_EQ(l.fontName, "DejaVu Sans");
    EXPECT_EQ(l.fontStyle, 2);
    EXPECT_EQ(l.majorJustify, GeometryText::END);
    EXPECT_EQ(l.minorJustify, GeometryText::FIRST);
}

// An unsupported font value must not cost the text itself: the string is written with an empty
// FontStyle, and both values are logged as errors. The style 0x20 appears there in decimal, 32.
TEST_F(VRMLWriterTest, TextWithAFontTheFormatCannotNameIsWrittenWithoutItAndLogged)
{
    CountedPtr<Scene> scene = Testing::NewScene(8, "texts");
    const std::uint32_t root = scene->Insert(MakeCounted<SceneNode>(wxString("top"), SceneNode::ROOT), NODE_ID_NONE);
    auto geometry = MakeCounted<GeometryText>(NODE_ID_NONE);
    geometry->text = "plain";
    geometry->fontFamily = 0;
    geometry->fontStyle = 0x20;   // underlined
    const std::uint32_t id = scene->Insert(Node<GeometryNode>("T"), root);
    scene->SetGeometry(id, scene->AddGeometry(geometry));
    const std::string written = Export(*scene, root);
    EXPECT_NE(written.find("\t\tstring \"plain\"\n\t\tfontStyle FontStyle {\n\t\t}\n"), std::string::npos) << written;
    DrainLog();
    EXPECT_TRUE(log.Has("<IOVrml>ExportGeometry Text: unsupported fontFamily (0)", LOG_ERROR));
    EXPECT_TRUE(log.Has("<IOVrml>ExportGeometry Text: unsupported fontStyle (32)", LOG_ERROR));
}

// A stream that takes a given number of bytes and then fails, as a full disk does.
class FillingStream : public wxOutputStream {
public:
    explicit FillingStream(std::size_t room) : room(room) {}

protected:
    size_t OnSysWrite(const void*, size_t size) override
    {
        // Takes what still fits and reports the rest as an error: with room 100, a write of 60
        // leaves 40, and the next 60 takes 40 and sets the error. A write that just fits is no
        // error.
        const std::size_t taken = std::min(size, room);
        room -= taken;
        if (taken < size) m_lasterror = wxSTREAM_WRITE_ERROR;
        return taken;
    }

private:
    std::size_t room;
};

// The file without its "#Date:" line, the one line that changes from day to day.
std::string WithoutDate(std::string text)
{
    // Erases up to and including the line break, hence the + 1. If there were no line break, npos
    // + 1 wraps to 0 and the count becomes so large that erase removes the rest of the text.
    const std::size_t at = text.find("#Date: ");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

// A mesh of floats that are awkward to print (denormals, -0, tiny and huge values, NaN and the
// infinities) in triangles, lines and points, under a transform and with a material.
struct AwkwardScene {
    CountedPtr<Scene> scene = Testing::NewScene(4, "awkward");
    std::uint32_t root;

    AwkwardScene()
    {
        const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
        root = scene->Insert(MakeCounted<SceneNode>(wxString("top"), SceneNode::ROOT), NODE_ID_NONE);
        auto mesh = MakeCounted<GeometryTriangles>(NODE_ID_NONE);
        mesh->vertices = {{1e-45f, -0.0f, 1e-7f},     {1e21f, nan, inf},
                          {-inf, 0.1f, 123456789.0f}, {std::numeric_limits<float>::max(), std::numeric_limits<float>::min(), -2.5e-3f},
                          {99999992.0f, 1e8f, 0.001f}, {-1.0f / 3, 16777217.0f, 5e-4f}};
        mesh->normals = {{0, -0.0f, 1}, {0.70710677f, 0.70710677f, 0}, {-1e-30f, 1, 0},
                         {0.6f, 0.8f, 0},   {nan, -inf, 1e-40f},              {0, 0, -1}};
        mesh->texCoords = {{0.333333f, 1e-4f}, {1, 0}, {-0.0f, 2.5f}, {1e-38f, 7}, {0.5f, 0.25f}, {1e10f, -1e-10f}};
        // Indices 0 to 5 are two triangles, 6 and 7 the line from 5 to 0, 8 and 9 the strip from 3
        // to 1, and 10 the point 5. Vertex 5 is in no triangle, so the face set lists five points
        // and not six.
        mesh->indices = {0, 1, 2, 2, 3, 4, 5, 0, 3, 1, 5};
        mesh->primitives = {{0, GeometryTriangles::TRI_LIST}, {6, GeometryTriangles::LINES}, {8, GeometryTriangles::LINE_STRIP},
                            {10, GeometryTriangles::POINTS}};
        auto material = MakeCounted<Material>(wxString("odd"));
        material->diffuse = {0.1f, 1e-6f, -0.0f, 1};
        material->ambient = {0.01f, 0, 0, 1};
        material->shininess = 0.3f;
        const std::uint32_t materialID = scene->AddMaterial(material);
        const std::uint32_t node = scene->Insert(Node<GeometryNode>("awk"), root);
        scene->SetGeometry(node, scene->AddGeometry(mesh));
        scene->SetMaterial(node, materialID);
        // Written as separate translation and scale: 12345.678 stays as it is although the scale
        // has 0.5 for z, and the -0 in x comes out as 0.
        scene->SetLocalMatrix(node, Testing::Scale(2, 3, 0.5f) * Translation(-0.0f, 1e-39f, 12345.678f));
    }
};

// The text these numbers have always been written with: a change of how the writer puts its text
// together must leave every byte as it was.
TEST_F(VRMLWriterTest, AwkwardNumbersAreWrittenExactlyAsBefore)
{
    AwkwardScene awkward;
    const std::string want =
        "#VRML V2.0 utf8 KELOexporter\n"
        "\n"
        "#Produced by KELO VRML97 exporter\n"
        "\n"
        "#file /some/folder/out.wrl\n"
        "\n"
        "Transform {\n"
        "\ttranslation 0 1e-39 12345.678\n"
        "\tscale 2 3 0.5\n"
        "\tchildren [\n"
        "\t\tDEF awk Shape {\n"
        "\t\t\tappearance DEF odd Appearance {\n"
        "\t\t\t\tmaterial Material {\n"
        "\t\t\t\t\tdiffuseColor 0.1 1e-6 -0\n"
        "\t\t\t\t\tambientIntensity 0.099999994\n"
        "\t\t\t\t\tspecularColor 0 0 0\n"
        "\t\t\t\t\temissiveColor 0 0 0\n"
        "\t\t\t\t\tshininess 0.00234375\n"
        "\t\t\t\t}\n"
        "\t\t\t}\n"
        "\t\t\tgeometry DEF awk_IndexedFaceSet IndexedFaceSet {\n"
        "\t\t\t\tsolid FALSE\n"
        "\t\t\t\tcoord Coordinate {\n"
        "\t\t\t\t\tpoint [1e-45 -0 1e-7, 1e21 1.#IND000 1.#INF000, -1.#INF000 0.1 1.2345679e8, 3.4028235e38 1.1754944e-38 -0.0025, 99999992 1e8 0.001]\n"
        "\t\t\t\t}\n"
        "\t\t\t\tnormal Normal {\n"
        "\t\t\t\t\tvector [0 -0 1, 0.70710677 0.70710677 0, -1e-30 1 0, 0.6 0.8 0, 1.#IND000 -1.#INF000 1e-40]\n"
        "\t\t\t\t}\n"
        "\t\t\t\ttexCoord TextureCoordinate {\n"
        "\t\t\t\t\tpoint [0.333333 1e-4, 1 0, -0 2.5, 1e-38 7, 0.5 0.25]\n"
        "\t\t\t\t}\n"
        "\t\t\t\tcoordIndex [ 0 1 2 -1 2 3 4 -1]\n"
        "\t\t\t}\n"
        "\t\t}\n"
        "\t\tDEF awk_Lines Shape {\n"
        "\t\t\tappearance USE odd\n"
        "\t\t\tgeometry IndexedLineSet {\n"
        "\t\t\t\tcoord Coordinate {\n"
        "\t\t\t\t\tpoint [-0.33333334 16777216 5e-4, 1e-45 -0 1e-7, 3.4028235e38 1.1754944e-38 -0.0025, 1e21 1.#IND000 1.#INF000]\n"
        "\t\t\t\t}\n"
        "\t\t\t\tcoordIndex [ 0 1 -1 2 3 -1]\n"
        "\t\t\t}\n"
        "\t\t}\n"
        "\t\tDEF awk_Points Shape {\n"
        "\t\t\tappearance USE odd\n"
        "\t\t\tgeometry PointSet {\n"
        "\t\t\t\tcoord Coordinate {\n"
        "\t\t\t\t\tpoint [-0.33333334 16777216 5e-4]\n"
        "\t\t\t\t}\n"
        "\t\t\t}\n"
        "\t\t}\n"
        "\t]\n"
        "}\n";
    EXPECT_EQ(WithoutDate(Export(*awkward.scene, awkward.root)), want);
}

// A mesh whose lists run over several chunks of text, of float bit patterns of every kind.
CountedPtr<Scene> LargeMeshScene(std::uint32_t& root)
{
    auto scene = Testing::NewScene(5, "large");
    root = scene->Insert(MakeCounted<SceneNode>(wxString("top"), SceneNode::ROOT), NODE_ID_NONE);
    auto mesh = MakeCounted<GeometryTriangles>(NODE_ID_NONE);
    // With four triangles per vertex this makes 160000 triangles and 480000 corners. The corners
    // start 0 7919 24729, then 9 7928 24738, as 40009 is 9 more than the vertex count. The product
    // needs 64 bits: 159999 * 40009 is about 6.4 billion.
    constexpr std::uint32_t VERTICES = 40000;
    std::uint32_t bits = 12345;
    const auto next = [&] {
        // A fixed seed and unsigned arithmetic that wraps give the same bits in every run, so
        // texts from separate exports can be compared. Reinterpreted as floats, the patterns can
        // be NaN, infinite or denormal too.
        bits = bits * 1664525u + 1013904223u;
        return std::bit_cast<float>(bits);
    };
    for (std::uint32_t v = 0; v < VERTICES; ++v) {
        mesh->vertices.push_back({next(), static_cast<float>(v) * 0.001f, next()});
        mesh->normals.push_back({next(), next(), -0.0f});
        mesh->texCoords.push_back({next(), 1e-7f * static_cast<float>(v)});
    }
    // Corners in a scrambled order, so that the new numbering differs from the old, and more triangles
    // than vertices: the corner list is the longest.
    for (std::uint64_t t = 0; t < 4 * VERTICES; ++t)
        for (const std::uint64_t k : {0u, 7919u, 104729u}) mesh->indices.push_back(static_cast<std::uint32_t>((t * 40009u + k) % VERTICES));
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    const std::uint32_t node = scene->Insert(Node<GeometryNode>("big"), root);
    scene->SetGeometry(node, scene->AddGeometry(mesh));
    return scene;
}

// Runs every task on a thread of its own, started last first; the first exception a task throws is
// thrown again once all have ended.
void LastFirstOnThreadsOfTheirOwn(std::size_t count, const std::function<void(std::size_t)>& task)
{
    std::mutex lock;
    std::exception_ptr failure;
    std::vector<std::thread> threads;
    // Testing before decrementing lets the unsigned counter end at 0 without wrapping, and a count
    // of 0 starts nothing. The lambda copies t, which goes on changing; the rest it shares by
    // reference.
    for (std::size_t t = count; t-- > 0;)
        threads.emplace_back([&, t] {
            try {
                task(t);
            } catch (...) {
                // Several tasks can fail at once; the lock lets just the first exception be kept.
                const std::lock_guard<std::mutex> guard(lock);
                if (!failure) failure = std::current_exception();
            }
        });
    // All threads are joined before anything is thrown: destroying a running std::thread would end
    // the program, and the threads still use the locals above.
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

// Chunks made in any order on other threads reach the file in order: the text is that of the writer
// on one thread, also through the module's export, which makes them on the kernel's pool.
TEST_F(VRMLWriterTest, ListsMadeSideBySideAreWrittenInOrder)
{
    std::uint32_t root = 0;
    const CountedPtr<Scene> scene = LargeMeshScene(root);
    const std::string file = dir.File("large.wrl");
    // An empty function leaves the writer without a parallel run, which gives the text of one
    // thread that the others are measured against.
    const auto write = [&](const VRMLWriter::ParallelFor& run) {
        wxMemoryOutputStream memory;
        VRMLWriter writer(memory, *scene, wxString::FromUTF8(file));
        if (run) writer.SetParallelFor(run);
        EXPECT_TRUE(writer.Export(root, true, false));
        std::string text(memory.GetSize(), '\0');
        memory.CopyTo(text.data(), text.size());
        return WithoutDate(text);
    };
    const std::string alone = write(nullptr);
    // The writer numbers vertices by first use: the corners 0 7919 24729 and 9 7928 24738 become 0
    // 1 2 and 3 4 5. The size check after it makes sure that there is enough text to be split.
    ASSERT_NE(alone.find("coordIndex [ 0 1 2 -1 3 4 5 -1"), std::string::npos);
    ASSERT_GT(alone.size(), 2'000'000u);

    const std::string lastFirst = write(LastFirstOnThreadsOfTheirOwn);
    // Compared as a bool so that a failure does not print megabytes of text; mismatch then finds
    // the first byte that differs.
    EXPECT_TRUE(lastFirst == alone) << "the texts differ from byte "
                                    << std::mismatch(lastFirst.begin(), lastFirst.end(), alone.begin(), alone.end()).first - lastFirst.begin();

    // The module adds views around the scene before the shapes: the shapes' text is the same.
    ASSERT_TRUE(IO().ExportScene(scene, root, wxString::FromUTF8(file)));
    std::ifstream in(file, std::ios::binary);
    const std::string exported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the part from the shape onwards can be compared, as the views come before it. That tail
    // must end the reference text and be at most 1000 bytes shorter, so a short fragment cannot
    // pass for the whole list.
    const std::size_t shape = exported.find("DEF big Shape");
    ASSERT_NE(shape, std::string::npos);
    const std::string shapes = exported.substr(shape);
    EXPECT_TRUE(alone.ends_with(shapes) && shapes.size() + 1000 > alone.size())
        << "the module's export differs from the text of one thread";
}

// The triangles written are those of the mesh's walk, whatever its triangle lists look like: lists that
// end mid-triangle, corners past the vertices, starts that go back or lie past the end; also where the
// corners are checked side by side (a corner past the vertices in the last of several blocks).
TEST_F(VRMLWriterTest, TheTrianglesOfEveryKindOfListAreWritten)
{
    using P = GeometryTriangles::Primitive;
    constexpr auto LIST = GeometryTriangles::TRI_LIST;
    struct Case {
        const char* what;
        std::vector<std::uint32_t> indices;
        std::vector<P> primitives;
    };
    // 90000 corners over five vertices. The last triangle would be 4 0 1 and becomes 4 9 1, so
    // that the only bad index lies at the far end of the list.
    std::vector<std::uint32_t> long_;   // 30000 triangles, the last naming a vertex the mesh lacks
    for (std::uint32_t t = 0; t < 30000; ++t)
        for (const std::uint32_t k : {0u, 1u, 2u}) long_.push_back(t == 29999 && k == 1 ? 9 : (t + k) % 5);
    // No expected triangles are listed: the walk over the source mesh provides them. A list ends
    // where the next one starts, so in the second case the first list has the four indices 0 1 2 3
    // and the second starts at 1 2 4. A start of 50 lies past the six indices there are.
    const Case cases[] = {
        {"two lists", {0, 1, 2, 2, 3, 4}, {P{0, LIST}, P{3, LIST}}},
        {"a list ending mid-triangle before another", {0, 1, 2, 3, 1, 2, 4}, {P{0, LIST}, P{4, LIST}}},
        {"a last list ending mid-triangle", {0, 1, 2, 3, 4}, {P{0, LIST}}},
        {"a corner past the vertices", {0, 1, 2, 2, 9, 4, 1, 3, 4}, {P{0, LIST}}},
        {"a start that goes back", {0, 1, 2, 2, 3, 4, 4, 0, 1}, {P{0, LIST}, P{6, LIST}, P{3, LIST}}},
        {"a start past the end", {0, 1, 2, 2, 3, 4}, {P{0, LIST}, P{50, LIST}}},
        {"a first list starting late", {4, 4, 0, 1, 2, 3}, {P{2, LIST}}},
        {"a list beside a fan", {0, 1, 2, 3, 4}, {P{0, LIST}, P{3, GeometryTriangles::TRI_FAN}}},
        {"a corner past the vertices in the last block", long_, {P{0, LIST}}},
    };
    for (const Case& c : cases) {
        auto scene = Testing::NewScene(4, "lists");
        const std::uint32_t root = scene->Insert(MakeCounted<SceneNode>(wxString("top"), SceneNode::ROOT), NODE_ID_NONE);
        auto mesh = MakeCounted<GeometryTriangles>(NODE_ID_NONE);
        // The coordinates differ between vertices on every axis, vertex 3 being (3, 18, 4), so a
        // corner taken from the wrong vertex cannot go unnoticed.
        for (int v = 0; v < 5; ++v) mesh->vertices.push_back({float(v), float(2 * v * v), float(7 - v)});
        mesh->indices = {0, 1, 2};
        mesh->primitives = {P{0, LIST}};
        // Scene::AddGeometry refuses broken arrays: the valid mesh is changed in place once added.
        const std::uint32_t geometry = scene->AddGeometry(mesh);
        mesh->indices = c.indices;
        mesh->primitives = c.primitives;
        const std::uint32_t node = scene->Insert(Node<GeometryNode>("lists"), root);
        scene->SetGeometry(node, geometry);
        // Taken after the mesh was changed, so it describes the broken lists and not the valid
        // triangle the scene accepted.
        const std::vector<Vector3> want = WorldCorners(*scene, static_cast<const GeometryNode&>(*scene->GetNode(node)));
        // Both ways of writing must give the same triangles, because checking corners in blocks
        // follows a path of its own.
        for (const bool sideBySide : {false, true}) {
            const std::string file = dir.File("lists.wrl");
            {
                // The stream closes at the end of this block; the import below must not read a
                // file that is only partly flushed.
                std::ofstream text(file, std::ios::binary);
                wxMemoryOutputStream memory;
                VRMLWriter writer(memory, *scene, wxString::FromUTF8(file));
                if (sideBySide) writer.SetParallelFor(LastFirstOnThreadsOfTheirOwn);
                ASSERT_TRUE(writer.Export(root, true, false)) << c.what;
                std::string bytes(memory.GetSize(), '\0');
                memory.CopyTo(bytes.data(), bytes.size());
                text << bytes;
            }
            const CountedPtr<Scene> back = Import(file);
            ASSERT_TRUE(back) << c.what;
            // The file read back must cause no warning either: broken input may cost triangles but
            // must not lead to a broken file.
            ASSERT_EQ(Complaints(), "") << c.what;
            const auto shapes = GeometryNodes(*back);
            ASSERT_EQ(shapes.size(), 1u) << c.what;
            const std::vector<Vector3> got = WorldCorners(*back, *shapes[0]);
            ASSERT_EQ(got.size(), want.size()) << c.what << (sideBySide ? ", side by side" : "");
            for (std::size_t k = 0; k < want.size(); ++k)
                ASSERT_TRUE(Near(got[k], want[k])) << c.what << " corner " << k << ": " << Show(got[k]) << " for " << Show(want[k]);
        }
    }
}

// A stream that throws once it has taken `room` bytes.
class ThrowingStream : public wxOutputStream {
public:
    explicit ThrowingStream(std::size_t room) : room(room) {}

private:
    std::size_t OnSysWrite(const void*, std::size_t size) override
    {
        // Unlike FillingStream, this takes nothing of a write that is too long and throws out of
        // the writer, so the failure arrives as an exception and not as a stream state.
        if (size > room) throw std::runtime_error("stream full");
        room -= size;
        return size;
    }
    std::size_t room;
};

// A chunk that cannot be written ends the export with the failure; the tasks making or waiting to make
// the chunks after it end too instead of waiting for ever.
TEST_F(VRMLWriterTest, AListThatCannotBeWrittenEndsEveryTask)
{
    std::uint32_t root = 0;
    const CountedPtr<Scene> scene = LargeMeshScene(root);
    // A full export first, only to find where the corner list starts, so that the second limit
    // falls inside it.
    const std::string whole = Export(*scene, root);
    const std::size_t corners = whole.find("coordIndex [");
    ASSERT_NE(corners, std::string::npos);
    // Early in the points, and early in the corners, where the chunks after the failed one are more than
    // the writer makes ahead.
    for (const std::size_t room : {std::size_t(300'000), corners + 200'000}) {
        ThrowingStream stream(room);
        VRMLWriter writer(stream, *scene, "large.wrl");
        // This runner joins its threads before it throws again, so a task left waiting for a chunk
        // would keep the test from ending.
        writer.SetParallelFor(LastFirstOnThreadsOfTheirOwn);
        EXPECT_THROW(writer.Export(root, true, false), std::runtime_error) << room;
    }
}

// A stream that reports an error must make Export return false, whether there is room for nothing,
// for 100 bytes or for 2000. The module must fail as clearly when the target cannot be created.
TEST_F(VRMLWriterTest, AWriteThatFailsIsAFailureAndKeepsTheOldFile)
{
    SampleScene sample;
    for (const std::size_t room : {std::size_t(0), std::size_t(100), std::size_t(2000)}) {
        FillingStream full(room);
        EXPECT_FALSE(VRMLWriter(full, *sample.scene, "out.wrl").Export(sample.root, true, false)) << room;
    }

    // Through the module: a target that cannot be made is reported and a former file stays untouched.
    const std::string missing = dir.File("missing/out.wrl");
    EXPECT_FALSE(IO().ExportScene(sample.scene, sample.root, wxString::FromUTF8(missing)));
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A folder already has the target's name: the export must fail and leave it in place.
    const std::string folder = dir.File("taken.wrl");
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(IO().ExportScene(sample.scene, sample.root, wxString::FromUTF8(folder)));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// The arrays contradict each other here, and the writer must keep to their real sizes and still
// write the parts that hold.
TEST_F(VRMLWriterTest, HostileMeshesAreWrittenWithoutReadingPastTheirArrays)
{
    auto scene = Testing::NewScene(3, "bad");
    const std::uint32_t root = scene->Insert(MakeCounted<SceneNode>(wxString("top"), SceneNode::ROOT), NODE_ID_NONE);
    // Scene::AddGeometry refuses broken arrays, so the broken mesh is put straight into a node's reach
    // through a valid one that is then changed in place.
    auto mesh = Quad();
    const std::uint32_t geometry = scene->AddGeometry(mesh);
    // The quad has four vertices, so 99 and 7 name none. The triangle list keeps 0 1 2, the lines
    // get 99 0 2, an odd number of indices, and the strip 7 1. The last two primitives both start
    // at 8, and one has a kind made by casting 42.
    mesh->indices = {0, 1, 2, 99, 0, 2, 7, 1, 1};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}, {3, GeometryTriangles::LINES}, {6, GeometryTriangles::LINE_STRIP},
                        {8, GeometryTriangles::POINTS}, {8, static_cast<GeometryTriangles::PRIMITIVE_TYPE>(42)}};
    // Two normals for four vertices: a Normal node would be too short, so none is expected in the
    // text.
    mesh->normals.resize(2);
    const std::uint32_t id = scene->Insert(Node<GeometryNode>("broken"), root);
    scene->SetGeometry(id, geometry);
    const std::string text = Export(*scene, root);
    // The one sound triangle must survive, and the line and point sets must still be written
    // although the mesh around them is broken.
    EXPECT_NE(text.find("coordIndex [ 0 1 2 -1]"), std::string::npos) << text;
    EXPECT_EQ(text.find("normal Normal"), std::string::npos) << text;
    EXPECT_NE(text.find("geometry IndexedLineSet"), std::string::npos) << text;
    EXPECT_NE(text.find("geometry PointSet"), std::string::npos) << text;
}

}  // namespace
}  // namespace KELO
