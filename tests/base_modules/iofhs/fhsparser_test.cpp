/*
 * Checks how FHS text turns into scene events, materials, geometry and log reports. Short model
 * texts go through ParseFhs into a RecordingFhsSink, and the tests then look at what the sink
 * kept, picking events by type with OfType and reading them with PayloadOf. Where messages matter,
 * a LogCapture is created before the parse so that it sees them. Node IDs count from 1 in the
 * order the nodes are posted to a fresh sink, and many expectations name nodes by these numbers,
 * so a block inserted in a model text shifts the numbers after it. Tests of failing files look
 * both at the report and at what had reached the sink by then.
 */
#include "iofhs/fhsparser.h"

#include "base_modules/iofhs/fhstesting.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace KELO {
namespace {

using Testing::ParseFhs;
using Testing::RecordingFhsSink;

std::string Model(const std::string& body) { return "MODEL \"m\"\nFHSVERSION 1200\nPOINTORDER COUNTERCLOCKWISE\n" + body; }

// Compares element by element with an absolute tolerance of 1e-5, not a relative one. That suits
// the small numbers used here and leaves room for the rounding of sines and cosines.
bool Near(const Matrix4& a, const Matrix4& b)
{
    for (int k = 0; k < 16; ++k)
        if (std::fabs(a[k] - b[k]) > 1e-5f) return false;
    return true;
}

// Fills the elements in memory order, so a translation stands at indices 12 to 14 and the three
// axes start at 0, 4 and 8. The list must hold sixteen values: nothing bounds k, and with fewer
// the remaining elements stay as the constructor of Matrix4 left them.
Matrix4 Of(std::initializer_list<float> values)
{
    Matrix4 m;
    int k = 0;
    for (float v : values) m[k++] = v;
    return m;
}

// The transform of the first node of a block, by its attributes.
struct TransformCase {
    const char* attributes;
    Matrix4 want;
};

// An attribute read later acts on the result of those before it. TRANSLATE (1, 2, 3) followed by
// SCALE 2 doubles the offset to 2 4 6, while SCALE 2 followed by the same TRANSLATE leaves it at 1
// 2 3. Multiplying the matrices in the other order would swap these two results.
TEST(FHSParser, ComposesTransformsInReadingOrder)
{
    // The sign of a turn depends on how the axis is written: XAXIS 90 must equal the vector form (
    // 1 0 0 ) with -90, and ZAXIS 90 is a negative turn too, while YAXIS 90 is a positive one. The
    // angle 1.5707950 differs from half of pi by about 1.3e-6, well within the tolerance of Near.
    const TransformCase CASES[] = {
        {"TRANSLATE ( 1, 2, 3 ) SCALE 2", Of({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1})},
        {"SCALE 2 TRANSLATE (1 2 3)", Of({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1})},
        {"SCALE ( 1 2 3 )", Of({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1})},
        {"MATRIX ( 1 0 0 0 0 1 0 0 0 0 1 0 5 6 7 1 )", Of({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1})},
        {"ROTATE XAXIS 90", Matrix4::Rotation({1, 0, 0}, -1.5707950f)},
        {"ROTATE ( 1 0 0 ) -90", Matrix4::Rotation({1, 0, 0}, -1.5707950f)},
        {"ROTATE YAXIS 90", Matrix4::Rotation({0, 1, 0}, 1.5707950f)},
        {"ROTATE ZAXIS 90", Matrix4::Rotation({0, 0, 1}, -1.5707950f)},
        // Comments between a keyword and its value and inside a vector.
        {"TRANSLATE # to the side\n ( 1 /* x */ 0 0 ) ORIENTATION (1 0 0) (0 1 0) (0 0 1) DESCX \"UID 5\"",
         Of({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1})},
    };
    for (const TransformCase& c : CASES) {
        // A new sink for each case restarts the node IDs, so the block under test is node 1.
        RecordingFhsSink sink;
        EXPECT_TRUE(ParseFhs(Model(std::string("ASSEMBLY a ") + c.attributes + " { }\n"), sink)) << c.attributes;
        const Matrix4* got = sink.TransformOf(1);
        // Has to be an ASSERT, as the next line dereferences the pointer, which is null if no
        // transform was posted for the node.
        ASSERT_TRUE(got) << c.attributes;
        EXPECT_TRUE(Near(*got, c.want)) << c.attributes;
    }
}

TEST(FHSParser, BuildsTheHierarchyAndNamesTheSceneAfterTheModel)
{
    RecordingFhsSink sink;
    // The text also covers a keyword in lower case, a header without FHSVERSION, a quoted name
    // with a blank, two closing braces on one line and an OBJECTX after the last block.
    ASSERT_TRUE(ParseFhs("model \"The car\"\nASSEMBLY body {\n ASSEMBLY \"left door\" { }\n LOD wheel { } }\nOBJECTX x\n", sink));
    EXPECT_EQ(sink.Names(), (std::vector<std::string>{"body", "left door", "wheel"}));
    const auto adds = sink.OfType(Event::SCENE_NODE_ADD);
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_ADD>(*adds[0]).parentID, Testing::TEST_ROOT);
    // Both inner blocks hang from node 1, the body. Had the first child stayed the current parent
    // after its closing brace, the wheel would hang from node 2.
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_ADD>(*adds[1]).parentID, 1u);
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_ADD>(*adds[2]).parentID, 1u);
    // Only while the scene has the name the import gave it (file name, point, scene ID).
    EXPECT_EQ(sink.renames, (std::vector<wxString>{"test.fhs.7->The car"}));

    // A quote that does not close on its line names nothing: the rest of the file is no name.
    RecordingFhsSink unclosed;
    // The quote on the third line is the trap: a search for the closing quote that ran past the
    // line end would take the ASSEMBLY line into the name and still succeed.
    EXPECT_FALSE(ParseFhs("MODEL \"The car\nASSEMBLY body { }\n\"\n", unclosed));
    EXPECT_TRUE(unclosed.renames.empty());
    EXPECT_TRUE(unclosed.requests.empty());
    RecordingFhsSink escaped;
    // After the C++ escapes the file holds a backslash before each inner quote, so these quotes
    // belong to the name and do not end it. FHSVERSION takes its number in quotes as well.
    ASSERT_TRUE(ParseFhs("MODEL \"say \\\"hi\\\"\"\nFHSVERSION \"1200\"\nOBJECTX \"x y\"\nASSEMBLY a { }\n", escaped));
    EXPECT_EQ(escaped.renames, (std::vector<wxString>{"test.fhs.7->say \"hi\""}));
    EXPECT_EQ(escaped.Names(), (std::vector<std::string>{"a"}));
}

