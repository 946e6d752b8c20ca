/*
 * Feeds DOF files built in memory or on disk to DOFParser and checks what it posts to a
 * RecordingSink and what it logs. The sink turns requests into short texts such as "node 11
 * 'Geometry' under 10", so one comparison covers order, numbering and parents. The first tests
 * cover well-formed files, the middle ones unknown tags, false counts and cut-off data, and the
 * last group the track list geometry.ini beside the chosen file. Many tests also count the log
 * messages, so an extra message fails them just as a missing one does.
 */
#include "iodof/dofparser.h"

#include "base/loghelper.h"
#include "base_modules/iodof/dofbytes.h"
#include "base_modules/iodof/recordingsink.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/trickleinputstream.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace KELO {
namespace {

using Testing::AppendGeometry;
using Testing::AppendMaterial;
using Testing::DofBytes;
using Testing::DofFile;
using Testing::DofGeometry;
using Testing::DofMaterial;
using Testing::DofTriangle;
using Testing::ReadDof;
using Testing::RecordingSink;
using Strings = std::vector<std::string>;

// The log capture is a member, so it is in place before a test body runs. Tests that load several
// files in a row clear it in between, because their counts cover everything since the last Clear.
class DOFParserTest : public testing::Test {
protected:
    Testing::LogCapture log;
    Testing::TempDir dir;
};

TEST_F(DOFParserTest, PostsTheFileNodeMaterialsAndGeometriesInFileOrder)
{
    // An empty {} for a colour gives four zeros, not the default colour of DofMaterial. The 1
    // after the shininess of "asphalt" is its blend mode, which the checks on blending below rest
    // on.
    const std::string bytes = DofFile({{"asphalt", {0.1f, 0.2f, 0.3f, 1}, {0.4f, 0.5f, 0.6f, 0.5f}, 32, 1, {"road.dds"}},
                                       {"grass", {}, {}, 5, 0, {}}},
                                      {DofTriangle(1), DofTriangle(0, 2)});
    RecordingSink sink;
    ASSERT_TRUE(ReadDof(bytes, sink, "/track/model.DOF", 7));
    // Node numbers start at 10 with the file node, named after the file without its folder. The
    // first triangle has material number 1 and so gets 'grass'. Its material is linked before the
    // mesh is posted, and the mesh is linked last.
    EXPECT_EQ(sink.Texts(), (Strings{"node 10 'model.DOF' under 7", "material 'asphalt'", "material 'grass'",
                                     "node 11 'Geometry' under 10", "node 11 material 'grass'", "geometry 0",
                                     "node 11 geometry 0", "node 12 'Geometry' under 10", "node 12 material 'asphalt'",
                                     "geometry 1", "node 12 geometry 1"}));
    EXPECT_EQ(sink.textures, std::vector<wxString>{"/track/road.dds"});

    const auto materials = sink.Materials();
    ASSERT_EQ(materials.size(), 2u);
    const Material& asphalt = *materials[0];
    EXPECT_EQ(asphalt.ambient, (Vector4{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(asphalt.diffuse, (Vector4{0.4f, 0.5f, 0.6f, 0.5f}));
    EXPECT_EQ(asphalt.shininess, 32);
    // The file's specular and emission colours are not taken.
    EXPECT_EQ(asphalt.specular, (Vector4{0, 0, 0, 1}));
    EXPECT_EQ(asphalt.emission, (Vector4{0, 0, 0, 1}));
    // Both materials are double sided, whatever the file says. Blend mode 1 adds the blended flag
    // and the source-alpha factors, and mode 0 leaves blending off.
    EXPECT_EQ(asphalt.renderStateFlags, Material::RENDER_DOUBLE_SIDED | Material::RENDER_BLENDED);
    EXPECT_EQ(asphalt.blendSource, Material::BLEND_SRC_ALPHA);
    EXPECT_EQ(asphalt.blendDestination, Material::BLEND_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(asphalt.imageName, "/track/road.dds");
    const Material& grass = *materials[1];
    EXPECT_EQ(grass.renderStateFlags, Material::RENDER_DOUBLE_SIDED);
    EXPECT_EQ(grass.blendSource, Material::BLEND_NONE);
    EXPECT_TRUE(grass.imageName.empty());

    const auto geometries = sink.Geometries();
    ASSERT_EQ(geometries.size(), 2u);
    const GeometryTriangles& second = *geometries[1];
    // The file stores 16-bit indices; the mesh holds them as 32-bit ones.
    EXPECT_EQ(second.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(second.vertices, (std::vector<Vector3>{{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}));
    EXPECT_EQ(second.texCoords, (std::vector<Vector2>{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(second.normals, std::vector<Vector3>(3, Vector3{0, 0, 1}));
    // A record becomes one primitive that starts at index 0 and is a plain triangle list.
    EXPECT_EQ(second.primitives, (std::vector<GeometryTriangles::Primitive>{{0, GeometryTriangles::TRI_LIST}}));
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(DOFParserTest, ReadsTagsInAnyCase)
{
    const std::vector<DofMaterial> materials{{"paint", {}, {}, 1, 1, {"a.png"}}};
    const std::vector<DofGeometry> geometries{DofTriangle(0)};
    RecordingSink upper, mixed;
    ASSERT_TRUE(ReadDof(DofFile(materials, geometries), upper));
    // The last argument makes the builder write tags such as "mAtS". The contents are the same, so
    // both sinks have to agree without any expected values being spelled out.
    ASSERT_TRUE(ReadDof(DofFile(materials, geometries, true), mixed));
    EXPECT_EQ(mixed.Texts(), upper.Texts());
    EXPECT_EQ(mixed.textures, upper.textures);
    ASSERT_EQ(mixed.Materials().size(), 1u);
    // The blend mode sits in a chunk inside the material record, so equal flags show that nested
    // tags are matched in mixed case too, not just the outer ones.
    EXPECT_EQ(mixed.Materials()[0]->renderStateFlags, upper.Materials()[0]->renderStateFlags);
    EXPECT_EQ(mixed.Geometries().at(0)->vertices, upper.Geometries().at(0)->vertices);
}

TEST_F(DOFParserTest, AMaterialNumberPastTheFilesMaterialsGivesNoMaterial)
{
    RecordingSink sink;
    // With two materials the valid numbers are 0 and 1. Number 2 gives a node and a mesh but no
    // material request, and it is not worth a message either.
    ASSERT_TRUE(ReadDof(DofFile({{"a"}, {"b"}}, {DofTriangle(2), DofTriangle(1)}), sink));
    EXPECT_EQ(sink.Texts(), (Strings{"node 10 'model.dof' under 1", "material 'a'", "material 'b'",
                                     "node 11 'Geometry' under 10", "geometry 0", "node 11 geometry 0",
                                     "node 12 'Geometry' under 10", "node 12 material 'b'", "geometry 1",
                                     "node 12 geometry 1"}));
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(DOFParserTest, MaterialNamesAreUniqueWithinOneImport)
{
    // A record without a name keeps its placeholder, which is itself made unique at its end.
    RecordingSink sink;
    // One parser reads both files, since the names already taken are kept in the parser and not
    // per file.
    DOFParser parser(0, sink);
    const std::string first = DofFile({{"material"}, {""}, {"asphalt"}, {"asphalt"}}, {});
    const std::string second = DofFile({{"asphalt"}}, {DofTriangle(0)});
    // The memory streams read straight from the two strings, which therefore have to live until
    // parsing is done.
    wxMemoryInputStream a(first.data(), first.size()), b(second.data(), second.size());
    ASSERT_TRUE(parser.ParseFile(a, "/t/a.dof", 1));
    ASSERT_TRUE(parser.ParseFile(b, "/t/b.dof", 1));
    Strings names;
    for (const auto& material : sink.Materials()) names.push_back(material->name.utf8_string());
    // The first record takes "material" as its placeholder, so its own name "material" becomes
    // "material_0". The second takes "material_1" and, having no name, ends as "material_1_0". The
    // "asphalt" of the second file is the third one in this import and gets "_1".
    EXPECT_EQ(names, (Strings{"material_0", "material_1_0", "asphalt", "asphalt_0", "asphalt_1"}));
    // Each file numbers its own materials from 0.
    EXPECT_EQ(sink.Texts().at(sink.Texts().size() - 3), "node 12 material 'asphalt_1'");
    // A free name comes back unchanged but counts as taken from then on, which is why the same
    // call gives "grass_0" the second time.
    EXPECT_EQ(parser.MakeUniqueName("grass"), "grass");
    EXPECT_EQ(parser.MakeUniqueName("grass"), "grass_0");
}

TEST_F(DOFParserTest, ThousandsOfUnnamedMaterialsGetTheirUsualUniqueNames)
{
    // Every record takes the next free "material_<k>" as its placeholder; one without a name makes that
    // unique again at its end. Names that named records took are stepped over.
    constexpr std::size_t UNNAMED = 3000;
    std::vector<DofMaterial> materials{{"material_2"}, {"material_5_0"}};
    // The resize adds default materials with an empty name, which the builder writes without a
    // name chunk.
    materials.resize(2 + UNNAMED);
    materials.push_back({"material"});
    materials.push_back({"material_7"});
    RecordingSink sink;
    ASSERT_TRUE(ReadDof(DofFile(materials, {}), sink));

    Strings names;
    for (const auto& material : sink.Materials()) names.push_back(material->name.utf8_string());
    ASSERT_EQ(names.size(), materials.size());
    // The two named records use up the placeholders "material" and "material_0", so the first
    // unnamed one starts at "material_1". "material_2" is taken by name and skipped. "material_5"
    // is free, but "material_5_0" is not, so that record ends as "material_5_1".
    EXPECT_EQ(Strings(names.begin(), names.begin() + 8),
              (Strings{"material_2", "material_5_0", "material_1_0", "material_3_0", "material_4_0", "material_5_1",
                       "material_6_0", "material_7_0"}));
    // Skipping "material_2" puts the unnamed records one ahead: the first has number 1, the second
    // 3, and the last, number 3000, has 3001.
    EXPECT_EQ(names[2 + UNNAMED - 1], "material_" + std::to_string(UNNAMED + 1) + "_0");
    // This record takes "material_3002" as its placeholder. Its name "material" went to the very
    // first placeholder, so the next free number, 3003, is used.
    EXPECT_EQ(names[2 + UNNAMED], "material_" + std::to_string(UNNAMED + 3));
    // "material_7" and "material_7_0" both went to an unnamed record, which leaves "material_7_1".
    EXPECT_EQ(names[3 + UNNAMED], "material_7_1");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST_F(DOFParserTest, TexturesLoadOncePerImportAndTheLastNameOfAMaterialWins)
{
    const std::string bytes = DofFile({{"a", {}, {}, 1, 0, {"maps\\first.dds", "C:\\maps\\second.png"}},
                                       {"b", {}, {}, 1, 0, {"maps/first.dds", "/abs/./third.tga"}},
                                       {"c", {}, {}, 1, 0, {"../../etc/passwd"}}},
                                      {});
    RecordingSink sink;
    // A refused texture name costs a warning and the image, not the load.
    EXPECT_TRUE(ReadDof(bytes, sink, "/track/model.dof"));
    // Backslashes become slashes, and a drive letter, a leading slash and "." parts are dropped,
    // so absolute names end up below the model's folder. "maps\first.dds" and "maps/first.dds" are
    // then the same path and load once.
    EXPECT_EQ(sink.textures, (std::vector<wxString>{"/track/maps/first.dds", "/track/maps/second.png", "/track/abs/third.tga"}));
    const auto materials = sink.Materials();
    ASSERT_EQ(materials.size(), 3u);
    // Both textures of the first material are loaded, but the material keeps the one named last.
    EXPECT_EQ(materials[0]->imageName, "/track/maps/second.png");
    EXPECT_EQ(materials[1]->imageName, "/track/abs/third.tga");
    // A name that climbs out of the model's folder is not followed.
    EXPECT_TRUE(materials[2]->imageName.empty());
    EXPECT_TRUE(log.Has("<DOFParser>Texture '../../etc/passwd' of '/track/model.dof' does not name a file inside the "
                        "model's folder, not loaded",
                        LOG_WARNING));
}

TEST_F(DOFParserTest, PassesOverChunksByTheirLengthAndUnknownTagsInRecords)
{
    DofBytes out;
    out.Open("DOF1").Open("MATS").U32(1).Open("MAT0");
    // The content of this chunk makes no sense on purpose: it is skipped by its length word, seven
    // bytes here, and never interpreted.
    out.Open("MSUB").Raw(std::string(7, '\x01')).Close();
    out.Tag("MXYZ").Raw("odd\n");   // read to the end of its line
    out.Open("MHDR").Str("steel").Str("class").Close();
    out.Tag("MEND").Close().Close();
    out.Open("GEOB").U32(1).Open("GOB1");
    // The same holds for these two chunks in a geometry record; lengths of 10 and 3 also show that
    // no alignment to four bytes is assumed.
    out.Open("VCOL").Raw(std::string(10, '\x02')).Close();
    out.Open("BRST").Raw(std::string(3, '\x03')).Close();
    // Indices and positions only: no texture coordinates, no normals.
    out.Open("INDI").U32(3).U16(2).U16(1).U16(0).Close();
    out.Open("VERT").U32(3).Floats(Testing::Float3{1, 2, 3}).Floats(Testing::Float3{4, 5, 6}).Floats(Testing::Float3{7, 8, 9}).Close();
    // Close fills in the length of the chunk opened last, so the calls run from the inside out:
    // GOB1, GEOB, then DOF1. EDOF follows outside of them and has no length.
    out.Tag("GEND").Close().Close().Close().Tag("EDOF");

    RecordingSink sink;
    ASSERT_TRUE(ReadDof(out.Bytes(), sink));
    EXPECT_EQ(sink.Texts(), (Strings{"node 10 'model.dof' under 1", "material 'steel'", "node 11 'Geometry' under 10",
                                     "geometry 0", "node 11 geometry 0"}));
    // An unknown tag in a record has no length that could be trusted, so the rest of its line is
    // read and shown with the tag. The name chunk after it is still found, as 'steel' above shows.
    EXPECT_TRUE(log.Has("<DOFParser>Unexpected token: 'MXYZodd'", LOG_ERROR));
    const GeometryTriangles& mesh = *sink.Geometries().at(0);
    // The order 2, 1, 0 is kept as the file has it; sorting would turn the triangle over.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_EQ(mesh.vertices, (std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
    EXPECT_TRUE(mesh.normals.empty());
    EXPECT_TRUE(mesh.texCoords.empty());
}

// A file of unknown tags cannot flood the log: each file names its first few and counts the rest in one
// line, and the records around them still load.
TEST_F(DOFParserTest, ManyUnknownTagsGiveAFewErrorsAndOneSummaryPerFile)
{
    DofBytes out;
    out.Open("DOF1").Open("MATS").U32(1).Open("MAT0");
    // The running number makes each of these lines different, so the records below can show that
    // it is the first five that are named.
    for (int i = 0; i < 10000; ++i) out.Tag("MXYZ").Raw(std::to_string(i) + "\n");
    out.Open("MHDR").Str("steel").Str("").Close().Tag("MEND").Close().Close();
    out.Open("GEOB").U32(1).Open("GOB1");
    for (int i = 0; i < 10000; ++i) out.Tag("GXYZ").Raw("\x01\n");
    out.Open("INDI").U32(3).U16(0).U16(1).U16(2).Close();
    out.Open("VERT").U32(3).Floats(Testing::Float3{0, 0, 0}).Floats(Testing::Float3{1, 0, 0}).Floats(Testing::Float3{0, 1, 0}).Close();
    out.Tag("GEND").Close().Close().Close().Tag("EDOF");

    RecordingSink sink;
    // One parser for both files shows that the allowance of named errors starts anew with each
    // file.
    DOFParser parser(0, sink);
    for (const char* path : {"/t/a.dof", "/t/b.dof"}) {
        wxMemoryInputStream stream(out.Bytes().data(), out.Size());
        EXPECT_TRUE(parser.ParseFile(stream, path, 1));
    }
    EXPECT_EQ(sink.Geometries().size(), 2u);
    EXPECT_EQ(sink.Materials().size(), 2u);
    const auto records = log.Records();
    // Each file gives five named errors and one summary, so two files give 12 records. Of its
    // 20000 unknown tags 5 are named, which leaves the 19995 of the summary. The materials use up
    // the five, so no 'GXYZ' is named.
    ASSERT_EQ(records.size(), 12u);
    for (int file = 0; file < 2; ++file) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(records[file * 6 + i].text, "<DOFParser>Unexpected token: 'MXYZ" + std::to_string(i) + "'");
        EXPECT_EQ(records[file * 6 + 5].text,
                  std::string("<DOFParser>19995 more unexpected tokens in '") + (file ? "/t/b.dof" : "/t/a.dof") + "' not shown");
        EXPECT_EQ(records[file * 6 + 5].level, LOG_ERROR);
    }
}

TEST_F(DOFParserTest, AnUnknownTopLevelTagResumesAtTheEndOfTheFileChunk)
{
    DofBytes out;
    out.Open("DOF1").Open("MATS").U32(1);
    AppendMaterial(out, {"kept"});
    out.Close();
    // The explicit length 8 covers the two control bytes, " rest" and the carriage return. The
    // return ends the line, and the control bytes show up as '?' in the message.
    out.Tag("JUNK").Raw(std::string("\x01\x7F rest\r", 8));
    out.Open("GEOB").U32(1);   // inside the skipped part
    AppendGeometry(out, DofTriangle(0));
    out.Close().Close().Tag("EDOF");

    RecordingSink sink;
    // The load succeeds because the length of DOF1 says where to go on: right at EDOF. The
    // geometry in between is lost, and no second message is logged for it.
    ASSERT_TRUE(ReadDof(out.Bytes(), sink));
    EXPECT_EQ(sink.Texts(), (Strings{"node 10 'model.dof' under 1", "material 'kept'"}));
    EXPECT_TRUE(log.Has("<DOFParser>Unexpected token: 'JUNK?? rest'", LOG_ERROR));
    EXPECT_EQ(log.Count(), 1u);
}

TEST_F(DOFParserTest, ACountLargerThanItsRecordsEndsAtTheNextChunk)
{
    DofBytes out;
    // The count claims over four billion records, but one follows. The parser stops at the first
    // tag that is not another record and treats the list as complete, so nothing may be reserved
    // from the count alone.
    out.Open("DOF1").Open("MATS").U32(0xFFFFFFFF);
    AppendMaterial(out, {"only"});
    out.Close().Open("GEOB").U32(0xFFFFFFFF);
    AppendGeometry(out, DofTriangle(0));
    out.Close().Close().Tag("EDOF");
    RecordingSink sink;
    ASSERT_TRUE(ReadDof(out.Bytes(), sink));
    EXPECT_EQ(sink.Texts(), (Strings{"node 10 'model.dof' under 1", "material 'only'", "node 11 'Geometry' under 10",
                                     "node 11 material 'only'", "geometry 0", "node 11 geometry 0"}));
}

TEST_F(DOFParserTest, AFileThatIsNoDofFileFailsWithoutPostingAnything)
{
    // The last sample starts with a tag that a DOF file does contain, but at its end. It needs the
    // explicit length 8 because the literal has zero bytes. Without DOF1 in front not even the
    // file node is posted.
    for (const std::string& bytes : {std::string(), std::string("DOF"), std::string("solid cube\n"), std::string("EDOF\0\0\0\0", 8)}) {
        RecordingSink sink;
        log.Clear();
        EXPECT_FALSE(ReadDof(bytes, sink)) << bytes;
        EXPECT_TRUE(sink.requests.empty()) << bytes;
        EXPECT_TRUE(log.Has("<DOFParser>Scene not loaded properly", LOG_ERROR)) << bytes;
        EXPECT_EQ(log.Count(), 1u) << bytes;
    }
}

// A hostile file gives one message, keeps what was posted before the fault and posts nothing broken.
TEST_F(DOFParserTest, MalformedRecordsFailWithAMessage)
{
    // The bytes after the position a record marks, for the messages that name them.
    std::size_t mark = 0;
    std::string left;
    // Puts the given broken record in front of a sound triangle, so a case can show whether
    // reading goes on after the fault. As a side effect it sets left to the number of bytes behind
    // the mark, which some messages quote.
    const auto withGeometry = [&](const std::function<void(DofBytes&)>& record) {
        DofBytes out;
        out.Open("DOF1").Open("MATS").U32(0).Close().Open("GEOB").U32(2);
        mark = 0;
        record(out);
        // 0 means that the record set no mark, and the mark then falls at its end. This cannot be
        // mixed up with a real position, since DOF1 has been written before the record runs.
        if (mark == 0) mark = out.Size();
        AppendGeometry(out, DofTriangle(0));
        out.Close().Close().Tag("EDOF");
        left = std::to_string(out.Size() - mark);
        return out.Bytes();
    };
    // Writes a count that the file cannot hold. For 'VERT', 0x40000000 entries of 12 bytes make
    // 0x300000000 bytes, which is 0 in 32 bits, so a size check done in 32 bits would let the
    // count through.
    const auto countPastData = [&](const char* tag, std::uint32_t count) {
        return withGeometry([&mark, tag, count](DofBytes& out) {
            out.Open("GOB1").Open(tag).U32(count);
            // The message gives the bytes left after the count has been read, so the mark belongs
            // right behind it.
            mark = out.Size();
            out.Close();
        });
    };
    // The members of a case are initialised in order, so bytes is built first and sets left before
    // message uses it. Moving message ahead of bytes would put the number of the previous case
    // into the text.
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
        Strings requests;
    } cases[] = {
        {"an index past the vertices",
         withGeometry([](DofBytes& out) {
             DofGeometry g = DofTriangle(0);
             // Position 2 of the index list now names vertex 7, while 0 to 2 exist. The record
             // counts as 1 in the message but as 0 in the requests, so the sound triangle after it
             // is posted as "geometry 1".
             g.indices = {0, 1, 7};
             AppendGeometry(out, g);
         }),
         "<DOFParser>Geometry record 1 of '/track/model.dof' not loaded: index 2 names vertex 7, but the mesh has 3 vertices",
         // The next record is still read.
         {"node 10 'model.dof' under 1", "node 11 'Geometry' under 10", "node 12 'Geometry' under 10", "geometry 1",
          "node 12 geometry 1"}},
        {"more normals than vertices",
         withGeometry([](DofBytes& out) {
             DofGeometry g = DofTriangle(0);
             // A fourth normal for three vertices. The mesh is refused as a whole rather than cut
             // to fit, and its node stays behind without a geometry.
             g.normals.push_back({0, 1, 0});
             AppendGeometry(out, g);
         }),
         "<DOFParser>Geometry record 1 of '/track/model.dof' not loaded: 4 normals for 3 vertices",
         {"node 10 'model.dof' under 1", "node 11 'Geometry' under 10", "node 12 'Geometry' under 10", "geometry 1",
          "node 12 geometry 1"}},
        {"a vertex count past the data", countPastData("VERT", 0x40000000),
         "<DOFParser>'VERT' counts 1073741824 entries of 12 bytes, but '/track/model.dof' holds only " + left + " bytes more",
         {"node 10 'model.dof' under 1", "node 11 'Geometry' under 10"}},
        {"an index count past the data", countPastData("INDI", 0xFFFFFFFF),
         "<DOFParser>'INDI' counts 4294967295 entries of 2 bytes, but '/track/model.dof' holds only " + left + " bytes more",
         {"node 10 'model.dof' under 1", "node 11 'Geometry' under 10"}},
        {"a skip past the data",
         withGeometry([](DofBytes& out) { out.Open("GOB1").Tag("VCOL").U32(1000000); }),
         "<DOFParser>'/track/model.dof' ends inside 'VCOL'",
         {"node 10 'model.dof' under 1", "node 11 'Geometry' under 10"}},
        {"no closing tag",
         DofBytes().Open("DOF1").Open("MATS").U32(1).Open("MAT0").Open("MHDR").Str("open").Str("").Close().Bytes(),
         "<DOFParser>'/track/model.dof' ends inside 'MAT0'",
         {"node 10 'model.dof' under 1"}},
        {"no EDOF", DofBytes().Open("DOF1").Open("MATS").U32(0).Close().Close().Bytes(),
         "<DOFParser>'/track/model.dof' ends inside 'DOF1'", {"node 10 'model.dof' under 1"}},
        {"a name longer than the data", DofBytes().Tag("DOF1").U32(99).Tag("MATS").U32(0).U32(1).Tag("MAT0").U32(0).Tag("MHDR").U32(0).U16(500).Raw("abc").Bytes(),
         "<DOFParser>'/track/model.dof' ends inside 'MHDR'", {"node 10 'model.dof' under 1"}},
    };
    for (const auto& c : cases) {
        log.Clear();
        RecordingSink sink;
        EXPECT_FALSE(ReadDof(c.bytes, sink)) << c.what;
        EXPECT_EQ(sink.Texts(), c.requests) << c.what;
        EXPECT_TRUE(log.Has(c.message, LOG_ERROR)) << c.what;
        EXPECT_TRUE(log.Has("<DOFParser>Scene not loaded properly", LOG_ERROR)) << c.what;
        // Two messages in total: the one that names the fault and the general one that ends a
        // failed load.
        EXPECT_EQ(log.Count(), 2u) << c.what;
        // Whatever was posted before or after the fault has to be a mesh that passes its own
        // validation.
        for (const GeometryTriangles* mesh : sink.Geometries()) {
            wxString why;
            EXPECT_TRUE(mesh->Validate(why)) << c.what << ": " << why;
        }
    }
}

TEST_F(DOFParserTest, EveryTruncationStopsCleanly)
{
    const std::string whole = DofFile({{"a", {}, {}, 1, 1, {"t.png"}}}, {DofTriangle(0), DofTriangle(0, 1)});
    // The whole file is left out, since the loop stops one byte short of it. The longest piece
    // lacks just the last letter of EDOF and still has to fail.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        RecordingSink sink;
        EXPECT_FALSE(ReadDof(whole.substr(0, size), sink)) << size;
        // Only whole geometry records are posted.
        EXPECT_LE(sink.Geometries().size(), 2u) << size;
        for (const GeometryTriangles* mesh : sink.Geometries()) EXPECT_EQ(mesh->vertices.size(), 3u) << size;
    }
}

TEST_F(DOFParserTest, AStreamWithoutLengthReadsAlikeAndStopsWhereTheDataEnds)
{
    // Large enough that arrays cross the reading window's refills.
    DofGeometry big;
    // 20000 vertices of 12 bytes make 240000 bytes in a single array. The numbers stay below
    // 65536, so the cast to 16 bits loses nothing.
    for (std::uint32_t i = 0; i < 20000; ++i) {
        big.vertices.push_back({float(i), float(i % 7), 0.5f});
        big.texCoords.push_back({float(i) / 20000, 1});
        big.indices.push_back(static_cast<std::uint16_t>(i));
    }
    const std::string whole = DofFile({{"a"}}, {big, DofTriangle(0)});
    RecordingSink fromMemory, fromTrickle;
    ASSERT_TRUE(ReadDof(whole, fromMemory));
    {
        Testing::TrickleInputStream stream(whole, 37);
        // With a stream given, the data comes from it, and the path serves for names and messages.
        // The result has to match the read from memory, request by request.
        ASSERT_TRUE(DOFParser(0, fromTrickle).Load("/track/model.dof", 1, false, &stream));
    }
    EXPECT_EQ(fromTrickle.Texts(), fromMemory.Texts());
    ASSERT_EQ(fromTrickle.Geometries().size(), 2u);
    EXPECT_EQ(fromTrickle.Geometries()[0]->vertices, fromMemory.Geometries()[0]->vertices);
    EXPECT_EQ(fromMemory.Geometries()[0]->vertices.size(), big.vertices.size());
    EXPECT_EQ(fromTrickle.Geometries()[0]->texCoords, fromMemory.Geometries()[0]->texCoords);

    // A count that the stream cannot be asked about is believed only as far as the data goes.
    DofBytes lying;
    // The count asks for 2147483647 vertices and 12 bytes follow. The length is not known, so the
    // count cannot be refused beforehand, and the error is that the data ends inside 'VERT', not
    // the one about too many entries.
    lying.Open("DOF1").Open("MATS").U32(0).Close().Open("GEOB").U32(1).Open("GOB1").Open("VERT").U32(0x7FFFFFFF);
    lying.Floats(Testing::Float3{1, 2, 3});
    Testing::TrickleInputStream stream(lying.Bytes(), 5);
    RecordingSink sink;
    log.Clear();
    EXPECT_FALSE(DOFParser(0, sink).Load("/track/model.dof", 1, false, &stream));
    EXPECT_TRUE(log.Has("<DOFParser>'/track/model.dof' ends inside 'VERT'", LOG_ERROR));
    EXPECT_TRUE(sink.Geometries().empty());
}

// ---- Files on disk: the chosen file, the track list beside it -----------------------------------------

class DOFParserFilesTest : public DOFParserTest {
protected:
    // Loads the file with 1 as the parent node and returns the nodes posted directly below it,
    // which are the file nodes in reading order. The result of Load is checked here too, against
    // expected.
    Strings Load(const std::string& file, bool wholeTrack, bool expected = true)
    {
        RecordingSink sink;
        EXPECT_EQ(DOFParser(0, sink).Load(wxString::FromUTF8(file), 1, wholeTrack), expected) << file;
        Strings nodes;
        // The text has to end in this. The leading space and the comparison at the very end keep "
        // under 10" and " under 11", the geometry nodes, out of the result.
        const std::string underRoot = " under 1";
        for (const std::string& text : sink.Texts())
            if (text.size() > underRoot.size() && text.compare(text.size() - underRoot.size(), underRoot.size(), underRoot) == 0)
                nodes.push_back(text);
        return nodes;
    }
};

TEST_F(DOFParserFilesTest, TheTrackListBesideTheChosenFileNamesTheFilesRead)
{
    dir.Write("a.dof", DofFile({{"a"}}, {DofTriangle(0)}));
    dir.Write("b.dof", DofFile({{"b"}}, {DofTriangle(0)}));
    dir.Write("sub/c.dof", DofFile({}, {DofTriangle(0)}));
    // Two lines lead to a file that is read: file1, with the blanks around its name removed, and
    // fileX, since whatever follows "file" need not be a number. Its backslash and carriage return
    // do no harm.
    dir.Write("geometry.ini", "; the track\n"
                              "FILE0=a.dof\n"                 // upper case: not a file line
                              "  file1 =   b.dof  \n"
                              "# file2=a.dof\n"
                              "/* file3=a.dof */\n"
                              "file4 b.dof\n"                 // no '='
                              "fileX=sub\\c.dof\r\n"
                              "file5=../outside.dof\n"
                              "file6=missing.dof\n");
    // The chosen a.dof gives way to the list and is not read, as no valid line names it. Node 11
    // is the geometry of b.dof, so numbering runs on and c.dof starts at 12. An outside or missing
    // entry does not fail the load.
    EXPECT_EQ(Load(dir.File("a.dof"), true), (Strings{"node 10 'b.dof' under 1", "node 12 'c.dof' under 1"}));
    EXPECT_TRUE(log.Has("<DOFParser>Track entry '../outside.dof' does not name a file inside the folder of '" +
                            dir.File("geometry.ini") + "', passed over",
                        LOG_WARNING));
    EXPECT_TRUE(log.Has("<IOModule>File '" + dir.File("missing.dof") + "' not found", LOG_ERROR));
    EXPECT_FALSE(log.Contains("Scene not loaded properly"));

    // The list itself, chosen even without the setting, is read as a list.
    EXPECT_EQ(Load(dir.File("geometry.ini"), false).size(), 2u);
    // Without the setting the chosen file is read.
    EXPECT_EQ(Load(dir.File("a.dof"), false), Strings{"node 10 'a.dof' under 1"});
}

TEST_F(DOFParserFilesTest, ATrackListReadsAtMostItsBoundOfFiles)
{
    dir.Write("a.dof", DofFile({{"a"}}, {DofTriangle(0)}));
    dir.Write("b.dof", DofFile({{"b"}}, {DofTriangle(0)}));
    // Entries passed over for lying outside the folder do not count.
    std::string list = "file=../outside.dof\nfile=b.dof\n";
    // Counting from 1 adds 255 lines for a.dof, which with b.dof makes exactly 256 files. Repeated
    // names count each time and are read each time.
    for (std::size_t i = 1; i < DOFParser::MAX_TRACK_FILES; ++i) list += "file" + std::to_string(i) + "=a.dof\n";
    dir.Write("geometry.ini", list);
    Strings nodes = Load(dir.File("geometry.ini"), false);
    // Stops here on a wrong count, as front() needs a list that is not empty.
    ASSERT_EQ(nodes.size(), DOFParser::MAX_TRACK_FILES);
    EXPECT_EQ(nodes.front(), "node 10 'b.dof' under 1");
    EXPECT_FALSE(log.Contains("Scene not loaded properly"));

    // One more entry, and the list is refused from there on.
    dir.Write("geometry.ini", list + "file=b.dof\nfile=a.dof\n");
    log.Clear();
    // The list now names 258 files inside the folder. The load reports failure, but the first 256
    // stay posted.
    nodes = Load(dir.File("geometry.ini"), false, false);
    EXPECT_EQ(nodes.size(), DOFParser::MAX_TRACK_FILES);
    EXPECT_TRUE(log.Has("<DOFParser>Track list '" + dir.File("geometry.ini") +
                            "' names more than 256 files; the files after the first 256 are not read",
                        LOG_ERROR));
    EXPECT_TRUE(log.Has("<DOFParser>Scene not loaded properly", LOG_ERROR));
}

TEST_F(DOFParserFilesTest, WithoutATrackListTheChosenFileIsRead)
{
    const std::string file = dir.Write("alone.dof", DofFile({{"a"}}, {DofTriangle(0)}));
    // The whole track is asked for, but there is no geometry.ini in the folder, so the chosen file
    // is read quietly instead.
    EXPECT_EQ(Load(file, true), Strings{"node 10 'alone.dof' under 1"});
    EXPECT_EQ(log.Count(), 0u);
    // With neither a list nor the file itself, the load fails and posts no file node.
    EXPECT_TRUE(Load(dir.File("gone.dof"), true, false).empty());
    EXPECT_TRUE(log.Has("<IOModule>File '" + dir.File("gone.dof") + "' not found", LOG_ERROR));
    EXPECT_TRUE(log.Has("<DOFParser>Scene not loaded properly", LOG_ERROR));
}

TEST_F(DOFParserFilesTest, TexturesOfATrackAreLookedForBesideTheListAndLoadedOnce)
{
    dir.Write("a.dof", DofFile({{"asphalt", {}, {}, 1, 0, {"road.png"}}}, {DofTriangle(0)}));
    dir.Write("b.dof", DofFile({{"asphalt", {}, {}, 1, 0, {"road.png"}}}, {DofTriangle(0)}));
    dir.Write("geometry.ini", "file1=a.dof\nfile2=b.dof\n");
    RecordingSink sink;
    ASSERT_TRUE(DOFParser(0, sink).Load(wxString::FromUTF8(dir.File("a.dof")), 1, true));
    // Both files ask for the same path, and the record of loaded textures spans the whole track,
    // so one request remains.
    EXPECT_EQ(sink.textures, std::vector<wxString>{wxString::FromUTF8(dir.File("road.png"))});
    Strings names;
    for (const auto& material : sink.Materials()) names.push_back(material->name.utf8_string());
    // Materials are not merged across files, even when equal; the second one gets a new name.
    EXPECT_EQ(names, (Strings{"asphalt", "asphalt_0"}));
    // The third text from the end is the material link of the last geometry. The first file uses
    // nodes 10 and 11, the second 12 and 13, so b's triangle gets b's own material and not the one
    // from a.
    EXPECT_EQ(sink.Texts().at(sink.Texts().size() - 3), "node 13 material 'asphalt_0'");
}

}  // namespace
}  // namespace KELO
