#include "materialeditor/materialeditor.h"

#include "core/image/imagefiles.h"
#include "image/imagehdr.h"
#include "image/pixelimagetoolkit.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/params/parameterregistry.h"
#include "scene/materials/material.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "scene/variants/variantmaterial.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace KELO {
namespace {

// Keeps the previews' pixels, as the GUI's images would.
class PlainImage : public Image {
public:
    explicit PlainImage(PixelPicture picture) : picture(std::move(picture)) {}
    bool IsOk() const override { return true; }
    int GetWidth() const override { return picture.width; }
    int GetHeight() const override { return picture.height; }
    PixelView8 GetPixels8() const override
    {
        return {picture.rgb.data(), picture.alpha.empty() ? nullptr : picture.alpha.data(), picture.width, picture.height};
    }
    PixelPicture picture;
};

class PlainToolkit : public PixelImageToolkit {
public:
    PlainToolkit() { previous = PixelImageToolkit::Set(this); }
    ~PlainToolkit() override { PixelImageToolkit::Set(previous); }
    CountedPtr<Image> FromPixels(const PixelPicture& picture, int, bool) override
    {
        return CountedPtr<Image>(new PlainImage(picture));
    }
    CountedPtr<Image> Decode(std::span<const std::uint8_t>, int) override { return CountedPtr<Image>(); }
    bool Pixels(const Image&, int, PixelPicture&) override { return false; }

private:
    PixelImageToolkit* previous = nullptr;
};

// Scene 0 with the materials Steel (0), Paint (1) and Red (2) and a node that uses Steel; an editor made
// as its server would make it, whose queue and the kernel's main queue the test serves itself.
class MaterialEditorTest : public testing::Test {
protected:
    MaterialEditorTest()
    {
        // The program's folder, with the material types beside it.
        appDir = wxString::FromUTF8(folder.Write("modules/MaterialTypes.xml",
                                                 "<materials><material name=\"Glossy\"><shininess editable=\"1\">90</shininess>"
                                                 "<specular>1 1 1</specular></material></materials>"))
                     .BeforeLast('/')
                     .BeforeLast('/') +
                 "/";
        kernel = &Kernel::Create(nullptr, appDir);
        kernel->Init(2);
        Handler().SetModuleResolver([this](ModuleID id) -> std::shared_ptr<Module> {
            return editor && editor->GetModuleID() == id ? editor : nullptr;
        });
        kernel->GetSceneManager()->CreateScene("materials", 0);
        scene = kernel->GetSceneManager()->GetScene(0);
        scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
        for (const char* name : {"Steel", "Paint", "Red"}) scene->AddMaterial(CountedPtr<Material>(new Material(name)));
        CountedPtr<GeometryNode> node(new GeometryNode("part"));
        nodeID = scene->Insert(node, scene->GetRootID());
        scene->SetMaterial(nodeID, 0);
    }
    ~MaterialEditorTest() override
    {
        editor.reset();
        Kernel::Destroy();
    }

    EventHandler& Handler() { return *kernel->GetEventHandler(); }
    ParameterRegistry& Parameters() { return kernel->GetParameters(); }
    static ParameterID ID(const wxString& name) { return ParameterID("MaterialEditor", name, "0"); }
    wxString Value(const wxString& name) { return Parameters().Get(ID(name)); }
    CountedPtr<Material> MaterialNamed(const wxString& name) { return scene->GetMaterial(scene->GetMaterialID(name)); }
    bool Cached(const wxString& key)
    {
        return bool(kernel->GetSceneManager()->LoadImage(key, false, -1, wxString(), false, 0));
    }

