/*
 * Tests the VRML reader from text to scene requests. A test hands a small file to ParseVrml or to
 * a VRMLParser of its own, and RecordingVrmlSink keeps the requests in the order they were posted,
 * so the checks cover node IDs, parents, payloads and sequence without a real scene. LogCapture
 * gathers the messages, since much faulty input is reported and skipped while the parse still
 * succeeds. Other tests write real files to a temporary folder for Inline nodes, or feed
 * truncated, deeply nested and self-copying input to show that reading ends and stays bounded.
 */
#include "iovrml/vrmlparser.h"

#include "base_modules/iovrml/vrmltesting.h"
#include "scene/geometry/geometrytext.h"
#include "scene/materials/material.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/switchnode.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>
#include <wx/zstream.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <wx/wfstream.h>

namespace KELO {
namespace {

using Testing::ParseVrml;
using Testing::RecordingVrmlSink;
using Testing::TEST_ROOT;
using Testing::LogCapture;
using Testing::TempDir;

const std::string HEADER = "#VRML V2.0 utf8\n";

// Names of the nodes added, in posting order. Copies made by USE are requests of another type and
// do not appear here.
std::vector<std::string> NodeNames(const RecordingVrmlSink& sink)
{
    std::vector<std::string> names;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_ADD)) names.push_back(PayloadOf<Event::SCENE_NODE_ADD>(*e).node->name.utf8_string());
    return names;
}

std::string Gzip(const std::string& text)
{
    // Collects the compressed bytes in memory, so that the test can write them out as a file.
    wxMemoryOutputStream memory;
    {
        // The inner scope matters: destroying the stream flushes the rest of the data and writes
        // the gzip trailer. Copying the memory before that would give a cut-off file.
        wxZlibOutputStream zip(memory, -1, wxZLIB_GZIP);
        zip.Write(text.data(), text.size());
    }
    std::string out(memory.GetSize(), '\0');
    memory.CopyTo(out.data(), out.size());
    return out;
}

TEST(VRMLParser, AcceptsItsHeadersAndRefusesOthers)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    // Letter case and words after the encoding do not matter, but the line must start with the
    // mark, and version 2.0 goes with utf8 only. An empty file and one without a version are
    // refused like a wrong version.
    const Case cases[] = {{"#VRML V2.0 utf8\n", true},
                          {"#vrml v2.0 UTF8 extra words\n", true},
                          {"#VRML V1.0 ascii\n", true},
                          {"#Inventor V2.1 ascii\n", true},
                          {"#Inventor V1.0 ascii\n", true},
                          {"#VRML V2.1 utf8\n", false},
                          {"#VRML V2.0 ascii\n", false},
                          {" #VRML V2.0 utf8\n", false},
                          {"#X3D V3.0 utf8\n", false},
                          {"", false},
                          {"#VRML", false}};
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        EXPECT_EQ(ParseVrml(c.text, sink), c.accepted) << c.text;
        // Holds for accepted headers as well: a file without nodes posts nothing.
        EXPECT_TRUE(sink.requests.empty()) << c.text;
        EXPECT_EQ(log.Has("<VRMLParser>Scene not loaded properly", 1), !c.accepted) << c.text;
    }
    LogCapture log;
    RecordingVrmlSink sink;
    ParseVrml("#VRML V2.1 utf8\n", sink);
    EXPECT_TRUE(log.Contains("VRML not supports version 2.1"));
}

// The fields stand after the children on purpose. A Transform's matrix is complete only at its
// closing brace, so the node is posted first, its children next and the matrix last.
TEST(VRMLParser, TransformPostsItsMatrixAfterItsChildren)
{
    RecordingVrmlSink sink;
    ASSERT_TRUE(ParseVrml(HEADER + "Transform { children [ Shape { geometry Box { } } ]\n"
                                   "  translation 1 2 3 rotation 0 0 1 1.5707963 scale 2 2 2 }\n",
                          sink));
    std::vector<std::int32_t> types;
    for (const EventPtr& r : sink.requests) types.push_back(r->type);
    // Transform, Shape, the box and its assignment, then a material and its assignment although
    // the Shape has no appearance, and the matrix at the end.
    const std::vector<std::int32_t> want = {Event::SCENE_NODE_ADD, Event::SCENE_NODE_ADD, Event::SCENE_GEOMETRY_ADD,
                                            Event::SCENE_NODE_GEOMETRY_SET, Event::SCENE_MATERIAL_ADD,
                                            Event::SCENE_NODE_MATERIAL_SET, Event::SCENE_NODE_TRANSFORM};
    EXPECT_EQ(types, want);
    // Node IDs run from 1 in posting order, so the Transform is 1 and the Shape inside it 2.
    const auto& shape = *sink.NodeAdd(2);
    EXPECT_EQ(shape.parentID, 1u);
    EXPECT_EQ(sink.NodeAdd(1)->parentID, TEST_ROOT);
    const auto& transform = PayloadOf<Event::SCENE_NODE_TRANSFORM>(*sink.requests.back());
    EXPECT_EQ(transform.nodeID, 1u);
    // Scaled, then turned a quarter about z, then moved.
    const Vector3 p = transform.matrix.TransformPoint({1, 0, 0});
    // (1,0,0) is scaled to (2,0,0), turned to (0,2,0) and moved to (1,4,3). Another order of the
    // three steps would end elsewhere.
    EXPECT_NEAR(p.x, 1, 1e-5);
    EXPECT_NEAR(p.y, 4, 1e-5);
    EXPECT_NEAR(p.z, 3, 1e-5);
    // The centre is a fixed point of rotation and scale.
    RecordingVrmlSink centred;
    ASSERT_TRUE(ParseVrml(HEADER + "Transform { center 1 1 0 rotation 0 0 1 3.14159265 scale 3 3 3 }", centred));
    // Without the centre, (1,1,0) would be scaled to (3,3,0) and turned half round to (-3,-3,0).
    const Vector3 c = PayloadOf<Event::SCENE_NODE_TRANSFORM>(*centred.OfType(Event::SCENE_NODE_TRANSFORM)[0]).matrix.TransformPoint({1, 1, 0});
    EXPECT_NEAR(c.x, 1, 1e-5);
    EXPECT_NEAR(c.y, 1, 1e-5);
}