// Files that fail, with the report each must give.
struct FailureCase {
    const char* text;
    // Quotes the rest of the line from the point where reading stopped, or names the block that
    // failed, so it also pins how far the parser had got.
    const char* report;
    std::size_t nodes;   // nodes posted before the failure
};

// A block's node is posted before its attributes are read, so a bad ROTATE or SCALE still leaves
// one node. A failing DEFMAT leaves none, since a material is no node.
TEST(FHSParser, ReportsMalformedFilesAndKeepsWhatWasPosted)
{
    // Some cases turn on a detail. In 'a{ }' the brace sticks to the name, so the first token
    // reported is the closing one. A pool of three vertices allows the indices 0 to 2, so
    // TRIANGLES { 0 1 3 } fails, as does -1. The MATRIX with fifteen numbers stops the file before
    // block b is posted. Line numbers in reports count blank and comment lines, and a CRLF counts
    // as one line end.
    const FailureCase CASES[] = {
        {"", "<FHSParser>Unexpected end of file", 0},
        {"ASSEMBLY a { }\n", "<FHSParser>Unexpected token: 'ASSEMBLY a { }'", 0},
        {"MODEL m\n}\n", "<FHSParser>Unexpected token: '}'", 0},
        {"MODEL m\nASSEMBLY a{ }\n", "<FHSParser>Unexpected token: '}'", 1},
        {"MODEL m\nASSEMBLY a MATRIX ( 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 ) { ASSEMBLY b { } }\n", "<FHSParser>Unexpected token: ' { ASSEMBLY b { } }'", 1},
        {"MODEL m\nASSEMBLY a { FHSVERSION 1200 }\n", "<FHSParser>Unexpected token: 'FHSVERSION 1200 }'", 1},
        {"MODEL m\nASSEMBLY a ROTATE WAXIS 10 { }\n", "<FHSParser>Unexpected token: 'WAXIS 10 { }'", 1},
        {"MODEL m\nASSEMBLY a SCALE x { }\n", "<FHSParser>Expected '<number>' before 'x { }'", 1},
        {"MODEL m\nGEOMETRY g REVOLUTE { }\n", "<FHSParser>Unexpected token: 'REVOLUTE (cylinder?) not supported'", 1},
        {"MODEL m\nGEOMETRY g POLYPOOL { P(0 0 0) P(1 0 0) P(0 1 0) } { TRIANGLES { 0 1 3 } }\n",
         "<FHSParser>Failed parsing geometry 'g'", 1},
        {"MODEL m\nGEOMETRY g POLYPOOL { P(0 0 0) } { TRIANGLES { -1 } }\n", "<FHSParser>Failed parsing geometry 'g'", 1},
        {"MODEL m\nGEOMETRY g POLYPOOL { P(0 0 0) C(1 0) } { }\n", "<FHSParser>Failed parsing geometry attributes 'g'", 1},
        {"MODEL m\nGEOMETRY g SPHERE ( 0 0 0 1 ) { }\n", "<FHSParser>Failed parsing geometry attributes 'g'", 1},
        {"MODEL m\nDEFMAT m { TEXBLEND DOT }\n", "<FHSParser>Failed parsing material 'm'", 0},
        {"MODEL m\nDEFMAT m { (1 0 0 0 0 5 1) }\n", "<FHSParser>Failed parsing material 'm'", 0},
        {"MODEL m\nDEFMAT m { MATX \"SHADERPARAM GLSL k FLOAT 1\" }\n", "<FHSParser>Shader not enabled", 0},
        {"MODEL m\nLIGHT l { LIGHTX \"ATTENUATION (1 0 0)\" }\n", "<FHSParser>Failed parsing light 'l'", 1},
        {"MODEL m\nBILLBOARD b CENTER ( 1 2 3 ) { }\n", "<FHSParser>Failed parsing billboard attributes 'b'", 1},
        {"MODEL m\nSOUND s GAIN 0.5\nASSEMBLY a { }\n", "<FHSParser>Unexpected token: 'ASSEMBLY a { }'", 1},
        // A bad transform value fails every block, as it fails an assembly.
        {"MODEL m\nGEOMETRY g MATRIX ( 1 2 3 ) POLYPOOL { P(0 0 0) } { POINTS { 0 } }\n", "<FHSParser>Failed parsing geometry attributes 'g'", 1},
        {"MODEL m\nGEOMETRY g TRANSLATE ( 5 6 ) POLYPOOL { P(0 0 0) } { POINTS { 0 } }\n",
         "<FHSParser>Unexpected token: ' POLYPOOL { P(0 0 0) } { POINTS { 0 } }'", 1},
        {"MODEL m\nSWITCH s TRANSLATE ( 5 6 ) WHICHCHILD 0 { }\n", "<FHSParser>Unexpected token: ' WHICHCHILD 0 { }'", 1},
        {"MODEL m\nSWITCH s WHICHCHILD 0 MATRIX ( 1 2 3 ) { }\n", "<FHSParser>Unexpected token: ' { }'", 1},
        {"MODEL m\nSOUND s MATRIX ( 1 2 3 ) GAIN 1 { }\n", "<FHSParser>Unexpected token: ' GAIN 1 { }'", 1},
        {"MODEL m\nSOUND s GAIN 1 ROTATE ( 0 0 1 ) { }\n", "<FHSParser>Unexpected token: '{ }'", 1},
        {"MODEL m\nBILLBOARD b SCALE ( 1 2 ) YAXIS { }\n", "<FHSParser>Failed parsing billboard attributes 'b'", 1},
        {"MODEL m\nBILLBOARD b TRANSLATE ( 1 2 ) YAXIS { }\n", "<FHSParser>Unexpected token: ' YAXIS { }'", 1},
        // A quote after MODEL, FHSVERSION or OBJECTX that does not close on its line.
        {"MODEL \"The car\nASSEMBLY a { }\n", "<FHSParser>Unclosed quote after MODEL on line 1", 0},
        {"MODEL m\n\n# comment\nFHSVERSION \"1200\nASSEMBLY a { }\n\"\n", "<FHSParser>Unclosed quote after FHSVERSION on line 4", 0},
        {"MODEL m\r\nASSEMBLY a {\r\n OBJECTX \"x\r\n ASSEMBLY b { }\"\r\n}\r\n", "<FHSParser>Unclosed quote after OBJECTX on line 3", 1},
        {"MODEL \"m\\\"", "<FHSParser>Unclosed quote after MODEL on line 1", 0},
    };
    for (const FailureCase& c : CASES) {
        Testing::LogCapture log;
        RecordingFhsSink sink;
        EXPECT_FALSE(ParseFhs(c.text, sink)) << c.text;
        EXPECT_TRUE(log.Has(c.report)) << c.text;
        // The closing summary must follow whatever the particular report was, so a failed file can
        // be recognised by this one message.
        EXPECT_TRUE(log.Has("<FHSParser>Scene not parsed properly", 1)) << c.text;
        // Nodes posted before the failure stay with the sink, and nothing after the failure may
        // add to them.
        EXPECT_EQ(sink.OfType(Event::SCENE_NODE_ADD).size(), c.nodes) << c.text;
    }
}

