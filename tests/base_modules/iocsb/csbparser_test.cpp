/*
 * Tests the CSB reader from outside: each test builds a file as bytes, parses it and compares the
 * posted requests, the resulting scene nodes and the captured log with what the file should give.
 * Elements refer to others by index, from node to georef to geometry set to arrays, so much of the
 * setup is about keeping these indices in step with the order of the elements. Sizes are mostly
 * tested by what comes next: a named group behind the element in question is read correctly only
 * if the reader stopped on the right byte. Broken files are expected to fail, or to lose just the
 * bad part, with a given message.
 */
#include "iocsb/csbparser.h"

#include "base/loghelper.h"
#include "base_modules/iocsb/csbtesting.h"
#include "core/scene/scenetesting.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/trickleinputstream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace KELO {
namespace {

using namespace Testing;

// Runs one import and hands back the whole outcome, success flag and posted requests included.
// Tests that look at nodes in the scene leave apply at true; those that pass false look at the
// requests and the log only.
std::unique_ptr<Parsed> ParseCsb(const std::string& bytes, bool apply = true)
{
    auto parsed = std::make_unique<Parsed>();
    NewParsed(*parsed);
    ParseInto(*parsed, bytes, ImportInto(*parsed), apply);
    return parsed;
}

// A file of one node list.
std::string NodesFile(std::int32_t count, const Bytes& elements, std::int32_t version = -868)
{
    // The root is the last element, so helpers and tests list children before the group that holds
    // them. Count must equal the number of elements unless the file is meant to be wrong.
    return CsbFile(version).List(17, count, elements).End(count - 1).Data();
}

// Compares each component by itself, because sines, cosines and normalised directions are not
// exact in floats. A NaN fails, since its comparison is false.
bool Near(const Vector3& a, const Vector3& b, float tolerance = 1e-5f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

class CSBParserTest : public testing::Test {
protected:
    // The test framework makes a new fixture per test, so the capture starts fresh. Tests that
    // loop over cases must clear it themselves, or a message from one case would satisfy the next.
    LogCapture log;
};

// ---- the container -----------------------------------------------------------------------------------

TEST_F(CSBParserTest, FilesThatAreNoCompleteCsbFileFailWithAMessage)
{
    const std::string header = CsbFile().Data();
    // The swapped magic is the header's first word with its four bytes reversed, 0xdb0c3d00
    // against 0x003d0cdb. Such files get a message of their own instead of being called no CSB
    // file. The second swapped case differs in one byte and stops right after the header, so the
    // magic must be judged before anything else is read.
    const struct {
        const char* what;
        std::string bytes;
        const char* message;   // null: read without an error
    } cases[] = {
        {"text", "solid cube\nfacet normal 0 0 1\n", "<IOCSB>Not a CSB file"},
        {"shorter than a header", header.substr(0, 10), "<IOCSB>Not a CSB file: it is shorter than the header"},
        {"byte-swapped", Bytes().I32s({0x003d0cdb, -868, 1, 16}).I32s({-1, 17, 0}).data,
         "<IOCSB>Byte-swapped CSB files cannot be read"},
        {"byte-swapped, last byte 1", Bytes().I32s({0x013d0cdb, -868, 1, 16}).data, "<IOCSB>Byte-swapped CSB files cannot be read"},
        {"header alone", header, "<IOCSB>The file ends before its end record"},
        {"cut inside a list header", header + std::string(7, '\0'), "<IOCSB>The file ends before its end record"},
        {"end record naming another list", CsbFile().Raw(Bytes().I32s({-1, 3, 0})).Data(), "<IOCSB>ROOT node expected."},
        {"negative count", CsbFile().Raw(Bytes().I32s({17, -4, 0})).End().Data(), "<IOCSB>List 17 has a negative count"},
        {"header and end record", CsbFile().End().Data(), nullptr},
    };
    for (const auto& c : cases) {
        log.Clear();
        auto parsed = ParseCsb(c.bytes);
        EXPECT_EQ(parsed->ok, c.message == nullptr) << c.what;
        // Holds for the good case as well: a header and an end record describe no node, so nothing
        // is posted.
        EXPECT_TRUE(parsed->requests.events.empty()) << c.what;
        if (c.message) {
            EXPECT_TRUE(log.Has(c.message, LOG_ERROR)) << c.what;
        } else {
            // A complete file, even an empty one, must be read without a single message of any
            // level.
            EXPECT_EQ(log.Count(), 0u) << c.what;
        }
    }
}

TEST_F(CSBParserTest, UnknownListsAreSteppedOverByTheSizeTheirHeaderGives)
{
    const Bytes group = GroupElement({}, "after");
    // An unknown list can be skipped only when its size is known. With a count of 0 and a size of
    // 0 there is nothing to skip, but three elements of size 0 leave the reader without a place to
    // go on, so that read must fail. So must one whose size of 1000 runs past the end.
    const struct {
        const char* what;
        Bytes unknown;
        bool readOn;
    } cases[] = {
        {"type 42, empty", Bytes().I32s({42, 0, 0}), true},
        {"type 24, empty", Bytes().I32s({24, 0, 0}), true},
        {"type 25 with a size", Bytes().I32s({25, 2, 8, 0x7777, 0x7777}), true},
        {"type -7 with a size", Bytes().I32s({-7, 1, 12, 17, 17, 17}), true},
        {"type 41 without a size", Bytes().I32s({41, 3, 0}), false},
        {"type 99 with a size past the end", Bytes().I32s({99, 1, 1000}), false},
    };
    for (const auto& c : cases) {
        log.Clear();
        // The group behind the unknown list shows where the reader landed: it becomes a node only
        // if exactly the announced number of bytes was skipped.
        auto parsed = ParseCsb(CsbFile().Raw(c.unknown).List(17, 1, group).End().Data());
        EXPECT_EQ(parsed->ok, c.readOn) << c.what;
        // The type is the first word of the list header, taken back from the bytes so that the
        // expected warning cannot drift from the case.
        const std::int32_t type = *reinterpret_cast<const std::int32_t*>(c.unknown.data.data());
        EXPECT_TRUE(log.Has("<IOCSB>Unknown list " + std::to_string(type), LOG_WARNING)) << c.what;
        EXPECT_EQ(parsed->requests.Count(Event::SCENE_NODE_ADD), c.readOn ? 1u : 0u) << c.what;
    }
    // The log was cleared at the start of the last case, so this checks the list whose size passes
    // the end.
    EXPECT_TRUE(log.Has("<IOCSB>Unexpected end of file", LOG_ERROR));
}

TEST_F(CSBParserTest, ATruncatedFileFailsCleanlyAtEveryLength)
{
    // A file with every kind of element the writer makes, cut after each of its bytes.
    Bytes nodes = ShapeElement(0, {0}, "part");
    // Child 0 is the shape, which must come before the group in the list.
    nodes.Append(GroupElement({0}, "group"));
    // The references form one chain: the shape names georef 0, that entry names element 0 of list
    // 14, and the set names coordinate array 0 and index array 0. The root given to End is 1, the
    // group.
    const std::string whole = CsbFile()
                                  .List(0, 1, MaterialRecord("m", {1, 0, 0}))
                                  .List(3, 1, AppearanceRecord({.material = 0, .name = "paint"}))
                                  .List(4, 1, FloatArray(2, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}))
                                  .List(8, 1, IndexArray({0, 1, 2}))
                                  .List(14, 1, GeosetElement(68, {.coords = 0, .coordIndices = 0}))
                                  .List(16, 1, Bytes().I32s({14, 0}))
                                  .List(17, 2, nodes)
                                  .End(1)
                                  .Data();
    // Without this check, failures at the shorter lengths would prove nothing, as a faulty file
    // would fail at full length too.
    ASSERT_TRUE(ParseCsb(whole)->ok);
    // Stops one byte short of the whole file, the first length that is complete. Length 0 is
    // included.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        log.Clear();
        auto parsed = ParseCsb(whole.substr(0, length));
        EXPECT_FALSE(parsed->ok) << length;
        EXPECT_EQ(log.Count(), 1u) << length;   // one error, nothing read past the end
    }
}

TEST_F(CSBParserTest, AStreamOfUnknownLengthReadsAsMemoryDoes)
{
    Bytes nodes = ShapeElement(-1, {0}, "part");
    nodes.Append(GroupElement({0}, "group"));
    const std::string file = CsbFile()
                                 .List(4, 1, FloatArray(2, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}))
                                 .List(8, 1, IndexArray({0, 1, 2}))
                                 .List(14, 1, GeosetElement(68, {.coords = 0, .coordIndices = 0}))
                                 .List(16, 1, Bytes().I32s({14, 0}))
                                 .List(17, 2, nodes)
                                 .End(1)
                                 .Data();
    auto fromMemory = ParseCsb(file);
    // One byte at a time splits every word, seven splits words at changing places, and 4096
    // delivers the file in one piece. The result must not depend on it.
    for (const std::size_t chunk : {1u, 7u, 4096u}) {
        Parsed parsed;
        NewParsed(parsed);
        TrickleInputStream stream(file, chunk);
        // Calls the parser on the stream directly, where ParseCsb hands over the bytes in memory.
        EXPECT_TRUE(CSBParser(ImportInto(parsed), parsed.requests).Parse(stream)) << chunk;
        // Compares the kinds and the order of the requests, not their contents.
        EXPECT_EQ(parsed.requests.Types(), fromMemory->requests.Types()) << chunk;
    }
    // Counts and lengths no file of that length holds end the read when the bytes run out, having
    // allocated no more than the bytes that came.
    for (const std::string& lying : {CsbFile().List(4, 1, Bytes().I32s({0, -1, 2, 0x7FFFFFFF, 0})).End().Data(),
                                     NodesFile(1, Bytes().I32s({0, 0x7FFFFFF0, -1, 2, -1, 0}).Text("short")),
                                     NodesFile(1, Bytes().I32(25).TypeName("opCompositeScalar").I32(0x7FFFFFF0))}) {
        log.Clear();
        Parsed parsed;
        NewParsed(parsed);
        TrickleInputStream stream(lying, 64);
        EXPECT_FALSE(CSBParser(ImportInto(parsed), parsed.requests).Parse(stream));
        // With no known length the reader cannot compare a count with what is left, so the only
        // possible complaint is that the bytes ran out. The test for files in memory accepts
        // either message.
        EXPECT_TRUE(log.Has("<IOCSB>Unexpected end of file", LOG_ERROR));
    }
}