TEST(VRMLParser, SkipsUnknownNodesAndFieldsWithAWarning)
{
    LogCapture log;
    RecordingVrmlSink sink;
    // Braces inside strings and nested nodes do not end the skipped node early.
    ASSERT_TRUE(ParseVrml(HEADER + "FancyNode { text \"}}} { \\\" }\" inner Other { a [ 1 2 { } ] } }\n"
                                   "Group { strangeField [ 1 2 3 ] other 4 5 6 flag TRUE children Shape { geometry Sphere { } } }\n"
                                   "NavigationInfo { type \"EXAMINE\" }\n"
                                   "ROUTE A.b TO C.d\n"
                                   "DEF Named Shape { geometry Cone { bogus 7 } }\n",
                          sink));
    // A node is called by its DEF name, or by its type when it has none. FancyNode, NavigationInfo
    // and the ROUTE leave no node behind.
    EXPECT_EQ(NodeNames(sink), (std::vector<std::string>{"Group", "Shape", "Named"}));
    // The Sphere follows three unknown fields in its Group, and the Cone has one itself; both must
    // still be built, so skipping a field has to stop right at the next one.
    EXPECT_EQ(sink.Geometries().size(), 2u);
    EXPECT_TRUE(log.Contains("Node FancyNode not yet supported"));
    EXPECT_TRUE(log.Contains("Unknown field 'strangeField'"));
    EXPECT_TRUE(log.Contains("Unknown field 'bogus'"));
    EXPECT_TRUE(log.Contains("Node NavigationInfo not yet supported"));
}

TEST(VRMLParser, UseCopiesNodesAndSharesGeometry)
{
    RecordingVrmlSink sink;
    ASSERT_TRUE(ParseVrml(HEADER + "DEF T Transform { children DEF S Shape { geometry DEF G Box { } } }\n"
                                   "Group { children [ USE T Shape { geometry USE G } ] }\n"
                                   "USE Nothing\n"
                                   "DEF Self Group { children [ Shape { } USE Self ] }\n"
                                   "LOD { level [ Shape { geometry USE G } Shape { geometry Box { } } ] }\n",
                          sink));
    // Only the first: a node used inside itself is not copied into itself.
    const auto copies = sink.OfType(Event::SCENE_NODE_COPY);
    // USE Nothing is unresolved and USE Self stands inside the node it names; neither posts a
    // copy, and neither fails the parse.
    ASSERT_EQ(copies.size(), 1u);
    const auto& copy = PayloadOf<Event::SCENE_NODE_COPY>(*copies[0]);
    EXPECT_EQ(copy.nodeID, 1u);
    EXPECT_EQ(copy.targetParentID, 3u);   // the Group
    // The LOD reads every level: the second one's box is a geometry of its own.
    ASSERT_EQ(sink.Geometries().size(), 2u);
    const auto sets = sink.OfType(Event::SCENE_NODE_GEOMETRY_SET);
    // One assignment per Shape with a geometry: S, the one in the Group and both in the LOD. Three
    // of them point to G.
    ASSERT_EQ(sets.size(), 4u);
    // 100 is the ID of the first geometry posted, G, so the Group's Shape shares it instead of
    // getting a new box.
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_GEOMETRY_SET>(*sets[1]).objectID, 100u);
    // The second shape is known by its geometry's name.
    const auto renames = sink.OfType(Event::SCENE_NODE_NAME_SET);
    // The two nameless Shapes that use G, one in the Group and one in the LOD. S keeps its own
    // name, and the last Shape's box has none to give.
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_NAME_SET>(*renames[0]).nodeID, 4u);
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_NAME_SET>(*renames[0]).text, "G");
}

TEST(VRMLParser, MaterialsAreSharedWhenEqualAndUseKeepsBlending)
{
    RecordingVrmlSink sink;
    ASSERT_TRUE(ParseVrml(HEADER + "Shape { appearance Appearance { material DEF M Material { diffuseColor 1 0 0 transparency 0.5 } } geometry Box {} }\n"
                                   "Shape { appearance Appearance { material Material { diffuseColor 1 0 0 transparency 0.5 } } geometry Box {} }\n"
                                   "Shape { appearance Appearance { material USE M } geometry Box {} }\n"
                                   "Shape { appearance Appearance { material Material { diffuseColor 0 1 0 } } geometry Box {} }\n",
                          sink));
    const auto added = sink.OfType(Event::SCENE_MATERIAL_ADD);
    // Four Shapes but two materials: the second Shape writes out the same values as the first, the
    // third uses M by name, and only the green one differs.
    ASSERT_EQ(added.size(), 2u);
    const Material& red = *PayloadOf<Event::SCENE_MATERIAL_ADD>(*added[0]).material;
    // The alpha is 1 - transparency. A material that is not opaque also needs the blend factors
    // checked below, or the alpha would have no effect.
    EXPECT_FLOAT_EQ(red.diffuse.w, 0.5f);
    EXPECT_EQ(red.blendSource, Material::BLEND_SRC_ALPHA);
    EXPECT_EQ(red.blendDestination, Material::BLEND_ONE_MINUS_SRC_ALPHA);
    std::vector<wxString> used;
    // Shapes refer to their material by name, so equal names here mean a shared material.
    for (const Event* e : sink.OfType(Event::SCENE_NODE_MATERIAL_SET)) used.push_back(PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(*e).text);
    ASSERT_EQ(used.size(), 4u);
    EXPECT_EQ(used[0], red.name);
    EXPECT_EQ(used[1], red.name);
    EXPECT_EQ(used[2], red.name);
    EXPECT_NE(used[3], red.name);
}