TEST(FHSParser, WarnsOfUnknownVersionsAndDescriptionsAndReadsOn)
{
    Testing::LogCapture log;
    RecordingFhsSink sink;
    // The text in DESCX runs over a line break, which a quoted MODEL name may not do. Its report
    // below quotes just the first line, 'BOGUS 1'. Neither this nor the unknown version and point
    // order makes the parse fail.
    ASSERT_TRUE(ParseFhs("MODEL m\nFHSVERSION 1300\nPOINTORDER CLOCKWISE\nASSEMBLY a DESCX \"BOGUS 1\nx\" { }\n", sink));
    EXPECT_TRUE(log.Has("<FHSParser>Unknown FHSVERSION1300", 2));
    EXPECT_TRUE(log.Has("<FHSParser>Unexpected token: 'POINTORDER CLOCKWISE'"));
    EXPECT_TRUE(log.Has("<FHSParser>Unexpected token: 'BOGUS 1'"));
    EXPECT_TRUE(log.Has("<FHSParser>Nodes parsed: 1 (0 geometry nodes, 0 light nodes)", 3));
    EXPECT_EQ(sink.Names(), (std::vector<std::string>{"a"}));
}

TEST(FHSParser, ReadsPoolsAndPrimitiveGroups)
{
    Testing::LogCapture log;
    RecordingFhsSink sink;
    // The pool has five P entries, and an N, T or C belongs to the P before it. The groups mix
    // plain indices with prefixed ones such as T0, N2 and I=3, hold an empty strip and a bracketed
    // part inside a fan, and end with shapes and keywords that must be read past without adding
    // primitives.
    ASSERT_TRUE(ParseFhs(Model("GEOMETRY g USEMAT red POLYPOOL { N(9 9 9) P(0 0 0) P=(1 0 0) N(0 0 1) T(0.5 1) P(1 1 0) C(1 0 0 1)\n"
                               "  P(0 1 0 1) P(0 1 0 1.5) }\n"
                               "{ TRIANGLES { 0 1 2 } TRIANGLES { T0 N2 I=3 } TRIANGLE_STRIP { 0 1 2 } TRIANGLE_STRIP { }\n"
                               "  TRIFAN { 0 1 2 } TRIANGLE_FAN { 0 (1 2 3) 2 } POLYGON { 0 1 2 3 } LINES { 0 1 } LINES { 2 3 }\n"
                               "  LINE_STRIP { 0 1 } POINTS { 0 } QUADS { 0 1 2 3 } BOX ( 0 0 0 1 2 3 ) QUADS { 0 1 2 3 }\n"
                               "  TRIANGLES { 0 1 2 } USEMAT other PATCHES UNIFORM 1 2 CONE (1 2 3 4 5 6 7 8) TORUS (1 2 3 4 5 6 7 8 9)\n"
                               "  SPHERE (0 0 0 1) POLYX \"FACECULL BACK\" }\n"),
                         sink));
    const auto geometries = sink.Geometries();
    ASSERT_EQ(geometries.size(), 1u);
    const GeometryTriangles& g = *geometries[0];
    // A box adds six faces of four corners, 24 vertices, behind the five of the pool. The pool's
    // own indices therefore keep their meaning.
    ASSERT_EQ(g.vertices.size(), 5u + 24u);   // the pool, then the box's four corners per face
    EXPECT_EQ(g.vertices[3], (Vector3{0, 1, 0}));   // the fourth number was skipped with its ')'
    EXPECT_EQ(g.vertices[4], (Vector3{0, 1, 0}));
    EXPECT_TRUE(log.Has("EXPECTED parenthesis\t", 1));
    // The normal before any vertex is dropped; the others belong to their vertex, padded with zeros.
    ASSERT_EQ(g.normals.size(), g.vertices.size());
    EXPECT_EQ(g.normals[0], (Vector3{0, 0, 0}));
    EXPECT_EQ(g.normals[1], (Vector3{0, 0, 1}));
    EXPECT_EQ(g.texCoords[1], (Vector2{0.5f, 1}));
    EXPECT_TRUE(log.Has("<FHSParser>Normals count and vertices count mismatch", 2));
    EXPECT_TRUE(log.Has("<FHSParser>Texture coords count and vertices count mismatch", 2));
    using G = GeometryTriangles;
    std::vector<std::pair<std::uint32_t, G::PRIMITIVE_TYPE>> primitives;
    // Only start and type are compared, as a group's length follows from the next start. Two
    // TRIANGLES groups in a row become one list of 6 indices, so the strip starts at 6. The empty
    // strip and the fan after it both start at 9. The box starts its own group at 29 although
    // QUADS were open, and its 24 indices plus the 4 of the joined group lead to 57.
    for (const auto& p : g.primitives) primitives.emplace_back(p.start, p.type);
    const std::vector<std::pair<std::uint32_t, G::PRIMITIVE_TYPE>> want = {
        {0, G::TRI_LIST}, {6, G::TRI_STRIP}, {9, G::TRI_STRIP}, {9, G::TRI_FAN}, {12, G::TRI_FAN}, {14, G::POLYGON},
        {18, G::LINES},   {22, G::LINE_STRIP}, {24, G::POINTS}, {25, G::QUADS},  {29, G::QUADS} /* the box, joined by the next group */,
        {57, G::TRI_LIST}};
    EXPECT_EQ(primitives, want);
    // The second TRIANGLES group, T0 N2 I=3, must give the plain indices 0 2 3: the letters before
    // a number do not change which vertex is meant.
    EXPECT_EQ(std::vector<std::uint32_t>(g.indices.begin() + 3, g.indices.begin() + 6), (std::vector<std::uint32_t>{0, 2, 3}));
    // The geometry's material comes from the attribute, and the node gets the geometry.
    const auto materials = sink.OfType(Event::SCENE_NODE_MATERIAL_SET);
    // Exactly one material event, so the USEMAT inside the primitive groups posts none of its own.
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(*materials[0]).text, "red");
    const auto sets = sink.OfType(Event::SCENE_NODE_GEOMETRY_SET);
    ASSERT_EQ(sets.size(), 1u);
    // 100 is the ID that the first geometry goes by in these tests; SharesGeometryByName relies on
    // the same number.
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_GEOMETRY_SET>(*sets[0]).objectID, 100u);
}

