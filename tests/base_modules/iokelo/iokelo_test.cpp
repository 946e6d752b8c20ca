// The IOKelo module in a headless kernel: scenes written by "exportscene" and opened again, every node
// kind, material, variant kind, image kind and camera kept; failed exports keeping the old file; and
// hostile files that end with a message.
#include "iokelo/iokelo.h"

#include "base_modules/importtesting.h"
#include "base_modules/iokelo/kelostreamtesting.h"
#include "core/image/imagefiles.h"
#include "core/scene/scenetesting.h"
#include "image/imagedds.h"
#include "image/imagehdr.h"
#include "ioobj/ioobj.h"
#include "kernel/params/parameterregistry.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/camera.h"
#include "scene/geometry/geometrytext.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/nodes/switchnode.h"
#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantmaterial.h"
#include "scene/variants/variantset.h"
#include "support/sampledata.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

namespace KELO {
namespace {

using namespace Testing;
namespace fs = std::filesystem;

// Adds to the import fixture what the round trips need: scenes built in memory, lookups by name
// that work in the original and the imported scene alike, and a recursive comparison of two node
// trees. Lookups go by name because the two scenes number their nodes, materials and variants
// independently.
class IOKeloTest : public ImportFixture {
protected:
    IOKeloTest() : ImportFixture("IOKelo", &IOKelo::Create) {}

    // The result is null if no module serves the extension or if it is of another class, so a test
    // that depends on it asserts it before the first use.
    std::shared_ptr<IOKelo> Module() { return std::dynamic_pointer_cast<IOKelo>(IO().FindModuleForExtension("kelo")); }
    SceneManager& Scenes() { return *kernel->GetSceneManager(); }

    // A new scene with a root, as a file import makes one.
    CountedPtr<Scene> NewSceneWithRoot(const wxString& name)
    {
        const std::uint16_t id = Scenes().CreateScene(name, 0xFFFF);
        CountedPtr<Scene> scene = Scenes().GetScene(id);
        // NODE_ID_NONE as the parent puts this node at the top of the tree. Callers rely on it at
        // once, since they pass GetRootID() as the parent of further nodes and as the node to
        // export.
        scene->Insert(CountedPtr<SceneNode>(new SceneNode(name, SceneNode::ROOT)), NODE_ID_NONE);
        return scene;
    }

    static std::uint32_t Add(Scene& scene, SceneNode* node, std::uint32_t parent)
    {
        return scene.Insert(CountedPtr<SceneNode>(node), parent);
    }

    static CountedPtr<SceneNode> Named(const Scene& scene, const wxString& name)
    {
        std::vector<std::uint32_t> found;
        scene.FindNodesByName(name, false, found);
        // A name found twice gives null just like a name not found, so a test that expects a node
        // also notices an unwanted duplicate.
        return found.size() == 1 ? scene.GetNode(found[0]) : CountedPtr<SceneNode>();
    }

    static wxString NameOf(const Scene& scene, std::uint32_t nodeID)
    {
        const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
        // The "?" keeps a dangling ID from being dereferenced and makes it readable in the failure
        // message of a name comparison.
        return node ? node->name : wxString("?");
    }

    static CountedPtr<Variant> VariantNamed(const Scene& scene, const wxString& name)
    {
        CountedPtr<Variant> variant;
        // The returned ID is not looked at here; the pointer starts out null, and the round trip
        // test asserts it before use.
        scene.GetVariant(variant, scene.FindVariantByName(name));
        return variant;
    }

    CountedPtr<Material> MaterialNamed(const Scene& scene, const wxString& name) { return scene.GetMaterial(scene.GetMaterialID(name)); }