    // The editor bound to scene 0, its list built and its previews cached.
    void Start()
    {
        editor = std::make_shared<MaterialEditor>(ModuleID(SERVER_GENERAL, 0, 0), "MaterialEditor", kernel);
        SetParameter("sceneID", "0");
    }
    // A parameter set as the page or the console would, with everything it causes.
    void SetParameter(const wxString& name, const wxString& value)
    {
        Parameters().Set(ID(name), value, "core.GUIEnvironment");
        Settle();
    }
    // Serves the queues until the previews are done and nothing is left to do.
    void Settle()
    {
        for (int round = 0; round < 100; ++round) {
            ASSERT_TRUE(Testing::WaitUntil([&] { return editor->PendingPreviews() == 0; }, std::chrono::seconds(30)));
            if (!Pump()) return;
        }
        FAIL() << "the editor never settled";
    }
    // True when something was handled.
    bool Pump()
    {
        bool any = false;
        for (int steps = 0; steps < 100000; ++steps) {
            if (EventPtr event = Handler().MainQueue().Pop(0)) {
                if (event->type == Event::GUI_PARAM_REGISTER) registered.push_back(PayloadOf<Event::GUI_PARAM_REGISTER>(*event));
                if (event->type == Event::GUI_PARAMS_REMOVE) ++pageRemovals;
                if (event->type == Event::GUI_PARAM_SHOW) shown.push_back(PayloadOf<Event::GUI_PARAM_SHOW>(*event));
                // The test stands in for the importer: it records what the editor asks for.
                if (event->type == Event::SCENE_IMPORT) {
                    imports.push_back(PayloadOf<Event::SCENE_IMPORT>(*event).fileName);
                    any = true;
                    continue;
                }
                KernelEventDispatch(*kernel, *event);
                Handler().DistributeEvent(std::move(event));
            } else if (EventPtr event = editor ? editor->GetQueue().Pop(0) : nullptr) {
                editor->processEvent(event.get());
            } else {
                return any;
            }
            any = true;
        }
        return any;
    }

    PlainToolkit toolkit;
    Testing::TempDir folder;
    wxString appDir;
    Kernel* kernel = nullptr;
    CountedPtr<Scene> scene;
    std::uint32_t nodeID = 0;
    std::shared_ptr<MaterialEditor> editor;
    std::vector<GUIParamRegisterPayload> registered;
    std::vector<GUIParamFlagPayload> shown;
    std::vector<wxString> imports;
    int pageRemovals = 0;
};

TEST_F(MaterialEditorTest, ListsTheScenesMaterialsWithPreviewsAndShowsTheFirst)
{
    Start();
    EXPECT_EQ(Value("materialList"), "0,0 Steel");
    EXPECT_EQ(Value("materialName"), "Steel");
    EXPECT_EQ(Value("materialView"), "Steel.0.0");
    EXPECT_EQ(Value("diffuse"), "0, 0, 0, 1");
    for (const char* key : {"Steel.0.0", "Paint.0.1", "Red.0.2", "nomaterial.-1.-1"}) EXPECT_TRUE(Cached(key)) << key;
    const GUIParamRegisterPayload* list = nullptr;
    for (const auto& r : registered)
        if (r.info.id.name == "materialList" && r.info.listAction == LIST_REPLACE && r.info.items.size() == 3) list = &r;
    ASSERT_TRUE(list);
    EXPECT_EQ(list->info.items[0], "0 Steel,Steel.0.0,1");
    EXPECT_EQ(editor->GetCurrentMaterialID(), 0u);
}

// Materials whose fields the page's controls cannot say exactly: shown and sent back, none is replaced.
TEST_F(MaterialEditorTest, ShowingAMaterialNeverChangesIt)
{
    const std::function<void(Material&)> changes[] = {
        [](Material& m) { m.blendSource = -1; m.blendDestination = 0x7777; },
        [](Material& m) { m.textureFlags = 0; },                        // no wrap, no filters, no mode
        [](Material& m) { m.textureFlags = 0x1C00 | 0x300 | 0x30000; },  // unknown mode, both filters, two U modes
        [](Material& m) { m.diffuse = {0.1f, 1.0f / 3.0f, 2e-7f, 0.5f}; m.shininess = 1.0f / 7.0f; },
        [](Material& m) { m.renderStateFlags = 0x7F; },
    };
    std::vector<CountedPtr<Material>> shown;
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        CountedPtr<Material> material(new Material(wxString::Format("odd%zu", i)));
        changes[i](*material);
        scene->AddMaterial(material);
        shown.push_back(material);
    }
    Start();
    for (const CountedPtr<Material>& material : shown) {
        SetParameter("materialList", wxString::Format("0,%u", unsigned(material->id)));
        EXPECT_EQ(Value("materialName"), material->name);
        EXPECT_EQ(scene->GetMaterial(material->id).Get(), material.Get()) << material->name << " was replaced";
    }
}

