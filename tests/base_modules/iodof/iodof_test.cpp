/*
 * Runs whole imports and exports of DOF files through the kernel's IO layer and checks the scene,
 * the log and the requested textures that result. A test writes its input into the fixture's
 * directory, as generated DOF bytes or OBJ text, imports it, and looks at the scene through
 * helpers that flatten it into names, triangle corners and materials. Round trips export such a
 * scene, import the result as a second scene, and compare the two corner by corner, in order.
 * Settings, track lists and files beside the input must be in place before the import, because
 * they decide which files are read.
 */
#include "iodof/iodof.h"

#include "base_modules/importtesting.h"
#include "base_modules/iodof/dofbytes.h"
#include "ioobj/ioobj.h"
#include "kernel/io/inflationlimitstream.h"
#include "kernel/params/parameterregistry.h"
#include "scene/materials/material.h"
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

using Testing::DofFile;
using Testing::DofGeometry;
using Testing::DofTriangle;
using Testing::ReadFile;

// The OBJ module too, for files that come from OBJ: registered before the kernel looks for modules.
struct ObjModuleRegistered {
    ObjModuleRegistered() { RegisterBuiltinModule("IOObj", &IOObj::Create); }
    // Registering a null factory under the same name undoes the constructor's registration, so
    // that the next test starts without it.
    ~ObjModuleRegistered() { RegisterBuiltinModule("IOObj", nullptr); }
};

// The order of the bases matters: C++ constructs them as listed, so the OBJ module is registered
// before ImportFixture is built, and destroys them in reverse, so it stays registered until the
// fixture is gone. Swapping them would break the rule stated above ObjModuleRegistered.
class IODofTest : private ObjModuleRegistered, public Testing::ImportFixture {
protected:
    IODofTest() : ImportFixture("IODof", &IODof::Create) {}

    // Null when the module found for "dof" is not an IODof, which is why the first test asserts on
    // it before calling through it.
    std::shared_ptr<IODof> Module() { return std::dynamic_pointer_cast<IODof>(IO().FindModuleForExtension("dof")); }

    // The assembly nodes directly under the root, by name, in child order.
    static std::vector<wxString> FileNodes(const Scene& scene)
    {
        std::vector<CountedPtr<SceneNode>> children;
        scene.GetChildren(scene.GetRootID(), children);
        std::vector<wxString> names;
        for (const auto& child : children)
            if (child->type == SceneNode::ASSEMBLY) names.push_back(child->name);
        return names;
    }

