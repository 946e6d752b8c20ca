/*
 * Writes small CSB files into a temporary folder, sends them through the import and export calls,
 * and checks the scene, the log and the files that result. TriangleFile builds the bytes and
 * VARIANTS is the XML laid beside them, so the two have to agree on the shape name "door". ByName
 * turns a scene into a lookup by node name. WaitLogged polls the log for work that goes on after
 * Import has returned. The last two tests export a scene, import the copy and compare it with the
 * original.
 */
#include "iocsb/iocsb.h"

#include "base_modules/importtesting.h"
#include "base_modules/iocsb/csbtesting.h"
#include "core/scene/scenetesting.h"
#include "ioobj/ioobj.h"
#include "scene/variants/variant.h"
#include "support/sampledata.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/wfstream.h>
#include <wx/zstream.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace KELO {
namespace {

using namespace Testing;

// One triangle on a shape named `shape` with the appearance `appearance`, textured with wood.png, inside
// a group; further groups after it (names given).
std::string TriangleFile(const std::string& shape, std::initializer_list<std::string> groups = {})
{
    // The shape has to be element 0 of the node list, because the child list {0} of "body" refers
    // to it by that position. Extra groups follow behind and shift nothing.
    Bytes nodes = ShapeElement(0, {0}, shape);
    nodes.Append(GroupElement({0}, "body"));
    for (const std::string& name : groups) nodes.Append(GroupElement({}, name));
    Bytes appearances = AppearanceRecord({.material = 0, .texture = 0, .name = "paint"});
    // The shape uses appearance 0, "paint". "varnish" shares texture 0, so the file has two
    // appearances but a single image to load.
    appearances.Append(AppearanceRecord({.material = 0, .texture = 0, .name = "varnish"}));
    // The second argument of List is the entry count and has to match the data by hand. With two
    // extra groups, for example, the node list holds 2 + 2 = 4 entries.
    return CsbFile()
        .List(0, 1, MaterialRecord("", {0.8f, 0.1f, 0.1f}))
        .List(1, 1, TextureRecord("wood.png"))
        .List(3, 2, appearances)
        .List(4, 1, FloatArray(2, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}))
        .List(8, 1, IndexArray({0, 1, 2}))
        .List(14, 1, GeosetElement(68, {.coords = 0, .coordIndices = 0}))
        .List(16, 1, Bytes().I32s({14, 0}))
        .List(17, std::int32_t(2 + groups.size()), nodes)
        .End(1)
        .Data();
}

// States count from 0 in the order listed, so plain is 0 and the active state fancy is 1. The
// actor "door" is matched to a node by name.
const char* const VARIANTS = R"(<?xml version="1.0" encoding="UTF-8"?>
<stateMachine>
<version>2.0</version>
<stateEngine autoType="geometry">
 <stateObject name="body variants"><state>plain</state><state>fancy</state><activeState>fancy</activeState></stateObject>
 <condition><actionListName>fancyList</actionListName>
  <stateCondition><state>fancy</state><stateObjectName>body variants</stateObjectName></stateCondition></condition>
 <actionList name="fancyList"><action type="component"><actor>door</actor><value>1</value></action></actionList>
</stateEngine>
</stateMachine>
)";

// Registers IOObj besides the module under test, because one test starts from an OBJ model. The
// destructor registers a null factory under the same name, so that the entry does not outlive the
// test.
class IOCsbTest : public ImportFixture {
protected:
    IOCsbTest() : ImportFixture("IOCsb", &IOCsb::Create) { RegisterBuiltinModule("IOObj", &IOObj::Create); }
    ~IOCsbTest() override { RegisterBuiltinModule("IOObj", nullptr); }

    std::shared_ptr<IOCsb> Module() { return std::dynamic_pointer_cast<IOCsb>(IO().FindModuleForExtension("csb")); }