// Two materials picked before the editor has handled the first pick: what the page showed of the first
// comes back after the second is shown, and must not be taken as an edit of the second.
TEST_F(MaterialEditorTest, PickingMaterialsFasterThanTheEditorAnswersChangesNone)
{
    CountedPtr<Material> paint(MaterialNamed("Paint")->Clone()), red(MaterialNamed("Red")->Clone());
    paint->diffuse = {1, 0, 0, 1};
    paint->shininess = 5;
    red->diffuse = {0, 0, 1, 1};
    red->shininess = 9;
    scene->AddMaterial(paint);
    scene->AddMaterial(red);
    Start();
    Parameters().Set(ID("materialList"), "0,1 Paint", "core.GUIEnvironment");
    Parameters().Set(ID("materialList"), "0,2 Red", "core.GUIEnvironment");
    Settle();
    EXPECT_EQ(editor->GetCurrentMaterialID(), 2u);
    EXPECT_EQ(Value("materialName"), "Red");
    EXPECT_EQ(scene->GetMaterial(1).Get(), paint.Get()) << "Paint was replaced";
    EXPECT_EQ(scene->GetMaterial(2).Get(), red.Get()) << "Red was replaced";
    EXPECT_EQ(MaterialNamed("Red")->diffuse, (Vector4{0, 0, 1, 1}));
}

// A script picks a material right after it chose the scene: the list the editor builds for the scene
// comes back after the pick, and must not take the pick back.
TEST_F(MaterialEditorTest, APickRightAfterTheSceneIsChosenStays)
{
    editor = std::make_shared<MaterialEditor>(ModuleID(SERVER_GENERAL, 0, 0), "MaterialEditor", kernel);
    Parameters().Set(ID("sceneID"), "0", wxString());
    Parameters().Set(ID("materialList"), "0,1 Paint", wxString());
    Settle();
    EXPECT_EQ(editor->GetCurrentMaterialID(), 1u);
    EXPECT_EQ(Value("materialList"), "0,1 Paint");
    EXPECT_EQ(Value("materialName"), "Paint");
    SetParameter("shininess", "77");
    EXPECT_EQ(MaterialNamed("Paint")->shininess, 77.0f);
    EXPECT_NE(MaterialNamed("Steel")->shininess, 77.0f);
}

TEST_F(MaterialEditorTest, AnEditChangesTheSceneMaterialAndCopiesOnlyThatFieldToLinkedOnes)
{
    {
        CountedPtr<Material> paint(MaterialNamed("Paint")->Clone());
        paint->shininess = 5;
        scene->AddMaterial(paint);
        CountedPtr<Material> red(MaterialNamed("Red")->Clone());
        red->shininess = 9;
        scene->AddMaterial(red);
    }
    // The variant Paint with its active state Red links the two.
    CountedPtr<VariantMaterial> variant(new VariantMaterial(NODE_ID_NONE, "Paint"));
    variant->AddState("Red");
    variant->activeState = 0;
    scene->AddVariant(CountedPtr<Variant>(variant.Get()));
    Start();
    SetParameter("materialList", "0,1 Paint");
    EXPECT_EQ(editor->GetLinkedMaterialIDs(), (std::vector<std::uint32_t>{1, 2}));

    SetParameter("diffuse", "1 0 0 1");
    EXPECT_EQ(MaterialNamed("Paint")->diffuse, (Vector4{1, 0, 0, 1}));
    EXPECT_EQ(MaterialNamed("Red")->diffuse, (Vector4{1, 0, 0, 1}));
    EXPECT_EQ(MaterialNamed("Red")->shininess, 9.0f);
    EXPECT_EQ(MaterialNamed("Paint")->shininess, 5.0f);
    EXPECT_TRUE(Cached("Paint.0.1"));
}

TEST_F(MaterialEditorTest, TypingAnExistingNameWithoutCurrentMaterialSelectsIt)
{
    CountedPtr<Material> steel(MaterialNamed("Steel")->Clone());
    steel->diffuse = {0, 0, 1, 1};
    scene->AddMaterial(steel);
    Start();
    SetParameter("materialList", "0,99");   // no such material: nothing is current
    EXPECT_EQ(Value("materialName"), "");
    SetParameter("materialName", "Steel");
    EXPECT_EQ(scene->GetMaterial(0).Get(), steel.Get());
    EXPECT_EQ(Value("materialList"), "0,0 Steel");
    EXPECT_EQ(editor->GetCurrentMaterialID(), 0u);

    SetParameter("materialList", "0,99");
    SetParameter("materialName", "Brass");   // a new name makes a material
    EXPECT_NE(scene->GetMaterialID("Brass"), Material::ID_NONE);
    EXPECT_EQ(editor->GetCurrentMaterialID(), scene->GetMaterialID("Brass"));
}

