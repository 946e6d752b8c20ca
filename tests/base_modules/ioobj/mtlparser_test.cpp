/*
 * Feeds short material library texts to MTLParser and checks the three things a parse leaves
 * behind: the materials, the queue of texture paths and the log. The helpers turn a string into
 * the byte view the parser takes, and tables drive the cases that differ in one statement. Where
 * messages matter, the log capture is created before the parse, so its records belong to that
 * parse. The last test runs the parser over sample libraries on disk.
 */
#include "ioobj/mtlparser.h"

#include "base/loghelper.h"
#include "support/logcapture.h"
#include "support/sampledata.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::LogCapture;

// A view of the string's own storage, without a copy: the string must outlive every use of the
// span. A temporary is fine when the parse happens within the same full expression.
std::span<const std::byte> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// The statements come from the text alone; the path supplies the folder that relative texture
// names are joined to, and the name shown in the summary message.
bool Parse(const std::string& text, MtlLibrary& library, const wxString& path = "/models/lib.mtl")
{
    return MTLParser(path).Parse(Bytes(text), library);
}

TEST(MTLParser, ReadsMaterialsInLibraryOrder)
{
    LogCapture log;
    MtlLibrary library;
    // Covers the tolerated spellings too: two blanks before a name that itself contains one,
    // commas between numbers, and a keyword in capitals.
    ASSERT_TRUE(Parse("# two materials\n"
                      "newmtl  shiny red\n"
                      "Ka 0.1 0.2 0.3\nKd 1, 0, 0\nKs 0.5 0.5 0.5\nNs 96\nillum 2\nKe 0 0 0\nTf 1 1 1\nNi 1.5\n"
                      "NEWMTL plain\n",
                      library));
    ASSERT_EQ(library.materials.size(), 2u);
    const MtlMaterial& red = library.materials[0];
    EXPECT_EQ(red.name, "shiny red");
    EXPECT_EQ(red.ambient, (Vector4{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(red.diffuse, (Vector4{1, 0, 0, 1}));
    EXPECT_EQ(red.specular, (Vector4{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(red.shininess, 96.0f);
    // A material without colours is black, single-sided, opaque and untextured.
    const MtlMaterial& plain = library.materials[1];
    EXPECT_EQ(plain.name, "plain");
    EXPECT_EQ(plain.diffuse, (Vector4{0, 0, 0, 1}));
    EXPECT_EQ(plain.renderStateFlags, 0u);
    EXPECT_EQ(plain.blendSource, Material::BLEND_NONE);
    EXPECT_TRUE(plain.imageName.empty());
    // An empty log shows that the comment, illum, Ke, Tf and Ni are recognised although no field
    // is checked for them; an unknown statement would have left an error here.
    EXPECT_EQ(log.Count(), 0u);
}

// The flag and the blend factor are expected separately because they can disagree: after "d 0.5"
// and then "d 1" the flag is cleared while the factor stays.
struct OpacityCase {
    const char* statements;
    float alpha;
    bool blended;
    std::int32_t blendSource;
};
// Tr is the complement of d: 0.25 gives an alpha of 1 - 0.25 = 0.75, and an infinite Tr gives
// minus infinity, which is not clamped and still counts as blended.
const OpacityCase OPACITY_CASES[] = {
    {"Kd 1 1 1\nd 0.5", 0.5f, true, Material::BLEND_SRC_ALPHA},
    {"Tr 0.25", 0.75f, true, Material::BLEND_SRC_ALPHA},
    {"d 0.5\nd 1", 1.0f, false, Material::BLEND_SRC_ALPHA},   // the factors stay once set
    {"d 0.5\nKd 1 1 1", 1.0f, true, Material::BLEND_SRC_ALPHA},   // a colour resets the alpha alone
    {"d 1", 1.0f, false, Material::BLEND_NONE},
    {"Tr 1.#INF", -INFINITY, true, Material::BLEND_SRC_ALPHA},
};

TEST(MTLParser, OpacityMakesAMaterialBlended)
{
    for (const OpacityCase& c : OPACITY_CASES) {
        MtlLibrary library;
        ASSERT_TRUE(Parse(std::string("newmtl glass\n") + c.statements + "\n", library)) << c.statements;
        const MtlMaterial& m = library.materials.at(0);
        // Exact comparison works because 0.5, 0.75 and 1 have exact float values and an infinity
        // equals itself.
        EXPECT_EQ(m.diffuse.w, c.alpha) << c.statements;
        EXPECT_EQ((m.renderStateFlags & Material::RENDER_BLENDED) != 0, c.blended) << c.statements;
        EXPECT_EQ(m.blendSource, c.blendSource) << c.statements;
        // The destination factor has no column of its own: it is set together with the source
        // factor or not at all.
        EXPECT_EQ(m.blendDestination, c.blendSource == Material::BLEND_NONE ? Material::BLEND_NONE
                                                                                 : Material::BLEND_ONE_MINUS_SRC_ALPHA)
            << c.statements;
    }
}

struct TextureNameCase {
    const char* text;
    const char* name;
};
// Options may take fewer numbers than their maximum, so -o with one, -s with two and -t with three
// must each stop before the name. Once the options end, the rest is the name, blanks included. An
// unknown option ends them at once, which keeps the whole text.
const TextureNameCase TEXTURE_NAME_CASES[] = {
    {"wood.png", "wood.png"},
    {"texture 01.png", "texture 01.png"},
    {"-bm 0.5 bump.png", "bump.png"},
    {"-o 0.1 diffuse.jpg", "diffuse.jpg"},
    {"-s 0.1 0.2 specular.jpg", "specular.jpg"},
    {"-t 1 2 3 tex.jpg", "tex.jpg"},
    {"-clamp on -blendu off -blendv ON -cc off a b.png", "a b.png"},
    {"-mm 0.1 0.3 -texres 512 -boost 2 input.jpg", "input.jpg"},
    {"-imfchan r -type sphere -colorspace sRGB  x.tga", "x.tga"},
    {"-o 1.jpg", "1.jpg"},          // a name may look like a number when nothing follows it
    {"-clamp wood.png", "wood.png"},   // on or off only
    {"-unknown 3 tex.png", "-unknown 3 tex.png"},
    {"-bm 2", ""},
};

TEST(MTLParser, MapOptionsAreNotPartOfTheFileName)
{
    for (const TextureNameCase& c : TEXTURE_NAME_CASES) EXPECT_EQ(MTLParser::TextureFileName(c.text), c.name) << c.text;
}

TEST(MTLParser, TexturesAreFoundFromTheLibraryFolderAndQueuedOnce)
{
    MtlLibrary library;
    // The first map_Kd comes before any newmtl: its texture is queued, but it creates no material
    // and is not passed on to the next one.
    ASSERT_TRUE(Parse("map_Kd early.png\n"
                      "newmtl a\nmap_Kd -s 2 2 maps/wood.png\n"
                      "newmtl b\nmap_Kd maps/wood.png\n"
                      "newmtl c\nmap_Kd /textures/stone.png\n",
                      library, "/models/car/lib.mtl"));
    ASSERT_EQ(library.materials.size(), 3u);
    EXPECT_EQ(library.materials[0].imageName, "/models/car/maps/wood.png");
    EXPECT_EQ(library.materials[1].imageName, "/models/car/maps/wood.png");
    EXPECT_EQ(library.materials[2].imageName, "/textures/stone.png");
    // Four map_Kd statements give three entries, in order of first mention, because materials a
    // and b name the same file.
    EXPECT_EQ(library.textures,
              (std::vector<wxString>{"/models/car/early.png", "/models/car/maps/wood.png", "/textures/stone.png"}));

    MtlLibrary here;
    // A library path without a folder must leave the name bare, with no separator put in front.
    ASSERT_TRUE(Parse("newmtl a\nmap_Kd wood.png\n", here, "lib.mtl"));
    EXPECT_EQ(here.materials[0].imageName, "wood.png");
}

TEST(MTLParser, UnknownStatementsAreLoggedAndSkipped)
{
    LogCapture log;
    MtlLibrary library;
    // Kd takes three numbers, so the fourth is reported as a token of its own. Ks comes last to
    // prove that reading goes on after all three complaints.
    ASSERT_TRUE(Parse("newmtl a\nmap_Bump bump.jpg\nKd 1 0 0 0.5\nmap_Ka -clamp on ambient.jpg\nKs 1 1 1\n", library));
    EXPECT_EQ(library.materials.at(0).specular, (Vector4{1, 1, 1, 1}));
    const std::vector<Testing::LogRecord> want = {{LOG_ERROR, "<MTLParser>Unexpected token: 'map_Bump bump.jpg'"},
                                                  {LOG_ERROR, "<MTLParser>Unexpected token: '0.5'"},
                                                  {LOG_WARNING, "<MTLParser>Error map_Ka - skipped"}};
    const auto records = log.Records();
    // Must stop the test on a mismatch, since the loop below indexes the records by the expected
    // count.
    ASSERT_EQ(records.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(records[i].text, want[i].text);
        EXPECT_EQ(records[i].level, want[i].level);
    }
}

// One number is a grey: green and blue take the red value. Nothing is lost after it.
TEST(MTLParser, AColourOfOneNumberIsAGrey)
{
    LogCapture log;
    MtlLibrary library;
    // After a single number the parser has to look for a second one. The cases put another
    // statement, a new material and the end of the text there, and none of them may be swallowed.
    ASSERT_TRUE(Parse("newmtl metal\nKa 0.25\nKd 0.5 0.25 0\nKs 0\nNs 10\nnewmtl next\nKd 1\n", library));
    ASSERT_EQ(library.materials.size(), 2u);
    EXPECT_EQ(library.materials[0].ambient, (Vector4{0.25f, 0.25f, 0.25f, 1}));
    EXPECT_EQ(library.materials[0].diffuse, (Vector4{0.5f, 0.25f, 0, 1}));
    EXPECT_EQ(library.materials[0].specular, (Vector4{0, 0, 0, 1}));
    EXPECT_EQ(library.materials[0].shininess, 10.0f);
    EXPECT_EQ(library.materials[1].diffuse, (Vector4{1, 1, 1, 1}));
    EXPECT_EQ(log.Count(), 0u);
}

TEST(MTLParser, BackslashesSeparateTextureFolders)
{
    MtlLibrary library;
    ASSERT_TRUE(Parse("newmtl a\nmap_Kd .\\maps\\wood grain.jpg\nnewmtl b\nmap_Kd -s 2 2 tex\\stone.png\n", library,
                      "/models/car/lib.mtl"));
    ASSERT_EQ(library.materials.size(), 2u);
    // The "." folder is kept as written: separators are converted, but the path is not normalised.
    EXPECT_EQ(library.materials[0].imageName, "/models/car/./maps/wood grain.jpg");
    EXPECT_EQ(library.materials[1].imageName, "/models/car/tex/stone.png");
    EXPECT_EQ(library.textures, (std::vector<wxString>{"/models/car/./maps/wood grain.jpg", "/models/car/tex/stone.png"}));
}

// A "mtllib" that names a file which is no material library (a large text or a texture): a few of its
// lines are named, the others counted in one line, and no line is held whole however long it is.
TEST(MTLParser, AFileThatIsNoLibraryGivesAFewErrorsAndOneSummary)
{
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "point " + std::to_string(i) + " 1.5 2.5\n";
    text += "newmtl last\nKd 1 0 0\n";
    text += std::string(3'000'000, 'x');   // a line without end
    LogCapture log;
    MtlLibrary library;
    ASSERT_TRUE(Parse(text, library, "/data/points.mtl"));
    ASSERT_EQ(library.materials.size(), 1u);
    EXPECT_EQ(library.materials[0].diffuse, (Vector4{1, 0, 0, 1}));
    const auto records = log.Records();
    // There are 20000 point lines and the endless one, 20001 unexpected tokens in all: five are
    // shown and the summary counts the other 19996.
    ASSERT_EQ(records.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(records[i].text, "<MTLParser>Unexpected token: 'point " + std::to_string(i) + " 1.5 2.5'");
    EXPECT_EQ(records[5].text, "<MTLParser>19996 more unexpected tokens in '/data/points.mtl' not shown");
    EXPECT_EQ(records[5].level, LOG_ERROR);

    LogCapture longLine;
    ASSERT_TRUE(Parse(std::string(3'000'000, 'y'), library));
    // A single bad token stays below the limit of five, so no summary follows it.
    ASSERT_EQ(longLine.Count(), 1u);
    // The message must quote just a part of the 3,000,000 characters.
    EXPECT_LT(longLine.Records()[0].text.size(), 5000u);
}

// A statement without its numbers ends the library; the materials finished before it stay.
const std::pair<const char*, const char*> ERROR_CASES[] = {
    {"Ka 1 2", "<MTLParser>Error parsing 'Ka'."},     {"Kd 1 2 )", "<MTLParser>Error parsing 'Kd'."},
    {"Ks", "<MTLParser>Error parsing 'Ks'."},         {"d high", "<MTLParser>Error parsing 'd'."},
    {"Tr", "<MTLParser>Error parsing 'Tr'."},         {"Ns x", "<MTLParser>Error parsing 'Ns'."},
    {"illum two", "<MTLParser>Error parsing 'illum'."},
};

TEST(MTLParser, RefusesStatementsWithoutTheirNumbers)
{
    for (const auto& [statement, message] : ERROR_CASES) {
        LogCapture log;
        MtlLibrary library;
        // "kept" is complete once the next newmtl begins. "lost" is still open when the bad
        // statement ends the parse, so it is dropped, and "after" is never reached.
        const std::string text = std::string("newmtl kept\nmap_Kd t.png\nnewmtl lost\n") + statement + "\nnewmtl after\n";
        EXPECT_FALSE(Parse(text, library));
        ASSERT_EQ(library.materials.size(), 1u) << statement;
        EXPECT_EQ(library.materials[0].name, "kept");
        EXPECT_EQ(library.textures.size(), 1u);
        const auto records = log.Records();
        ASSERT_EQ(records.size(), 2u) << statement;
        EXPECT_EQ(records[0].text, message);
        EXPECT_EQ(records[1].text, "<OBJParser>Scene not loaded properly");
    }
}

TEST(MTLParser, ReadsTheSampleLibraries)
{
    KELO_SKIP_WITHOUT_SAMPLE("obj");
    const std::string data = Testing::SampleDataDir().string();
    const std::string oak = data + "/obj/oak/oak1_Scene.mtl";
    MtlLibrary library;
    // The string returned by ReadFile lives until the end of this statement, so the span stays
    // valid throughout the parse.
    ASSERT_TRUE(MTLParser(oak).Parse(Bytes(Testing::ReadFile(oak)), library));
    ASSERT_EQ(library.materials.size(), 2u);
    EXPECT_EQ(library.materials[1].name, "oakblaetter");
    EXPECT_EQ(library.materials[1].imageName, data + "/obj/oak/oakleaf_fall.tga");
    EXPECT_TRUE(std::filesystem::exists(library.materials[0].imageName.utf8_string()));

    // Every library loads; unknown statements are only logged.
    std::size_t libraries = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data + "/obj")) {
        if (entry.path().extension() != ".mtl") continue;
        ++libraries;
        LogCapture log;
        MtlLibrary sample;
        // Not an assertion that stops the test, so one bad library does not hide the results of
        // the others.
        EXPECT_TRUE(MTLParser(entry.path().string()).Parse(Bytes(Testing::ReadFile(entry.path().string())), sample))
            << entry.path();
        EXPECT_FALSE(sample.materials.empty()) << entry.path();
        // A blank followed by a dash in an image name would mean that a map option was left in it.
        // The search covers the folder part as well, so a data folder containing " -" would fail
        // here too.
        for (const MtlMaterial& m : sample.materials)
            EXPECT_EQ(m.imageName.find(" -"), wxString::npos) << entry.path() << " " << m.imageName;
    }
    // Keeps the test from passing when the loop found few libraries or none.
    EXPECT_GE(libraries, 25u);
}

}  // namespace
}  // namespace KELO