TEST_F(CSBParserTest, GeometryBuiltAgainAndAgainFromOneArrayIsBounded)
{
    // 100,000 corners in one index set, and 64 sets of 68 bytes each flattening all of them.
    Bytes corners;
    // The 400,000 zero bytes are 100,000 indices of value 0. They all point at the one coordinate
    // in the file, so the sets are valid and only their total size can be refused.
    corners.I32s({-1, -1, 4, 100000, 100000}).Zeros(400000);
    // An empty second index set. Naming it for the normals makes the two index sets of a geometry
    // set differ, which forces one vertex per corner.
    corners.Append(IndexArray({}));
    Bytes sets;
    // 64 sets of 100,000 corners are 6.4 million vertices. Three floats each make 76.8 million
    // bytes of coordinates, out of a file of little more than 400,000 bytes.
    for (int i = 0; i < 64; ++i) sets.Append(GeosetElement(68, {.coords = 0, .coordIndices = 0, .normalIndices = 1}));
    const std::string file = CsbFile()
                                 .List(4, 1, FloatArray(2, 1, {1, 2, 3}))
                                 .List(8, 2, corners)
                                 .List(14, 64, sets)
                                 .End()
                                 .Data();
    auto parsed = ParseCsb(file, false);
    EXPECT_FALSE(parsed->ok);
    // Matches the start of the message only; the amount it gives after "from" is left open.
    EXPECT_TRUE(log.Contains("<IOCSB>The file's shapes would build more than 76 MB of geometry from "));
}

TEST_F(CSBParserTest, LyingCountsAreRefusedBeforeAllocating)
{
    // Each case puts a huge number into a different count. The value 0x40000000 is chosen for its
    // product: times four bytes it is 2 to the power of 32, which is 0 in 32 bits, so a size
    // worked out in 32 bits would pass the check.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"list count", CsbFile().List(17, 0x7FFFFFFF, GroupElement({})).End().Data()},
        {"array count", CsbFile().List(4, 1, Bytes().I32s({0, -1, 2, 0x7FFFFFFF, 0})).End().Data()},
        {"child count", NodesFile(1, Bytes().I32s({0, 0, -1, 2, -1, 0x7FFFFFFF}))},
        {"geoset count", NodesFile(1, Bytes().I32s({1, 0, -1, 2, -1, -1, 0x40000000}))},
        {"name length", NodesFile(1, Bytes().I32s({0, 0x7FFFFFF0, -1, 2, -1, 0}))},
        {"strip lengths", CsbFile().List(15, 1, Bytes().I32s({-1}).Zeros(64).I32(0x7FFFFFFF)).End().Data()},
        {"billboard points", NodesFile(1, Bytes().I32s({5, 0, -1, 2, -1, 0, 0x7FFFFFFF}).Zeros(24))},
        {"animation keys", CsbFile().List(30, 1, Bytes().I32s({0, 0, 0, 0x7FFFFFFF, 2})).End().Data()},
        {"geoset trailer", CsbFile().List(14, 1, Bytes().I32s({-1}).Zeros(64).I32(0x7FFFFFFF).Byte(1).Byte(1)).End().Data()},
    };
    for (const auto& c : cases) {
        log.Clear();
        auto parsed = ParseCsb(c.bytes);
        EXPECT_FALSE(parsed->ok) << c.what;
        // Either message will do. A count may be refused by comparison with the bytes left, or the
        // read may reach the end first; what matters is that the file fails.
        EXPECT_TRUE(log.Contains("is larger than the rest of the file") || log.Contains("Unexpected end of file")) << c.what;
    }
}

// ---- nodes -------------------------------------------------------------------------------------------

TEST_F(CSBParserTest, ChildrenMoveUnderTheirFirstGroupAndAreCopiedUnderFurtherOnes)
{
    // The shape shows no geometry, yet it still becomes a node, which makes it the simplest child
    // to move and copy.
    Bytes nodes = ShapeElement(-1, {}, "part");
    nodes.Append(GroupElement({0}, "first"));
    // Itself, the node count, none and an index far out: all skipped.
    nodes.Append(GroupElement({0, 2, 3, -1, 99}, "second"));
    // Three elements with indices 0 to 2. For the second group, 2 is therefore the group itself
    // and 3 the first index that does not exist.
    auto parsed = ParseCsb(NodesFile(3, nodes));
    ASSERT_TRUE(parsed->ok);
    // The order matters too. A group is added, then its children are moved or copied under it,
    // then it gets its name. The shape posts no name request of its own; the checks below still
    // find its name on the node.
    const std::vector<std::int32_t> expected = {Event::SCENE_NODE_ADD,      Event::SCENE_NODE_ADD, Event::SCENE_NODE_MOVE,
                                                Event::SCENE_NODE_NAME_SET, Event::SCENE_NODE_ADD, Event::SCENE_NODE_COPY,
                                                Event::SCENE_NODE_NAME_SET};
    EXPECT_EQ(parsed->requests.Types(), expected);

    const auto top = parsed->Children(parsed->root);
    // The shape is no longer at the top, since the first group took it away from there.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]->name, "first");
    EXPECT_EQ(top[1]->name, "second");
    const auto underFirst = parsed->Children(top[0]->id);
    const auto underSecond = parsed->Children(top[1]->id);
    ASSERT_EQ(underFirst.size(), 1u);
    ASSERT_EQ(underSecond.size(), 1u);
    EXPECT_EQ(underFirst[0]->name, "part");
    EXPECT_EQ(underSecond[0]->name, "part");
    // A copy is a node of its own, not a second reference to the same one.
    EXPECT_NE(underFirst[0]->id, underSecond[0]->id);
}

TEST_F(CSBParserTest, NodeElementsAreSteppedOverByTheirKind)
{
    // The numbers in the comments below are element indices. Elements that make no node still use
    // up an index, so the group at the end can name them and the indices behind them stay right.
    Bytes nodes;
    nodes.I32(11);                                              // 0: an unknown kind: its code alone
    nodes.I32(25).TypeName("NoSuchType");                       // 1: an unknown named type: code and name
    nodes.I32(25).TypeName("TRANSFORM").Append(TransformRecord(0, {1, 2, 3}, {0, 0, 1, 0}, {1, 1, 1}, {0, 0, 1, 0}, {}));
    // A second spelling of the type name that must lead to the same record; the different
    // translation tells the two nodes apart.
    nodes.I32(25).TypeName("NARTROFSM").Append(TransformRecord(0, {4, 5, 6}, {0, 0, 1, 0}, {1, 1, 1}, {0, 0, 1, 0}, {}));
    nodes.I32(10).Zeros(56);                                    // 4: fog, dropped
    nodes.I32(25).TypeName("opPolyScalar").I32(2).Zeros(24);    // 5: a scalar of degree 2: 4 + 24 bytes
    nodes.I32(25).TypeName("opSinScalar");                      // 6: nothing after the name
    nodes.I32(25).TypeName("opInfoNode").Zeros(264);            // 7
    // Names all eight elements before it. Those without a node are skipped as children, which
    // leaves two moves.
    nodes.Append(GroupElement({0, 1, 2, 3, 4, 5, 6, 7}, "all"));
    auto parsed = ParseCsb(NodesFile(9, nodes));
    ASSERT_TRUE(parsed->ok);
    // The two transforms, each moved under the group; every other element made no node.
    const auto moves = parsed->requests.Of<Event::SCENE_NODE_MOVE>();
    ASSERT_EQ(moves.size(), 2u);
    const auto matrices = parsed->requests.Of<Event::SCENE_NODE_MATRIX_SET>();
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_EQ(matrices[0].matrix, Testing::Translation(1, 2, 3));
    EXPECT_EQ(matrices[1].matrix, Testing::Translation(4, 5, 6));
    EXPECT_TRUE(log.Has("<IOCSB>csFog_load", LOG_WARNING));
    EXPECT_TRUE(log.Has("<IOCSB>opPolyScalar_load", LOG_WARNING));
    EXPECT_TRUE(log.Has("<IOCSB>opSinScalar_load", LOG_WARNING));
}