TEST_F(MaterialEditorTest, RenamingKeepsTheMaterialForItsNodes)
{
    Start();
    SetParameter("materialName", "Iron");
    EXPECT_EQ(scene->GetMaterialID("Iron"), 0u);
    EXPECT_EQ(scene->GetMaterialID("Steel"), Material::ID_NONE);
    CountedPtr<SceneNode> node = scene->GetNode(nodeID);
    EXPECT_EQ(static_cast<GeometryNode*>(node.Get())->materialID.load(), 0u);
    EXPECT_EQ(Value("materialView"), "Iron.0.0");

    Testing::LogCapture log;
    SetParameter("materialName", "Paint");   // taken by another material
    EXPECT_EQ(scene->GetMaterialID("Iron"), 0u);
    EXPECT_EQ(scene->GetMaterialID("Paint"), 1u);
    EXPECT_TRUE(log.Contains("A material named Paint exists already"));
}

TEST_F(MaterialEditorTest, GoingRemovesItsParametersPageAndPreviews)
{
    Start();
    ASSERT_TRUE(Cached("Steel.0.0"));
    editor.reset();
    Pump();
    std::vector<std::pair<wxString, wxString>> left;
    Parameters().List(ParameterID("MaterialEditor", "*", "0"), left);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(pageRemovals, 1);
    for (const char* key : {"Steel.0.0", "Paint.0.1", "Red.0.2"}) EXPECT_FALSE(Cached(key)) << key;
    EXPECT_TRUE(Cached("nomaterial.-1.-1"));
}

// A material that reads a Radiance cube cross along its normals: its listed preview shows the cross's
// +Z face (green) at the sphere's centre, where the same material untextured is red.
TEST_F(MaterialEditorTest, PreviewsShowRadianceCubeMaps)
{
    Testing::RgbePicture cross = Testing::FlatRgbe(24, 32, 0, 0, 0, 0);
    const int cells[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {1, 3}};
    for (int k = 0; k < 6; ++k)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) cross.Set(cells[k][0] * 8 + x, cells[k][1] * 8 + y, k == 4 ? 0 : 200, k == 4 ? 200 : 0, 0, 128);
    const std::string file = Testing::HdrFile(cross, "GAMMA=1\n");
    kernel->GetSceneManager()->AddImage(
        "sky.hdr", CountedPtr<Image>(new ImageHDR(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()))),
        -1, "");
    for (const char* name : {"Sky", "Plain"}) {
        CountedPtr<Material> material(new Material(name));
        material->diffuse = {1, 0, 0, 1};
        material->specular = {0, 0, 0, 1};
        if (name == std::string("Sky")) {
            material->imageName = "sky.hdr";
            material->textureFlags = (material->textureFlags & ~Material::TEXTURE_ENV_MASK) | Material::TEXTURE_ENV_REPLACE |
                                     Material::TEXTURE_GEN_NORMAL_MAP;
        }
        scene->AddMaterial(material);
    }
    Start();
    const auto centre = [&](const wxString& key) {
        CountedPtr<Image> image = kernel->GetSceneManager()->LoadImage(key, false, -1, wxString(), false, 0);
        const PixelView8 pixels = image ? image->GetPixels8() : PixelView8{};
        EXPECT_EQ(pixels.width, MaterialEditor::PREVIEW_SIZE) << key;
        if (!pixels.rgb || pixels.width != MaterialEditor::PREVIEW_SIZE) return std::vector<int>{};
        const std::uint8_t* p = pixels.rgb + 3 * std::size_t(pixels.width / 2 * pixels.width + pixels.width / 2);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> sky = centre("Sky.0.3");
    const std::vector<int> plain = centre("Plain.0.4");
    ASSERT_EQ(sky.size(), 3u);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_GT(sky[1], 40);
    EXPECT_EQ(sky[0], 0);
    EXPECT_GT(plain[0], 40);
    EXPECT_EQ(plain[1], 0);
}