TEST(FHSParser, SharesGeometryByName)
{
    Testing::LogCapture log;
    RecordingFhsSink sink;
    // Five geometry blocks in which c and e refer to the first one and d and f to names that do
    // not exist. In e, the name after FROM holds a blank and runs to the closing quote. The POINTS
    // { 5 } after it would be out of range for a pool of one vertex, but the file still succeeds,
    // because what follows the reference is not checked.
    ASSERT_TRUE(ParseFhs(Model("GEOMETRY \"a b\" POLYPOOL { P(0 0 0) } { POINTS { 0 } }\n"
                               "GEOMETRY c TRANSLATE (1 0 0) FROM \"a b\"\n"
                               "GEOMETRY d FROM nothing\n"
                               "GEOMETRY e POLYPOOL { P(0 0 0) } { PRIMX \"FROM a b\" POINTS { 5 } { } }\n"
                               "GEOMETRY f POLYPOOL { P(0 0 0) } { PRIMX \"FROM zz\" }\n"
                               "ASSEMBLY after { }\n"),
                         sink));
    // Block e brings a pool of its own, yet the shared geometry takes its place, so one geometry
    // is created in the whole file.
    EXPECT_EQ(sink.Geometries().size(), 1u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sets;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_GEOMETRY_SET))
        sets.emplace_back(PayloadOf<Event::SCENE_NODE_GEOMETRY_SET>(*e).nodeID, PayloadOf<Event::SCENE_NODE_GEOMETRY_SET>(*e).objectID);
    // Nodes 3 and 5 are absent: an unknown name leaves the node without geometry, with a report
    // and no failure.
    EXPECT_EQ(sets, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 100}, {2, 100}, {4, 100}}));
    EXPECT_TRUE(log.Has("<FHSParser>Unexpected token: 'nothing Not existent FROM.'"));
    EXPECT_TRUE(log.Has("<FHSParser>Unexpected token: 'zz Not existent FROM in PRIMX.'"));
    // The last block shows that reading went on in the right place after the shared and the
    // unknown references.
    EXPECT_EQ(sink.Names().back(), "after");
}

TEST(FHSParser, ReadsABodyClosedRightBeforeItsEnclosingBody)
{
    RecordingFhsSink sink;
    // In each line the inner block's closing brace touches the outer one. A reader that took '}}'
    // as one token, or swallowed one brace too many, would lose the outer block's end. The last
    // line also ends the file without a line break.
    EXPECT_TRUE(ParseFhs(Model("ASSEMBLY a { GEOMETRY g POLYPOOL { P(0 0 0) } { POINTS { 0 } }}\n"
                               "ASSEMBLY b { DEFMAT m { DIFFUSE 1 }}\nASSEMBLY c { ENVIRONMENT e { AMBIENT (1 1 1) }}\n"
                               "ASSEMBLY d { LIGHT l { POINTLIGHT }}"),
                         sink));
    // The material m does not appear, as a DEFMAT posts no node.
    EXPECT_EQ(sink.Names(), (std::vector<std::string>{"a", "g", "b", "c", "e", "d", "l"}));
    EXPECT_EQ(sink.Geometries().size(), 1u);
}

TEST(FHSParser, BoundsNestingWithAMessage)
{
    std::string text = "MODEL m\n";
    // None of the bodies is closed, so apart from the limit the text could only end in an
    // unexpected end of file.
    for (int k = 0; k < 100000; ++k) text += "ASSEMBLY a {\n";
    Testing::LogCapture log;
    RecordingFhsSink sink;
    EXPECT_FALSE(ParseFhs(text, sink));
    EXPECT_TRUE(log.Has("<FHSParser>Blocks nested deeper than 100 levels in '/nonexistent/test.fhs'", 1));
    // The node is posted before its body is entered: one block at the top plus 100 nested levels
    // give 101 nodes, and the body of the last one is refused.
    EXPECT_EQ(sink.OfType(Event::SCENE_NODE_ADD).size(), 101u);
    // One report per enclosing body at most, and a summary instead of the rest.
    EXPECT_LT(log.Count(), 60u);
}

TEST(FHSParser, QuotesBoundedTokensInItsReports)
{
    const std::string longLine(300000, 'x');
    // The long token stands in turn as an axis, a geometry name, a MATX text, a FROM name and a
    // stray attribute, since these are quoted in reports from different places.
    const std::string texts[] = {
        "MODEL m\nASSEMBLY a ROTATE WAXIS " + longLine + "\n",
        "MODEL m\nGEOMETRY \"" + longLine + "\" REVOLUTE { }\n",
        "MODEL m\nDEFMAT m { MATX \"" + longLine + "\" BOGUS }\n",
        "MODEL m\nGEOMETRY g FROM " + longLine + "\n",
        "MODEL m\nASSEMBLY a " + longLine + " { }\n",
    };
    for (const std::string& text : texts) {
        Testing::LogCapture log;
        RecordingFhsSink sink;
        // The result is left unchecked on purpose, as it differs between the texts: an unknown
        // FROM name lets the file succeed, while an unknown axis fails it.
        ParseFhs(text, sink);
        // Without this, a parse that logged nothing would pass the size check in the loop below,
        // which would then have no record to look at.
        ASSERT_GT(log.Count(), 0u);
        for (const Testing::LogRecord& record : log.Records()) EXPECT_LT(record.text.size(), 300u) << record.text.substr(0, 100);
        // A shortened token must still show its beginning and mark the cut with three dots.
        EXPECT_TRUE(log.Contains("xxx...")) << text.substr(0, 40);
    }
}

TEST(FHSParser, BoundsTheBoxesOfAFileWithAMessage)
{
    std::string boxes;
    // The comparison with <= writes MAX_BOXES + 1 boxes, the smallest number that goes over the
    // bound.
    for (std::uint64_t k = 0; k <= FHSParser::MAX_BOXES; ++k) boxes += "BOX (0 0 0 1 1 1)\n";
    Testing::LogCapture log;
    RecordingFhsSink sink;
    EXPECT_FALSE(ParseFhs(Model("GEOMETRY g { " + boxes + " }\n"), sink));
    // The cast matches %llu exactly, as std::uint64_t is a different type from unsigned long long
    // on some platforms.
    EXPECT_TRUE(log.Has(wxString::Format("<FHSParser>More than %llu boxes in '/nonexistent/test.fhs'",
                                         static_cast<unsigned long long>(FHSParser::MAX_BOXES)).utf8_string(),
                        LOG_ERROR));
    EXPECT_TRUE(log.Has("<FHSParser>Failed parsing geometry 'g'"));
    // The boxes read before the bound was hit are not handed over as a partial geometry.
    EXPECT_TRUE(sink.Geometries().empty());
    // Up to the bound, over several blocks, they are read.
    RecordingFhsSink within;
    ASSERT_TRUE(ParseFhs(Model("GEOMETRY g { BOX ( 0 0 0 1 2 3 ) BOX ( 1 1 1 2 2 2 ) }\nGEOMETRY h { BOX ( 0 0 0 1 1 1 ) }\n"), within));
    ASSERT_EQ(within.Geometries().size(), 2u);
    // Two boxes of 24 vertices each. Block g has no POLYPOOL, so nothing else is in the array.
    EXPECT_EQ(within.Geometries()[0]->vertices.size(), 48u);
}