TEST_F(CSBParserTest, OlderFilesNameTypesWithoutTheirRecords)
{
    // Version -993: the named transform is its code and name alone, and holds no node.
    Bytes nodes;
    nodes.I32(25).TypeName("TRANSFORM");
    // Child 0 holds no node, so the group has nothing to move. If the reader had expected a
    // transform record behind the name, it would have taken this group's bytes for it.
    nodes.Append(GroupElement({0}, "group"));
    auto parsed = ParseCsb(NodesFile(2, nodes, -993));
    ASSERT_TRUE(parsed->ok);
    EXPECT_EQ(parsed->requests.Count(Event::SCENE_NODE_ADD), 1u);
    EXPECT_EQ(parsed->requests.Count(Event::SCENE_NODE_MOVE), 0u);

    // Before version -893 a transform holds its matrix.
    Bytes matrix;
    // The kind code, the same five words as in a newer transform, and then 16 floats in place of
    // the separate translation, rotation and scale.
    matrix.I32(3).I32s({0, -1, 2, -1, 0});
    // Sixteen different values, so that a swapped, shifted or transposed element would show in the
    // comparison.
    for (int i = 0; i < 16; ++i) matrix.F32(float(i + 1));
    auto old = ParseCsb(NodesFile(1, matrix, -900));
    ASSERT_TRUE(old->ok);
    const auto set = old->requests.Of<Event::SCENE_NODE_MATRIX_SET>();
    ASSERT_EQ(set.size(), 1u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(set[0].matrix[i], float(i + 1));
}

TEST_F(CSBParserTest, TransformsTurnAboutTheirCentre)
{
    const float quarter = float(M_PI / 2);
    // Rotation and scale work about the centre. For the quarter turn, (2, 0, 0) less the centre
    // (1, 0, 0) is (1, 0, 0); turned about z that is (0, 1, 0), and adding the centre gives (1, 1,
    // 0). In the scale case the point is the unit vector at 30 degrees, exactly on the turned x
    // axis, so it doubles and then moves by 5 along z.
    const struct {
        const char* what;
        Bytes element;
        Vector3 point, expected;
    } cases[] = {
        {"translation only", TranslationElement({1, 2, 3}, {}), {1, 1, 1}, {2, 3, 4}},
        {"quarter turn about z through (1, 0, 0)",
         Bytes().I32(3).Append(TransformRecord(0, {}, {0, 0, 1, quarter}, {1, 1, 1}, {0, 0, 1, 0}, {1, 0, 0})),
         {2, 0, 0},
         {1, 1, 0}},
        {"scale along axes turned about z",
         // Scale 2 along x turned by 30 degrees: a point on that axis doubles.
         Bytes().I32(3).Append(TransformRecord(0, {0, 0, 5}, {0, 0, 1, 0}, {2, 1, 1}, {0, 0, 1, float(M_PI / 6)}, {})),
         {std::cos(float(M_PI / 6)), std::sin(float(M_PI / 6)), 0},
         {2 * std::cos(float(M_PI / 6)), 2 * std::sin(float(M_PI / 6)), 5}},
    };
    for (const auto& c : cases) {
        auto parsed = ParseCsb(NodesFile(1, c.element));
        ASSERT_TRUE(parsed->ok) << c.what;
        const auto set = parsed->requests.Of<Event::SCENE_NODE_MATRIX_SET>();
        ASSERT_EQ(set.size(), 1u) << c.what;
        // Checks what the matrix does to a point instead of its 16 elements, so the expected
        // values can be worked out by hand.
        const Vector3 moved = set[0].matrix.TransformPoint(c.point);
        EXPECT_TRUE(Near(moved, c.expected)) << c.what << ": " << moved.ToString();
    }
}

TEST_F(CSBParserTest, SwitchesAndLevelsOfDetail)
{
    Bytes nodes = GroupElement({}, "a");
    nodes.Append(GroupElement({}, "b"));
    // The active child is -2, which the scene checks below expect to arrive as ACTIVE_CHILD_ALL.
    nodes.Append(SwitchElement(-2, {0, 1}, "switch"));
    nodes.Append(GroupElement({}, "c"));
    nodes.Append(GroupElement({}, "d"));
    // A LOD of three children, of which the second does not exist: two ranges, the first two values.
    nodes.I32(4).I32s({0, -1, 2, -1, 3}).Zeros(16).F32s({10, 20, 30}).Zeros(40).I32s({3, 99, 4});
    // The elements are a, b, the switch, c, d and the LOD, with indices 0 to 5. Index 99 in the
    // LOD is therefore out of range.
    auto parsed = ParseCsb(NodesFile(6, nodes));
    ASSERT_TRUE(parsed->ok);
    const auto switches = parsed->requests.Of<Event::SCENE_NODE_SWITCH_CHILD_SET>();
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].activeChild, -2);
    // Ranges go to the children that exist, in order. Child 3 gets 10, child 99 is skipped without
    // using up a value, and child 4 gets 20, not 30.
    const auto ranges = parsed->requests.Of<Event::SCENE_NODE_LOD_RANGE_SET>();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].distance, 10);
    EXPECT_EQ(ranges[1].distance, 20);

    const auto top = parsed->Children(parsed->root);
    // Only the switch and the LOD stay at the top; the four groups were moved under them.
    ASSERT_EQ(top.size(), 2u);
    ASSERT_EQ(top[0]->type, SceneNode::SWITCH);
    EXPECT_EQ(static_cast<const SwitchNode&>(*top[0]).activeChild.load(), SwitchNode::ACTIVE_CHILD_ALL);
    ASSERT_EQ(top[1]->type, SceneNode::LOD);
    const auto lodChildren = parsed->Children(top[1]->id);
    ASSERT_EQ(lodChildren.size(), 2u);
    const auto& lod = static_cast<const LODNode&>(*top[1]);
    // The scene keeps the ranges by node id, so they are looked up through the children and not by
    // position.
    EXPECT_EQ(lod.ranges.at(lodChildren[0]->id), 10);
    EXPECT_EQ(lod.ranges.at(lodChildren[1]->id), 20);
}

// Light records: intensity at 20, colour at 28, then by kind.
Bytes DirectionalLight(const Vector3& colour, float intensity, const Vector3& direction, const std::string& name = "")
{
    Bytes b;
    // The offsets in the comment above count from behind the kind code. The five words fill bytes
    // 0 to 19, intensity is at 20, one more word at 24, colour at 28 to 39 and direction at 40 to
    // 51.
    b.I32(7).I32s({std::int64_t(name.size()), 0, 0, 0, 0}).F32(intensity).I32(0).F32s({colour.x, colour.y, colour.z});
    return b.F32s({direction.x, direction.y, direction.z}).Text(name);
}

TEST_F(CSBParserTest, LightsArePlacedAndTheirColoursKeptWithinOne)
{
    Bytes nodes = DirectionalLight({2, 1, 0.5f}, 0.5f, {0, -1e-7f, 0});   // a direction far from unit length
    nodes.Append(DirectionalLight({0.5f, 0.5f, 0.5f}, 0.75f, {3, 0, 0}));
    // A point light at (1, 2, 3) with its attenuation.
    nodes.I32(8).I32s({0, 0, 0, 0, 0}).F32(1).I32(0).F32s({1, 1, 1, 1, 2, 3}).I32(0).F32s({1, 0.5f, 0.25f});
    // A spot light at (0, 0, 4) along +x, cut off at 0.5, exponent 2.
    nodes.I32(9).I32s({0, 0, 0, 0, 0}).F32(1).I32(0).F32s({1, 1, 1, 0, 0, 4}).I32(0).F32s({1, 0, 0, 1, 0, 0, 2, 0.5f});
    // Element 4, a light whose name ends in _shadow. It must never become a node, yet its record
    // has to be read to its end for the group behind it to be found.
    nodes.Append(DirectionalLight({1, 1, 1}, 1, {0, 0, -1}, "lamp_shadow"));
    nodes.Append(GroupElement({4}, "holder"));
    auto parsed = ParseCsb(NodesFile(6, nodes));
    ASSERT_TRUE(parsed->ok);

    const auto lights = parsed->requests.Of<Event::SCENE_NODE_LIGHT_SET>();
    ASSERT_EQ(lights.size(), 4u);   // the shadow was never added
    EXPECT_EQ(lights[0].light.type, Light::DIRECTIONAL);
    // The largest component, 2, is brought down to 1 and the intensity rises by the same factor,
    // 0.5 to 1, so colour times intensity stays as it was. The intensity ends up in the fourth
    // component.
    EXPECT_EQ(lights[0].light.diffuse, (Vector4{1, 0.5f, 0.25f, 1}));
    // Already within one, so the colour is unchanged and the 0.75 is passed on as it is.
    EXPECT_EQ(lights[1].light.diffuse, (Vector4{0.5f, 0.5f, 0.5f, 0.75f}));
    // A directional record holds no attenuation, so the light gets constant attenuation: 1, 0, 0.
    EXPECT_EQ(lights[1].light.attenuation, (Vector3{1, 0, 0}));
    EXPECT_EQ(lights[2].light.type, Light::POINT);
    EXPECT_EQ(lights[2].light.attenuation, (Vector3{1, 0.5f, 0.25f}));
    EXPECT_EQ(lights[3].light.type, Light::SPOT);
    EXPECT_EQ(lights[3].light.angle, 0.5f);
    EXPECT_EQ(lights[3].light.exponent, 2);
    EXPECT_EQ(parsed->requests.Count(Event::SCENE_NODE_MOVE), 0u);   // the shadow element holds no node

    // Each light shines along its -Z axis, turned into its direction and moved to its position.
    const auto placements = parsed->requests.Of<Event::SCENE_NODE_TRANSFORM>();
    ASSERT_EQ(placements.size(), 4u);
    const Vector3 forward{0, 0, -1};
    // The direction in the file is only 1e-7 long. It must still be normalised to (0, -1, 0), not
    // treated as zero.
    EXPECT_TRUE(Near(placements[0].matrix.TransformVector(forward), {0, -1, 0}));
    EXPECT_TRUE(Near(placements[1].matrix.TransformVector(forward), {1, 0, 0}));
    // A point light has no direction, so its matrix is the bare translation and can be compared
    // exactly.
    EXPECT_EQ(placements[2].matrix, Testing::Translation(1, 2, 3));
    EXPECT_TRUE(Near(placements[3].matrix.TransformVector(forward), {1, 0, 0}));
    EXPECT_TRUE(Near(placements[3].matrix.TransformPoint({}), {0, 0, 4}));

    const auto lightNodes = parsed->Children(parsed->root);
    // Four lights and the empty group; the group could not take the shadow light as a child.
    ASSERT_EQ(lightNodes.size(), 5u);
    EXPECT_EQ(lightNodes[0]->type, SceneNode::LIGHT);
    // A light without a name in the file gets one made from its kind.
    EXPECT_EQ(lightNodes[0]->name, "node_directional_light");
    EXPECT_EQ(static_cast<const LightNode&>(*lightNodes[2]).light.type, Light::POINT);
}