    // The trees under two nodes hold the same nodes with the same settings.
    void ExpectSameTree(const Scene& a, std::uint32_t aID, const Scene& b, std::uint32_t bID)
    {
        // Children are compared pairwise in their order, so a reordered tree counts as different.
        // The two starting nodes are not compared themselves, which lets the roots of an original
        // and an imported scene carry different names.
        std::vector<CountedPtr<SceneNode>> aChildren, bChildren;
        a.GetChildren(aID, aChildren);
        b.GetChildren(bID, bChildren);
        // This has to come before the loop, which indexes both lists with the same k. A failed
        // ASSERT leaves just this call: the subtree is given up, but the caller goes on with the
        // next sibling.
        ASSERT_EQ(aChildren.size(), bChildren.size()) << NameOf(a, aID);
        for (std::size_t k = 0; k < aChildren.size(); ++k) {
            const SceneNode& x = *aChildren[k];
            const SceneNode& y = *bChildren[k];
            SCOPED_TRACE(x.name.ToStdString());
            EXPECT_EQ(x.name, y.name);
            // The switch looks at the type of x alone and then casts both nodes statically, so
            // differing types must end the comparison here.
            ASSERT_EQ(x.type, y.type);
            EXPECT_EQ(x.active.load(), y.active.load());
            EXPECT_EQ(x.localMatrix, y.localMatrix);
            switch (x.type) {
            case SceneNode::GEOMETRY: {
                const auto& gx = static_cast<const GeometryNode&>(x);
                const auto& gy = static_cast<const GeometryNode&>(y);
                // Geometry IDs belong to their scene and may differ, so the meshes are fetched
                // from their own scenes and compared by content.
                const CountedPtr<Geometry> meshX = a.GetGeometry(gx.geometryID);
                const CountedPtr<Geometry> meshY = b.GetGeometry(gy.geometryID);
                ASSERT_TRUE(meshX && meshY);
                EXPECT_TRUE(meshX->Equals(meshY.Get()));
                if (const auto* tx = dynamic_cast<const GeometryText*>(meshX.Get())) {
                    const auto* ty = dynamic_cast<const GeometryText*>(meshY.Get());
                    ASSERT_TRUE(ty);
                    EXPECT_EQ(tx->size, ty->size);
                    EXPECT_EQ(tx->fontName, ty->fontName);
                    EXPECT_EQ(tx->majorJustify, ty->majorJustify);
                } else {
                    // Whatever is not text is taken to be a GeometryTriangles, without a check at
                    // run time. A scene with a further geometry class needs its own branch before
                    // this one.
                    EXPECT_EQ(static_cast<const GeometryTriangles&>(*meshX).indices,
                              static_cast<const GeometryTriangles&>(*meshY).indices);
                }
                // Materials are matched by name here; their settings are compared separately in
                // the full scene test.
                EXPECT_EQ(a.GetMaterial(gx.materialID)->name, b.GetMaterial(gy.materialID)->name);
                break;
            }
            case SceneNode::LIGHT: {
                const Light& lx = static_cast<const LightNode&>(x).light;
                const Light& ly = static_cast<const LightNode&>(y).light;
                EXPECT_EQ(lx.type, ly.type);
                EXPECT_EQ(lx.diffuse, ly.diffuse);
                EXPECT_EQ(lx.angle, ly.angle);
                EXPECT_EQ(lx.exponent, ly.exponent);
                EXPECT_EQ(lx.attenuation, ly.attenuation);
                EXPECT_EQ(lx.name, ly.name);
                break;
            }
            case SceneNode::LOD: {
                // A file gives every child a range; one the scene had none for comes back as 0.
                const auto& rx = static_cast<const LODNode&>(x).ranges;
                const auto& ry = static_cast<const LODNode&>(y).ranges;
                const auto rangeOf = [](const auto& ranges, std::uint32_t child) {
                    const auto found = ranges.find(child);
                    return found == ranges.end() ? 0.0f : found->second;
                };
                // Ranges are keyed by child ID, and the IDs differ between the scenes, so children
                // are paired by position and each is looked up in its own scene's map. In the full
                // scene "near" compares 5 with 5, while "far", which was given no range, compares
                // 0 with 0.
                for (std::size_t c = 0; c < x.children.size() && c < y.children.size(); ++c)
                    EXPECT_EQ(rangeOf(rx, x.children[c]), rangeOf(ry, y.children[c]));
                // With no ranges at all, the loop above would compare nothing but zeros and pass
                // without testing anything.
                EXPECT_FALSE(rx.empty());
                break;
            }
            case SceneNode::SWITCH:
                EXPECT_EQ(static_cast<const SwitchNode&>(x).activeChild.load(), static_cast<const SwitchNode&>(y).activeChild.load());
                break;
            case SceneNode::BACKGROUND:
                EXPECT_EQ(a.GetMaterial(static_cast<const BackgroundNode&>(x).materialID)->name,
                          b.GetMaterial(static_cast<const BackgroundNode&>(y).materialID)->name);
                break;
            case SceneNode::SOUND_SOURCE: {
                const auto& sx = static_cast<const SoundSourceNode&>(x);
                const auto& sy = static_cast<const SoundSourceNode&>(y);
                EXPECT_EQ(sx.gain, sy.gain);
                EXPECT_EQ(sx.looping, sy.looping);
                EXPECT_EQ(sx.state.load(), sy.state.load());
                EXPECT_EQ(sx.maxGain, sy.maxGain);
                EXPECT_EQ(sx.referenceDistance, sy.referenceDistance);
                EXPECT_EQ(sx.maxDistance, sy.maxDistance);
                EXPECT_EQ(sx.direction, sy.direction);
                EXPECT_EQ(sx.coneOuterAngle, sy.coneOuterAngle);
                EXPECT_EQ(sx.offsetSeconds, sy.offsetSeconds);
                EXPECT_EQ(sx.dataSource, sy.dataSource);
                break;
            }
            default:
                break;
            }
            ExpectSameTree(a, x.id, b, y.id);
        }
    }