TEST(VRMLParser, ReadsLightsAndViewpoints)
{
    RecordingVrmlSink sink;
    ASSERT_TRUE(ParseVrml(HEADER + "DirectionalLight { direction 1 0 0 color 1 0.5 0 intensity 0.5 }\n"
                                   "SpotLight { location 0 5 0 direction 0 -1 0 cutOffAngle 0.5 }\n"
                                   "PointLight { location 1 2 3 }\n"
                                   "Viewpoint { position 0 0 20 fieldOfView 0.5 description \"Front\" }\n",
                          sink));
    const auto adds = sink.OfType(Event::SCENE_NODE_ADD);
    ASSERT_EQ(adds.size(), 4u);
    // The casts below are unchecked and rely on the nodes being posted in file order: sun, spot,
    // point, camera.
    const auto& sun = static_cast<const LightNode&>(*PayloadOf<Event::SCENE_NODE_ADD>(*adds[0]).node);
    EXPECT_EQ(sun.light.type, Light::DIRECTIONAL);
    // The intensity is kept in the fourth component; the colour itself is not multiplied by it.
    EXPECT_EQ(sun.light.diffuse, (Vector4{1, 0.5f, 0, 0.5f}));
    const Vector3 along = sun.localMatrix.TransformVector({0, 0, -1});   // a light shines along its -z
    EXPECT_NEAR(along.x, 1, 1e-5);
    const auto& spot = static_cast<const LightNode&>(*PayloadOf<Event::SCENE_NODE_ADD>(*adds[1]).node);
    EXPECT_EQ(spot.light.type, Light::SPOT);
    // VRML gives angles in radians, the light stores degrees: 0.5 becomes about 28.65. The
    // camera's field of view below is converted in the same way.
    EXPECT_NEAR(spot.light.angle, 0.5 * 180 / 3.14159265, 1e-3);
    EXPECT_NEAR(spot.localMatrix.TransformPoint({0, 0, 0}).y, 5, 1e-5);
    // Straight down is the awkward direction: it is parallel to the y axis, so y cannot serve as
    // the up vector when the rotation is built.
    EXPECT_NEAR(spot.localMatrix.TransformVector({0, 0, -1}).y, -1, 1e-5);
    const auto& point = static_cast<const LightNode&>(*PayloadOf<Event::SCENE_NODE_ADD>(*adds[2]).node);
    // A light's or camera's position is part of the matrix it is posted with; no separate
    // transform request is needed.
    EXPECT_EQ(point.localMatrix.TransformPoint({0, 0, 0}), (Vector3{1, 2, 3}));
    const auto& camera = static_cast<const Camera&>(*PayloadOf<Event::SCENE_NODE_ADD>(*adds[3]).node);
    // A Viewpoint has no DEF name here, so its description becomes the camera's name.
    EXPECT_EQ(camera.name, "Front");
    EXPECT_NEAR(camera.fov, 0.5 * 180 / 3.14159265, 1e-3);
    EXPECT_EQ(camera.localMatrix.TransformPoint({0, 0, 0}), (Vector3{0, 0, 20}));
}

TEST(VRMLParser, LineAndPointGeometryFollowTheirSettings)
{
    const std::string text = HEADER + "Shape { geometry IndexedLineSet { coord Coordinate { point [0 0 0, 1 0 0] } coordIndex [0 1 -1] } }\n"
                                      "Shape { geometry PointSet { coord Coordinate { point [0 0 0, 1 0 0] } } }\n";
    // Both settings are switched together. Switched off, they drop the geometry but not the file:
    // Parse still succeeds.
    for (const bool on : {false, true}) {
        RecordingVrmlSink sink;
        wxMemoryInputStream stream(text.data(), text.size());
        // Set up by hand and not through ParseVrml, because the two settings are members of the
        // import and must be set before parsing.
        VrmlImport import(sink);
        import.importLines = import.importPoints = on;
        ASSERT_TRUE(VRMLParser(import, stream, "/nonexistent/a.wrl").Parse(TEST_ROOT));
        ASSERT_EQ(sink.Geometries().size(), on ? 2u : 0u);
        if (on) {
            EXPECT_EQ(sink.Geometries()[0]->primitives[0].type, GeometryTriangles::LINE_STRIP);
            EXPECT_EQ(sink.Geometries()[1]->primitives[0].type, GeometryTriangles::POINTS);
        }
    }
}

TEST(VRMLParser, ProtoInstancesAreSkippedAndTheFileGoesOn)
{
    RecordingVrmlSink sink;
    // The Group in the prototype's body and the Shape passed in kids must both stay out of the
    // scene. To get past them the reader has to match nested brackets and braces, and it must know
    // Thing and Far as node types when they turn up.
    ASSERT_TRUE(ParseVrml(HEADER + "PROTO Thing [ field SFColor c 1 0 0 exposedField MFNode kids [] ] { Group { children IS kids } }\n"
                                   "EXTERNPROTO Far [ field SFFloat f ] [ \"far.wrl#Far\" \"other.wrl\" ]\n"
                                   "Thing { c 0 1 0 kids [ Shape { } ] }\n"
                                   "Far { f 2 }\n"
                                   "Shape { geometry Box { } }\n",
                          sink));
    EXPECT_EQ(NodeNames(sink), (std::vector<std::string>{"Shape"}));
}

