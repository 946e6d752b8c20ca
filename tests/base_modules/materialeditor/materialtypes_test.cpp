#include "materialeditor/materialtypes.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

wxString Fixture(const char* name)
{
    return wxString::FromUTF8(KELO_SOURCE_DIR "/tests/base_modules/materialeditor/fixtures/") + name;
}

bool Editable(const MaterialType& type, const char* control)
{
    for (std::size_t i = 0; i < TYPE_CONTROL_COUNT; ++i)
        if (wxString(TYPE_CONTROLS[i]) == control) return type.editable[i];
    ADD_FAILURE() << control << " is no type control";
    return false;
}

TEST(MaterialTypes, ReadsTheTypesAfterFree)
{
    std::vector<MaterialType> types;
    ASSERT_TRUE(ReadMaterialTypes(Fixture("types_good.xml"), types));
    // "Free", then both "Chrome" entries; the entry without a name is skipped.
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].material.name, "Free");
    for (std::size_t i = 0; i < TYPE_CONTROL_COUNT; ++i) EXPECT_TRUE(types[0].editable[i]) << TYPE_CONTROLS[i];

    const MaterialType& chrome = types[1];
    const Material& m = chrome.material;
    EXPECT_EQ(m.name, "Chrome");
    EXPECT_EQ(m.diffuse, (Vector4{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(m.shininess, 100.0f);
    EXPECT_EQ(m.reflectivity, 0.0f);                                      // "bad" leaves the default
    EXPECT_EQ(m.renderStateFlags, Material::RENDER_UNLIT);               // "true" is no flag value
    EXPECT_EQ(m.textureFlags & Material::TEXTURE_WRAP_U_MASK, Material::TEXTURE_WRAP_U_CLAMP);
    EXPECT_EQ(m.textureFlags & Material::TEXTURE_ENV_MASK, Material::TEXTURE_ENV_INTERPOLATE);
    EXPECT_EQ(m.textureFlags & Material::TEXTURE_MIN_FILTER_MASK, 0u);   // an unknown name clears the bits
    EXPECT_EQ(m.textureFlags & 0xF80000u, Material::TEXTURE_GEN_V_SPHERE);
    EXPECT_EQ(m.blendSource, Material::BLEND_SRC_ALPHA);
    EXPECT_FALSE(m.shader);

    struct Case { const char* control; bool want; };
    const Case cases[] = {{"diffuse", true},     {"shininess", false},   {"reflectivity", true}, {"doubleSided", true},
                          {"unlit", false},      {"texUWrap", true},     {"texEnvMode", false},  {"textureMix", true},
                          {"blendSrc", true},    {"texMinFilter", false}, {"FSName", true},      {"VSName", true},
                          {"ambient", false}};
    for (const Case& c : cases) EXPECT_EQ(Editable(chrome, c.control), c.want) << c.control;
    EXPECT_EQ(types[2].material.name, "Chrome");
    EXPECT_FALSE(Editable(types[2], "diffuse"));
}

// Files that are no types file leave "Free" alone, and say so; none of them hangs or crashes.
TEST(MaterialTypes, RefusesFilesThatAreNoTypesFile)
{
    Testing::TempDir dir;
    const std::string huge = dir.Write("huge.xml", "<materials>" + std::string(5 * 1024 * 1024, ' ') + "</materials>");
    // Elements nested a million deep within the size bound: the tree is built and freed recursively,
    // and this depth ended the process on a stack overflow before the bytes were checked.
    std::string nested = "<materials><material name=\"deep\">";
    for (int i = 0; i < 1000000; ++i) nested += "<a>";
    const std::string deep = dir.Write("deep.xml", nested);
    const wxString files[] = {Fixture("types_broken.xml"), Fixture("types_wrongroot.xml"),
                              Fixture("no_such_file.xml"), wxString::FromUTF8(huge), wxString::FromUTF8(deep), wxString()};
    for (const wxString& file : files) {
        std::vector<MaterialType> types;
        EXPECT_FALSE(ReadMaterialTypes(file, types)) << file;
        ASSERT_EQ(types.size(), 1u) << file;
        EXPECT_EQ(types[0].material.name, "Free");
    }
}

// Entities that refer to each other are never expanded: the file reads, and the value that names them is
// no colour.
TEST(MaterialTypes, CyclicEntitiesAreNotFollowed)
{
    std::vector<MaterialType> types;
    ASSERT_TRUE(ReadMaterialTypes(Fixture("types_cyclic.xml"), types));
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[1].material.name, "Loop");
    EXPECT_EQ(types[1].material.diffuse, (Vector4{0, 0, 0, 1}));
}

}  // namespace
}  // namespace KELO