    // Changes "saveToOneFile" of the running module and waits until it follows.
    void SetSaveToOneFile(const char* value, bool expected)
    {
        kernel->GetParameters().Set(ParameterID("IOKelo", "saveToOneFile", "0"), value, wxString());
        // The wait ends as soon as the flag has the expected value, so it proves a change only if
        // the flag had the other value before.
        ASSERT_TRUE(WaitUntil([&] {
            DrainLog();   // PARAM_CHANGED travels through the main queue to the module's thread
            return Module()->GetSaveToOneFile() == expected;
        })) << value;
    }
};

// Every node kind, material, variant kind and image kind a scene can hand to a file.
void BuildFullScene(Scene& scene, SceneManager& images, const fs::path& textures)
{
    // The order of construction matters: materials come first because nodes store their IDs, nodes
    // come before the variants that refer to them, and "doors" comes before "trim", which looks it
    // up by name. The images are added last and are tied to the materials merely by equal path
    // strings.
    const std::uint32_t root = scene.GetRootID();

    CountedPtr<Material> paint(new Material("paint"));
    paint->diffuse = {0.8f, 0.1f, 0.1f, 0.5f};
    paint->renderStateFlags = Material::RENDER_BLENDED;
    paint->blendSource = Material::BLEND_SRC_ALPHA;
    paint->blendDestination = Material::BLEND_ONE_MINUS_SRC_ALPHA;
    paint->imageName = wxString::FromUTF8((textures / "tiles.dds").string());
    paint->shader = std::make_unique<Shader>();
    paint->shader->kind = Shader::KIND_GLSL;
    paint->shader->texts = {"vertex", "fragment", "", "", "", ""};
    ShaderParam environment("environment", ShaderParam::SAMPLER2D);
    // A sampler parameter keeps its image path in the text field. This is a second way for a
    // material to refer to an image, besides imageName, and the export has to follow both.
    environment.text = wxString::FromUTF8((textures / "sky.hdr").string());
    paint->shader->params.push_back(environment);
    ShaderParam gloss("gloss", ShaderParam::FLOAT);
    gloss.values[0] = 0.7f;
    paint->shader->params.push_back(gloss);
    scene.AddMaterial(paint);
    CountedPtr<Material> red(new Material("red"));
    red->diffuse = {1, 0, 0, 1};
    red->imageName = wxString::FromUTF8((textures / "wood.png").string());
    scene.AddMaterial(red);
    CountedPtr<Material> skyMaterial(new Material("skyMaterial"));
    skyMaterial->emission = {0.2f, 0.3f, 0.9f, 1};
    const std::uint32_t skyID = scene.AddMaterial(skyMaterial);
    // The ID returned when "paint" was added was not kept, so it is fetched by name.
    const std::uint32_t paintID = scene.GetMaterialID("paint");

    const std::uint32_t frame = scene.Insert(Assembly("frame"), root);
    scene.SetLocalMatrix(frame, Translation(1, 2, 3));
    // One mesh serves both "body" and "body copy", so the file has to cope with a geometry that
    // two nodes use.
    const std::uint32_t cube = scene.AddGeometry(Cube());
    CountedPtr<GeometryNode> body(new GeometryNode("body"));
    body->geometryID = cube;
    body->materialID = paintID;
    const std::uint32_t bodyID = scene.Insert(CountedPtr<SceneNode>(body), frame);
    CountedPtr<GeometryNode> copy(new GeometryNode("body copy"));
    copy->geometryID = cube;
    copy->materialID = paintID;
    const std::uint32_t copyID = scene.Insert(CountedPtr<SceneNode>(copy), frame);
    // One of the two nodes is switched off, so the comparison of the active flags sees both
    // values.
    scene.SetActive(copyID, 0, 0);

    CountedPtr<Camera> view(new Camera("view"));
    const std::uint32_t viewID = scene.Insert(CountedPtr<SceneNode>(view), root);
    scene.SetLocalMatrix(viewID, Translation(0, 0, 30));
    CountedPtr<LightNode> headlight(new LightNode("headlight"));
    headlight->light.type = Light::SPOT;
    headlight->light.diffuse = {1, 1, 0.5f, 2};
    headlight->light.angle = 25;
    headlight->light.exponent = 3;
    headlight->light.attenuation = {1, 0.2f, 0.01f};
    headlight->light.name = "lamp.ies";
    // The light hangs below the camera and not below the root, so a camera that loses its children
    // in the file is noticed.
    scene.Insert(CountedPtr<SceneNode>(headlight), viewID);

    const std::uint32_t lod = scene.Insert(CountedPtr<SceneNode>(new LODNode("detail")), root);
    CountedPtr<GeometryText> label(new GeometryText(NODE_ID_NONE));
    label->text = "Label";
    label->size = 2;
    label->fontName = "Sans";
    label->majorJustify = GeometryText::MIDDLE;
    CountedPtr<GeometryNode> nearNode(new GeometryNode("near"));
    nearNode->geometryID = scene.AddGeometry(CountedPtr<Geometry>(label));
    nearNode->materialID = skyID;
    const std::uint32_t nearID = scene.Insert(CountedPtr<SceneNode>(nearNode), lod);
    scene.Insert(Assembly("far"), lod);
    // "far" is deliberately left without a range, which exercises the rule that a missing range
    // comes back as 0.
    scene.SetLODRange(lod, nearID, 5);

    const std::uint32_t choice = scene.Insert(CountedPtr<SceneNode>(new SwitchNode("choice")), root);
    scene.Insert(Assembly("first"), choice);
    scene.Insert(Assembly("second"), choice);
    scene.SetActiveChild(choice, 1);

    CountedPtr<BackgroundNode> sky(new BackgroundNode("sky"));
    sky->materialID = skyID;
    scene.Insert(CountedPtr<SceneNode>(sky), root);

    CountedPtr<SoundSourceNode> engine(new SoundSourceNode("engine"));
    engine->gain = 0.5f;
    engine->looping = 1;
    engine->state = static_cast<std::int32_t>(SoundState::PAUSE);
    engine->maxGain = 0.9f;
    engine->referenceDistance = 3;
    engine->maxDistance = 100;
    engine->direction = {0, 1, 0};
    engine->coneOuterAngle = 90;
    engine->offsetSeconds = 1.5f;
    engine->dataSource = "engine.wav";
    scene.Insert(CountedPtr<SceneNode>(engine), root);
    // The root of a file imported into this scene earlier, with its content.
    const std::uint32_t nested = scene.Insert(CountedPtr<SceneNode>(new SceneNode("nested.obj", SceneNode::ROOT)), root);
    scene.Insert(Assembly("nested part"), nested);

    CountedPtr<VariantGeometry> doors(new VariantGeometry(NODE_ID_NONE, "doors"));
    doors->AddState("open");
    doors->AddState("shut");
    doors->AddNode(bodyID);
    doors->AddNode(copyID);
    // The first argument is the state and the second the node: "open" (0) turns on "body" and
    // "shut" (1) turns on "body copy". The nodes were added to the variant beforehand, and their
    // order is checked again after the import.
    doors->SetNodeState(0, bodyID, true);
    doors->SetNodeState(1, copyID, true);
    doors->activeState = 1;
    // A second counted pointer is made from the raw one. This relies on the reference count living
    // in the object itself; two separate counts would free it twice.
    scene.AddVariant(CountedPtr<Variant>(doors.Get()));
    // The variant shares its name with a material, and its states are named after materials.
    // Variants and materials are looked up separately, so the equal names do not clash.
    CountedPtr<VariantMaterial> colours(new VariantMaterial(NODE_ID_NONE, "paint"));
    colours->AddState("paint");
    colours->AddState("red");
    scene.AddVariant(CountedPtr<Variant>(colours.Get()));
    CountedPtr<VariantSet> trim(new VariantSet(NODE_ID_NONE, "trim"));
    trim->AddState("sport");
    trim->AddVariant(scene.FindVariantByName("doors"));
    trim->AddSwitchNode(choice);
    trim->AddModuleMember(42);
    // Members are numbered in the order they were added: 0 is the variant "doors", 1 the switch
    // node and 2 the module member. The values are text for all three kinds, so the switch node's
    // child index is written as "1".
    trim->SetMemberState(0, 0, "open");
    trim->SetMemberState(0, 1, "1");
    trim->SetMemberState(0, 2, "lights on");
    trim->statePairs[0] = {3, 4};
    // A special constant in place of a state index, so the file must also keep an active state
    // that names none of the variant's own states.
    trim->activeState = Variant::STATE_HIDE_ALL;
    scene.AddVariant(CountedPtr<Variant>(trim.Get()));
    CountedPtr<VariantCamera> views(new VariantCamera(NODE_ID_NONE, "views"));
    views->AddState("front");
    views->AddState("top");
    // "front" keeps what AddState gave it, while "top" gets its own matrix and an angle of 30, so
    // a mix-up of the two states shows in the comparison.
    views->SetStateAt(1, Translation(0, 50, 0), 30);
    scene.AddVariant(CountedPtr<Variant>(views.Get()));

    // The textures: a DDS file's bytes, a Radiance file that is read again, and a wxWidgets picture
    // whose file is gone.
    const std::string dds = DdsFile(Bgra32Fields(4, 4), Bytes(64, 0x60));
    // The pixels follow the header at byte 128 and take 4 * 4 pixels * 4 bytes = 64 bytes. The
    // image goes into the cache under the material's path although no file is written there, so
    // the export has to take it from memory.
    images.AddImage(paint->imageName,
                    CountedPtr<Image>(new ImageDDS(std::span<const std::uint8_t, ImageDDS::HEADER_BYTES>(
                                                       reinterpret_cast<const std::uint8_t*>(dds.data()), ImageDDS::HEADER_BYTES),
                                                   std::span(reinterpret_cast<const std::uint8_t*>(dds.data()) + 128, 64), false)),
                    -1, wxString());
    fs::create_directories(textures);
    // The stream is a temporary that is destroyed at the end of this statement. The file is
    // therefore flushed and closed before the next line reads it.
    std::ofstream(textures / "sky.hdr", std::ios::binary) << HdrFile(FlatRgbe(2, 2, 100, 50, 25, 130));
    // A failure leaves just this function, and the calling test carries on without the wood
    // picture in the cache.
    ASSERT_TRUE(images.LoadImage(environment.text, true, -1, wxString(), false, 0));
    CountedPtr<FakeImage> wood(new FakeImage(false));
    // A picture of 2 * 2 pixels needs 12 colour bytes, three per pixel, and 4 alpha bytes. The
    // alpha value 200 is what the test looks for after the import.
    wood->picture = {2, 2, std::vector<std::uint8_t>(12, 5), std::vector<std::uint8_t>(4, 200)};
    images.AddImage(red->imageName, CountedPtr<Image>(wood.Get()), -1, wxString());
}

TEST_F(IOKeloTest, AFullSceneComesBackFromItsFile)
{
    FakePixelToolkit toolkit;
    kernel->GetParameters().Set(ParameterID("IOKelo", "saveToOneFile", "*"), "1", wxString());
    CountedPtr<Scene> original = NewSceneWithRoot("original");
    BuildFullScene(*original, Scenes(), dir.Path() / "textures");
    const std::string file = dir.File("out/scene.kelo");
    // The folder has to exist beforehand: an export into a missing folder ends with an error, as
    // the failed export test shows.
    fs::create_directories(dir.Path() / "out");
    IO().ExportScene(original, original->GetRootID(), wxString::FromUTF8(file));
    ASSERT_TRUE(fs::exists(file)) << "exported";
    // Confirms that the parameter had reached the module, since everything below depends on the
    // images being embedded.
    ASSERT_TRUE(Module()->GetSaveToOneFile());

    CountedPtr<Scene> back = Import(file);
    ASSERT_TRUE(back);
    DrainLog();   // the embedded images reach the cache on the main thread
    EXPECT_TRUE(Logged("<IOKelo>Scene parsed in ", LOG_MESSAGE_LEVEL) || log.Contains("<IOKelo>Scene parsed in "));
    ExpectSameTree(*original, original->GetRootID(), *back, back->GetRootID());

    for (const char* name : {"paint", "red", "skyMaterial"}) {
        SCOPED_TRACE(name);
        const CountedPtr<Material> x = MaterialNamed(*original, name);
        const CountedPtr<Material> y = MaterialNamed(*back, name);
        ASSERT_TRUE(x && y);
        // The image paths differ here, "textures/tiles.dds" in the original against
        // "out/tiles.dds" in the import, and the materials are still expected to be equal. The new
        // folder is checked on its own below.
        EXPECT_TRUE(x->Equals(*y, MATERIAL_COMPARE_ALL, true));
    }
    // The textures now lie beside the file, embedded.
    const wxString folder = wxString::FromUTF8((dir.Path() / "out").string()) + "/";
    // The test puts no image files into this folder, so a hit has to come from what the import
    // placed in the cache.
    const CountedPtr<Image> dds = Scenes().LoadImage(folder + "tiles.dds", false, -1, wxString(), false, 0);
    ASSERT_TRUE(dds);
    EXPECT_EQ(dds->GetKind(), IMAGE_KIND_DDS);
    const CountedPtr<Image> hdr = Scenes().LoadImage(folder + "sky.hdr", false, -1, wxString(), false, 0);
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->GetKind(), IMAGE_KIND_HDR);
    const CountedPtr<Image> wood = Scenes().LoadImage(folder + "wood.png", false, -1, wxString(), false, 0);
    ASSERT_TRUE(wood);
    // The cast to a reference throws if the picture came back as another class, which also fails
    // the test.
    EXPECT_EQ(dynamic_cast<const FakeImage&>(*wood).picture.alpha, std::vector<std::uint8_t>(4, 200));
    EXPECT_EQ(MaterialNamed(*back, "paint")->imageName, folder + "tiles.dds");
    EXPECT_TRUE(ImagesRequested().empty()) << "embedded images are not loaded from files";

