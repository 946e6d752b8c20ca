// The material assign module against a real kernel whose queues the test serves: its grid, its table
// file and the three ways of applying the rules.
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/params/parameterregistry.h"
#include "materialassign/materialassign.h"
#include "scene/materials/material.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace KELO {
namespace {

using Testing::LogCapture;

constexpr std::uint16_t MODEL = 0, LIBRARY = 1;

// Scene 0 holds the materials Steel_01 (on nodes 1 and 2), Glass (node 3) and Chrome (node 4);
// scene 1, the library, holds Chrome (shininess 90) and Glass (shininess 10).
class MaterialAssignTest : public testing::Test {
protected:
    MaterialAssignTest()
    {
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        Handler().StopThreads();
        Handler().SetModuleResolver([this](ModuleID id) -> std::shared_ptr<Module> {
            return module && module->GetModuleID() == id ? module : nullptr;
        });
        SceneManager& scenes = *kernel->GetSceneManager();
        scenes.CreateScene("model", MODEL);
        scenes.CreateScene("library", LIBRARY);
        model = scenes.GetScene(MODEL);
        library = scenes.GetScene(LIBRARY);
        model->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
        const std::uint32_t steel = AddMaterial(*model, "Steel_01", 1);
        const std::uint32_t glass = AddMaterial(*model, "Glass", 2);
        const std::uint32_t chrome = AddMaterial(*model, "Chrome", 3);
        for (std::uint32_t material : {steel, steel, glass, chrome}) {
            CountedPtr<GeometryNode> node(new GeometryNode("part"));
            node->materialID = material;
            model->Insert(node, 0);
        }
        AddMaterial(*library, "Chrome", 90);
        AddMaterial(*library, "Glass", 10);
    }
    ~MaterialAssignTest() override
    {
        module.reset();
        Kernel::Destroy();
    }

    static std::uint32_t AddMaterial(Scene& scene, const wxString& name, float shininess)
    {
        CountedPtr<Material> material(new Material(name));
        material->shininess = shininess;
        return scene.AddMaterial(material);
    }
    EventHandler& Handler() { return *kernel->GetEventHandler(); }
    static ParameterID ID(const wxString& name) { return ParameterID("MaterialAssign", name, "0"); }

    void Start()
    {
        kernel->GetParameters().Set(ParameterID("MaterialAssign", "sceneID", "predef"), "0", wxString());
        module = std::make_shared<MaterialAssign>(ModuleID(SERVER_GENERAL, 10, 0), "MaterialAssign", kernel);
        Pump();
        Set("materialLibrarySceneID", "1");
    }
    void Set(const wxString& name, const wxString& value)
    {
        kernel->GetParameters().Set(ID(name), value, wxString());
        Pump();
    }
    void Press(const wxString& name) { Set(name, wxString::Format("%d", ++presses)); }

    void Pump()
    {
        for (int steps = 0; steps < 100000; ++steps) {
            if (EventPtr event = Handler().MainQueue().Pop(0)) {
                if (event->type == Event::GUI_PARAM_REGISTER && PayloadOf<Event::GUI_PARAM_REGISTER>(*event).info.id.name == "table")
                    grid = PayloadOf<Event::GUI_PARAM_REGISTER>(*event).info.items;
                KernelEventDispatch(*kernel, *event);
                Handler().DistributeEvent(std::move(event));
            } else if (EventPtr event = Handler().SecondQueue().Pop(0)) {
                KernelEventDispatch(*kernel, *event);
                Handler().DistributeEvent(std::move(event));
            } else if (EventPtr event = module ? module->GetQueue().Pop(0) : nullptr) {
                module->processEvent(event.get());
            } else {
                return;
            }
        }
        ADD_FAILURE() << "the records never ran out";
    }
    // The material a node of the model uses, by name.
    wxString MaterialOf(std::uint32_t node)
    {
        const auto* geometry = static_cast<const GeometryNode*>(model->GetNode(node).Get());
        CountedPtr<Material> material = model->GetMaterial(geometry->materialID);
        return material ? material->name : wxString("(none)");
    }
    std::vector<wxString> Grid() const { return std::vector<wxString>(grid.begin(), grid.end()); }
    float Shininess(const wxString& name) { return model->GetMaterial(model->GetMaterialID(name))->shininess; }
    void SetRules(const std::vector<std::pair<wxString, wxString>>& rules)
    {
        for (const auto& [mask, target] : rules) {
            const std::size_t row = module->GetRules().size();
            Set("table", wxString::Format("0,%zu,", row) + mask);
            Set("table", wxString::Format("1,%zu,", row) + target);
        }
    }