TEST_F(CSBParserTest, ShadowGroupsAreRemovedWithWhatTheyHold)
{
    // The elements are the tyre, the shadow group that holds it, a shadow shape and the car that
    // holds both shadows. The tyre's own name says nothing about shadows, so it must go because of
    // its group.
    Bytes nodes = ShapeElement(-1, {}, "tyre");
    nodes.Append(GroupElement({0}, "wheel_shadow"));
    nodes.Append(ShapeElement(-1, {}, "part_shadow"));
    nodes.Append(GroupElement({1, 2}, "car"));
    auto parsed = ParseCsb(NodesFile(4, nodes));
    ASSERT_TRUE(parsed->ok);
    // The tyre is a node before its group is read, so the group cannot just be left out: it is
    // removed together with the tyre. One request is enough for both.
    EXPECT_EQ(parsed->requests.Count(Event::SCENE_NODE_REMOVE), 1u);
    EXPECT_EQ(parsed->requests.Count(Event::SCENE_NODE_ADD), 3u);   // the shadow shape is never added
    const auto nodesLeft = parsed->Nodes();
    ASSERT_EQ(nodesLeft.size(), 1u);
    EXPECT_EQ(nodesLeft[0]->name, "car");
    // Neither the removed group nor the shape that was never added may be left under the car.
    EXPECT_TRUE(parsed->Children(nodesLeft[0]->id).empty());
}

TEST_F(CSBParserTest, CopiesOfSharedNodesAreBounded)
{
    // Each group names every group before it: the tree would double with each element.
    Bytes nodes = GroupElement({});
    // Group k names groups 0 to k - 1. A group's tree then has as many nodes as the trees before
    // it together plus one: 1, 2, 4, 8. The fortieth would hold 2 to the power of 39.
    for (int k = 1; k < 40; ++k) {
        nodes.I32s({0, 0, -1, 2, -1, k});
        for (int c = 0; c < k; ++c) nodes.I32(c);
    }
    auto parsed = ParseCsb(NodesFile(40, nodes), false);
    EXPECT_FALSE(parsed->ok);
    EXPECT_TRUE(log.Contains("<IOCSB>The file shares its nodes into more than"));
    // The reader has to stop while the list of requests is still short, not after posting them
    // all.
    EXPECT_LT(parsed->requests.events.size(), 2000u);
}

TEST_F(CSBParserTest, ASmallFileCopiesNoMoreNodesThanItsSizeAllows)
{
    // Each group holds the one before it twice: the second is a copy, and the tree doubles per group.
    // Group k copies the 2^k - 1 nodes of group k - 1.
    constexpr int GROUPS = 24;
    Bytes nodes = GroupElement({});
    // The first mention of group k - 1 moves it and the second copies it. The trees have 1, 3, 7
    // and 15 nodes, so each group posts one copy.
    for (int k = 1; k < GROUPS; ++k) nodes.I32s({0, 0, -1, 2, -1, 2, k - 1, k - 1});
    const std::string file = NodesFile(GROUPS, nodes);
    auto parsed = ParseCsb(file, false);
    EXPECT_FALSE(parsed->ok);
    // The limit is a fixed allowance plus a number of nodes per byte, so a small file cannot ask
    // for as many copies as a large one.
    const std::uint64_t allowed = CSBParser::COPY_ALLOWANCE_NODES + CSBParser::COPIED_NODES_PER_FILE_BYTE * file.size();
    // Makes sure that the limit by file size is the one under test. If it reached the overall
    // maximum, the checks below would measure the wrong limit.
    ASSERT_LT(allowed, CSBParser::MAX_COPIED_NODES);
    const std::size_t copies = parsed->requests.Count(Event::SCENE_NODE_COPY);
    ASSERT_GT(copies, 0u);
    std::uint64_t copied = 0;
    // Adds up the nodes in the copies that were posted. Three copies are 1 + 3 + 7 = 11 nodes.
    for (std::size_t k = 1; k <= copies; ++k) copied += (std::uint64_t(1) << k) - 1;
    EXPECT_LE(copied, allowed);
    // The copy that would have passed the limit is the one refused.
    EXPECT_GT(copied + (std::uint64_t(1) << (copies + 1)) - 1, CSBParser::COPY_ALLOWANCE_NODES);
    EXPECT_TRUE(log.Contains("<IOCSB>The file shares its nodes into more than "));
    // The message also has to name the file it is about.
    EXPECT_TRUE(log.Contains("), in 'model.csb'"));
}

// ---- groups that name further files ------------------------------------------------------------------

class NamedFiles : public CSBParserTest {
protected:
    // Builds one childless group per name and parses them as a file in the models folder. The
    // chain of importing files and the number of further files that may still be started are set
    // as if other files had led here.
    std::unique_ptr<Parsed> ParseNames(std::initializer_list<std::string> names, std::vector<wxString> importingFiles = {},
                                       std::int32_t budget = CSBParser::MAX_IMPORTED_FILES)
    {
        Bytes nodes;
        for (const std::string& name : names) nodes.Append(GroupElement({}, name));
        auto parsed = std::make_unique<Parsed>();
        NewParsed(*parsed);
        CSBImport import = ImportInto(*parsed, Folder());
        import.importingFiles = std::move(importingFiles);
        import.importBudget = std::make_shared<std::atomic<std::int32_t>>(budget);
        // The groups are only asked for their imports, so the requests are not applied and the
        // named files need not exist.
        ParseInto(*parsed, NodesFile(std::int32_t(names.size()), nodes), std::move(import), false);
        return parsed;
    }
    // The models folder lies inside the temporary one, so a name with ".." still ends within the
    // test's own directory. The closing slash lets tests append a file name directly.
    wxString Folder() const { return wxString::FromUTF8((dir.Path() / "models").string() + "/"); }
    wxString Canonical(const std::string& name) const
    {
        // weakly_canonical resolves ".." and links but accepts paths whose last parts do not
        // exist, which a plain canonical would reject. The expected chain entries must be in this
        // form to compare equal.
        return wxString::FromUTF8(std::filesystem::weakly_canonical(dir.Path() / "models" / name).string());
    }

    TempDir dir;
};

TEST_F(NamedFiles, AGroupNamedAfterAFileImportsItUnderTheGroup)
{
    std::filesystem::create_directories(dir.Path() / "models" / "parts");
    // A name counts as a file only when " (file)" is at its very end. The third name has an x
    // behind it, so it remains an ordinary group.
    auto parsed = ParseNames({"door.wrl (file)", "parts/hinge.wrl (file)", "plain (file)x"});
    ASSERT_TRUE(parsed->ok);
    const auto names = parsed->requests.Of<Event::SCENE_NODE_NAME_SET>();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].text, "door.wrl (file)");
    ASSERT_EQ(parsed->requests.imports.size(), 2u);
    // The .wrl ending in the name becomes .csb, looked for in the folder of the importing file.
    EXPECT_EQ(parsed->requests.imports[0].path, Folder() + "door.csb");
    EXPECT_EQ(parsed->requests.imports[0].parent, names[0].nodeID);
    // The importing file adds itself to the chain it hands on, which is how a later file can
    // notice that it would come round to this one again.
    EXPECT_EQ(parsed->requests.imports[0].importingFiles, std::vector<wxString>{Canonical("model.csb")});
    EXPECT_EQ(parsed->requests.imports[1].path, Folder() + "parts/hinge.csb");
}

TEST_F(NamedFiles, AFileNeverImportsItselfAnAncestorOrAFileOutsideItsFolder)
{
    // The second case spells the file's own path differently, so comparing the names as written
    // would miss it. In the last case MAX_NESTED_FILES - 1 ancestors and the file itself fill the
    // chain. The file next.csb is none of them, so only the depth can refuse it.
    const struct {
        const char* what;
        std::string name;
        std::vector<wxString> importingFiles;
        const char* why;
    } cases[] = {
        {"itself", "model.wrl (file)", {}, "it would import itself again"},
        {"itself through another path", "../models/model.wrl (file)", {}, "it would import itself again"},
        {"an ancestor", "top.wrl (file)", {Canonical("top.csb")}, "it would import itself again"},
        {"a folder above", "../secret.wrl (file)", {}, "it lies outside the folder of the file that names it"},
        {"a chain too deep", "next.wrl (file)", std::vector<wxString>(CSBParser::MAX_NESTED_FILES - 1, Canonical("a.csb")),
         "files name further files more than 8 deep"},
    };
    for (const auto& c : cases) {
        log.Clear();
        auto parsed = ParseNames({c.name}, c.importingFiles);
        EXPECT_TRUE(parsed->ok) << c.what;   // the rest of the file still counts
        EXPECT_TRUE(parsed->requests.imports.empty()) << c.what;
        EXPECT_TRUE(log.Contains(std::string("is not imported: ") + c.why)) << c.what;
    }
}

TEST_F(NamedFiles, AChainStartsOnlySoManyFiles)
{
    // Three names with a budget of two: the first two are started and the third is refused.
    auto parsed = ParseNames({"a.wrl (file)", "b.wrl (file)", "c.wrl (file)"}, {}, 2);
    EXPECT_EQ(parsed->requests.imports.size(), 2u);
    // The message states the full limit of 256 even though this test starts with a budget of 2.
    EXPECT_TRUE(log.Contains("is not imported: the import has started 256 further files already"));
}

// ---- materials and appearances -----------------------------------------------------------------------