TEST(FHSParser, ReservesNoMoreThanTheFileCanHold)
{
    Testing::LogCapture log;
    RecordingFhsSink sink;
    // Three hints: one far beyond what the text could hold, one that fits exactly, and one that
    // the text might hold but the pool does not fill. In none of them may the hint decide whether
    // the file is read.
    ASSERT_TRUE(ParseFhs(Model("GEOMETRY g DESCX \"SIZES 2000000000 2000000000 0\" POLYPOOL { P(0 0 0) } { POINTS { 0 } }\n"
                               "GEOMETRY h DESCX \"SIZES 3 1 0\" POLYPOOL { P(0 0 0) P(1 0 0) P(0 1 0) } { TRIANGLES { 0 1 2 } }\n"
                               "GEOMETRY i DESCX \"SIZES 40 40 0\" POLYPOOL { P(0 0 0) } { POINTS { 0 } }\n"),
                         sink));
    EXPECT_TRUE(log.Has("<FHSParser>SIZES of geometry 'g' exceed what the file holds; ignored", 2));
    const auto geometries = sink.Geometries();
    ASSERT_EQ(geometries.size(), 3u);
    // The hint of two billion must not have been passed on as a reservation; the pool itself holds
    // a single vertex.
    EXPECT_LT(geometries[0]->vertices.capacity(), 1000u);
    EXPECT_GE(geometries[1]->vertices.capacity(), 3u);
    // A hint that the file could hold but the pool did not fill keeps nothing beyond the pool.
    EXPECT_LT(geometries[2]->vertices.capacity(), 40u);
    EXPECT_LT(geometries[2]->primitives.capacity(), 40u);
    // A hint that the file can hold is taken without a word.
    EXPECT_FALSE(log.Has("<FHSParser>SIZES of geometry 'h' exceed what the file holds; ignored"));
    RecordingFhsSink failing;
    // A SIZES with two numbers on an assembly fails the file, unlike an unknown description such
    // as BOGUS, which is reported and passed over.
    EXPECT_FALSE(ParseFhs(Model("ASSEMBLY a DESCX \"SIZES 1 2\" { }"), failing));
}

// A DEFMAT body and what it must give.
struct MaterialCase {
    const char* body;
    // A plain function pointer, so the lambdas in the table cannot capture anything and have to
    // work from the material alone.
    void (*check)(const Material&);
};

TEST(FHSParser, ReadsMaterials)
{
    const MaterialCase CASES[] = {
        {"", [](const Material& m) {
             EXPECT_EQ(m.diffuse, (Vector4{0, 0, 0, 1}));
             // The starting value is 0xAD5. A later case, which sets the texture keywords,
             // compares parts of this number again.
             EXPECT_EQ(m.textureFlags, 0xADu * 16 + 5);
             EXPECT_EQ(m.renderStateFlags, 0u);
         }},
        {"(0.1 0.2 0.3, 9 9 12 0.5 9) COLOR ( 1 0 ) DIFFUSE 0.5 SPECULAR ( 1 1 1 ) AMBIENT 1", [](const Material& m) {
             // The multiplier's third value keeps its 1.
             EXPECT_EQ(m.diffuse, (Vector4{0.5f, 0, 0.5f, 1}));
             // The sixth number of the leading list is the shininess. The diffuse color above is
             // the multiplier ( 1 0 1 ) times 0.5, giving 0.5 0 0.5, because a single number
             // stands for three equal values.
             EXPECT_EQ(m.shininess, 12.0f);
             // COLOR does not touch the specular color, which stays 1 1 1. AMBIENT 1 is multiplied
             // like the diffuse color and becomes 1 0 1.
             EXPECT_EQ(m.specular, (Vector4{1, 1, 1, 1}));
             EXPECT_EQ(m.ambient, (Vector4{1, 0, 1, 1}));
         }},
        {"(0.1 0.2 0.3 9 9 12 0.5 9) DIFFUSE ( 1 1 1 )", [](const Material& m) { EXPECT_EQ(m.diffuse, (Vector4{1, 1, 1, 0.5f})); }},
        {"TRANSPARENCY 0.25", [](const Material& m) {
             // The file gives transparency and the material stores opacity, so 0.25 becomes 1 -
             // 0.25 = 0.75. A value below full opacity also turns blending on, with the two
             // factors checked below.
             EXPECT_EQ(m.diffuse.w, 0.75f);
             EXPECT_EQ(m.renderStateFlags, Material::RENDER_BLENDED);
             EXPECT_EQ(m.blendSource, 0x302);
             EXPECT_EQ(m.blendDestination, 0x303);
         }},
        {"ALPHA 0.25 UNLIT", [](const Material& m) {
             // ALPHA is read the same way as TRANSPARENCY: 0.25 gives 0.75 here too, not 0.25.
             EXPECT_EQ(m.diffuse.w, 0.75f);
             EXPECT_EQ(m.renderStateFlags, Material::RENDER_BLENDED | Material::RENDER_UNLIT);
         }},
        {"TEXWRAP CLAMP CLAMP TEXFILTER POINT POINT TEXBLEND DECAL TEXQUALITY HIGH RAD 1 IOR 1.5", [](const Material& m) {
             // Measured against the starting value 0xAD5, the low four bits go from 5 to 0xA, the
             // part under 0x3C0 from 0x2C0 to 0x140, and the part under 0x1C00 from 0x800 to
             // 0x1000. The masks do not overlap, so a keyword that wrote into its neighbour's bits
             // would show.
             EXPECT_EQ(m.textureFlags & 0xF, 0xAu);
             EXPECT_EQ(m.textureFlags & 0x3C0, 0x140u);
             EXPECT_EQ(m.textureFlags & 0x1C00, 0x1000u);
         }},
        {"MATX \"DEPTHTEST 0 DSIDED 1\" MATX \"DEPTHFUNC 519\" MATX \"INVERTALPHA\" MATX \"FLATREFLECTION\"", [](const Material& m) {
             // The flags are compared as a whole, so DSIDED 1 must add none, although it shares
             // its MATX text with DEPTHTEST.
             EXPECT_EQ(m.renderStateFlags, Material::RENDER_DEPTH_TEST_OFF | Material::RENDER_INVERT_ALPHA | Material::RENDER_FLAT_REFLECTION);
             EXPECT_EQ(m.depthFunc, 519);
         }},
        {"MATX \"BLENDFUNC SrcAlpha One\" MATX \"MIXTEXTURE 0.5\" MATX \"REFLECTIVITY 0.25\" MATX \"IGNORECOLORS\"", [](const Material& m) {
             EXPECT_EQ(m.blendSource, 0x302);
             EXPECT_EQ(m.blendDestination, 1);
             // BLENDFUNC turns blending on by itself. IGNORECOLORS must not show here, as it goes
             // to the texture flags.
             EXPECT_EQ(m.renderStateFlags, Material::RENDER_BLENDED);
             EXPECT_EQ(m.textureMix, 0.5f);
             EXPECT_EQ(m.reflectivity, 0.25f);
             EXPECT_TRUE(m.textureFlags & Material::TEXTURE_IGNORE_COLORS);
         }},
        {"MATX \"GENFUNC t EyeLinear\" MATX \"GENFUNC S Sphere\" MATX \"GENFUNC s sphere\"", [](const Material& m) {
             EXPECT_EQ(m.textureFlags & 0x7F0000, 0x80000u | 0x40000u);
         }},
        {"MATX \"SHADERENABLE 0\" MATX \"SHADERPARAM GLSL a FLOAT3 1, 2\" MATX \"SHADERPARAM GLSL b FLOAT 1 2 3\""
         " MATX \"SHADERPARAM GLSL c BOOL 1\" MATX \"SHADERPARAM CGFX d WOBBLE\" MATX \"SHADERPARAM OPENRT e\"",
         [](const Material& m) {
             // Inside a lambda, a failing ASSERT leaves just the lambda, so the loop carries on
             // with the next case. It also keeps the lines below from using a null shader.
             ASSERT_TRUE(m.shader);
             // The kind stays GLSL although parameters marked CGFX and OPENRT come later in the
             // same material.
             EXPECT_EQ(m.shader->kind, Shader::KIND_GLSL);
             const auto& p = m.shader->params;
             // Three good parameters follow the built-in one, and d and e together add one more,
             // an INT. The number of values corrects a declared type that has too few: FLOAT3 with
             // two values becomes FLOAT2. A FLOAT with three values keeps its type, and the extra
             // values are stored.
             ASSERT_EQ(p.size(), 5u);   // "enabledLightCount" first
             EXPECT_EQ(p[1].type, ShaderParam::FLOAT2);
             EXPECT_EQ(p[1].values[1], 2.0f);
             EXPECT_EQ(p[2].type, ShaderParam::FLOAT);
             EXPECT_EQ(p[2].values[2], 3.0f);
             EXPECT_EQ(p[3].type, ShaderParam::BOOL);
             EXPECT_EQ(p[3].integer, 1);
             EXPECT_EQ(p[4].type, ShaderParam::INT);
         }},
    };
    for (const MaterialCase& c : CASES) {
        Testing::LogCapture log;
        RecordingFhsSink sink;
        EXPECT_TRUE(ParseFhs(Model(std::string("DEFMAT m { ") + c.body + " }\n"), sink)) << c.body;
        const auto materials = sink.Materials();
        ASSERT_EQ(materials.size(), 1u) << c.body;
        // The checks in the lambdas carry no text of their own; the trace adds the material's body
        // to their failure messages.
        SCOPED_TRACE(c.body);
        c.check(*materials[0]);
    }
}