    for (const char* name : {"doors", "paint", "trim", "views"}) {
        SCOPED_TRACE(name);
        const CountedPtr<Variant> x = VariantNamed(*original, name);
        const CountedPtr<Variant> y = VariantNamed(*back, name);
        ASSERT_TRUE(x && y);
        // What the variants point to is checked separately below, by name, because the imported
        // scene has its own IDs.
        EXPECT_TRUE(y->Equals(*x, Variant::EQUALS_NAME | Variant::EQUALS_TYPE | Variant::EQUALS_STATE_NAMES |
                                      Variant::EQUALS_ACTIVE_STATE | Variant::EQUALS_GEOMETRY_STATES |
                                      Variant::EQUALS_SET_MEMBER_STATES | Variant::EQUALS_SET_STATE_PAIRS |
                                      Variant::EQUALS_CAMERA_FOVS | Variant::EQUALS_CAMERA_MATRICES));
    }
    const auto& doors = dynamic_cast<const VariantGeometry&>(*VariantNamed(*back, "doors"));
    ASSERT_EQ(doors.nodeIDs.size(), 2u);
    EXPECT_EQ(NameOf(*back, doors.nodeIDs[0]), "body");
    EXPECT_EQ(NameOf(*back, doors.nodeIDs[1]), "body copy");
    const auto& trim = dynamic_cast<const VariantSet&>(*VariantNamed(*back, "trim"));
    ASSERT_EQ(trim.memberIDs.size(), 3u);
    // The three kinds of member are restored differently: a variant and a node must be linked to
    // their new IDs in this scene, whereas the module's member number 42 must come back unchanged.
    EXPECT_EQ(trim.memberIDs[0], back->FindVariantByName("doors"));
    EXPECT_EQ(NameOf(*back, std::uint32_t(trim.memberIDs[1])), "choice");
    EXPECT_EQ(trim.memberIDs[2], 42u);
}

TEST_F(IOKeloTest, ImportingIntoAFilledSceneLinksTheFilesOwnVariants)
{
    CountedPtr<Scene> source = NewSceneWithRoot("source");
    CountedPtr<VariantGeometry> doors(new VariantGeometry(NODE_ID_NONE, "doors"));
    source->AddVariant(CountedPtr<Variant>(doors.Get()));
    CountedPtr<VariantSet> trim(new VariantSet(NODE_ID_NONE, "trim"));
    trim->AddVariant(source->FindVariantByName("doors"));
    source->AddVariant(CountedPtr<Variant>(trim.Get()));
    const std::string file = dir.File("variants.kelo");
    IO().ExportScene(source, source->GetRootID(), wxString::FromUTF8(file));

    // The target already holds variants where the file's IDs would point.
    CountedPtr<Scene> target = NewSceneWithRoot("target");
    for (const char* name : {"keep", "also keep"}) target->AddVariant(CountedPtr<Variant>(new VariantMaterial(NODE_ID_NONE, name)));
    IO().ImportScene(wxString::FromUTF8(file), target->GetSceneID(), target->GetRootID());
    // The import runs in the background; looking up "trim" before it has ended could find nothing.
    ASSERT_TRUE(WaitImported(target->GetSceneID()));
    EXPECT_EQ(VariantNamed(*target, "keep")->id, 0u);
    EXPECT_EQ(VariantNamed(*target, "also keep")->id, 1u);
    const auto& set = dynamic_cast<const VariantSet&>(*VariantNamed(*target, "trim"));
    ASSERT_EQ(set.memberIDs.size(), 1u);
    EXPECT_EQ(set.memberIDs[0], target->FindVariantByName("doors"));
    // ID 0 belongs to "keep" in the target, while "doors" was the first variant added to the
    // source. A link taken from the file without translation would thus end up at "keep".
    EXPECT_NE(set.memberIDs[0], 0u);
}

TEST_F(IOKeloTest, AnEmbeddedImageLeavesTheCachedImageOfAnotherScene)
{
    FakePixelToolkit toolkit;
    kernel->GetParameters().Set(ParameterID("IOKelo", "saveToOneFile", "*"), "1", wxString());
    CountedPtr<Scene> original = NewSceneWithRoot("original");
    const wxString texture = wxString::FromUTF8(dir.File("wood.png"));
    CountedPtr<Material> material(new Material("wood"));
    material->imageName = texture;
    original->AddMaterial(material);
    CountedPtr<FakeImage> shown(new FakeImage(false));
    shown->picture = {1, 1, {9, 9, 9}, {}};
    Scenes().AddImage(texture, CountedPtr<Image>(shown.Get()), -1, wxString());
    // The file goes into the same folder, so its image is cached under the same name.
    const std::string file = dir.File("scene.kelo");
    // The export sits between the two AddImage calls on purpose: the file embeds the picture with
    // the value 9, and afterwards the cache holds the one with the value 1 under the same name.
    // The original scene stays alive and its material still uses that name, which makes the import
    // a conflict.
    IO().ExportScene(original, original->GetRootID(), wxString::FromUTF8(file));
    CountedPtr<FakeImage> other(new FakeImage(false));
    other->picture = {1, 1, {1, 1, 1}, {}};
    Scenes().AddImage(texture, CountedPtr<Image>(other.Get()), -1, wxString());

    CountedPtr<Scene> back = Import(file);
    ASSERT_TRUE(back);
    DrainLog();
    // Compares the addresses, not the pixels: the cache must still hold the very same object.
    EXPECT_EQ(Scenes().LoadImage(texture, false, -1, wxString(), false, 0).Get(), other.Get());
    EXPECT_TRUE(Logged("<KELODeSerializer>Embedded image '" + texture.ToStdString() +
                           "' not taken: another scene shows an image of that name",
                       LOG_WARNING));
}

TEST_F(IOKeloTest, SaveToOneFileFollowsItsParameter)
{
    ASSERT_TRUE(Module());
    EXPECT_FALSE(Module()->GetSaveToOneFile());
    // The expected values alternate, starting from the default false asserted above. Every step
    // therefore needs a real change of the flag; with two equal values in a row, the second wait
    // would end at once and prove nothing.
    const struct {
        const char* value;
        bool on;
    } cases[] = {{"yes", true}, {"0", false}, {"ON", true}, {"nope", false}, {"1", true}, {"", false}};
    for (const auto& c : cases) SetSaveToOneFile(c.value, c.on);
}

TEST_F(IOKeloTest, AFailedExportKeepsTheOldFile)
{
    CountedPtr<Scene> scene = NewSceneWithRoot("big");
    for (int k = 0; k < 20; ++k) {
        CountedPtr<GeometryTriangles> mesh = Cube();
        // Each mesh holds 1 + 200 cubes, which makes 4020 cubes over the 20 nodes. Even 17 bytes
        // per cube would come to 68340 bytes, more than the limit of 65536 set below.
        for (int copies = 0; copies < 200; ++copies) mesh->AddGeometry(Cube().Get());
        CountedPtr<GeometryNode> node(new GeometryNode("part"));
        node->geometryID = scene->AddGeometry(CountedPtr<Geometry>(mesh));
        scene->Insert(CountedPtr<SceneNode>(node), scene->GetRootID());
    }
    const std::string target = dir.Write("keep.kelo", "the old file");

    // Files may grow to 64 KiB here: the export, far larger, fails in the middle.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that the export can handle, so this must be in place before the
    // limit drops.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(target));
    // The limit applies to the whole process, so it is lifted right after the export and before
    // the signal gets its old handling back. In the reverse order, a large write in between could
    // end the test run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(ReadFile(target) == "the old file");
    EXPECT_TRUE(log.Contains("<IOManager> Scene could not be saved to '"));
    EXPECT_FALSE(log.Contains("Scene saved in"));
    // The one entry is the old file itself; a leftover from the aborted export would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1) << "no temporary file left";

    const std::string missing = dir.File("no/folder/x.kelo");
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(missing));
    EXPECT_TRUE(log.Has("<IOKelo>File '" + missing + "' cannot be created: No such file or directory", LOG_ERROR));
}