    // Each triangle corner of the scene's geometry nodes in world coordinates, with its texture
    // coordinate, the node's material, and the corner's normal as stored, in node and walk order. The
    // tests move and stretch nodes only in ways that leave their normals' directions alone.
    struct Corner {
        Vector3 position;
        Vector2 texCoord;
        Vector3 normal;
        wxString material;
    };
    static std::vector<Corner> Corners(const Scene& scene)
    {
        std::vector<Corner> out;
        for (const auto& node : GeometryNodes(scene)) {
            CountedPtr<GeometryTriangles> mesh = MeshOf(scene, *node);
            // A node can exist without a mesh, as after a read that broke off between the two. It
            // adds no corners, so comparisons of corners alone do not notice it; tests that care
            // count the nodes too.
            if (!mesh) continue;
            CountedPtr<Material> material = MaterialOf(scene, *node);
            const Matrix4 m = scene.GetNodeWorldMatrix(node->id);
            std::vector<std::uint32_t> indices;
            mesh->GetTriangleIndices(indices, false);
            for (std::uint32_t i : indices) {
                const Vector3& p = mesh->vertices[i];
                // The matrix is stored column by column: elements 12 to 14 hold the translation,
                // and 0, 1, 2 say where the x axis goes. With m[0] = 2 and m[14] = 3, the point
                // (1, 0, 0) lands at (2, 0, 3). World positions let two scenes compare equal even
                // if one keeps a move in its nodes and the other in its vertices. A missing
                // texture coordinate becomes (-1, -1), so that it cannot pass for a stored (0, 0).
                out.push_back({{m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]},
                               i < mesh->texCoords.size() ? mesh->texCoords[i] : Vector2{-1, -1},
                               i < mesh->normals.size() ? mesh->normals[i] : Vector3{},
                               material ? material->name : wxString("(none)")});
            }
        }
        return out;
    }

    // Compares index by index, so the order of nodes, triangles and corners has to match as well
    // as their values. Positions and normals may differ by a rounding error below 1e-5; texture
    // coordinates and material names must be equal.
    static void ExpectSameCorners(const std::vector<Corner>& got, const std::vector<Corner>& want, const std::string& what)
    {
        // The loop indexes both lists by the same k, so unequal sizes must stop here. A failed
        // ASSERT only leaves this helper, and the calling test goes on.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (std::size_t k = 0; k < got.size(); ++k) {
            const Vector3 d = got[k].position - want[k].position;
            EXPECT_LT(Length(d), 1e-5f) << what << " corner " << k;
            EXPECT_EQ(got[k].texCoord, want[k].texCoord) << what << " corner " << k;
            // Written normals are unit length.
            const float length = Length(want[k].normal);
            // A zero normal has no direction and stays as it is, which avoids dividing by zero. A
            // stored (0, 0, 2) is compared as (0, 0, 1).
            const Vector3 unit = length > 0 ? want[k].normal * (1 / length) : want[k].normal;
            EXPECT_LT(Length(got[k].normal - unit), 1e-5f) << what << " corner " << k;
            EXPECT_EQ(got[k].material, want[k].material) << what << " corner " << k;
        }
    }

    // The scene's materials by name.
    static std::map<wxString, CountedPtr<Material>> Materials(const Scene& scene)
    {
        std::vector<CountedPtr<Material>> all;
        scene.GetMaterials(all);
        // Names act as keys, so of two materials with one name the later one in the list replaces
        // the earlier. Comparing the sizes of two such maps therefore compares distinct names.
        std::map<wxString, CountedPtr<Material>> byName;
        for (const auto& material : all)
            if (material) byName[material->name] = material;
        return byName;
    }

    static void ExpectSameMaterial(const Material& got, const Material& want)
    {
        EXPECT_EQ(got.ambient, want.ambient) << want.name;
        EXPECT_EQ(got.diffuse, want.diffuse) << want.name;
        EXPECT_EQ(got.shininess, want.shininess) << want.name;
        // Only the blending bit is compared; the other render state flags may differ between the
        // scenes.
        EXPECT_EQ(got.renderStateFlags & Material::RENDER_BLENDED, want.renderStateFlags & Material::RENDER_BLENDED) << want.name;
        // Folders are left out, because an image is looked for beside the file that names it and
        // the copy may lie in another folder than its source.
        EXPECT_EQ(wxFileName(got.imageName).GetFullName(), wxFileName(want.imageName).GetFullName()) << want.name;
    }

    // Exports the whole scene and imports the file into a new scene.
    CountedPtr<Scene> ExportAndImport(const CountedPtr<Scene>& scene, const std::string& file)
    {
        IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(file));
        return Import(file);
    }

    // Requests may arrive after the import has returned, hence the wait. The count has to be
    // exactly one, so a texture named by several files must not have been asked for twice when the
    // check succeeds.
    bool TextureRequested(const std::string& path)
    {
        return Testing::WaitUntil([&] {
            const auto images = ImagesRequested();
            return std::count(images.begin(), images.end(), wxString::FromUTF8(path)) == 1;
        });
    }
};

TEST_F(IODofTest, OpensASingleFileWithTheDefaultSettings)
{
    ASSERT_TRUE(Module());
    EXPECT_TRUE(Module()->GetTryToLoadWholeTrack());
    // The first argument of DofTriangle picks the material by its place in the list, so 0, 1, 0
    // gives asphalt, glass, asphalt. The texture is named with a backslash, and the checks below
    // expect it as maps/road.png under the file's own folder.
    const std::string file = dir.Write("model.dof", DofFile({{"asphalt", {}, {}, 5, 0, {"maps\\road.png"}}, {"glass", {}, {}, 90, 1, {}}},
                                                            {DofTriangle(0), DofTriangle(1, 1), DofTriangle(0, 2)}));
    // No track list beside it: the chosen file is the model.
    CountedPtr<Scene> scene = Import(file);
    ASSERT_TRUE(scene);
    EXPECT_EQ(FileNodes(*scene), std::vector<wxString>{"model.dof"});
    const auto nodes = GeometryNodes(*scene);
    ASSERT_EQ(nodes.size(), 3u);
    const char* const materials[] = {"asphalt", "glass", "asphalt"};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->name, "Geometry");
        ASSERT_TRUE(MeshOf(*scene, *nodes[i])) << i;
        CountedPtr<Material> material = MaterialOf(*scene, *nodes[i]);
        ASSERT_TRUE(material) << i;
        EXPECT_EQ(material->name, materials[i]);
    }
    EXPECT_EQ(ImportedOf(scene->GetSceneID()).nodesWithGeometry, 3u);
    EXPECT_EQ(Materials(*scene)["asphalt"]->imageName, wxString::FromUTF8(dir.File("maps/road.png")));
    EXPECT_TRUE(Materials(*scene)["glass"]->renderStateFlags & Material::RENDER_BLENDED);
    EXPECT_TRUE(TextureRequested(dir.File("maps/road.png")));
    DrainLog();
    EXPECT_TRUE(log.Contains("<IODof>Scene parsed in "));
    // The parser must have nothing to say about a well-formed file, so not even a warning of its
    // own may be in the log.
    EXPECT_FALSE(log.Contains("<DOFParser>"));
}