TEST_F(CSBParserTest, MaterialsTexturesAndTextureGenerationBecomeTheAppearancesMaterials)
{
    Bytes texgen;
    // The codes 3 and 5 are for s and t and are expected as eye and sphere generation. The eight
    // floats are two planes, one for each direction.
    texgen.I32s({0, -1, 3, 5}).Zeros(8).F32s({1, 2, 3, 4, 5, 6, 7, 8}).Zeros(32);
    const float scaleU[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Three of the four appearances are called paint, so two of them have to be renamed. Each
    // appearance also gives only some of its fields, so its mask decides what is read.
    Bytes appearances = AppearanceRecord({.material = 0, .name = "paint"});
    appearances.Append(AppearanceRecord({.material = 1, .texture = 0, .texgen = 0, .textureMode = 5, .name = "wood"}));
    appearances.Append(AppearanceRecord({.texture = 1, .blendSource = 6, .name = "paint"}));
    appearances.Append(AppearanceRecord({.texture = 0, .blendDestination = 12, .textureMatrix = scaleU, .name = "paint"}));
    const std::string file = CsbFile()
                                 .List(0, 2, MaterialRecord("", {1, 0, 0}, 0.5f, 0.25f).Append(MaterialRecord("m", {0, 1, 0})))
                                 .List(1, 2, TextureRecord("wood.png", 10, 1, 1, 1).Append(TextureRecord("grain.png", 2, 2, 2, 2, "named")))
                                 .List(2, 1, texgen)
                                 .List(3, 4, appearances)
                                 .End()
                                 .Data();
    auto parsed = ParseCsb(file, false);
    ASSERT_TRUE(parsed->ok);
    const auto added = parsed->requests.Of<Event::SCENE_MATERIAL_ADD>();
    ASSERT_EQ(added.size(), 4u);
    const Material& paint = *added[0].material;
    EXPECT_EQ(paint.name, "paint");
    // The fourth component is one less the transparency: 1 - 0.25 = 0.75.
    EXPECT_EQ(paint.diffuse, (Vector4{1, 0, 0, 0.75f}));
    EXPECT_EQ(paint.ambient, (Vector4{0.1f, 0.2f, 0.3f, 1}));
    // Shininess goes from the file's range of 0 to 1 to the material's 0 to 128, so 0.5 becomes
    // 64.
    EXPECT_EQ(paint.shininess, 64);
    EXPECT_TRUE(paint.renderStateFlags & Material::RENDER_BLENDED);   // transparency 0.25
    // The appearance gives no blend codes. The pair follows from the transparency alone.
    EXPECT_EQ(paint.blendSource, Material::BLEND_SRC_ALPHA);
    EXPECT_EQ(paint.blendDestination, Material::BLEND_ONE_MINUS_SRC_ALPHA);

    const Material& wood = *added[1].material;
    EXPECT_EQ(wood.name, "wood");
    EXPECT_EQ(wood.imageName, "wood.png");
    // The record of material 1 holds an ambient of 0.1, 0.2, 0.3 as well, but unlike paint this
    // appearance has a texture, and its ambient is expected to be zero.
    EXPECT_EQ(wood.ambient, (Vector4{0, 0, 0, 0}));
    // Repeat in s, clamp in t, point filters, decal mode, eye generation in s and sphere in t.
    EXPECT_EQ(wood.textureFlags, 0x1 | 0x8 | 0x40 | 0x100 | 0x10 | 0x1000 | 0x10000 | 0x200000);
    EXPECT_EQ(wood.texturePlanes[0], (Vector4{1, 2, 3, 4}));
    EXPECT_FALSE(wood.renderStateFlags & Material::RENDER_BLENDED);

    const Material& second = *added[2].material;
    EXPECT_EQ(second.name, "paint_0");
    EXPECT_EQ(second.blendSource, 0x302);
    EXPECT_EQ(second.blendDestination, Material::BLEND_NONE);
    EXPECT_EQ(added[3].material->name, "paint_1");
    EXPECT_TRUE(log.Has("<IOCSB>Appearance 3: unknown blend destination code 12 is ignored", LOG_WARNING));
    // A texture record with a name of its own only causes a warning. The image is still loaded
    // from the file name, as the last check shows.
    EXPECT_TRUE(log.Has("<IOCSB>Unknown tex name named", LOG_WARNING));
    // Each texture file is loaded once, however many appearances use it.
    EXPECT_EQ(parsed->requests.textures, (std::vector<wxString>{"wood.png", "grain.png"}));
}

TEST_F(CSBParserTest, UniqueNamesShareOneCounter)
{
    UniqueNames names;
    std::vector<wxString> got;
    for (const char* name : {"paint", "paint", "wood", "wood", "paint"}) got.push_back(names.MakeUnique(name));
    // The counter belongs to the object and not to the name: it moves on with each suffix given
    // out. The second paint takes 0, the second wood 1 and the third paint 2, so wood_0 and
    // paint_1 never appear.
    EXPECT_EQ(got, (std::vector<wxString>{"paint", "paint_0", "wood", "wood_1", "paint_2"}));
}

TEST_F(CSBParserTest, AppearanceRecordsHaveTheSizeOfTheirVersion)
{
    // Records from before version -894 are only stepped over and give a default material with a
    // warning. The size does not simply grow with the version: it is 264 bytes at -892 and 224 at
    // -868.
    const struct {
        std::int32_t version;
        std::size_t bytes;
        bool decoded;
    } cases[] = {{-996, 124, false}, {-995, 136, false}, {-900, 212, false}, {-895, 216, false},
                 {-894, 256, true},  {-892, 264, true},  {-868, 224, true}};
    for (const auto& c : cases) {
        log.Clear();
        // The material is given by the mask bit of its version.
        const Bytes material = MaterialRecord("", {0, 0, 1});
        Bytes appearance = AppearanceRecord({.material = 0, .name = "blue"}, c.bytes);
        // In version -894 the bit for the material is 7 and not 24. The whole mask is replaced, so
        // bit 7 is the only one cleared.
        if (c.version == -894) {
            std::uint64_t mask = ~(std::uint64_t(1) << 7);
            std::memcpy(appearance.data.data() + 8, &mask, 8);
        }
        auto parsed = ParseCsb(CsbFile(c.version).List(0, 1, material).List(3, 1, appearance).List(17, 1, GroupElement({})).End().Data(),
                               false);
        ASSERT_TRUE(parsed->ok) << c.version;
        const auto added = parsed->requests.Of<Event::SCENE_MATERIAL_ADD>();
        ASSERT_EQ(added.size(), 1u) << c.version;
        // The name lies behind the record, so reading "blue" proves the size even where the fields
        // are not decoded.
        EXPECT_EQ(added[0].material->name, "blue") << c.version;
        const Vector4 expected = c.decoded ? Vector4{0, 0, 1, 1} : Vector4{0, 0, 0, 1};
        EXPECT_EQ(added[0].material->diffuse, expected) << c.version;
        EXPECT_EQ(log.Has("<IOCSB>load_appearance_bitmask32", LOG_WARNING), !c.decoded) << c.version;
    }
}

// ---- data arrays and geometry ------------------------------------------------------------------------

TEST_F(CSBParserTest, DataArraysOfTheWrongKindStopTheLoad)
{
    // List 6 holds normals, three floats each and kind 2. An array of kind 3 has four floats per
    // element and would give wrong normals if it were let through.
    auto parsed = ParseCsb(CsbFile().List(6, 1, FloatArray(3, 1, {0, 0, 1, 0})).List(17, 1, GroupElement({})).End().Data());
    EXPECT_FALSE(parsed->ok);
    EXPECT_TRUE(log.Has("<IOCSB>Data array 0 of list 6 holds elements of kind 3, which the list cannot hold", LOG_ERROR));
    // The load stops at the bad array, so the group in the later list is never reached.
    EXPECT_EQ(parsed->requests.Count(Event::SCENE_NODE_ADD), 0u);
}

// A file of arrays (ten coordinates (i, 0, 0), three normals, three texture coordinates, the index sets
// {0, 2, 5}, {1, 1, 1}, {2, 1, 0} and {0, 12}), one geometry-set list and a shape that shows its sets.
std::string GeosetFile(std::int32_t listType, const Bytes& sets, std::int32_t setCount = 1)
{
    Bytes coords;
    // The header is written by hand because the ten coordinates come from a loop, which
    // FloatArray's braced list cannot take.
    coords.I32s({0, -1, 2, 10, 10});
    for (int i = 0; i < 10; ++i) coords.F32s({float(i), 0, 0});
    Bytes normals;
    normals.I32s({0, -1, 2, 3, 3}).F32s({1, 0, 0, 0, 1, 0, 0, 0, 1});
    const Bytes texcoords = FloatArray(1, 3, {0.5f, 0.25f, 1, 1, 0, 0});
    Bytes indices = IndexArray({0, 2, 5});
    indices.Append(IndexArray({1, 1, 1})).Append(IndexArray({2, 1, 0})).Append(IndexArray({0, 12}));
    // Each entry of list 16 is a pair: the type of a list and the index of an element in it.
    Bytes georefs;
    for (std::int32_t i = 0; i < setCount; ++i) georefs.I32s({listType, i});
    return CsbFile()
        .List(4, 1, coords)
        .List(6, 1, normals)
        .List(7, 1, texcoords)
        .List(8, 4, indices)
        .List(listType, setCount, sets)
        .List(16, setCount, georefs)
        .List(17, 1, ShapeElement(-1, {0}))
        .End()
        .Data();
}

// Returns a reference into geometry that parsed keeps alive, so parsed must outlive it. The count
// is only expected, which does not stop the test; at() then throws if nothing was posted, where
// plain indexing would be undefined.
const GeometryTriangles& OnlyGeometry(const Parsed& parsed)
{
    const auto added = parsed.requests.Of<Event::SCENE_GEOMETRY_ADD>();
    EXPECT_EQ(added.size(), 1u);
    return static_cast<const GeometryTriangles&>(*added.at(0).geometry);
}

TEST_F(CSBParserTest, GeometrySetsShareOrFlattenTheirIndices)
{
    using P = GeometryTriangles::Primitive;
    std::vector<Vector3> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({float(i), 0, 0});
    const std::vector<std::uint32_t> tenIndices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The coordinates that index set {0, 2, 5} picks from the ten.
    const std::vector<Vector3> corners = {{0, 0, 0}, {2, 0, 0}, {5, 0, 0}};
    // The list type chooses the primitive, and the index sets decide whether arrays are shared. If
    // one set serves all, the vertices are kept up to the largest index: {0, 2, 5} keeps six. If
    // they differ, each corner becomes a vertex: texture set {2, 1, 0} turns the three pairs
    // round. A primitive records its first index, a running sum of the lengths, so strips of 4, 5
    // and 3 start at 0, 4 and 9; the last length adds no start.
    const struct {
        const char* what;
        std::int32_t listType;
        Bytes set;
        std::vector<Vector3> vertices;
        std::vector<std::uint32_t> indices;
        std::vector<Vector3> normals;
        std::vector<Vector2> texCoords;
        std::vector<P> primitives;
    } cases[] = {
        {"coordinates alone", 14, GeosetElement(68, {.coords = 0}), ten, tenIndices, {}, {}, {P{0, GeometryTriangles::TRI_LIST}}},
        {"one index set for coordinates and normals: the arrays up to its largest entry", 14,
         GeosetElement(68, {.coords = 0, .coordIndices = 0, .normalIndices = 0}),
         {ten.begin(), ten.begin() + 6}, {0, 2, 5}, {}, {}, {P{0, GeometryTriangles::TRI_LIST}}},
        {"a normal index set of its own: a vertex per corner", 14,
         GeosetElement(68, {.coords = 0, .normals = 0, .coordIndices = 0, .normalIndices = 1}), corners, {0, 1, 2},
         std::vector<Vector3>(3, Vector3{0, 1, 0}), {}, {P{0, GeometryTriangles::TRI_LIST}}},
        {"texture coordinates with an index set of their own and no normals", 13,
         GeosetElement(68, {.coords = 0, .texcoords = 0, .coordIndices = 0, .texcoordIndices = 2}), corners, {0, 1, 2}, {},
         {{0, 0}, {1, 1}, {0.5f, 0.25f}}, {P{0, GeometryTriangles::QUADS}}},
        {"an index set beyond the index arrays counts as none", 14, GeosetElement(68, {.coords = 0, .coordIndices = 4}), ten,
         tenIndices, {}, {}, {P{0, GeometryTriangles::TRI_LIST}}},
        {"strips of 4, 5 and 3", 15, GeosetElement(72, {.coords = 0}, {4, 5, 3}, 68), ten, tenIndices, {}, {},
         {P{0, GeometryTriangles::TRI_STRIP}, P{4, GeometryTriangles::TRI_STRIP}, P{9, GeometryTriangles::TRI_STRIP}}},
        {"fans without lengths", 23, GeosetElement(72, {.coords = 0}, {}, 68), ten, tenIndices, {}, {},
         {P{0, GeometryTriangles::TRI_FAN}}},
    };
    for (const auto& c : cases) {
        auto parsed = ParseCsb(GeosetFile(c.listType, c.set), false);
        // Ends the test here on failure, since the mesh below exists only after a good read.
        ASSERT_TRUE(parsed->ok) << c.what;
        const GeometryTriangles& mesh = OnlyGeometry(*parsed);
        EXPECT_EQ(mesh.vertices, c.vertices) << c.what;
        EXPECT_EQ(mesh.indices, c.indices) << c.what;
        EXPECT_EQ(mesh.normals, c.normals) << c.what;
        EXPECT_EQ(mesh.texCoords, c.texCoords) << c.what;
        EXPECT_EQ(mesh.primitives, c.primitives) << c.what;
    }
}

TEST_F(CSBParserTest, GeometrySetsThatPointPastTheirArraysAreRefused)
{
    // The limits come from GeosetFile: ten coordinates, three normals and ten indices when no
    // index set is given. Index set 3 holds a 12, past the coordinates. Index set 0 holds a 5,
    // fine for coordinates but past the normals. Strips of 40 and 1 would start the second at 40.
    // Bad normals cost only the normals, while a bad index or length costs the whole set.
    const struct {
        const char* what;
        std::int32_t listType;
        Bytes set;
        const char* message;
        int level;
        bool keepsVertices;   // only the normals are left out
    } cases[] = {
        {"an index past the coordinates", 14, GeosetElement(68, {.coords = 0, .coordIndices = 3}),
         "<IOCSB>Geometry set 0 of list 14 is refused: its indices run past its coordinates", LOG_ERROR, false},
        {"a vertex per corner, an index past the coordinates", 14,
         GeosetElement(68, {.coords = 0, .normals = 0, .coordIndices = 3, .normalIndices = 0}),
         "<IOCSB>Geometry set 0 of list 14 is refused: its indices run past its coordinates", LOG_ERROR, false},
        {"normals shorter than the vertices", 14, GeosetElement(68, {.coords = 0, .normals = 0}),
         "<IOCSB>Geometry set 0 of list 14: its normals do not cover its vertices and are left out", LOG_WARNING, true},
        {"a normal index past the normals", 14,
         GeosetElement(68, {.coords = 0, .normals = 0, .coordIndices = 0, .normalIndices = 0}),
         "<IOCSB>Geometry set 0 of list 14: its normals do not cover its vertices and are left out", LOG_WARNING, true},
        {"strips longer than the indices", 15, GeosetElement(72, {.coords = 0}, {40, 1}, 68),
         "<IOCSB>Geometry set 0 of list 15 is refused: its strip lengths do not fit its indices", LOG_ERROR, false},
        {"a negative strip length", 10, GeosetElement(76, {.coords = 0}, {2, -3, 1}, 72),
         "<IOCSB>Geometry set 0 of list 10 is refused: its strip lengths do not fit its indices", LOG_ERROR, false},
    };
    for (const auto& c : cases) {
        log.Clear();
        auto parsed = ParseCsb(GeosetFile(c.listType, c.set));
        EXPECT_TRUE(parsed->ok) << c.what;   // the rest of the file still counts
        EXPECT_TRUE(log.Has(c.message, c.level)) << c.what;
        // A refused set still leads to one geometry request for its shape, with an empty mesh.
        const GeometryTriangles& mesh = OnlyGeometry(*parsed);
        EXPECT_EQ(mesh.vertices.empty(), !c.keepsVertices) << c.what;
        // True in both kinds of case: either the normals were dropped or the whole set was.
        EXPECT_TRUE(mesh.normals.empty()) << c.what;
        // What reaches the scene is always a geometry the scene accepts.
        wxString why;
        EXPECT_TRUE(mesh.Validate(why)) << c.what << ": " << why;
    }
}

TEST_F(CSBParserTest, ShapesMergeTheirGeometrySetsAndApplyTheirTextureMatrix)
{
    const float scaleU[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Bytes sets = GeosetElement(68, {.coords = 0, .texcoords = 0, .coordIndices = 0, .texcoordIndices = 0});
    // The second set uses the other coordinate array and has neither indices nor texture
    // coordinates, so the merge has to make up for both.
    sets.Append(GeosetElement(68, {.coords = 1}));
    sets.Append(GeosetElement(68, {.coords = 1}, {}, 0, 0));   // a set count of 0: no set
    Bytes coords = FloatArray(2, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    coords.Append(FloatArray(2, 4, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1}));
    // The shape names six georefs, of which only 0 and 1 give geometry. Entry 2 has the list type
    // -1, entry 3 leads to the set with count 0, entry 4 names list 0, which holds materials, and
    // 9 is past the list. These must be passed over without failing the file.
    const std::string file = CsbFile()
                                 .List(3, 1, AppearanceRecord({.textureMatrix = scaleU, .name = "uv"}))
                                 .List(4, 2, coords)
                                 .List(7, 1, FloatArray(1, 3, {0.5f, 0.25f, 0, 0, 1, 1}))
                                 .List(8, 1, IndexArray({0, 1, 2}))
                                 .List(14, 3, sets)
                                 .List(16, 5, Bytes().I32s({14, 0, 14, 1, -1, 7, 14, 2, 0, 0}))
                                 .List(17, 2, ShapeElement(0, {0, 1, 2, 3, 4, 9}).Append(ShapeElement(0, {1}, "part_shadow")))
                                 .End(0)
                                 .Data();
    auto parsed = ParseCsb(file);
    ASSERT_TRUE(parsed->ok);
    EXPECT_EQ(parsed->requests.Count(Event::SCENE_NODE_ADD), 1u);   // the shadow shape posts nothing
    const auto added = parsed->requests.Of<Event::SCENE_GEOMETRY_ADD>();
    ASSERT_EQ(added.size(), 1u);
    const auto& mesh = static_cast<const GeometryTriangles&>(*added[0].geometry);
    // Three vertices from the first set and four from the second.
    ASSERT_EQ(mesh.vertices.size(), 7u);
    // The indices of the second set are moved up by the three vertices before them: 0 to 3 become
    // 3 to 6.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(mesh.texCoords.size(), 7u);
    EXPECT_EQ(mesh.texCoords[0], (Vector2{1, 0.25f}));   // u scaled by 2
    EXPECT_EQ(mesh.texCoords[2], (Vector2{2, 1}));
    EXPECT_EQ(mesh.texCoords[3], (Vector2{0, 0}));       // the second set has none
    const auto materials = parsed->requests.Of<Event::SCENE_NODE_MATERIAL_SET>();
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0].text, "uv");

    const auto nodes = parsed->Nodes();
    ASSERT_EQ(nodes.size(), 1u);
    const auto& node = static_cast<const GeometryNode&>(*nodes[0]);
    // The request alone is not enough: the node in the scene must point at this very geometry, and
    // at the material found under the appearance's name.
    EXPECT_EQ(node.geometryID.load(), added[0].geometry->id);
    EXPECT_EQ(node.materialID.load(), parsed->scene->GetMaterialID("uv"));
}