TEST_F(IOKeloTest, HostileFilesEndWithAMessage)
{
    // The first file lacks the stream header. The second ends after the first 32-bit field of a
    // node block; the complete block further down shows what is still to come. The third announces
    // 0x7FFFFFFF items, and at 12 bytes each that is 25769803764 bytes, a size that must be
    // computed in more than 32 bits to be recognised as too large.
    const struct {
        std::string name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"text.kelo", "solid cube\n", "<IOKelo>Bad file format"},
        {"cut.kelo", StreamBytes().Header().U8(SDT_SCENE_NODE_ADD).U8(0).U8(3).U32(1).Bytes(),
         "<KELODeSerializer>The stream ends inside block 0 (SDT_SCENE_NODE_ADD)"},
        {"lying.kelo", StreamBytes().Header().U8(SDT_SCENE_GEOMETRY_TRIANGLES_ADD).U8(0).U32(0).U32(0x7FFFFFFF).Bytes(),
         "<KELODeSerializer>Block 2 (SDT_SCENE_GEOMETRY_TRIANGLES_ADD) announces 25769803764 bytes, more than the stream holds"},
    };
    for (const auto& c : cases) {
        const std::string file = dir.Write(c.name, c.bytes);
        CountedPtr<Scene> scene = ImportIntoExistingScene(file);   // a scene the import made would go with it
        ASSERT_TRUE(scene) << c.name;
        EXPECT_TRUE(Logged(c.message, LOG_ERROR)) << c.name;
        EXPECT_TRUE(Logged("<IOKelo>Scene not loaded from '" + file + "'", LOG_ERROR)) << c.name;
    }

    // Commands, quitting, other scenes and windows: skipped, the scene content read.
    StreamBytes commands = StreamBytes().Header().U8(SDT_COMMAND_EXECUTE).Text("exit").U8(SDT_QUIT);
    commands.U8(SDT_SCENE_NODE_REMOVE).U8(0).U32(0).U8(SDT_WINDOW_ACTIVATE).U16(0);
    commands.U8(SDT_SCENE_NODE_ADD).U8(0).U8(0).U32(1).U32(0).U8(1).Text("kept");
    const std::string file = dir.Write("commands.kelo", commands.Bytes());
    CountedPtr<Scene> scene = Import(file);
    ASSERT_TRUE(scene);
    EXPECT_TRUE(Named(*scene, "kept"));
    // The number in the message is the kind of block and not its position: the command is the
    // first block in the stream and is reported as 10.
    EXPECT_TRUE(Logged("<KELODeSerializer>Skipped block 10 (SDT_COMMAND_EXECUTE): a scene file may not run commands, quit, change "
                       "anything outside the imported scene or drive windows",
                       LOG_WARNING));
    EXPECT_TRUE(Logged("<KELODeSerializer>Skipped block 16 (SDT_QUIT): a scene file may not run commands, quit, change anything "
                       "outside the imported scene or drive windows",
                       LOG_WARNING));
    EXPECT_FALSE(kernel->IsShuttingDown());
}