TEST_F(IODofTest, ACompressedFileReadsAsThePlainOne)
{
    const std::string bytes = DofFile({{"m"}}, {DofTriangle(0), DofTriangle(0, 1)});
    {
        // The inner scope matters: leaving it destroys the zlib stream first, which writes the
        // rest of the gzip data, and then the file stream. Importing before that would read an
        // incomplete file.
        wxFileOutputStream file(wxString::FromUTF8(dir.File("model.dof.gz")));
        wxZlibOutputStream zip(file, -1, wxZLIB_GZIP);
        zip.Write(bytes.data(), bytes.size());
    }
    CountedPtr<Scene> plain = Import(dir.Write("model.dof", bytes));
    CountedPtr<Scene> packed = Import(dir.File("model.dof.gz"));
    ASSERT_TRUE(plain && packed);
    EXPECT_EQ(FileNodes(*packed), std::vector<wxString>{"model.dof.gz"});
    ExpectSameCorners(Corners(*packed), Corners(*plain), "model.dof.gz");
    // Two triangles make six corners. Without this check two empty lists would also compare as
    // equal.
    EXPECT_EQ(Corners(*packed).size(), 6u);
}

TEST_F(IODofTest, ACompressedFileThatInflatesFarBeyondItsSizeIsNotLoaded)
{
    // 300,000 vertices at the origin: 3.6 MB that gzip to a few kilobytes.
    DofGeometry bulk = DofTriangle(0);
    bulk.vertices.assign(300'000, {0, 0, 0});
    const std::string bytes = DofFile({{"m"}}, {bulk});
    const std::string path = dir.File("bomb.dof.gz");
    {
        wxFileOutputStream file(wxString::FromUTF8(path));
        wxZlibOutputStream zip(file, 9, wxZLIB_GZIP);
        zip.Write(bytes.data(), bytes.size());
    }
    // Makes sure the input does test the limit: what the compressed size allows must be less than
    // the plain bytes. If the limit's formula changes, this fails first and shows that the data
    // needs to grow.
    ASSERT_LT(InflationLimit(std::filesystem::file_size(path)), bytes.size());
    CountedPtr<Scene> scene = ImportIntoExistingScene(path);
    ASSERT_TRUE(scene);
    // The scene was there before the import, so it outlives the refusal, but no geometry may have
    // reached it.
    EXPECT_EQ(ImportedOf(scene->GetSceneID()).nodesWithGeometry, 0u);
    DrainLog();
    EXPECT_TRUE(log.Contains("<IOModule>File '" + path + "' inflates to more than "));
    EXPECT_TRUE(log.Contains("<IODof>Scene not loaded from '" + path + "'"));
}

TEST_F(IODofTest, ATrackFolderImportsEveryListedFile)
{
    dir.Write("a.dof", DofFile({{"asphalt", {}, {}, 5, 0, {"road.png"}}}, {DofTriangle(0)}));
    dir.Write("b.dof", DofFile({{"asphalt", {}, {}, 5, 0, {"road.png"}}, {"kerb"}}, {DofTriangle(1), DofTriangle(0)}));
    dir.Write("unlisted.dof", DofFile({}, {DofTriangle(0)}));
    dir.Write("geometry.ini", "[track]\nfile0=a.dof\nfile1=b.dof\n");
    // The chosen file only leads to the folder. Its geometry.ini decides what is read, so
    // unlisted.dof itself must not appear among the nodes.
    CountedPtr<Scene> scene = Import(dir.File("unlisted.dof"));
    ASSERT_TRUE(scene);
    EXPECT_EQ(FileNodes(*scene), (std::vector<wxString>{"a.dof", "b.dof"}));
    const auto nodes = GeometryNodes(*scene);
    ASSERT_EQ(nodes.size(), 3u);
    // Nodes follow the order of the list, then the order within each file: a.dof gives asphalt,
    // and b.dof gives kerb (index 1) before its own asphalt (index 0). That name is already taken
    // by a.dof, so the second one becomes asphalt_0.
    const char* const materials[] = {"asphalt", "kerb", "asphalt_0"};
    for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(MaterialOf(*scene, *nodes[i])->name, materials[i]) << i;
    // Both files name road.png, and the helper accepts only a single request for it.
    EXPECT_TRUE(TextureRequested(dir.File("road.png")));
}

TEST_F(IODofTest, WithoutTheTrackSettingTheChosenFileIsRead)
{
    // Has to come before the import, which would otherwise follow the geometry.ini written below
    // and read a.dof.
    kernel->GetParameters().Set(ParameterID("IODof", "tryToLoadWholeTrack", "*"), "0", wxString());
    dir.Write("a.dof", DofFile({}, {DofTriangle(0)}));
    dir.Write("geometry.ini", "file0=a.dof\n");
    CountedPtr<Scene> scene = Import(dir.Write("chosen.dof", DofFile({}, {DofTriangle(0), DofTriangle(0)})));
    ASSERT_TRUE(scene);
    EXPECT_FALSE(Module()->GetTryToLoadWholeTrack());
    EXPECT_EQ(FileNodes(*scene), std::vector<wxString>{"chosen.dof"});
    // The two files differ in their number of triangles, one in a.dof and two in chosen.dof, so
    // the count also tells which was read.
    EXPECT_EQ(GeometryNodes(*scene).size(), 2u);
}

TEST_F(IODofTest, AHostileFileFailsCleanlyKeepingWhatCameBefore)
{
    std::string bytes = DofFile({{"m"}}, {DofTriangle(0), DofTriangle(0)});
    bytes.resize(bytes.size() - 42);   // inside the normals of the second geometry record
    const std::string file = dir.Write("cut.dof", bytes);
    CountedPtr<Scene> scene = Import(file);
    ASSERT_TRUE(scene);
    EXPECT_EQ(FileNodes(*scene), std::vector<wxString>{"cut.dof"});
    // The second node was added before its record broke off, so two nodes exist but only the first
    // has geometry.
    EXPECT_EQ(GeometryNodes(*scene).size(), 2u);
    EXPECT_EQ(ImportedOf(scene->GetSceneID()).nodesWithGeometry, 1u);
    // Three normals of 12 bytes need 36, and 26 are left, so 10 are missing. The other 32 of the
    // 42 bytes cut off above lay behind the normals. A change to the layout DofTriangle produces
    // shifts these numbers.
    EXPECT_TRUE(Logged("<DOFParser>'NORM' counts 3 entries of 12 bytes, but '" + file + "' holds only 26 bytes more", LOG_ERROR));
    EXPECT_TRUE(Logged("<DOFParser>Scene not loaded properly", LOG_ERROR));
    EXPECT_TRUE(Logged("<IODof>Scene not loaded from '" + file + "'", LOG_ERROR));
}

TEST_F(IODofTest, ASceneWrittenAndReadBackKeepsItsTrianglesAndMaterials)
{
    const std::string file = dir.Write("model.dof", DofFile({{"asphalt", {0.1f, 0.1f, 0.1f, 1}, {0.3f, 0.3f, 0.3f, 1}, 5, 0, {"road.png"}},
                                                             {"glass", {0, 0, 0, 1}, {0.5f, 0.5f, 1, 0.25f}, 90, 1, {}}},
                                                            {DofTriangle(0), DofTriangle(1, 1)}));
    CountedPtr<Scene> scene = Import(file);
    ASSERT_TRUE(scene);
    // The file's node moves, and the second geometry node a little further.
    std::vector<CountedPtr<SceneNode>> children;
    scene->GetChildren(scene->GetRootID(), children);
    ASSERT_EQ(children.size(), 1u);
    scene->SetTranslation(children[0]->id, {0, 0, 3});
    Matrix4 stretch;
    // Element 0 scales x, so this node's triangle becomes twice as wide while the move of its
    // parent adds 3 to z. A writer that ignored either matrix would fail the comparison of
    // corners.
    stretch[0] = 2;
    scene->SetLocalMatrix(GeometryNodes(*scene).at(1)->id, stretch);

    // The folder "out" does not exist, and the export must report that instead of creating it. The
    // same scene is then exported again to a path that works, so the failure must not have harmed
    // it.
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(dir.File("out/written.dof")));
    EXPECT_TRUE(log.Has("<IODof>File '" + dir.File("out/written.dof") + "' cannot be created: No such file or directory",
                        LOG_ERROR));

    CountedPtr<Scene> back = ExportAndImport(scene, dir.File("written.dof"));
    ASSERT_TRUE(back);
    ExpectSameCorners(Corners(*back), Corners(*scene), "written.dof");
    auto before = Materials(*scene), after = Materials(*back);
    // Equal sizes together with the lookup of every name below mean that no material was lost,
    // added or renamed.
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, material] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        ExpectSameMaterial(*after[name], *material);
    }
}