    // Duplicate names keep the first node met, because emplace does not overwrite. Every
    // TriangleFile has a group called "body", so once files are nested that name no longer tells
    // which file a node came from.
    static std::map<wxString, CountedPtr<SceneNode>> ByName(const Scene& scene)
    {
        std::vector<CountedPtr<SceneNode>> nodes;
        scene.GetSubtreeNodes(nodes, scene.GetRootID(), false);
        std::map<wxString, CountedPtr<SceneNode>> byName;
        for (const auto& node : nodes) byName.emplace(node->name, node);
        return byName;
    }
    // Waits until the message has been logged this many times.
    bool WaitLogged(const std::string& part, std::size_t times)
    {
        // The log is drained again on each poll, otherwise messages that arrive during the wait
        // would not be counted. Records are counted, not occurrences inside one record, and more
        // than the wanted number also passes.
        return WaitUntil([&] {
            DrainLog();
            std::size_t n = 0;
            for (const LogRecord& r : log.Records()) n += r.text.find(part) != std::string::npos;
            return n >= times;
        });
    }
};

TEST_F(IOCsbTest, ImportsTheFileAndTheVariantsBesideIt)
{
    const std::string file = dir.Write("car.csb", TriangleFile("door"));
    // The variants have to be on disk before the import starts, under the model's name with the
    // extension xml.
    dir.Write("car.xml", VARIANTS);
    CountedPtr<Scene> scene = Import(file);
    ASSERT_TRUE(scene);
    const auto nodes = ByName(*scene);
    ASSERT_TRUE(nodes.count("door") && nodes.count("body"));
    EXPECT_EQ(nodes.at("door")->parentID.load(), nodes.at("body")->id.load());
    // In a scene made by the import itself, the file's top group hangs directly under the scene
    // root, with no file node between them.
    EXPECT_EQ(nodes.at("body")->parentID.load(), scene->GetRootID());
    CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, static_cast<const GeometryNode&>(*nodes.at("door")));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices.size(), 3u);
    CountedPtr<Material> material = MaterialOf(*scene, static_cast<const GeometryNode&>(*nodes.at("door")));
    ASSERT_TRUE(material);
    EXPECT_EQ(material->name, "paint");
    // The bare name in the file becomes a path in the model's folder. No wood.png is written here:
    // the test looks at the path and the request, not at an image.
    EXPECT_EQ(material->imageName, dir.File("wood.png"));

    // The variants were applied after the nodes they name, and before the import was announced.
    std::vector<CountedPtr<Variant>> variants;
    scene->GetVariants(variants);
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_EQ(variants[0]->name, "body variants");
    EXPECT_EQ(variants[0]->activeState, 1);
    EXPECT_TRUE(Logged("<DeltaGenVariantParser>File version: 2.0", LOG_MESSAGE_LEVEL));
    EXPECT_TRUE(log.Contains("<IOCsb>Scene parsed in "));
    // Two appearances share one texture file: loaded once.
    ASSERT_TRUE(WaitUntil([] { return !ImagesRequested().empty(); }));
    EXPECT_EQ(ImagesRequested(), std::vector<wxString>{dir.File("wood.png")});
}

TEST_F(IOCsbTest, ACompressedFileIsReadWithTheVariantsOfItsInnerName)
{
    const std::string file = dir.File("car.csb.gz");
    {
        // The inner scope ends before the import, which matters because the gzip stream writes its
        // remaining data when it is destroyed. It is declared after the file stream, so it goes
        // first and can still write to it.
        wxFileOutputStream out(wxString::FromUTF8(file));
        wxZlibOutputStream zipped(out, -1, wxZLIB_GZIP);
        const std::string bytes = TriangleFile("door");
        zipped.Write(bytes.data(), bytes.size());
    }
    // Just the last extension gives way to xml: "car.csb.gz" leads to "car.csb.xml", not to
    // "car.xml".
    dir.Write("car.csb.xml", VARIANTS);
    CountedPtr<Scene> scene = Import(file);
    ASSERT_TRUE(scene);
    EXPECT_TRUE(ByName(*scene).count("door"));
    std::vector<CountedPtr<Variant>> variants;
    scene->GetVariants(variants);
    EXPECT_EQ(variants.size(), 1u);
    EXPECT_EQ(IOCsb::VariantFileName("/models/model.csb"), "/models/model.xml");
    // A name without an extension gets .xml appended.
    EXPECT_EQ(IOCsb::VariantFileName("/models/model"), "/models/model.xml");
}