TEST_F(IOKeloTest, TwoImportsOfOneFileTakeTheirOwnNodes)
{
    CountedPtr<Scene> source = NewSceneWithRoot("source");
    source->Insert(Assembly("part"), source->GetRootID());
    const std::string file = dir.File("part.kelo");
    IO().ExportScene(source, source->GetRootID(), wxString::FromUTF8(file));
    CountedPtr<Scene> target = NewSceneWithRoot("target");
    // Both imports are started without waiting in between, so they may overlap. They read the same
    // file with the same node IDs in it, and each has to translate these into new IDs of its own.
    IO().ImportScene(wxString::FromUTF8(file), target->GetSceneID(), target->GetRootID());
    IO().ImportScene(wxString::FromUTF8(file), target->GetSceneID(), target->GetRootID());
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<std::uint32_t> parts;
        target->FindNodesByName("part", false, parts);
        return parts.size() == 2;
    }));
    std::vector<std::uint32_t> parts;
    target->FindNodesByName("part", false, parts);
    EXPECT_NE(parts[0], parts[1]);
    // Each import brings its own root below the target's root. Equal parents would mean that one
    // import hung its node under the root of the other.
    EXPECT_NE(target->GetNode(parts[0])->parentID.load(), target->GetNode(parts[1])->parentID.load());
}