TEST(VRMLParser, FacesWithBadIndicesAreLeftOutWithAWarning)
{
    LogCapture log;
    RecordingVrmlSink sink;
    // There are 3 points, so index 3 is one too far. The 20-digit number does not fit into 64
    // bits; it must make its face invalid instead of wrapping or being cut to a usable index. The
    // list also ends without a -1, and the last face is still counted.
    ASSERT_TRUE(ParseVrml(HEADER + "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0] }\n"
                                   "  coordIndex [0 1 2 -1 0 1 3 -1 0 2 99999999999999999999] } }\n",
                          sink));
    ASSERT_EQ(sink.Geometries().size(), 1u);
    const GeometryTriangles& g = *sink.Geometries()[0];
    EXPECT_EQ(g.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(g.normals.size(), g.vertices.size());
    // Both bad faces are reported in one message with their count.
    EXPECT_TRUE(log.Contains("2 faces of IndexedFaceSet refer to points"));

    // A grid with fewer heights than points is not built, and the file goes on.
    RecordingVrmlSink grids;
    ASSERT_TRUE(ParseVrml(HEADER + "Shape { geometry ElevationGrid { xDimension 3 zDimension 3 height [0 0 0 0] } }\n"
                                   "Shape { geometry ElevationGrid { xDimension 2 zDimension 2 height [0 0 0 0] } }\n",
                          grids));
    // 3 x 3 points need 9 heights and get 4, so just the 2 x 2 grid is built.
    EXPECT_EQ(grids.Geometries().size(), 1u);
    EXPECT_TRUE(log.Contains("ElevationGrid of 3 x 3 points has only 4 heights; not built"));
}

// Hostile input: every cut of a file that uses most of what the reader knows ends cleanly, and what
// nesting and copies can multiply is bounded.
TEST(VRMLParser, EveryTruncationEndsCleanly)
{
    // Mixes comments, strings with a brace inside, DEF and USE, a prototype, an unknown node and
    // an Inline, so that the cuts fall inside many different constructs.
    const std::string text = HEADER +
        "# comment\nDEF T Transform { translation 1 2 3 children [\n"
        " Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } texture ImageTexture { url \"t.png\" } }\n"
        "   geometry IndexedFaceSet { coord DEF C Coordinate { point [0 0 0, 1 0 0, 1 1 0] } coordIndex [0 1 2 -1]\n"
        "   texCoord TextureCoordinate { point [0 0, 1 0, 1 1] } normal Normal { vector [0 0 1] } normalPerVertex FALSE } }\n"
        " Unknown { a \"}\" b [ { } ] } /* block */ PointLight { location 1 1 1 }\n] }\n"
        "USE T PROTO P [ field SFInt32 x 1 ] { Group {} } P { x 2 }\n"
        "Viewpoint { position 0 0 5 description \"v\" } Inline { url [ \"none.wrl\" ] }\n";
    LogCapture log;
    // Includes 0, the empty file, and the full length, the whole text.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        RecordingVrmlSink sink;
        // The result is ignored on purpose: some cuts leave a complete file and others do not.
        // What counts is that the call returns and that the meshes posted so far have valid
        // indices.
        ParseVrml(text.substr(0, cut), sink);
        for (const GeometryTriangles* g : sink.Geometries())
            for (std::uint32_t i : g->indices) ASSERT_LT(i, g->vertices.size()) << "cut at " << cut;
    }
}

TEST(VRMLParser, BoundsNestingAndCopies)
{
    struct Case {
        const char* name;
        std::string text;
        bool parsed;
    };
    // 100000 open groups would exhaust the stack if each level were read by recursion without a
    // limit.
    std::string deep = HEADER;
    for (int k = 0; k < 100000; ++k) deep += "Group { children [ ";
    // Each level uses the one before twice: 2^60 nodes if nothing stopped it.
    std::string doubling = HEADER + "DEF L0 Group { children Shape { geometry Box {} } }\n";
    // A level holds one group and two copies of the level below: 2 nodes at L0, then 5, 11, 23, so
    // the number doubles with every line while the text grows by one line.
    for (int k = 1; k <= 60; ++k)
        doubling += "DEF L" + std::to_string(k) + " Group { children [ USE L" + std::to_string(k - 1) + " USE L" + std::to_string(k - 1) + " ] }\n";
    // The same depth inside an unknown node, where the text is skipped and not read as nodes; the
    // skipping must cope with it too.
    std::string unclosed = HEADER + "Unknown { ";
    for (int k = 0; k < 100000; ++k) unclosed += "{ [ ";
    // Too many copies are cut short with a message and the file still counts as parsed, while
    // nesting that is too deep or not closed makes it fail.
    const Case cases[] = {{"deep nesting", deep, false}, {"doubling copies", doubling, true}, {"unclosed skip", unclosed, false}};
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        EXPECT_EQ(ParseVrml(c.text, sink), c.parsed) << c.name;
        // A copy is one request however many nodes it stands for, so this shows that little is
        // posted but not that copying was stopped; the message checked below shows that.
        EXPECT_LT(sink.requests.size(), 1000u) << c.name;
    }
    LogCapture log;
    RecordingVrmlSink sink;
    // Parsed once more because the log of the loop's case is already gone.
    ParseVrml(doubling, sink);
    EXPECT_TRUE(log.Contains("nodes; the rest is not read"));
}

// Gives each test its own temporary folder, sink and log. The main file lies in the subfolder
// sub/, so that a test can also put files outside the folder the reader may use.
class VRMLInlineTest : public testing::Test {
protected:
    // Imports top.wrl of the folder (whose subfolder sub/ exists) and returns the names of the nodes made.
    std::vector<std::string> Import(const std::string& top, bool expectParsed = true)
    {
        std::filesystem::create_directories(dir.Path() / "sub");
        const std::string path = dir.Write("sub/top.wrl", top);
        std::ifstream in(path);
        wxFileInputStream stream(wxString::FromUTF8(path));
        // The import is told that top.wrl is already open, since no Inline led to it; this is how
        // an Inline that names top.wrl is recognised as a cycle.
        VrmlImport import(sink);
        import.openFiles.push_back(wxString::FromUTF8(path));
        EXPECT_EQ(VRMLParser(import, stream, wxString::FromUTF8(path)).Parse(TEST_ROOT), expectParsed);
        return NodeNames(sink);
    }