TEST_F(IODofTest, AnExportThatCannotReplaceItsTargetLeavesItAlone)
{
    CountedPtr<Scene> scene = Import(dir.Write("model.dof", DofFile({}, {DofTriangle(0)})));
    ASSERT_TRUE(scene);
    const std::string folder = dir.File("taken.dof");
    std::filesystem::create_directory(folder);
    // A file inside makes the folder non-empty and shows afterwards whether the export touched its
    // contents.
    dir.Write("taken.dof/inside.txt", "kept");
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(folder));
    EXPECT_TRUE(log.Has("<IODof>File '" + folder + "' cannot be created: it is a folder", LOG_ERROR));
    EXPECT_EQ(ReadFile(dir.File("taken.dof/inside.txt")), "kept");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

// OBJ with its material library, written as DOF and read again: positions, texture coordinates,
// normals and materials survive.
TEST_F(IODofTest, AnObjModelWrittenAsDofKeepsGeometryMaterialsAndTextureCoordinates)
{
    dir.Write("parts.mtl", "newmtl rubber\nKa 0.1 0.1 0.1\nKd 0.2 0.2 0.2\nNs 10\nmap_Kd tread.png\n"
                           "newmtl glass\nKd 0.6 0.7 0.9\nd 0.4\n");
    // The quad becomes two triangles and so six corners, and the window adds three, which makes
    // the nine expected below. The faces share positions but use different normals, so a mix-up
    // between the two groups would show.
    const std::string obj = dir.Write("parts.obj", "mtllib parts.mtl\n"
                                                   "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 0 0 3\n"
                                                   "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                                   "vn 0 0 1\nvn 0 1 0\n"
                                                   "g tyre\nusemtl rubber\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
                                                   "g window\nusemtl glass\nf 1/1/2 2/2/2 5/4/2\n");
    CountedPtr<Scene> scene = Import(obj);
    ASSERT_TRUE(scene);
    ASSERT_EQ(GeometryNodes(*scene).size(), 2u);
    scene->SetTranslation(GeometryNodes(*scene)[1]->id, {5, 0, 0});

    CountedPtr<Scene> back = ExportAndImport(scene, dir.File("parts.dof"));
    ASSERT_TRUE(back);
    const auto corners = Corners(*back);
    ExpectSameCorners(corners, Corners(*scene), "parts.dof");
    EXPECT_EQ(corners.size(), 9u);
    auto before = Materials(*scene), after = Materials(*back);
    for (const char* name : {"rubber", "glass"}) {
        ASSERT_TRUE(before.count(name) && after.count(name)) << name;
        ExpectSameMaterial(*after[name], *before[name]);
    }
    // The texture is looked for beside the DOF file, where the OBJ's was.
    EXPECT_EQ(after["rubber"]->imageName, wxString::FromUTF8(dir.File("tread.png")));
}