    LogCapture log;
    Kernel* kernel = nullptr;
    CountedPtr<Scene> model, library;
    std::shared_ptr<MaterialAssign> module;
    wxArrayString grid;
    int presses = 0;
};

TEST_F(MaterialAssignTest, TheGridGrowsByTheRowTypedIntoAndShrinksByTheRuleCleared)
{
    Start();
    EXPECT_EQ(Grid(), (std::vector<wxString>{"2,1,20,40", "Material mask", "Target material", "new", "0,", "0,"}));
    SetRules({{"Steel*", "Chrome"}, {"Gl?ss", "Glass"}});
    // The grid is rebuilt for each new row; a cell typed into an existing row is in the grid already.
    EXPECT_EQ(Grid(), (std::vector<wxString>{"2,3,20,40", "Material mask", "Target material", "1", "2", "new", "0,Steel*",
                                             "0,Chrome", "0,Gl?ss", "0,", "0,", "0,"}));
    EXPECT_EQ(module->GetRules()[1], (MaterialAssignRule{"Gl?ss", "Glass"}));
    Set("table", "0,0,");
    Set("table", "1,0,");
    ASSERT_EQ(module->GetRules().size(), 1u);
    EXPECT_EQ(module->GetRules()[0].mask, "Gl?ss");
    EXPECT_EQ(grid[0], "2,2,20,40");
    Set("table", "");   // the module's own reset of the value changes nothing
    EXPECT_EQ(module->GetRules().size(), 1u);
}

// The three modes with one rule: simulate only logs, properties copies the library material's values
// under the scene material's name, materials moves the nodes onto a copy of the library material.
TEST_F(MaterialAssignTest, ARuleAssignsTheFirstLibraryMaterialItsTargetFinds)
{
    Start();
    Set("defaultRule", "0");
    SetRules({{"steel*", "Chrome"}, {"Steel*", "Brass"}, {"Steel*", "Chr*"}});
    // A simulation says what would happen, never that it happened.
    Press("simulateAssigning");
    EXPECT_TRUE(log.Has("<MaterialAssign>Simulation: 'Steel_01' would be replaced by 'Chrome'", 3)) << log.FileContents();
    EXPECT_TRUE(log.Has("<MaterialAssign>No rule found for 'Glass'", 3));
    EXPECT_TRUE(log.Has("<MaterialAssign>Simulation: 1 materials would be assigned, nothing was changed", 3));
    EXPECT_FALSE(log.Contains("' replaced by"));
    EXPECT_FALSE(log.Contains("assigned 0 materials"));
    EXPECT_EQ(Shininess("Steel_01"), 1.0f);

    Press("assignProperties");
    EXPECT_TRUE(log.Has("<MaterialAssign>assignMaterialsAction assigned 1 materials", 3));
    EXPECT_EQ(Shininess("Steel_01"), 90.0f);
    EXPECT_EQ(MaterialOf(1), "Steel_01");

    Press("assignMaterials");
    EXPECT_EQ(MaterialOf(1), "Chrome");
    EXPECT_EQ(MaterialOf(2), "Chrome");
    EXPECT_EQ(MaterialOf(3), "Glass");
    EXPECT_EQ(Shininess("Chrome"), 90.0f);   // the library's copy replaced the model's own Chrome
    EXPECT_EQ(MaterialOf(4), "Chrome");
}

// With the default rule on, a material that a rule assigned keeps what the rule gave it, even when the
// library has a material of its own name; the others take their namesakes.
TEST_F(MaterialAssignTest, TheDefaultRuleDoesNotOverrideARuleThatMatched)
{
    Start();
    AddMaterial(*library, "Steel_01", 55);
    SetRules({{"Steel*", "Chrome"}});
    Press("simulateAssigning");
    EXPECT_TRUE(log.Has("<MaterialAssign>Simulation: 'Steel_01' would be replaced by 'Chrome'", 3));
    EXPECT_FALSE(log.Contains("rule would be used for 'Steel_01'"));
    EXPECT_TRUE(log.Has("<MaterialAssign>Simulation: the default rule would be used for 'Glass'", 3));

    Press("assignProperties");
    EXPECT_EQ(Shininess("Steel_01"), 90.0f);
    EXPECT_EQ(Shininess("Glass"), 10.0f);
    Press("assignMaterials");
    EXPECT_EQ(MaterialOf(1), "Chrome");

    // Without a rule for it, the namesake is taken.
    Set("table", "0,0,");
    Set("table", "1,0,");
    Press("assignProperties");
    EXPECT_EQ(Shininess("Steel_01"), 55.0f);
}

TEST_F(MaterialAssignTest, SavedTablesLoadBackWithQuotesAndNonAsciiNames)
{
    Testing::TempDir folder;
    Start();
    const wxString mask = wxString::FromUTF8("Stahl \"gebürstet\" *");
    const wxString target = wxString::FromUTF8("Chrom \"\xE2\x84\xA2\" / 鏡");
    SetRules({{mask, target}, {"Steel*", "Chrome"}});
    const wxString file = wxString::FromUTF8(folder.File("Tabelle ä.txt"));
    Set("tableFile", file);
    Press("save");
    EXPECT_TRUE(log.Has("<MaterialAssign>saveAction finished", 3));
    EXPECT_EQ(Testing::ReadFile(folder.File("Tabelle ä.txt")),
              "\"Stahl \"\"gebürstet\"\" *\",\"Chrom \"\"\xE2\x84\xA2\"\" / 鏡\"\n\"Steel*\",\"Chrome\"\n");

    Set("table", "0,0,");
    Set("table", "1,0,");
    ASSERT_EQ(module->GetRules().size(), 1u);
    Press("load");
    EXPECT_TRUE(log.Has("<MaterialAssign>loadAction imported 2 assignment rules", 3));
    ASSERT_EQ(module->GetRules().size(), 2u);
    EXPECT_EQ(module->GetRules()[0].mask, mask);
    EXPECT_EQ(module->GetRules()[0].target, target);
    EXPECT_EQ(grid[0], "2,3,20,40");

}

// A damaged table file is reported where it breaks, and the table stays as it was: the rules read
// before the damage do not replace it.
TEST_F(MaterialAssignTest, ADamagedTableFileLeavesTheTableAsItWas)
{
    Testing::TempDir folder;
    Start();
    const std::vector<MaterialAssignRule> before{{"Steel*", "Chrome"}, {"Gl?ss", "Glass"}};
    SetRules({{"Steel*", "Chrome"}, {"Gl?ss", "Glass"}});
    const struct {
        const char* text;
        unsigned damagedAt;
    } cases[] = {
        {"\"a\",\"b\"\nc,d\n\"e\",\"f\"\n", 1},   // an unquoted mask takes the comma into itself
        {"\"a\" \"b\"\n", 0},                      // no comma at all
        {"\"a\",\"b\"\n\"c\",\"d\"\n\"e\"", 2},       // cut off after a mask
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        log.Clear();
        folder.Write("damaged.txt", c.text);
        Set("tableFile", wxString::FromUTF8(folder.File("damaged.txt")));
        Press("load");
        EXPECT_TRUE(log.Has("<MaterialAssign>loadAction file damaged at rule " + std::to_string(c.damagedAt), 1))
            << log.FileContents();
        EXPECT_FALSE(log.Contains("imported"));
        EXPECT_EQ(module->GetRules(), before);
        EXPECT_EQ(grid[0], "2,3,20,40");
    }
    // A whole file still replaces the table.
    folder.Write("whole.txt", "\"a\",\"b\"\n");
    Set("tableFile", wxString::FromUTF8(folder.File("whole.txt")));
    Press("load");
    EXPECT_EQ(module->GetRules(), (std::vector<MaterialAssignRule>{{"a", "b"}}));
}

// A table that cannot be written is reported as such, never as finished, and an older file stays.
TEST_F(MaterialAssignTest, ASaveThatCannotCreateItsFileIsReported)
{
    Testing::TempDir folder;
    Start();
    SetRules({{"Steel*", "Chrome"}});
    const std::string missing = folder.File("no such folder/table.txt");
    const std::string isFolder = folder.File("a folder");
    std::filesystem::create_directories(isFolder);
    for (const std::string& name : {missing, isFolder, std::string()}) {
        SCOPED_TRACE(name);
        log.Clear();
        Set("tableFile", wxString::FromUTF8(name));
        Press("save");
        EXPECT_TRUE(log.Contains("<MaterialAssign>saveAction cannot create <" + name + ">")) << log.FileContents();
        EXPECT_FALSE(log.Contains("saveAction finished"));
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(std::filesystem::is_directory(isFolder));

    log.Clear();
    Set("tableFile", wxString::FromUTF8(folder.File("missing.txt")));
    Press("load");
    EXPECT_TRUE(log.Has("<MaterialAssign>loadAction cannot open <" + folder.File("missing.txt") + ">", 1));
    EXPECT_EQ(module->GetRules().size(), 1u);
}

}  // namespace
}  // namespace KELO