TEST_F(CSBParserTest, OneArrayFeedsSeveralSetsAndOneSetSeveralShapes)
{
    // The first set and the first shape take what they use over whole; the others must still see it.
    const float scaleU[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The first set leaves out the texture index set and the second names the same one as for its
    // coordinates. Both describe the same triangle.
    Bytes sets = GeosetElement(68, {.coords = 0, .texcoords = 0, .coordIndices = 0});
    sets.Append(GeosetElement(68, {.coords = 0, .texcoords = 0, .coordIndices = 0, .texcoordIndices = 0}));
    // The order is deliberate. The shape with the texture matrix stands between two without it, so
    // a matrix applied to shared data in place would show up in the third shape.
    Bytes shapes = ShapeElement(-1, {0}, "first");
    shapes.Append(ShapeElement(0, {0}, "scaled"));
    shapes.Append(ShapeElement(-1, {0, 1}, "both"));
    const std::string file = CsbFile()
                                 .List(3, 1, AppearanceRecord({.textureMatrix = scaleU, .name = "uv"}))
                                 .List(4, 1, FloatArray(2, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}))
                                 .List(7, 1, FloatArray(1, 3, {0.5f, 0.25f, 0, 0, 1, 1}))
                                 .List(8, 1, IndexArray({0, 1, 2}))
                                 .List(14, 2, sets)
                                 .List(16, 2, Bytes().I32s({14, 0, 14, 1}))
                                 .List(17, 3, shapes)
                                 .End(2)
                                 .Data();
    auto parsed = ParseCsb(file, false);
    ASSERT_TRUE(parsed->ok);
    const auto added = parsed->requests.Of<Event::SCENE_GEOMETRY_ADD>();
    ASSERT_EQ(added.size(), 3u);
    const std::vector<Vector3> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<Vector2> uv = {{0.5f, 0.25f}, {0, 0}, {1, 1}};
    const auto& first = static_cast<const GeometryTriangles&>(*added[0].geometry);
    EXPECT_EQ(first.vertices, corners);
    EXPECT_EQ(first.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(first.texCoords, uv);
    const auto& scaled = static_cast<const GeometryTriangles&>(*added[1].geometry);
    EXPECT_EQ(scaled.vertices, corners);
    // Only u is doubled: 0.5 becomes 1 and 1 becomes 2, while v stays.
    EXPECT_EQ(scaled.texCoords, (std::vector<Vector2>{{1, 0.25f}, {0, 0}, {2, 1}}));
    const auto& both = static_cast<const GeometryTriangles&>(*added[2].geometry);
    std::vector<Vector3> twice = corners;
    twice.insert(twice.end(), corners.begin(), corners.end());
    EXPECT_EQ(both.vertices, twice);
    // The second copy of the triangle is moved up by three, the number of vertices before it.
    EXPECT_EQ(both.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    std::vector<Vector2> uvTwice = uv;
    uvTwice.insert(uvTwice.end(), uv.begin(), uv.end());
    EXPECT_EQ(both.texCoords, uvTwice);
}

TEST_F(CSBParserTest, BoxesAreBuiltAndOtherPrimitivesAndAnimationSteppedOver)
{
    Bytes box;
    box.I32s({0, 0, 0, 0}).F32s({2, 2, 2, 1, 2, 3});
    Bytes sprite;
    // The name length, 76 zero bytes and the name: a record of 80 bytes followed by six letters.
    sprite.I32(6).Zeros(76).Text("sprite");
    Bytes interpolators;
    // Each has two keys and one value of three floats, 20 + 8 + 12 = 40 bytes. Over a thousand
    // elements even a small error in the size would carry the reader far off.
    for (int i = 0; i < 1000; ++i) interpolators.I32s({0, 0, 0, 2, 1}).F32s({0, 1}).F32s({1, 2, 3});
    const std::string file = CsbFile()
                                 .List(18, 1, box)
                                 .List(22, 1, sprite)
                                 .List(30, 1000, interpolators)
                                 .List(16, 2, Bytes().I32s({18, 0, 22, 0}))
                                 .List(17, 1, ShapeElement(-1, {0, 1}))
                                 .End()
                                 .Data();
    auto parsed = ParseCsb(file, false);
    ASSERT_TRUE(parsed->ok);
    EXPECT_TRUE(log.Has("<IOCSB>load_sprite", LOG_WARNING));
    // Counted by hand because one match in the log would not show that each of the thousand
    // elements gave its warning.
    std::size_t warnings = 0;
    for (const LogRecord& r : log.Records()) warnings += r.text == "<IOCSB>load_posinterp";
    EXPECT_EQ(warnings, 1000u);
    const auto added = parsed->requests.Of<Event::SCENE_GEOMETRY_ADD>();
    // The shape names a box and a sprite, but only the box yields geometry, so there is one
    // request and not two.
    ASSERT_EQ(added.size(), 1u);
    auto& mesh = static_cast<GeometryTriangles&>(*added[0].geometry);
    // The posted mesh is not relied on to have its bounds yet, so they are computed here.
    mesh.UpdateBoundingBox();
    // The box is given by size and centre: 1, 2, 3 less half of 2 in each direction is 0, 1, 2,
    // and plus half is 2, 3, 4.
    EXPECT_EQ(mesh.boundingBox.min, (Vector3{0, 1, 2}));
    EXPECT_EQ(mesh.boundingBox.max, (Vector3{2, 3, 4}));
}

// A dropped record: its size with counts at offsets (count, element size), the arrays, and a name.
Bytes Dropped(std::size_t recordBytes, std::vector<std::pair<std::size_t, std::size_t>> arrays, const std::string& name)
{
    std::string record(recordBytes, '\0');
    const auto length = std::int32_t(name.size());
    std::memcpy(record.data(), &length, 4);
    std::size_t arrayBytes = 0;
    for (const auto& [offset, elementBytes] : arrays) {
        // Each array gets two elements, enough for a wrong element size to change the total. A
        // 20-byte record with arrays of 4 and 12 bytes per element and the name "n" comes to 20 +
        // 8 + 24 + 1 = 53 bytes.
        const std::int32_t count = 2;
        std::memcpy(record.data() + offset, &count, 4);
        arrayBytes += 2 * elementBytes;
    }
    Bytes b;
    b.data = record;
    return b.Zeros(arrayBytes).Text(name);
}

TEST_F(CSBParserTest, EveryListTypeIsSteppedOverExactly)
{
    // The sizes here are what the reader must agree with, byte for byte, for each type and
    // version. The two list 14 and 15 cases at -899 and -898 lie on either side of the version
    // that brought the trailer.
    const struct {
        std::int32_t type;
        std::int32_t version;
        Bytes element;
    } cases[] = {
        {5, -868, Bytes().I32s({3, -1, 2, 3, 3}).Zeros(36).Text("rgb")},
        {5, -868, Bytes().I32s({4, -1, 3, 1, 1}).Zeros(16).Text("rgba")},
        {9, -868, GeosetElement(72, {})},
        {10, -868, GeosetElement(76, {}, {2, 2}, 72)},
        {11, -868, GeosetElement(72, {})},
        {12, -868, GeosetElement(72, {}, {3}, 68)},
        {13, -868, GeosetElement(68, {})},
        {14, -899, GeosetElement(68, {}, {}, 0, 1, false)},   // older files: no trailer
        {15, -898, GeosetElement(72, {}, {3, 1}, 68)},
        {23, -868, GeosetElement(72, {}, {4}, 68)},
        {18, -868, Dropped(40, {}, "box")},
        {19, -868, Dropped(44, {}, "cone")},
        {20, -868, Dropped(48, {}, "cylinder")},
        {21, -868, Dropped(32, {}, "sphere")},
        {22, -868, Dropped(80, {}, "sprite")},
        {26, -868, Bytes().I32(7).Zeros(20)},   // no name, whatever the first word says
        {27, -868, Bytes().I32(7).Zeros(4)},
        {28, -868, Dropped(20, {{12, 4}, {16, 12}}, "n")},
        {29, -868, Dropped(20, {{12, 4}, {16, 16}}, "o")},
        {31, -868, Dropped(20, {{12, 4}, {16, 4}}, "s")},
        {32, -868, Dropped(20, {{12, 4}, {16, 12}}, "c")},
        {33, -868, Dropped(20, {{12, 4}, {16, 12}}, "k")},
        {34, -868, Dropped(24, {{8, 4}, {12, 4}, {16, 4}, {20, 12}}, "m3")},
        {35, -868, Dropped(24, {{8, 4}, {12, 4}, {16, 4}, {20, 16}}, "m4")},
        {36, -868, Dropped(16, {{12, 12}}, "s3")},
        {37, -868, Dropped(16, {{12, 16}}, "s4")},
        {38, -868, Dropped(28, {{12, 4}, {16, 4}, {20, 64}, {24, 12}}, "t")},
        {39, -868, Dropped(80, {{76, 4}}, "spline")},
        {40, -868, Dropped(40, {}, "clock")},
    };
    for (const auto& c : cases) {
        log.Clear();
        // Two elements in a row, so that a wrong size already spoils the second one and not just
        // the list after it.
        Bytes twice = c.element;
        twice.Append(c.element);
        auto parsed = ParseCsb(CsbFile(c.version).List(c.type, 2, twice).List(17, 1, GroupElement({}, "after")).End().Data(), false);
        EXPECT_TRUE(parsed->ok) << "list " << c.type;
        const auto names = parsed->requests.Of<Event::SCENE_NODE_NAME_SET>();
        ASSERT_EQ(names.size(), 1u) << "list " << c.type;
        // The name comes out right only if both elements were left at their exact ends.
        EXPECT_EQ(names[0].text, "after") << "list " << c.type;
    }
}

// A node element of a named type with the bytes that follow its name, then a group after it.
TEST_F(CSBParserTest, EveryNamedTypeIsSteppedOverExactly)
{
    // A shape record of six words without its kind code, with no appearance and no georefs. The
    // curve and surface types begin with it, straight behind their 32-byte name.
    const Bytes shape = Bytes().I32s({0, -1, 2, -1, -1, 0});
    // The header size is a parameter because it is 120 bytes for most curves, but 104 for the
    // opDisCurve types and for files of version -890.
    const auto curve = [&](std::size_t header) { return Bytes().Append(shape).Zeros(header); };
    // A surface header without trims and without the point block (its word at 104 is negative).
    const auto surface = [&] { return Bytes().Append(shape).Zeros(104).I32(-1).Zeros(52); };
    // The bytes behind a name depend on counts inside them. opPolyScalar of degree 1 has two
    // coefficients of 8 bytes, 16 in all. The longer opSphere case has zero instead of a negative
    // word at 104, so the point block has to be read as well.
    const struct {
        const char* type;
        std::int32_t version;
        Bytes after;
    } cases[] = {
        {"opCircle2d", -868, curve(120).Zeros(8)},
        {"opCircle2d", -890, curve(104).Zeros(8)},   // older curve headers
        {"opCircle3d", -868, curve(120).Zeros(8)},
        {"opLine2d", -868, curve(120).Zeros(48)},
        {"opLine3d", -868, curve(120).Zeros(64)},
        {"opOrientedLine3d", -868, curve(120).Zeros(88)},
        {"opSuperQuadCurve2d", -868, curve(120).Zeros(16)},
        {"opSuperQuadCurve3d", -868, curve(120).Zeros(16)},
        {"opCompositeCurve3d", -868, curve(120).I32s({0, 0})},
        {"opNurbCurve2d", -868, curve(120).I32s({2, 1}).Zeros(5 * 8)},
        {"opNurbCurve3d", -868, curve(120).I32s({2, 1}).Zeros(6 * 8)},
        {"opHsplineCurve2d", -868, curve(120).I32(2).Zeros(2 * 40)},
        {"opHsplineCurve3d", -868, curve(120).I32(1).Zeros(56)},
        {"opPieceWisePolyCurve2d", -868, curve(120).I32s({2, 1, 2, 0}).Zeros(3 * 16 + 2 * 16)},
        {"opPieceWisePolyCurve3d", -868, curve(120).I32s({1, 2, 0}).Zeros(2 * 24 + 16)},
        {"opDisCurve2d", -868, curve(104).I32(1).Zeros(16)},
        {"opDisCurve3d", -868, curve(104).I32(1).Zeros(24)},
        {"opPlane", -868, surface().Zeros(104)},
        {"opSphere", -868, surface().Zeros(8)},
        {"opSphere", -868, Bytes().Append(shape).Zeros(160).Zeros(8).I32(1).Zeros(8).U64(2).Zeros(24).Zeros(8)},   // points
        {"opCone", -868, surface().Zeros(16)},
        {"opCylinder", -868, surface().Zeros(16)},
        {"opTorus", -868, surface().Zeros(16)},
        {"opNurbSurface", -868, surface().I32s({2, 2, 1, 1}).Zeros(8).Zeros(8 * 8)},
        {"opHsplineSurface", -868, surface().I32s({1, 2}).Zeros(8).Zeros(27 * 8)},
        {"opPieceWisePolySurface", -868, surface().I32s({1, 2, 1, 2, 3, 1}).Zeros(5 * 24)},
        {"opCoons", -868, surface().I32s({0, 0, 0, 0})},
        {"opRuled", -868, surface().I32s({0, 0})},
        {"opSweptSurface", -868, surface().I32s({0, 1, 0, 0, 0}).I32(0)},
        {"opFrenetSweptSurface", -868, surface().I32s({0, 0, 0, 0, 0})},
        {"opPolyScalar", -868, Bytes().I32(1).Zeros(16)},
        {"opCosScalar", -868, Bytes()},
        {"opCompositeScalar", -868, Bytes().I32s({0, 0})},
        {"opInfoNode", -868, Bytes().Zeros(264)},
    };
    for (const auto& c : cases) {
        log.Clear();
        Bytes nodes;
        nodes.I32(25).TypeName(c.type).Append(c.after);
        // Naming element 0 as a child must work whether or not that type made a node.
        nodes.Append(GroupElement({0}, "after"));
        // The billboard and environment kinds too, of the same version.
        nodes.I32(5).I32s({0, -1, 2, -1, 0, 2}).Zeros(c.version >= -890 ? 24 : 16).Zeros(24);
        nodes.I32(6).I32s({0, -1, 2, -1, 0, 2, 0}).Zeros(8);
        nodes.Append(GroupElement({}, "last"));
        auto parsed = ParseCsb(NodesFile(5, nodes, c.version), false);
        EXPECT_TRUE(parsed->ok) << c.type << " " << c.version;
        const auto names = parsed->requests.Of<Event::SCENE_NODE_NAME_SET>();
        // Two names show that both groups were found: the first right behind the named type, the
        // second behind the two unnamed kinds.
        ASSERT_EQ(names.size(), 2u) << c.type << " " << c.version;
        EXPECT_EQ(names[0].text, "after") << c.type;
        EXPECT_EQ(names[1].text, "last") << c.type;
    }
}

// ---- parametric curves and surfaces ------------------------------------------------------------------

// A shape record as an op type begins with it: no appearance, one geoset reference.
Bytes OpShape(const std::string& name = "") { return Bytes().I32s({std::int64_t(name.size()), -1, 2, -1, -1, 1, 0}).Text(name); }

TEST_F(CSBParserTest, CurvesAndSurfacesKeepTheirShapeAndAreSteppedOverExactly)
{
    // Unlike the previous test, these shapes refer to real geometry, so each element must give a
    // visible result as well as the right size.
    Bytes nodes;
    // The name stands directly behind the shape words and before the curve's own data, not at the
    // end of the element.
    nodes.I32(25).TypeName("opCircle2d").Append(OpShape("circle")).Zeros(120).Zeros(8);
    nodes.I32(25).TypeName("opNurbCurve2d").Append(OpShape()).Zeros(120).I32s({3, 2}).Zeros(6 * 8);
    nodes.I32(25).TypeName("opDisCurve3d").Append(OpShape()).Zeros(104).I32(2).Zeros(48);
    nodes.I32(25).TypeName("opPieceWisePolyCurve2d").Append(OpShape()).Zeros(120).I32s({2, 1, 2, 0}).Zeros(3 * 16 + 2 * 16);
    // A plane with one trim loop of one curve whose first sub-object is a circle: the circle's shape hangs
    // on the plane's node.
    Bytes surface = OpShape("plane");
    surface.Zeros(104).I32(-1).Zeros(4).I32(0).Zeros(156 - 116).I32(1);   // header: 104 < 0, loop count 1
    // A sub-object is announced by the length of its type name, 10 for opCircle2d. The zero pair
    // further on announces none.
    surface.I32(1).I32s({1, 10}).Zeros(16).I32s({0, 0}).Zeros(8);         // one trim record
    // Within a sub-object the type name has just its own letters, without the padding to 32 bytes
    // used at the top level.
    surface.Text("opCircle2d").Append(OpShape()).Zeros(120 + 8);          // its first sub-object
    surface.I32(0);                                                       // the loop's value
    nodes.I32(25).TypeName("opPlane").Append(surface).Zeros(104);
    // A composite curve whose two sub-objects are a circle and nothing.
    nodes.I32(25).TypeName("opCompositeCurve3d").Append(OpShape()).Zeros(120);
    // The first length is 10 for opCircle3d and the closing 0 is the empty second sub-object.
    nodes.I32(10).Text("opCircle3d").Append(OpShape()).Zeros(120 + 8).I32(0);
    nodes.Append(GroupElement({0, 1, 2, 3, 4, 5}, "curves"));
    const std::string file = CsbFile()
                                 .List(4, 1, FloatArray(2, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}))
                                 .List(14, 1, GeosetElement(68, {.coords = 0}))
                                 .List(16, 1, Bytes().I32s({14, 0}))
                                 .List(17, 7, nodes)
                                 .End()
                                 .Data();
    auto parsed = ParseCsb(file);
    ASSERT_TRUE(parsed->ok);
    // Six curves and surfaces with a node each, the composite's circle with its own, and the group.
    EXPECT_EQ(parsed->requests.Count(Event::SCENE_NODE_ADD), 8u);
    // One geometry for each node but the group. The circle in the plane's trim loop adds neither a
    // node nor a request of its own.
    EXPECT_EQ(parsed->requests.Count(Event::SCENE_GEOMETRY_ADD), 7u);
    // Only the group's six children are moved. The circle inside the composite curve needs no move
    // to reach its place.
    EXPECT_EQ(parsed->requests.Count(Event::SCENE_NODE_MOVE), 6u);
    EXPECT_TRUE(log.Has("<IOCSB>opCircle2d_load", LOG_WARNING));
    EXPECT_TRUE(log.Has("<IOCSB>pointer_load", LOG_WARNING));
    // Curves that are read without a complaint must not be reported like the circle.
    EXPECT_FALSE(log.Contains("opNurbCurve2d_load"));
}

TEST_F(CSBParserTest, SubObjectsNestedWithoutEndFailInsteadOfExhaustingTheStack)
{
    Bytes nodes;
    nodes.I32(25).TypeName("opCompositeScalar");
    // Each level is the first sub-object of the one before: 17 is the length of the name, and the
    // name is followed at once by the next level. A reader that calls itself per level would go
    // 10,000 calls deep.
    for (int depth = 0; depth < 10000; ++depth) nodes.I32(17).Text("opCompositeScalar");
    auto parsed = ParseCsb(NodesFile(1, nodes));
    EXPECT_FALSE(parsed->ok);
    // The file also ends too early, so the message matters: it shows that the depth stopped the
    // read before the bytes ran out.
    EXPECT_TRUE(log.Has("<IOCSB>Objects are nested too deeply", LOG_ERROR));
}

}  // namespace
}  // namespace KELO