    // Files for Inline nodes have to be written here before Import is called, as the parse reads
    // them at once.
    TempDir dir;
    RecordingVrmlSink sink;
    LogCapture log;
};

TEST_F(VRMLInlineTest, ReadsRelativeAndCompressedFilesIntoTheInlinesParent)
{
    std::filesystem::create_directories(dir.Path() / "sub" / "parts");
    dir.Write("sub/parts/a.wrl", HEADER + "DEF A Shape { geometry Box {} }\n");
    // The url is relative to b.wrz's own folder, sub/parts. Taken from top.wrl's folder it would
    // lead to parts/ beside sub/, where there is no such file.
    dir.Write("sub/parts/b.wrz", Gzip(HEADER + "DEF B Shape { geometry Sphere {} } Inline { url \"../parts/a.wrl\" }\n"));
    // The urls are tried in order, so the missing first one must not end the search.
    const auto names = Import(HEADER + "DEF G Group { children [ Inline { url [ \"missing.wrl\" \"parts/b.wrz\" ] } ] }\n"
                                       "USE A\n");   // names of an Inline file are its own
    EXPECT_EQ(names, (std::vector<std::string>{"G", "B", "A"}));
    // An Inline makes no node of its own: B and A hang directly below G, even though A comes
    // through two Inlines.
    EXPECT_EQ(sink.NodeAdd(2)->parentID, 1u);
    EXPECT_EQ(sink.NodeAdd(3)->parentID, 1u);
    // USE A finds nothing, so A from the Inline file is not copied into the scene.
    EXPECT_TRUE(sink.OfType(Event::SCENE_NODE_COPY).empty());
}

TEST_F(VRMLInlineTest, RefusesCyclesAndFilesOutsideTheFolder)
{
    dir.Write("outside.wrl", HEADER + "Shape { geometry Box {} }\n");
    dir.Write("sub/loop.wrl", HEADER + "Group { children Inline { url \"top.wrl\" } }\n");
    dir.Write("sub/link.wrl", HEADER + "Shape { geometry Box {} }\n");
    // The link's name lies inside the folder and its target outside, so the check has to resolve
    // links before it compares paths.
    std::filesystem::create_symlink(dir.Path() / "outside.wrl", dir.Path() / "sub" / "escape.wrl");
    const auto names = Import(HEADER + "Inline { url \"top.wrl\" }\n"
                                       "Inline { url \"loop.wrl\" }\n"
                                       "Inline { url \"../outside.wrl\" }\n"
                                       "Inline { url \"escape.wrl\" }\n"
                                       "Inline { url \"http://example.invalid/x.wrl\" }\n"
                                       "Inline { url \"link.wrl\" }\n"
                                       "Shape { appearance Appearance { texture ImageTexture { url [ \"../../etc/passwd\" \"tex.png\" ] } } }\n");
    // The Group comes from loop.wrl, whose own Inline back to top.wrl is refused; then link.wrl,
    // which is an ordinary file despite its name, and the Shape in top.wrl itself. The other
    // Inlines add nothing.
    EXPECT_EQ(names, (std::vector<std::string>{"Group", "Shape", "Shape"}));
    EXPECT_TRUE(log.Contains("includes itself"));
    EXPECT_TRUE(log.Contains("lies outside the folder"));
    // The first url leads out of the folder and is passed over, so the second one is taken.
    ASSERT_EQ(sink.textures.size(), 1u);
    // The temporary folder may itself be reached through a link, and the reader reports resolved
    // paths, so the expected path is resolved as well.
    EXPECT_EQ(sink.textures[0], wxString::FromUTF8((std::filesystem::weakly_canonical(dir.Path()) / "sub" / "tex.png").string()));
}

TEST_F(VRMLInlineTest, NestingIsBoundedThroughInlineFiles)
{
    // Each file nests 40 groups around the next: three of them together are deeper than the bound.
    auto nested = [](const std::string& inner) {
        std::string text = HEADER;
        // 40 levels stay below the limit of 100, so no single file would trip it; the depth must
        // carry over from file to file: 40, 80, then 120.
        for (int k = 0; k < 40; ++k) text += "Group { children [ ";
        text += inner;
        for (int k = 0; k < 40; ++k) text += "] } ";
        return text;
    };
    dir.Write("sub/b.wrl", nested("Inline { url \"c.wrl\" }"));
    dir.Write("sub/c.wrl", nested("Shape { geometry Box { } }"));
    // Import still expects top.wrl to parse: a failure inside an Inline file does not fail the
    // file that names it.
    const auto names = Import(nested("Inline { url \"b.wrl\" }"));
    EXPECT_EQ(std::count(names.begin(), names.end(), "Shape"), 0);
    EXPECT_TRUE(log.Contains("Nodes nested deeper than 100"));
}