TEST_F(IOCsbTest, ABadFileIsReportedAndItsVariantsStillRead)
{
    // The expected message depends on the cut at byte 300 falling where a list of two entries no
    // longer fits. A change to the layout in TriangleFile can move that point and call for another
    // length.
    const std::string file = dir.Write("broken.csb", TriangleFile("door").substr(0, 300));
    dir.Write("broken.xml", VARIANTS);
    CountedPtr<Scene> scene = ImportIntoExistingScene(file);   // a scene the import made would go with it
    ASSERT_TRUE(scene);
    EXPECT_TRUE(Logged("<IOCSB>A list of 2 entries is larger than the rest of the file", LOG_ERROR));
    EXPECT_TRUE(Logged("<CSBParser>Scene not parsed properly", LOG_ERROR));
    EXPECT_TRUE(Logged("<IOCsb>Scene not loaded from '" + file + "'", LOG_ERROR));
    std::vector<CountedPtr<Variant>> variants;
    scene->GetVariants(variants);
    // The failed geometry does not stop the variants from being read into the scene that was
    // already there.
    EXPECT_EQ(variants.size(), 1u);

    // A file without variants beside it has none.
    CountedPtr<Scene> plain = Import(dir.Write("plain.csb", TriangleFile("door")));
    ASSERT_TRUE(plain);
    variants.clear();
    plain->GetVariants(variants);
    EXPECT_TRUE(variants.empty());
}

TEST_F(IOCsbTest, GroupsNamingFilesImportThemUnderThemselvesButNeverAFileOfTheirChainAgain)
{
    // a names b and itself; b names c and a; c names a again.
    const std::string a = dir.Write("a.csb", TriangleFile("a part", {"b.wrl (file)", "a.wrl (file)"}));
    dir.Write("b.csb", TriangleFile("b part", {"c.wrl (file)", "a.wrl (file)"}));
    dir.Write("c.csb", TriangleFile("c part", {"a.wrl (file)"}));
    CountedPtr<Scene> scene = Import(a);
    ASSERT_TRUE(scene);
    // Three parses, one for each of a, b and c. The three refusals are the group in each of the
    // files that names a: a itself, b and c.
    ASSERT_TRUE(WaitLogged("<IOCsb>Scene parsed in ", 3));
    ASSERT_TRUE(WaitLogged("is not imported: it would import itself again", 3));
    // The nested files load after Import has returned a's scene, so the nodes of the innermost one
    // are waited for before the lookup is built.
    ASSERT_TRUE(WaitUntil([&] { return ByName(*scene).count("c part") == 1; }));

    const auto nodes = ByName(*scene);
    ASSERT_TRUE(nodes.count("a part") && nodes.count("b part") && nodes.count("c part"));
    // b's root hangs under a's group that named it, and b's nodes under b's root.
    const auto bRoot = scene->GetNode(nodes.at("b part")->parentID.load());   // b's "body"
    ASSERT_TRUE(bRoot);
    const auto bFile = scene->GetNode(bRoot->parentID.load());
    ASSERT_TRUE(bFile);
    EXPECT_EQ(bFile->type, SceneNode::ROOT);
    EXPECT_EQ(bFile->name, dir.File("b.csb"));
    const auto group = scene->GetNode(bFile->parentID.load());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name, "b.wrl (file)");
    EXPECT_TRUE(WaitLogged("<IOCSB>File '" + dir.File("a.csb") + "' named by a group is not imported", 3));
    EXPECT_EQ(ByName(*scene).count("a part"), 1u);
}