// A type read from the types file shows only its editable controls, and "default" applies its values.
TEST_F(MaterialEditorTest, TypesHideTheirFixedControlsAndGiveTheirValues)
{
    Start();
    const GUIParamRegisterPayload* type = nullptr;
    for (const auto& r : registered)
        if (r.info.id.name == "type") type = &r;
    ASSERT_TRUE(type);
    EXPECT_EQ(std::vector<wxString>(type->info.items.begin(), type->info.items.end()), (std::vector<wxString>{"Free", "Glossy"}));
    shown.clear();
    SetParameter("type", "Glossy");
    std::map<wxString, int> flags;
    for (const auto& s : shown) flags[s.info.id.name] = s.flag;
    EXPECT_EQ(flags["shininess"], 1);
    EXPECT_EQ(flags["specular"], 0);
    EXPECT_EQ(flags["diffuse"], 0);
    EXPECT_EQ(flags["FSName"], 1);
    CountedPtr<Material> steel = MaterialNamed("Steel");
    SetParameter("default", "1");
    EXPECT_EQ(MaterialNamed("Steel")->shininess, 90.0f);
    EXPECT_EQ(MaterialNamed("Steel")->specular, (Vector4{1, 1, 1, 1}));
    EXPECT_EQ(MaterialNamed("Steel")->name, "Steel");
}

// The library is an open scene named by its file; one not open is asked for once, and it is taken up
// when its import ends, without the editor waiting for it.
TEST_F(MaterialEditorTest, TheLibraryOffersItsMaterialsAndCopiesThem)
{
    Start();
    const wxString path = appDir + "library.kelo";
    SetParameter("materialLibraryPath", path);
    SetParameter("materialLibraryPath", path);
    EXPECT_EQ(imports, std::vector<wxString>{path});

    // The import's scene arrives: its root carries the file's path.
    const std::uint16_t libraryID = kernel->GetSceneManager()->CreateScene("library", 0xFFFF);
    CountedPtr<Scene> library = kernel->GetSceneManager()->GetScene(libraryID);
    library->Insert(CountedPtr<SceneNode>(new SceneNode(path, SceneNode::ASSEMBLY)), NODE_ID_NONE);
    CountedPtr<Material> chrome(new Material("Chrome"));
    chrome->reflectivity = 0.8f;
    library->AddMaterial(chrome);
    Handler().PostToMainThread(NewEvent<Event::SCENE_IMPORTED>(libraryID, library->GetRootID(), path));
    Settle();
    const GUIParamRegisterPayload* offered = nullptr;
    for (const auto& r : registered)
        if (r.info.id.name == "addFromLibrary") offered = &r;
    ASSERT_TRUE(offered);
    EXPECT_EQ(std::vector<wxString>(offered->info.items.begin(), offered->info.items.end()), (std::vector<wxString>{"", "Chrome"}));

    SetParameter("addFromLibrary", "Chrome");
    ASSERT_TRUE(MaterialNamed("Chrome"));
    EXPECT_EQ(MaterialNamed("Chrome")->reflectivity, 0.8f);
    SetParameter("materialList", wxString::Format("0,%u", unsigned(scene->GetMaterialID("Chrome"))));
    EXPECT_EQ(Value("materialStatus"), "M:OK");
    SetParameter("reflectivity", "0.5");
    EXPECT_EQ(Value("materialStatus"), "M:OK");   // the page is not rebuilt by an edit
    SetParameter("updateCurrent", "1");
    EXPECT_EQ(MaterialNamed("Chrome")->reflectivity, 0.8f);
}

// "runmodule MaterialEditor": the kernel makes it by name, and its page's parameters exist at once.
TEST(MaterialEditorModule, TheKernelCreatesItByName)
{
    RegisterMaterialEditor();
    Kernel& kernel = Kernel::Create(nullptr, "");
    kernel.Init(2);
    const ModuleID id = kernel.RunModule("MaterialEditor");
    EXPECT_FALSE(id.IsNone());
    const std::uint16_t instance = std::uint16_t(id.Instance());
    EXPECT_EQ(kernel.GetParameters().Get(ParameterID("MaterialEditor", "materialList", instance)), "0,");
    EXPECT_EQ(kernel.GetParameters().Get(ParameterID("MaterialEditor", "viewType", instance)), "Sphere");
    kernel.ReleaseModule(id);
    EXPECT_TRUE(kernel.GetParameters().Get(ParameterID("MaterialEditor", "viewType", instance)).empty());
    Kernel::Destroy();
    RegisterBuiltinModule("MaterialEditor", nullptr);
}

}  // namespace
}  // namespace KELO