TEST(VRMLParser, ReadsVrml1Separators)
{
    RecordingVrmlSink sink;
    // In VRML 1.0, coordinates and materials are not fields of a shape but stand before it and
    // apply to what follows in the Separator. P is used again in a second Separator, which would
    // otherwise have no points.
    ASSERT_TRUE(ParseVrml("#VRML V1.0 ascii\n"
                          "Separator { renderCulling AUTO\n"
                          "  DEF P Coordinate3 { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] }\n"
                          "  Material { diffuseColor [1 0 0, 0 1 0] }\n"
                          "  Translation { translation 0 0 5 }\n"
                          "  IndexedFaceSet { coordIndex [0 1 2 3 -1, 0 1 9 -1] }\n"
                          "}\n"
                          "Separator { USE P FaceSet { numVertices [3] } }\n",
                          sink));
    // Coordinate3 and Material make no nodes. Shapes carry no name in this format and are called
    // node_shape.
    EXPECT_EQ(NodeNames(sink), (std::vector<std::string>{"Separator", "Translation", "node_shape", "Separator", "node_shape"}));
    // The shape after the translation hangs below it.
    EXPECT_EQ(sink.NodeAdd(3)->parentID, 2u);
    EXPECT_EQ(sink.NodeAdd(2)->node->localMatrix.TransformPoint({0, 0, 0}), (Vector3{0, 0, 5}));
    const auto geometries = sink.Geometries();
    ASSERT_EQ(geometries.size(), 2u);
    // The second face uses index 9 of 4 points and is dropped; the quad stays.
    EXPECT_EQ(geometries[0]->indices, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // numVertices [3] takes the first three points in order, without an index list.
    EXPECT_EQ(geometries[1]->indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // The Material lists two colours and the first one is used; with no transparency given, alpha
    // is 1.
    EXPECT_EQ(PayloadOf<Event::SCENE_MATERIAL_ADD>(*sink.OfType(Event::SCENE_MATERIAL_ADD)[0]).material->diffuse, (Vector4{1, 0, 0, 1}));
}


TEST(VRMLParser, PostedMeshesHoldNoSpareRoom)
{
    // Five points read one by one leave room for eight; a large mesh would keep almost twice its
    // positions for the rest of the session.
    const std::string points = "point [0 0 0, 1 0 0, 1 1 0, 0 1 0, 0.5 0.5 1]";
    // The cases reach the mesh by different routes: shared points, vertices made per corner,
    // points, lines and the VRML 1.0 reader. Each one has to give back the room left over from
    // growing.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"faces sharing their points", HEADER + "Shape { geometry IndexedFaceSet { coord Coordinate { " + points +
                                           " }\n coordIndex [0 1 2 3 -1, 0 1 4 -1, 1 2 4 -1, 2 3 4 -1] } }\n"},
        {"faces with normals of their own", HEADER + "Shape { geometry IndexedFaceSet { coord Coordinate { " + points +
                                                " }\n normal Normal { vector [0 0 1, 0 1 0, 1 0 0] } normalPerVertex FALSE\n"
                                                " coordIndex [0 1 2 3 -1, 0 1 4 -1, 1 2 4 -1] } }\n"},
        {"points", HEADER + "Shape { geometry PointSet { coord Coordinate { " + points + " } } }\n"},
        {"lines", HEADER + "Shape { geometry IndexedLineSet { coord Coordinate { " + points + " }\n coordIndex [0 1 2 3 4 -1] } }\n"},
        {"VRML 1.0", "#VRML V1.0 ascii\nSeparator { Coordinate3 { " + points +
                         " }\n IndexedFaceSet { coordIndex [0 1 2 3 -1, 0 1 4 -1, 1 2 4 -1, 2 3 4 -1] } }\n"},
    };
    for (const auto& c : cases) {
        RecordingVrmlSink sink;
        ASSERT_TRUE(ParseVrml(c.text, sink)) << c.what;
        const auto geometries = sink.Geometries();
        ASSERT_EQ(geometries.size(), 1u) << c.what;
        const GeometryTriangles& g = *geometries[0];
        // An empty array has equal size and capacity too, so without this check a mesh that lost
        // its content would pass.
        EXPECT_FALSE(g.vertices.empty()) << c.what;
        // Capacity equal to size means that nothing is held in reserve. The same is asked of all
        // five arrays, as each can grow on its own.
        EXPECT_EQ(g.vertices.capacity(), g.vertices.size()) << c.what;
        EXPECT_EQ(g.indices.capacity(), g.indices.size()) << c.what;
        EXPECT_EQ(g.normals.capacity(), g.normals.size()) << c.what;
        EXPECT_EQ(g.texCoords.capacity(), g.texCoords.size()) << c.what;
        EXPECT_EQ(g.primitives.capacity(), g.primitives.size()) << c.what;
    }
}

}  // namespace
}  // namespace KELO