TEST(FHSParser, ReadsFilesRelativeToTheFolderOfTheImportedFile)
{
    Testing::TempDir beside;
    Testing::TempDir dir;
    // The two shaders share a name but differ in text, so the text that arrives tells which folder
    // was read.
    beside.Write("shine.glsl", "void main() { /* beside */ }");
    dir.Write("shine.glsl", "void main() {}");
    dir.Write("sky.png", "x");
    dir.Write("sky_px.png", "x");
    // Leads from one temporary folder to the other and therefore needs both to lie in the same
    // parent folder.
    const std::string up = "../" + beside.Path().filename().string() + "/";
    Testing::LogCapture log;
    RecordingFhsSink sink;
    ASSERT_TRUE(ParseFhs(Model("DEFMAT a { TEXTURE sky.png TEXTURE sky.png TEXTURE \"maps\\wood.png\" TEXTURE " + up + "wood.png\n"
                               "  TEXTURE sky.dds TEXTURE sky.DDS\n"
                               "  MATX \"SHADERENABLE 1\" MATX \"SHADERPROG GLSL FS '" + up + "shine.glsl'\"\n"
                               "  MATX \"SHADERPROG GLSL VS '/etc/hosts'\" MATX \"SHADERPARAM GLSL env SAMPLERCUBE ''\"\n"
                               "  MATX \"SHADERPARAM GLSL \\u{8F66} INT 3\" MATX \"SHADERPARAM GLSL b SAMPLER2D '\\u{8F66}.png'\" }\n"
                               "DEFMAT b { TEXTURE sky.png MATX \"CUBETEX 1 sky_px.png\" MATX \"CUBETEX 2 sky_nx\\u{8F66}.png\" }\n"
                               "SOUND s SOUNDFILE \"\" { }\nSOUND t SOUNDFILE ../bell.wav { }\n"
                               "LIGHT l { LIGHTX \"IESPROFILE \\u{8F66}.ies\" }\n"),
                         sink, dir.File("scene.fhs")));
    const std::string inside = dir.Path().string() + "/";
    const std::string parent = dir.Path().parent_path().string() + "/";
    const std::string other = beside.Path().string() + "/";
    const std::string wide = "\xE8\xBD\xA6";
    // Each path once, folders separated by backslashes as by slashes, parent folders as the name says.
    EXPECT_EQ(sink.textures, (std::vector<wxString>{wxString::FromUTF8(inside + "sky.png"), wxString::FromUTF8(inside + "maps/wood.png"),
                                                    wxString::FromUTF8(other + "wood.png"), wxString::FromUTF8(inside + "sky.dds"),
                                                    wxString::FromUTF8(inside + "sky.DDS"), wxString::FromUTF8(inside + wide + ".png")}));
    const auto materials = sink.Materials();
    ASSERT_EQ(materials.size(), 2u);
    // sky.dds made the material a cube map; sky.DDS would not have (the pattern is case-sensitive).
    EXPECT_EQ(materials[0]->textureFlags & 0x1400000u, 0x1400000u);
    // Material b has cube sides from CUBETEX but no .dds texture, so these bits stay clear.
    EXPECT_EQ(materials[1]->textureFlags & 0x1400000u, 0u);
    ASSERT_TRUE(materials[0]->shader);
    // The fragment shader is at index 1 and the vertex shader at index 0, although the file names
    // the fragment shader first.
    EXPECT_EQ(materials[0]->shader->texts[1], "void main() { /* beside */ }");
    EXPECT_EQ(materials[0]->shader->texts[0], "");   // a name is read within the folder: no /etc/hosts there
    const auto& params = materials[0]->shader->params;
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[1].text, "");   // an empty name names no file
    EXPECT_EQ(params[2].name, wxString::FromUTF8(wide));
    EXPECT_EQ(params[2].integer, 3);
    EXPECT_EQ(params[3].text, wxString::FromUTF8(inside + wide + ".png"));
    // The count goes by mentions, not by distinct paths: sky.png alone is mentioned three times,
    // and the sink recorded six paths above.
    EXPECT_TRUE(log.Has("<FHSParser>Materials parsed: 2\tTextures parsed: 8 ", 3));
    // One cube side is there and goes to the pool; the missing one gives one message and no wait.
    EXPECT_EQ(sink.cubeSides, (std::vector<wxString>{wxString::FromUTF8(inside + "sky.png|" + inside + "sky_px.png|1")}));
    EXPECT_TRUE(log.Has("<FHSParser>Cube map side 'sky_nx" + wide + ".png' of material 'b' not found", 1));
    // A sound without a file names none, without a word.
    std::vector<wxString> sounds;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_SOUND_SOURCE_SET)) sounds.push_back(PayloadOf<Event::SCENE_NODE_SOUND_SOURCE_SET>(*e).dataSource);
    EXPECT_EQ(sounds, (std::vector<wxString>{"", wxString::FromUTF8(parent + "bell.wav")}));
    const auto lights = sink.OfType(Event::SCENE_NODE_LIGHT_SET);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_LIGHT_SET>(*lights[0]).light.name, wxString::FromUTF8(inside + wide + ".ies"));
    // Neither the paths through a parent folder nor the decoded characters may cause a report.
    EXPECT_FALSE(log.Contains("lies outside"));
    EXPECT_FALSE(log.Contains("Unexpected token"));
}

