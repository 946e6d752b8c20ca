/*
 * Checks how a Material is turned into the texts of an editor page and how an edited text is
 * turned back into a field. Reading goes through PageTexts, which fills one text per page
 * parameter. Writing goes through ApplyMaterialEdit, which takes a parameter name and a text and
 * returns an EditResult. The tests use these two as opposite directions of one conversion, then
 * look at the shader's grid, which has its own description and edit format, and at copying between
 * materials by mask.
 */
#include "materialeditor/materialtables.h"

#include "kernel/params/parameterid.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace KELO {
namespace {

// Finds a text by parameter name: PageParams() and PageTexts() are parallel lists, so index i in
// one belongs to index i in the other. An unknown name gives a text that matches no expected
// value, so a misspelt case fails its comparison instead of reading past the list.
wxString TextOf(const Material& material, const char* param)
{
    const auto& params = PageParams();
    // The 3 is the middle part of the "materialView" text: a material named Steel with id 12 shows
    // as "Steel.3.12".
    const std::vector<wxString> texts = PageTexts(&material, 3);
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (wxString(params[i].name) == param) return texts[i];
    return "(no such parameter)";
}

// What the page shows for a material's fields.
TEST(MaterialTables, PageShowsEachFieldsText)
{
    // A case changes one thing on a new material and names the one text to look at, so a change
    // that does nothing shows the default, as for "doubleSided".
    struct Case {
        std::function<void(Material&)> change;
        const char* param;
        const char* want;
    };
    // Several texture settings are fields of more than one bit and are matched as a whole: 0xC0
    // reads as MIPMAP while 0x40 alone reads as POINT. The wrap setting runs the other way round
    // from its bits, since 0x0 shows "1" and 0x2 shows "0". The single value 0x800000 shows NORMAL
    // for both the U and the V mode.
    const Case cases[] = {
        {[](Material& m) { m.id = 12; }, "materialView", "Steel.3.12"},
        {[](Material& m) { m.diffuse = {1, 0.1f, 0, 1}; }, "diffuse", "1, 0.1, 0, 1"},
        {[](Material& m) { m.shininess = 0.3f; }, "shininess", "0.3"},
        {[](Material&) {}, "doubleSided", "0"},
        {[](Material& m) { m.renderStateFlags = Material::RENDER_DOUBLE_SIDED; }, "doubleSided", "1"},
        {[](Material& m) { m.renderStateFlags = Material::RENDER_FLAT_REFLECTION; }, "flat reflectivity", "1"},
        {[](Material& m) { m.blendSource = -1; }, "blendSrc", "ZERO (None)"},
        {[](Material& m) { m.blendDestination = 0x303; }, "blendDst", "ONE_MINUS_SRC_ALPHA"},
        {[](Material& m) { m.textureFlags = 0xC0; }, "texMinFilter", "MIPMAP"},
        {[](Material& m) { m.textureFlags = 0x40; }, "texMinFilter", "POINT"},
        {[](Material& m) { m.textureFlags = 0x200; }, "texMagFilter", "LINEAR"},
        {[](Material& m) { m.textureFlags = 0x400; }, "texEnvMode", "INTERPOLATE"},
        {[](Material& m) { m.textureFlags = 0x800000; }, "texGenUMode", "NORMAL"},
        {[](Material& m) { m.textureFlags = 0x800000; }, "texGenVMode", "NORMAL"},
        {[](Material& m) { m.textureFlags = 0x2; }, "texUWrap", "0"},
        {[](Material& m) { m.textureFlags = 0x0; }, "texUWrap", "1"},
        {[](Material& m) { m.textureFlags = Material::TEXTURE_BUMP_MAPPED; }, "bumpMapping", "1"},
    };
    for (const Case& c : cases) {
        Material material("Steel");
        c.change(material);
        EXPECT_EQ(TextOf(material, c.param), c.want) << c.param;
    }
    // A null material still gives a page of full length, with placeholder texts. The size check is
    // an ASSERT because the fixed indexes below it would otherwise read past a shorter list.
    const std::vector<wxString> empty = PageTexts(nullptr, 3);
    ASSERT_EQ(empty.size(), PAGE_TYPE_INDEX);
    EXPECT_EQ(empty[0], "nomaterial.-1.-1");
    EXPECT_EQ(empty[2], "  ");
    EXPECT_EQ(empty[9], "1");   // "doubleSided" shows set without a material
}

// Every number a material holds is shown in a text that reads back as the same number, so a value sent
// back unchanged changes nothing.
TEST(MaterialTables, ShownNumbersReadBackBitForBit)
{
    // These values need many digits to survive as text. For example 0.99999994f is the largest
    // float below 1: written with six digits it would become 1 and read back as a different
    // number.
    Material shown("odd");
    shown.diffuse = {0.1f, 1.0f / 3.0f, 2e-7f, 0.99999994f};
    shown.specular = {123456.78f, 0.3f, 0.7f, 1};
    shown.shininess = 1.0f / 7.0f;
    shown.reflectivity = 0.2f;
    shown.textureMix = 0.33333334f;
    const std::vector<wxString> texts = PageTexts(&shown, 0);
    for (const char* param : {"diffuse", "specular", "shininess", "reflectivity", "textureMix"}) {
        // The name must match that of the shown material, because the comparison at the end of the
        // loop covers the name too.
        Material back("odd");
        ASSERT_EQ(ApplyMaterialEdit(back, param, TextOf(shown, param), param), EditResult::CHANGED) << param;
        back.emission = shown.emission;
        back.ambient = shown.ambient;
        // The field under test is left out of the copying, so it keeps what was parsed from the
        // text. Copying it as well would make the comparison pass whatever the parser did.
        if (wxString(param) != "diffuse") back.diffuse = shown.diffuse;
        if (wxString(param) != "specular") back.specular = shown.specular;
        if (wxString(param) != "shininess") back.shininess = shown.shininess;
        if (wxString(param) != "reflectivity") back.reflectivity = shown.reflectivity;
        if (wxString(param) != "textureMix") back.textureMix = shown.textureMix;
        EXPECT_TRUE(back.Equals(shown, MATERIAL_COMPARE_ALL, false)) << param << " " << TextOf(shown, param);
    }
}

// One edit changes one field; malformed values change nothing and say why.
TEST(MaterialTables, EditsChangeTheirFieldOnly)
{
    // A null logged text is an expectation of its own: the edit must then log nothing.
    struct Case {
        const char* param;
        const char* value;
        EditResult want;
        std::function<bool(const Material&)> holds;
        const char* logged;
    };
    // Vectors are accepted with spaces or with commas between the numbers, but three numbers for
    // four are refused and leave the default {0, 0, 0, 1}. An unknown blend name is not refused:
    // it counts as a change and stores 0. The texture cases mask out their own field, and
    // "texUWrap" also checks that the neighbouring bits 0xC read 4, so that an edit which spills
    // over is noticed.
    const Case cases[] = {
        {"diffuse", "1 0 0 1", EditResult::CHANGED, [](const Material& m) { return m.diffuse == Vector4{1, 0, 0, 1}; }, nullptr},
        {"diffuse", "1, 0, 0, 1", EditResult::CHANGED, [](const Material& m) { return m.diffuse == Vector4{1, 0, 0, 1}; }, nullptr},
        {"diffuse", "1 0 0", EditResult::REFUSED, [](const Material& m) { return m.diffuse == Vector4{0, 0, 0, 1}; },
         "<Param>Invalid parameter type (VECTOR)MaterialEditor.diffuse.0"},
        {"shininess", "abc", EditResult::REFUSED, [](const Material& m) { return m.shininess == 0; },
         "<Param>Invalid parameter type (FLOAT) MaterialEditor.shininess.0 abc"},
        {"shininess", " 12.5", EditResult::CHANGED, [](const Material& m) { return m.shininess == 12.5f; }, nullptr},
        {"doubleSided", "1", EditResult::CHANGED, [](const Material& m) { return m.renderStateFlags == Material::RENDER_DOUBLE_SIDED; }, nullptr},
        {"blendSrc", "SRC_ALPHA", EditResult::CHANGED, [](const Material& m) { return m.blendSource == 0x302 && m.blendDestination == -1; }, nullptr},
        {"blendSrc", "nonsense", EditResult::CHANGED, [](const Material& m) { return m.blendSource == 0; }, nullptr},
        {"texEnvMode", "INTERPOLATE", EditResult::CHANGED, [](const Material& m) { return (m.textureFlags & 0x1C00) == 0x400; }, nullptr},
        {"texEnvMode", "MODULATE", EditResult::CHANGED, [](const Material& m) { return (m.textureFlags & 0x1C00) == 0x800; }, nullptr},
        {"texUWrap", "0", EditResult::CHANGED, [](const Material& m) { return (m.textureFlags & 0x3) == 2 && (m.textureFlags & 0xC) == 4; }, nullptr},
        {"texGenUMode", "EYE", EditResult::CHANGED, [](const Material& m) { return (m.textureFlags & 0xFF0000) == 0x10000; }, nullptr},
        {"shaderType", "IOR", EditResult::CHANGED, [](const Material& m) {
             // Choosing a preset on a material without a shader creates the shader, with that one
             // parameter in it.
             return m.shader && m.shader->params.size() == 1 && m.shader->params[0].name == "IOR" && m.shader->params[0].values[0] == 1.0f;
         }, nullptr},
        {"shaderType", "no preset", EditResult::REFUSED, [](const Material& m) { return !m.shader; }, nullptr},
        {"FSName", "x.frag", EditResult::REFUSED, [](const Material& m) { return !m.shader; }, nullptr},
        {"materialName", "Iron", EditResult::CHANGED, [](const Material& m) { return m.name == "Iron"; }, nullptr},
        {"materialName", "", EditResult::REFUSED, [](const Material& m) { return m.name == "Steel"; }, nullptr},
    };
    for (const Case& c : cases) {
        // The capture is made anew for each case and before the edit, so a count of zero speaks of
        // this edit alone.
        Testing::LogCapture log;
        Material material("Steel");
        const Material before(material);
        // The id supplies the place named in the messages: for "diffuse" it reads
        // "MaterialEditor.diffuse.0".
        const ParameterID id("MaterialEditor", c.param, "0");
        EXPECT_EQ(ApplyMaterialEdit(material, c.param, c.value, id.ToString()), c.want) << c.param << "=" << c.value;
        EXPECT_TRUE(c.holds(material)) << c.param << "=" << c.value;
        // Not each refusal logs something here: an unknown preset, a shader file name without a
        // shader and an empty material name are refused in silence.
        if (c.logged) EXPECT_TRUE(log.Has(c.logged)) << c.logged;
        else EXPECT_EQ(log.Count(), 0u) << c.param;
    }
}

// The shader's grid: its description, and an edit by column, row and text.
TEST(MaterialTables, ShaderGridDescribesAndEditsTheParameters)
{
    Material material("glass");
    // Both presets are asserted because the shader is dereferenced further down.
    ASSERT_EQ(ApplyMaterialEdit(material, "shaderType", "IOR", ""), EditResult::CHANGED);
    ASSERT_EQ(ApplyMaterialEdit(material, "shaderType", "enabledLightCount", ""), EditResult::CHANGED);
    const wxArrayString items = ShaderGridItems(&material);
    // The second number of the first item is the row count, 2 here and 0 without a material. After
    // it come the column heading, the row names and then one cell text per row.
    const std::vector<wxString> want = {"1,2,20,153", "Value", "IOR", "enabledLightCount", "0,1", "0,1"};
    EXPECT_EQ(std::vector<wxString>(items.begin(), items.end()), want);
    // The text is column, row and value, so "0,0,0.5" sets the first value of the first parameter.
    // Row 7 does not exist in a grid of two rows and is refused.
    EXPECT_EQ(ApplyMaterialEdit(material, "shaderParameters", "0,0,0.5", ""), EditResult::CHANGED);
    EXPECT_EQ(material.shader->params[0].values[0], 0.5f);
    EXPECT_EQ(ApplyMaterialEdit(material, "shaderParameters", "0,7,0.5", ""), EditResult::REFUSED);
    EXPECT_EQ(ApplyMaterialEdit(material, "shaderType", "IOR", ""), EditResult::CHANGED);   // toggled off again
    EXPECT_EQ(material.shader->params.size(), 1u);
    const wxArrayString none = ShaderGridItems(nullptr);
    EXPECT_EQ(std::vector<wxString>(none.begin(), none.end()), (std::vector<wxString>{"1,0,20,100", "Value"}));
}

TEST(MaterialTables, CopyFromCopiesTheMaskedGroups)
{
    Material source("source");
    source.diffuse = {1, 0, 0, 1};
    source.textureFlags = 0x400;
    Material target("target");
    // The source has no shader, so the target is given one first. Otherwise the last check would
    // hold even if the copy left the shader alone.
    target.shader = std::make_unique<Shader>();
    // The name is masked out of the copy and of the comparison after it, since the two names stay
    // different.
    CopyMaterialFrom(target, source, MATERIAL_COMPARE_ALL & ~MATERIAL_COMPARE_NAME);
    EXPECT_EQ(target.name, "target");
    EXPECT_TRUE(target.Equals(source, MATERIAL_COMPARE_ALL & ~MATERIAL_COMPARE_NAME, false));
    EXPECT_FALSE(target.shader);
}

}  // namespace
}  // namespace KELO
