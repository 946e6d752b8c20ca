/*
 * Checks how materials are copied between two scenes, a library and a model, together with their
 * texture files and the variants that share their names. The fixture gives each scene a real
 * folder on disk, and the copier works out where a texture goes from the path in the target
 * scene's root node. Tests put materials into one scene, run CheckAndCopy towards the other, then
 * compare the material's image name, the bytes on disk and the paths the copier reported. The last
 * test needs no scenes and covers only the text made from status bits.
 */
#include "materialeditor/materiallibrary.h"

#include "scene/materials/material.h"
#include "scene/nodes/scenenode.h"
#include "scene/scene.h"
#include "scene/variants/variantmaterial.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace KELO {
namespace {

// Reads the bytes untranslated. A file that cannot be opened gives an empty string, so comparing
// it with expected text fails instead of passing unnoticed.
std::string Contents(const wxString& path)
{
    std::ifstream in(path.utf8_string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scene read from `file`: its root node carries the file's path.
CountedPtr<Scene> SceneFrom(const wxString& file, std::uint16_t id)
{
    CountedPtr<Scene> scene(new Scene(id, nullptr));
    scene->Insert(CountedPtr<SceneNode>(new SceneNode(file, SceneNode::ASSEMBLY)), NODE_ID_NONE);
    return scene;
}

// Only the path is stored here, so the texture file need not exist; the missing file case relies
// on that.
CountedPtr<Material> Textured(const wxString& name, const wxString& texture)
{
    CountedPtr<Material> material(new Material(name));
    material->imageName = texture;
    return material;
}

class MaterialLibraryTest : public testing::Test {
protected:
    // Both folders hold a tex.png with different bytes, which sets up the name clash. Write's
    // result is cut at its last slash and the slash put back, so a file name can be appended
    // directly.
    MaterialLibraryTest()
    {
        libraryFolder = wxString::FromUTF8(dir.Write("library/tex.png", "library texture")).BeforeLast('/') + "/";
        sceneFolder = wxString::FromUTF8(dir.Write("scene/tex.png", "the scene's own, different texture")).BeforeLast('/') + "/";
        library = SceneFrom(libraryFolder + "library.kelo", 1);
        scene = SceneFrom(sceneFolder + "model.kelo", 2);
    }
    CountedPtr<Material> In(const Scene& s, const wxString& name) { return s.GetMaterial(s.GetMaterialID(name)); }

    Testing::TempDir dir;
    wxString libraryFolder, sceneFolder;
    CountedPtr<Scene> library, scene;
    std::vector<wxString> added;
    // Each path the copier reports lands in added, so a test can tell which files were newly made.
    MaterialLibraryCopier copier{[this](const wxString& path) { added.push_back(path); }};
};

// A copy brings the texture along without overwriting the scene's different file of the same name, and a
// second copy finds the file it made before.
TEST_F(MaterialLibraryTest, ARoundTripCopiesTexturesWithoutOverwriting)
{
    library->AddMaterial(Textured("Steel", libraryFolder + "tex.png"));
    // The empty pointer stands for the scene's own material, as the scene has no Steel yet.
    EXPECT_TRUE(copier.CheckAndCopy(*scene, CountedPtr<Material>(), *library, In(*library, "Steel")));
    CountedPtr<Material> copied = In(*scene, "Steel");
    ASSERT_TRUE(copied);
    // The name tex.png is taken by different bytes, so the copy gets the suffix _2 and the
    // material names that file.
    EXPECT_EQ(copied->imageName, sceneFolder + "tex_2.png");
    EXPECT_EQ(Contents(sceneFolder + "tex.png"), "the scene's own, different texture");
    EXPECT_EQ(Contents(sceneFolder + "tex_2.png"), "library texture");
    EXPECT_EQ(added, std::vector<wxString>{sceneFolder + "tex_2.png"});
    EXPECT_EQ(copier.Status(*scene, *library, *copied) & LIBRARY_TEXTURE_MISSING, 0u);

    // And back into the library: the file is there already under its own name, with the same bytes.
    library->RemoveMaterial(library->GetMaterialID("Steel"));
    added.clear();
    EXPECT_TRUE(copier.CheckAndCopy(*library, CountedPtr<Material>(), *scene, In(*scene, "Steel")));
    EXPECT_EQ(In(*library, "Steel")->imageName, libraryFolder + "tex_2.png");
    EXPECT_EQ(Contents(libraryFolder + "tex.png"), "library texture");
    EXPECT_EQ(Contents(libraryFolder + "tex_2.png"), "library texture");
}

// What cannot be copied is said, and the material keeps naming the file it had.
TEST_F(MaterialLibraryTest, AFileThatCannotBeCopiedIsReportedAndNotRecorded)
{
    struct Case { const char* name; wxString texture; bool rootWithoutFolder; const char* logged; };
    const Case cases[] = {
        {"Missing", libraryFolder + "missing.png", false, "not found"},
        {"Homeless", libraryFolder + "tex.png", true, "has no folder"},
    };
    for (const Case& c : cases) {
        Testing::LogCapture log;
        // A root named NewScene.kelo has no slash, so there is no folder to copy into.
        CountedPtr<Scene> target = c.rootWithoutFolder ? SceneFrom("NewScene.kelo", 3) : scene;
        library->AddMaterial(Textured(c.name, c.texture));
        copier.CheckAndCopy(*target, CountedPtr<Material>(), *library, In(*library, c.name));
        ASSERT_TRUE(In(*target, c.name));
        EXPECT_EQ(In(*target, c.name)->imageName, c.texture) << c.name;
        EXPECT_TRUE(log.Contains(c.logged)) << c.name;
        // Since added is never cleared between the cases, this covers the earlier ones too.
        EXPECT_TRUE(added.empty()) << c.name;
    }
}

// A material variant whose states lead back to the material being copied ends the walk there.
TEST_F(MaterialLibraryTest, VariantStateCyclesEnd)
{
    library->AddMaterial(CountedPtr<Material>(new Material("Paint")));
    library->AddMaterial(CountedPtr<Material>(new Material("Red")));
    for (const char* name : {"Paint", "Red"}) {
        CountedPtr<VariantMaterial> variant(new VariantMaterial(NODE_ID_NONE, name));
        // Both variants list both materials, so copying Paint leads to Red and from there back to
        // Paint.
        variant->AddState("Paint");
        variant->AddState("Red");
        variant->activeState = 0;
        library->AddVariant(CountedPtr<Variant>(variant.Get()));
    }
    EXPECT_TRUE(copier.CheckAndCopy(*scene, CountedPtr<Material>(), *library, In(*library, "Paint")));
    EXPECT_TRUE(In(*scene, "Paint"));
    // Red was never asked for; it arrives through the states of the variant Paint.
    EXPECT_TRUE(In(*scene, "Red"));
    EXPECT_NE(scene->FindVariantByName("Paint"), NODE_ID_NONE);
    EXPECT_NE(scene->FindVariantByName("Red"), NODE_ID_NONE);
    // There is no T: part because Paint has no texture.
    EXPECT_EQ(LibraryStatusText(copier.Status(*scene, *library, *In(*scene, "Paint"))), "M:OK V:OK");
    // Without a source material there is nothing to copy, and the result is false.
    EXPECT_FALSE(copier.CheckAndCopy(*scene, In(*scene, "Paint"), *library, CountedPtr<Material>()));
}

TEST(MaterialLibraryStatus, TextsSayWhatDiffers)
{
    struct Case { std::uint32_t status; const char* want; };
    // In these rows 0x1, 0x4 and 0x10 bring in the material, texture and variant, while 0x2, 0x8
    // and 0x20 turn the matching OK into Ch. Without 0x1 the others show a question mark: 0x4 |
    // 0x10 gives M:NO T:? V:?.
    const Case cases[] = {{0, "M:NO"}, {0x4 | 0x10, "M:NO T:? V:?"}, {0x1, "M:OK"}, {0x1 | 0x2 | 0x4 | 0x8, "M:Ch T:Ch"},
                          {0x1 | 0x4 | 0x10 | 0x20, "M:OK T:OK V:Ch"}};
    for (const Case& c : cases) EXPECT_EQ(LibraryStatusText(c.status), c.want) << c.status;
}

}  // namespace
}  // namespace KELO