TEST_F(IODofTest, SampleObjFilesSurviveTheWayThroughDof)
{
    // The sample files are not part of every checkout, so the test is skipped where they are
    // absent.
    KELO_SKIP_WITHOUT_SAMPLE("obj");
    const std::filesystem::path data = Testing::SampleDataDir();
    for (const char* file : {"obj/oak/oak.obj", "obj/spot/spot_quadrangulated.obj", "obj/teapot.obj"}) {
        CountedPtr<Scene> scene = Import((data / file).string());
        ASSERT_TRUE(scene) << file;
        const std::string copy = dir.File(std::filesystem::path(file).stem().string() + ".dof");
        CountedPtr<Scene> back = ExportAndImport(scene, copy);
        ASSERT_TRUE(back) << file;
        EXPECT_EQ(GeometryNodes(*back).size(), GeometryNodes(*scene).size()) << file;
        ExpectSameCorners(Corners(*back), Corners(*scene), file);
        // Goes through the materials that came back, so each must match one of the source by name.
        // A source material that did not come back is not reported here, though the corners above
        // already compare the names of those in use.
        for (const auto& [name, material] : Materials(*back)) {
            auto before = Materials(*scene);
            ASSERT_TRUE(before.count(name)) << file << ": " << name;
            ExpectSameMaterial(*material, *before[name]);
        }
    }
}

}  // namespace
}  // namespace KELO