TEST(FHSParser, ReadsLights)
{
    RecordingFhsSink sink;
    // The type follows from what a block gives: a position alone makes a point light, a direction
    // alone a directional one, both a spot light in either order, and neither leaves the type
    // unknown.
    ASSERT_TRUE(ParseFhs(Model("LIGHT p { POSITION ( 1 2 3 ) }\n"
                               "LIGHT d { DIRECTION ( 0 0 -1 ) COLOR ( 1 0.5 0 ) LIGHTX \"LUMEN 3\" }\n"
                               "LIGHT s { POSITION (0 0 0) DIRECTION ( 0 -1 0 ) LIGHTX \"ATTENUATION 1, 0.1 0.01\" }\n"
                               "LIGHT s2 { DIRECTION ( 0 -1 0 ) POSITION (0 0 0) SPOTLIGHT ( 30 2 ) }\n"
                               "LIGHT u TRANSLATE ( 0 0 5 ) { POSITION ( 1 0 0 ) }\n"
                               "LIGHT n { }\n"
                               "LIGHT dl { DIRECTLIGHT ( 0 0 -1, 1 1 1 ) AMBIENT ( 0.1 0.1 0.1 ) DIRECTLIGHT }\n"),
                         sink));
    std::vector<std::pair<std::uint32_t, Light>> lights;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_LIGHT_SET))
        lights.emplace_back(PayloadOf<Event::SCENE_NODE_LIGHT_SET>(*e).nodeID, PayloadOf<Event::SCENE_NODE_LIGHT_SET>(*e).light);
    ASSERT_EQ(lights.size(), 7u);
    EXPECT_EQ(lights[0].second.type, Light::POINT);
    EXPECT_TRUE(Near(*sink.TransformOf(1), Of({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1})));
    EXPECT_EQ(lights[1].second.type, Light::DIRECTIONAL);
    // LUMEN goes into the fourth component of the color, which is 1 for a light without it, as the
    // last light shows.
    EXPECT_EQ(lights[1].second.diffuse, (Vector4{1, 0.5f, 0, 3}));
    // The direction 0 0 -1 is where an unturned light already shines, so no rotation is due.
    EXPECT_TRUE(Near(*sink.TransformOf(2), Matrix4::Identity));
    EXPECT_EQ(lights[2].second.type, Light::SPOT);
    EXPECT_EQ(lights[2].second.attenuation, (Vector3{1, 0.1f, 0.01f}));
    EXPECT_EQ(lights[3].second.type, Light::SPOT);
    EXPECT_EQ(lights[3].second.angle, 30.0f);
    // The light's own position comes before the block's transforms.
    EXPECT_TRUE(Near(*sink.TransformOf(5), Of({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 5, 1})));
    EXPECT_EQ(lights[5].second.type, Light::UNKNOWN);
    EXPECT_EQ(lights[6].second.type, Light::DIRECTIONAL);
    // AMBIENT comes after DIRECTLIGHT and its color replaces 1 1 1. The second DIRECTLIGHT, which
    // has no numbers, changes neither the color nor the type.
    EXPECT_EQ(lights[6].second.diffuse, (Vector4{0.1f, 0.1f, 0.1f, 1}));
}

// A light block and the way its light must shine: the ray tracer takes the -Z axis of the node's
// matrix for a light's direction.
struct LightDirectionCase {
    const char* light;
    // Has to be of unit length, as it is compared with a matrix axis that is itself checked for
    // length 1.
    Vector3 shines;
    Vector3 at;
};