TEST_F(IOCsbTest, ExportsASubtreeThatReadsBackAndAFailedExportKeepsTheOldFile)
{
    CountedPtr<Scene> scene = Import(dir.Write("car.csb", TriangleFile("door")));
    ASSERT_TRUE(scene);
    const auto nodes = ByName(*scene);
    // The move is put on the group, while the check further down reads the world matrix of the
    // shape below it, so the copy has to keep both the transform and the nesting.
    scene->SetTranslation(nodes.at("body")->id, {0, 0, 7});

    const std::string copy = dir.File("copy.csb");
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(copy));
    CountedPtr<Scene> back = Import(copy);
    ASSERT_TRUE(back);
    const auto backNodes = ByName(*back);
    ASSERT_TRUE(backNodes.count("door"));
    EXPECT_EQ(back->GetNodeWorldMatrix(backNodes.at("door")->id), Testing::Translation(0, 0, 7));
    CountedPtr<Material> material = MaterialOf(*back, static_cast<const GeometryNode&>(*backNodes.at("door")));
    ASSERT_TRUE(material);
    // The file was built with three colour components; the fourth comes back as 1.
    EXPECT_EQ(material->diffuse, (Vector4{0.8f, 0.1f, 0.1f, 1}));

    // A target that cannot be replaced: reported, and what was there stays.
    const std::string taken = dir.File("taken.csb");
    // A folder under the target's name makes the export fail at the point where the file would be
    // put in place.
    std::filesystem::create_directory(taken);
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(taken));
    EXPECT_TRUE(log.Has("<IOCsb>File '" + taken + "' cannot be created: it is a folder", LOG_ERROR));
    EXPECT_TRUE(std::filesystem::is_directory(taken));
    // Missing parent folders are not created for an export; the error carries the system's own
    // wording.
    const std::string missing = dir.File("no/such/folder/out.csb");
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(missing));
    EXPECT_TRUE(log.Has("<IOCsb>File '" + missing + "' cannot be created: No such file or directory", LOG_ERROR));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(IOCsbTest, AnObjModelKeepsItsGeometryMaterialsAndTexturesThroughCsb)
{
    KELO_SKIP_WITHOUT_SAMPLE("obj/oak/oak.obj");
    const std::filesystem::path oak = Testing::SamplePath("obj/oak/oak.obj");
    CountedPtr<Scene> original = Import(oak.string());
    ASSERT_TRUE(original);
    const auto originalNodes = GeometryNodes(*original);
    ASSERT_FALSE(originalNodes.empty());
    // The library's materials arrive after the groups' defaults; the export waits for them.
    ASSERT_TRUE(WaitUntil([&] {
        // An empty image name means that the material is still the default one. Exporting then
        // would write a copy without textures.
        CountedPtr<Material> m = MaterialOf(*original, *originalNodes[0]);
        return m && !m->imageName.empty();
    }));

    const std::string target = dir.File("oak.csb");
    IO().ExportScene(original, original->GetRootID(), wxString::FromUTF8(target));
    CountedPtr<Scene> back = Import(target);
    ASSERT_TRUE(back);
    const auto backNodes = GeometryNodes(*back);
    // The loop pairs nodes by position, so the counts must agree first, and the export must keep
    // the order of the geometry nodes.
    ASSERT_EQ(backNodes.size(), originalNodes.size());
    for (std::size_t k = 0; k < backNodes.size(); ++k) {
        CountedPtr<GeometryTriangles> before = MeshOf(*original, *originalNodes[k]);
        CountedPtr<GeometryTriangles> after = MeshOf(*back, *backNodes[k]);
        ASSERT_TRUE(before && after) << k;
        // Comparing triangles instead of raw indices lets the copy split the mesh into primitives
        // differently, as long as the same triangles come out in the same order.
        EXPECT_EQ(after->Triangulate(), before->Triangulate()) << k;
        EXPECT_EQ(after->texCoords, before->texCoords) << k;
        CountedPtr<Material> m0 = MaterialOf(*original, *originalNodes[k]);
        CountedPtr<Material> m1 = MaterialOf(*back, *backNodes[k]);
        ASSERT_TRUE(m0 && m1) << k;
        EXPECT_EQ(m1->name, m0->name);
        EXPECT_EQ(m1->diffuse, m0->diffuse);
        EXPECT_EQ(m1->specular, m0->specular);
        // The folders are left out of the comparison, since the copy lies in the test's folder and
        // not beside the sample.
        EXPECT_EQ(wxFileName(m1->imageName).GetFullName(), wxFileName(m0->imageName).GetFullName());
        EXPECT_EQ(back->GetNodeWorldMatrix(backNodes[k]->id), original->GetNodeWorldMatrix(originalNodes[k]->id));
    }
}

}  // namespace
}  // namespace KELO