namespace KELO {
namespace {

// Returns the first text geometry posted, or null when there is none; other geometries are passed
// over by the cast. The pointer leads into a request held by the sink and must not outlive it.
const GeometryText* PostedText(const RecordingVrmlSink& sink)
{
    for (const Event* e : sink.OfType(Event::SCENE_GEOMETRY_ADD))
        if (const auto* text = dynamic_cast<const GeometryText*>(PayloadOf<Event::SCENE_GEOMETRY_ADD>(*e).geometry.Get())) return text;
    return nullptr;
}

TEST(VRMLParser, TextBecomesTextGeometryWithItsFontStyle)
{
    const struct {
        const char* what;
        std::string shape;
        const char* text;
        // Expected as plain numbers: 4 for SANS, 6 for typewriter whatever its case, and 7 for a
        // name that is no generic family, which is then kept in fontName. Without a FontStyle the
        // family is 2 and the style 0.
        int family, style;
        // The first justify word sets major, the second minor. A missing or unknown word leaves
        // BEGIN and FIRST.
        GeometryText::Justify major, minor;
        float size, spacing;
        const char* fontName;
    } cases[] = {
        {"defaults", "Text { string \"one\" }", "one", 2, 0, GeometryText::BEGIN, GeometryText::FIRST, 1, 1, ""},
        {"lines and style",
         "Text { string [ \"first\" \"\" \"third\" ] fontStyle FontStyle { family [\"SANS\" \"SERIF\"] justify [\"MIDDLE\" \"END\"] "
         "size 2.5 spacing 1.5 style \"BOLDITALIC\" } }",
         "first\n\nthird", 4, 6, GeometryText::MIDDLE, GeometryText::END, 2.5f, 1.5f, ""},
        {"named face, major only", "Text { string \"x\" fontStyle FontStyle { family \"DejaVu Sans\" justify \"END\" style BOLD } }", "x",
         7, 2, GeometryText::END, GeometryText::FIRST, 1, 1, "DejaVu Sans"},
        {"typewriter, unknown words", "Text { string \"x\" fontStyle FontStyle { family \"typewriter\" justify [\"LEFT\" \"UP\"] } }", "x", 6,
         0, GeometryText::BEGIN, GeometryText::FIRST, 1, 1, ""},
    };
    for (const auto& c : cases) {
        RecordingVrmlSink sink;
        LogCapture log;
        ASSERT_TRUE(ParseVrml(HEADER + "Shape { geometry " + c.shape + " }\n", sink)) << c.what;
        const GeometryText* text = PostedText(sink);
        ASSERT_TRUE(text) << c.what;
        // Strings are joined by line breaks, and an empty one still takes its line: first,
        // nothing, third gives two breaks in a row.
        EXPECT_EQ(text->text.utf8_string(), c.text) << c.what;
        EXPECT_EQ(text->fontFamily, c.family) << c.what;
        EXPECT_EQ(text->fontStyle, c.style) << c.what;
        EXPECT_EQ(text->majorJustify, c.major) << c.what;
        EXPECT_EQ(text->minorJustify, c.minor) << c.what;
        EXPECT_EQ(text->size, c.size) << c.what;
        EXPECT_EQ(text->spacing, c.spacing) << c.what;
        EXPECT_EQ(text->fontName.utf8_string(), c.fontName) << c.what;
        EXPECT_EQ(sink.OfType(Event::SCENE_NODE_GEOMETRY_SET).size(), 1u) << c.what;
        // Words the reader does not know, such as LEFT and UP, fall back silently.
        EXPECT_EQ(log.Count(), 0u) << c.what;
    }

    // A field Text does not have fails the shape; truncated texts end cleanly.
    RecordingVrmlSink bad;
    LogCapture log;
    // Stricter than Group or Cone, where an unknown field is skipped with a warning and the parse
    // goes on. Here the parse fails and no text is posted.
    EXPECT_FALSE(ParseVrml(HEADER + "Shape { geometry Text { string \"a\" colour 1 } }\n", bad));
    EXPECT_TRUE(log.Has("<VRMLParser>Failed parsing text colour", LOG_ERROR) || log.Count() > 0);
    EXPECT_EQ(PostedText(bad), nullptr);
    const std::string whole = HEADER + "Shape { geometry Text { string [\"a\" \"b\"] fontStyle FontStyle { family \"SANS\" style \"BOLD\" } } }\n";
    // Starts after the header, so each cut falls into the Shape itself. Neither result nor
    // requests are checked, just that the call returns.
    for (std::size_t cut = HEADER.size(); cut < whole.size(); ++cut) {
        RecordingVrmlSink sink;
        ParseVrml(whole.substr(0, cut), sink);
    }
}

}  // namespace
}  // namespace KELO

namespace KELO {
namespace {

TEST(VRMLParser, SwitchesAndLevelsOfDetailBecomeTheirNodeKinds)
{
    // The type of each added node, in the order of posting; it shows which class of node the
    // reader chose, which names alone do not.
    const auto kinds = [](const RecordingVrmlSink& sink) {
        std::vector<int> out;
        for (const Event* e : sink.OfType(Event::SCENE_NODE_ADD)) out.push_back(PayloadOf<Event::SCENE_NODE_ADD>(*e).node->type);
        return out;
    };
    {
        // Every choice is read; whichChoice is posted where it stands in the file, -1 included.
        RecordingVrmlSink sink;
        // The second Switch spells the field whichChild, which is accepted too, and has a choice
        // without brackets. The third gives no number at all.
        ASSERT_TRUE(ParseVrml(HEADER + "Switch { whichChoice -1 choice [ Group { } Group { } ] }\n"
                                       "DEF S Switch { choice Group { } whichChild 0 }\nSwitch { choice [ Group { } ] }\n",
                              sink));
        EXPECT_EQ(kinds(sink), (std::vector<int>{SceneNode::SWITCH, SceneNode::ASSEMBLY, SceneNode::ASSEMBLY, SceneNode::SWITCH,
                                                 SceneNode::ASSEMBLY, SceneNode::SWITCH, SceneNode::ASSEMBLY}));
        EXPECT_EQ(NodeNames(sink), (std::vector<std::string>{"Switch", "Group", "Group", "S", "Group", "Switch", "Group"}));
        const auto sets = sink.OfType(Event::SCENE_NODE_SWITCH_CHILD_SET);
        // Two requests for three Switches: where the field is missing, nothing is posted and the
        // node's initial state has to be right by itself.
        ASSERT_EQ(sets.size(), 2u);
        EXPECT_EQ(PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_SET>(*sets[0]).activeChild, -1);
        EXPECT_EQ(PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_SET>(*sets[1]).activeChild, 0);
        // IDs follow the file: the first Switch is 1 with its groups 2 and 3, so S is 4, and the
        // third Switch is 6.
        EXPECT_EQ(PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_SET>(*sets[1]).nodeID, 4u);
        // A Switch without whichChoice shows none of its choices (the field's default is -1).
        const SceneNodeAddPayload* unchosen = sink.NodeAdd(6);
        ASSERT_NE(unchosen, nullptr);
        ASSERT_EQ(unchosen->node->type, SceneNode::SWITCH);
        EXPECT_EQ(static_cast<const SwitchNode&>(*unchosen->node).activeChild.load(), SwitchNode::ACTIVE_CHILD_NONE);
    }
    // Level j >= 1 takes range j - 1 whichever field comes first; a range without brackets is no list;
    // a level that made no node (a USE) is named NODE_ID_NONE.
    const struct {
        const char* what;
        std::string lod;
        // Level 0 has no distance of its own. In the second case the levels are nodes 2, 3 and 5,
        // because the group nested in the second level takes ID 4; the reader therefore has to
        // remember each level's ID and cannot count up from the first.
        std::vector<std::pair<std::uint32_t, float>> ranges;   // (level's node ID, distance)
    } cases[] = {
        {"range first", "LOD { range [ 10, 50 ] level [ Group { } Group { } Group { } ] }", {{3, 10}, {4, 50}}},
        {"levels first", "LOD { level [ Group { } Group { children Group { } } Group { } ] range [ 10 50 ] }", {{3, 10}, {5, 50}}},
        {"single range value", "LOD { range 10 level [ Group { } Group { } ] }", {}},
        {"more ranges than levels", "LOD { range [ 1 2 3 ] level Group { } }", {}},
        {"a used level", "DEF A Group { }\nLOD { range [ 5 ] level [ Group { } USE A ] }", {{0xFFFFFFFFu, 5}}},
    };
    for (const auto& c : cases) {
        RecordingVrmlSink sink;
        ASSERT_TRUE(ParseVrml(HEADER + c.lod + "\n", sink)) << c.what;
        std::vector<std::pair<std::uint32_t, float>> ranges;
        for (const Event* e : sink.OfType(Event::SCENE_NODE_LOD_RANGE_SET)) {
            const auto& p = PayloadOf<Event::SCENE_NODE_LOD_RANGE_SET>(*e);
            // Despite its name, childIndex carries the node ID of the level and not its position
            // in the list.
            ranges.emplace_back(p.childIndex, p.distance);
        }
        EXPECT_EQ(ranges, c.ranges) << c.what;
        bool lod = false;
        // Checks that the LOD is there even in the cases that post no distance.
        for (int kind : kinds(sink)) lod = lod || kind == SceneNode::LOD;
        EXPECT_TRUE(lod) << c.what;
    }
}

}  // namespace
}  // namespace KELO