TEST_F(IOKeloTest, AnOBJModelKeepsItsGeometryThroughAKeloFile)
{
    KELO_SKIP_WITHOUT_SAMPLE("obj/cow.obj");
    const fs::path model = Testing::SamplePath("obj/cow.obj");
    // The fixture sets up just the IOKelo module, so reading and writing OBJ files needs this one
    // as well. It comes after the skip, which leaves nothing to undo when the sample is absent.
    RegisterBuiltinModule("IOObj", &IOObj::Create);
    CountedPtr<Scene> fromObj = Import(model.string());
    ASSERT_TRUE(fromObj);
    const std::string kelo = dir.File("cow.kelo");
    IO().ExportScene(fromObj, fromObj->GetRootID(), wxString::FromUTF8(kelo));
    CountedPtr<Scene> fromKelo = Import(kelo);
    ASSERT_TRUE(fromKelo);
    ExpectSameTree(*fromObj, fromObj->GetRootID(), *fromKelo, fromKelo->GetRootID());
    const std::string first = dir.File("first.obj"), second = dir.File("second.obj");
    // Writing both scenes as OBJ turns them into text that can be compared as a whole, a check
    // that does not depend on the comparison of the trees above.
    IO().ExportScene(fromObj, fromObj->GetRootID(), wxString::FromUTF8(first));
    IO().ExportScene(fromKelo, fromKelo->GetRootID(), wxString::FromUTF8(second));
    // Equal but for the scene's name on the first line.
    const std::string a = ReadFile(first), b = ReadFile(second);
    // Guards against two nearly empty exports that would agree with each other.
    EXPECT_GT(a.size(), 100000u);
    EXPECT_EQ(a.substr(a.find('\n')), b.substr(b.find('\n')));
    // Takes back the registration made above, so that it does not carry over into other tests.
    RegisterBuiltinModule("IOObj", nullptr);
}

}  // namespace
}  // namespace KELO