TEST(FHSParser, LightsShineAlongTheirDirection)
{
    const float h = std::sqrt(0.5f);
    // Besides the plain axes, the table holds the directions where turning -Z is delicate: 0 0 1
    // is its exact opposite, so a cross product gives no axis to turn about, and 0 0 0 has no
    // direction at all. ( 2 -3 6 ) has length 7, hence the sevenths. ROTATE ZAXIS -90 carries the
    // direction 1 0 0 on to 0 1 0.
    const LightDirectionCase CASES[] = {
        {"{ DIRECTION ( 0 0 -1 ) }", {0, 0, -1}, {0, 0, 0}},
        {"{ DIRECTION ( 0 0 1 ) }", {0, 0, 1}, {0, 0, 0}},
        {"{ DIRECTION ( 0 -1 0 ) }", {0, -1, 0}, {0, 0, 0}},
        {"{ DIRECTION ( 0 1 0 ) }", {0, 1, 0}, {0, 0, 0}},
        {"{ DIRECTION ( 1 0 0 ) }", {1, 0, 0}, {0, 0, 0}},
        {"{ DIRECTION ( -1 0 0 ) }", {-1, 0, 0}, {0, 0, 0}},
        {"{ DIRECTION ( 1 1 0 ) }", {h, h, 0}, {0, 0, 0}},
        {"{ DIRECTION ( 2 -3 6 ) }", {2.0f / 7, -3.0f / 7, 6.0f / 7}, {0, 0, 0}},
        {"{ DIRECTLIGHT ( 0 -1 0, 1 1 1 ) }", {0, -1, 0}, {0, 0, 0}},
        // A spot light keeps its place; the block's own transforms come after the direction.
        {"{ POSITION ( 1 2 3 ) DIRECTION ( 0 -1 0 ) SPOTLIGHT ( 30 2 ) }", {0, -1, 0}, {1, 2, 3}},
        {"TRANSLATE ( 0 0 5 ) { DIRECTION ( 1 0 0 ) POSITION ( 1 0 0 ) }", {1, 0, 0}, {1, 0, 5}},
        {"ROTATE ZAXIS -90 { DIRECTION ( 1 0 0 ) }", {0, 1, 0}, {0, 0, 0}},
        // No direction to turn to: the light keeps -Z.
        {"{ DIRECTION ( 0 0 0 ) }", {0, 0, -1}, {0, 0, 0}},
    };
    for (const LightDirectionCase& c : CASES) {
        RecordingFhsSink sink;
        ASSERT_TRUE(ParseFhs(Model(std::string("LIGHT l ") + c.light + "\n"), sink)) << c.light;
        const Matrix4* m = sink.TransformOf(1);
        ASSERT_TRUE(m) << c.light;
        // Elements 8 to 10 are where the matrix sends the Z axis, so their negatives are where it
        // sends -Z.
        const Vector3 axis{-(*m)[8], -(*m)[9], -(*m)[10]};
        // A length of 1 shows that turning the light brings no scale into the matrix.
        EXPECT_NEAR(Length(axis), 1.0f, 1e-5f) << c.light;
        EXPECT_NEAR(axis.x, c.shines.x, 1e-5f) << c.light;
        EXPECT_NEAR(axis.y, c.shines.y, 1e-5f) << c.light;
        EXPECT_NEAR(axis.z, c.shines.z, 1e-5f) << c.light;
        // The origin moved by the matrix gives the light's place, which turning must not shift.
        const Vector3 at = m->TransformPoint({0, 0, 0});
        EXPECT_NEAR(at.x, c.at.x, 1e-5f) << c.light;
        EXPECT_NEAR(at.y, c.at.y, 1e-5f) << c.light;
        EXPECT_NEAR(at.z, c.at.z, 1e-5f) << c.light;
    }
}

TEST(FHSParser, ReadsEnvironmentsLevelsSwitchesSoundsTextAndBillboards)
{
    Testing::LogCapture log;
    RecordingFhsSink sink;
    ASSERT_TRUE(ParseFhs(Model("ENVIRONMENT top { BACKGROUND ( 0 0 1 ) ENVX \"FOGCOLOR (1 1 1 1)\" ENVX \"FOGDENSITY 0.5\" }\n"
                               "ASSEMBLY a USEMAT sky { ENVIRONMENT inner { BACKGROUND ( 1 0 0 ) } }\n"
                               "LODASSEMBLY l { LOD 10 { } LOD 50 { ASSEMBLY deep { } } IDEAL { } }\n"
                               "SWITCH s1 { } SWITCH s2 WHICHCHILD -1 { }\n"
                               "SOUND bell GAIN 0.5 LOOP PITCH 2 { }\n"
                               "TEXT t { F=arial C=1 1 1 P=0 0 0 T=hello }\n"
                               "BILLBOARD b YAXIS CENTER 1 2 3 AXIS ( 0 1 0 ) { ASSEMBLY kid { } }\n"),
                         sink));
    // Nodes appear parents first, in file order, which fixes the IDs used below: inner is 3, the
    // levels are 5, 6 and 8, and deep is 7. The levels carry no name in the file and are called
    // LOD, IDEAL included.
    EXPECT_EQ(sink.Names(), (std::vector<std::string>{"top", "a", "inner", "l", "LOD", "LOD", "deep", "LOD", "s1", "s2", "bell", "t", "b", "kid"}));
    // A top-level environment defines its material; one under a USEMAT uses that material.
    const auto materials = sink.Materials();
    // The inner environment creates no material although it has a BACKGROUND, because the USEMAT
    // of the enclosing block takes precedence.
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0]->name, "top");
    EXPECT_EQ(materials[0]->diffuse, (Vector4{0, 0, 1, 1}));
    std::vector<std::pair<std::uint32_t, wxString>> uses;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_MATERIAL_SET))
        uses.emplace_back(PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(*e).nodeID, PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(*e).text);
    EXPECT_EQ(uses, (std::vector<std::pair<std::uint32_t, wxString>>{{1, "top"}, {3, "sky"}}));
    std::vector<std::pair<std::uint32_t, float>> ranges;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_LOD_RANGE_SET))
        ranges.emplace_back(PayloadOf<Event::SCENE_NODE_LOD_RANGE_SET>(*e).childIndex, PayloadOf<Event::SCENE_NODE_LOD_RANGE_SET>(*e).distance);
    // The field childIndex holds the node ID of the level, not its position among its siblings.
    // IDEAL has no number and gets the distance 0.
    EXPECT_EQ(ranges, (std::vector<std::pair<std::uint32_t, float>>{{5, 10}, {6, 50}, {8, 0}}));
    std::vector<std::uint32_t> hidden;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_ACTIVE_SET)) hidden.push_back(PayloadOf<Event::SCENE_NODE_ACTIVE_SET>(*e).nodeID);
    // The first level, node 5, stays active and the other two are switched off.
    EXPECT_EQ(hidden, (std::vector<std::uint32_t>{6, 8}));
    std::vector<std::int64_t> chosen;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_SWITCH_CHILD_SET))
        chosen.push_back(PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_SET>(*e).activeChild);
    // A SWITCH without WHICHCHILD posts -2, which keeps it apart from an explicit -1.
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{-2, -1}));
    const auto sounds = sink.OfType(Event::SCENE_NODE_SOUND_SOURCE_SET);
    ASSERT_EQ(sounds.size(), 1u);
    const auto& sound = PayloadOf<Event::SCENE_NODE_SOUND_SOURCE_SET>(*sounds[0]);
    EXPECT_EQ(sound.gain, 0.5f);
    EXPECT_EQ(sound.pitch, 2.0f);
    EXPECT_EQ(sound.state, 0);
    // Text and billboard blocks are reported but do not fail the file: their nodes are posted, and
    // the child inside the billboard is read like any other.
    EXPECT_TRUE(log.Has("Text not implemented", 2));
    EXPECT_TRUE(log.Has("Billboard not implemented", 2));
}

}  // namespace
}  // namespace KELO