namespace KELO {
namespace {

Matrix4 FirstTransform(const RecordingVrmlSink& sink)
{
    const auto transforms = sink.OfType(Event::SCENE_NODE_TRANSFORM);
    return transforms.empty() ? Matrix4() : PayloadOf<Event::SCENE_NODE_TRANSFORM>(*transforms[0]).matrix;
}

TEST(VRMLParser, CatiaFilesLoseTheirFirstScaleOnlyWhenCustomisedImportIsOn)
{
    // Nested scales of 1000 and 2 show that just the first one read is dropped, and not each scale
    // in the file.
    const std::string catia = HEADER + "WorldInfo { title \"part\" info [ \"x\" \"File created using CATIA\" ] }\n"
                                       "Transform { scale 1000 1000 1000 children Transform { scale 2 2 2 } }\n";
    const std::string other = HEADER + "WorldInfo { info \"File created using something else\" }\nTransform { scale 1000 1000 1000 }\n";
    const struct {
        const char* what;
        const std::string& text;
        bool customized;
        float firstScale;
        bool warned;
    } cases[] = {
        {"CATIA, customised", catia, true, 1, true},
        {"CATIA, not customised", catia, false, 1000, false},
        {"another writer", other, true, 1000, false},
    };
    for (const auto& c : cases) {
        RecordingVrmlSink sink;
        LogCapture log;
        // The last argument switches the customised import on. The mark in WorldInfo alone changes
        // nothing, and neither does the switch without the mark.
        ASSERT_TRUE(ParseVrml(c.text, sink, "/nonexistent/test.wrl", c.customized)) << c.what;
        const auto transforms = sink.OfType(Event::SCENE_NODE_TRANSFORM);
        ASSERT_FALSE(transforms.empty()) << c.what;
        // The outer Transform's matrix is posted after its children's: the last one is the first scale.
        EXPECT_FLOAT_EQ(PayloadOf<Event::SCENE_NODE_TRANSFORM>(*transforms.back()).matrix[0], c.firstScale) << c.what;
        // The inner Transform is posted first and keeps its 2.
        if (transforms.size() > 1) EXPECT_FLOAT_EQ(PayloadOf<Event::SCENE_NODE_TRANSFORM>(*transforms[0]).matrix[0], 2) << c.what;
        EXPECT_EQ(log.Has("<IOVrml>Fixed scale in Catia exported file", LOG_WARNING), c.warned) << c.what;
    }
}

TEST(VRMLParser, SkipsWritersBlocksAndKeepsAudioClipsAsGroups)
{
    // "RIDUZIRE", a length of 10 in hexadecimal, 26 bytes that are not VRML, then a node.
    const std::string block = "RIDUZIRE0000000A" + std::string(26, '}') + "Group { }\n";
    // The blocks are filled with braces, which would upset the nesting if one were read as VRML.
    // The bytes to skip are 16 more than the stated length, 10 + 16 = 26. FFFFFFFF claims about 4
    // GB in a file that ends right there, and this must count as the normal end of the file.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> nodes;
    } cases[] = {
        {"eight digits", HEADER + block, {"Group"}},
        {"two digits, the next byte ends the length", HEADER + "riduzire0A " + std::string(26, '{') + "Group { }\n", {"Group"}},
        {"at the end of the file", HEADER + "RIDUZIREFFFFFFFF", {}},
        {"an audio clip", HEADER + "DEF Horn AudioClip { url \"horn.wav\" loop TRUE }\nAudioClip { }\n", {"Horn", "AudioClip"}},
    };
    for (const auto& c : cases) {
        RecordingVrmlSink sink;
        EXPECT_TRUE(ParseVrml(c.text, sink)) << c.what;
        // Group appears only if the skip stops at the exact byte; one brace too few or a letter
        // too many would spoil the name. An AudioClip leaves a node under its DEF name or its
        // type, and its url and loop fields do not disturb the parse.
        EXPECT_EQ(NodeNames(sink), c.nodes) << c.what;
    }
}

}  // namespace
}  // namespace KELO
