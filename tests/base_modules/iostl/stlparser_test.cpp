/*
 * Runs STLParser over binary and ASCII STL data built in memory and checks the resulting StlFile
 * and the messages logged on the way. BinarySTL turns Facet lists into file bytes, Bytes lends
 * those bytes or ASCII text to the parser, and Solid picks the first solid of the result even when
 * there is none. Several tests feed the same content through streams that hide their length,
 * cannot seek or deliver little at a time, because the parser chooses its way of reading by what
 * the stream allows. Where messages matter, a LogCapture has to exist before Parse runs. The later
 * tests compare floats by their bits, from generated text cut at the edge of the reading window
 * and from a large file read on several threads.
 */
#include "iostl/stlparser.h"

#include "base/loghelper.h"
#include "support/logcapture.h"
#include "support/sampledata.h"
#include "support/tempdir.h"
#include "support/trickleinputstream.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace KELO {
namespace {

using Testing::LogCapture;

// Returns a view that owns nothing. A temporary string passed here lives until the end of the full
// expression, so the view may go straight into a Parse call but must not be kept in a variable
// built from a temporary.
std::span<const std::byte> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// One binary record in file order, the normal and then three corners: 12 floats or 48 bytes, to
// which BinarySTL adds two more. The order of the corners is the winding that recomputed normals
// follow.
struct Facet {
    Vector3 normal;
    Vector3 corners[3];
};

// Copies the bits of the float unchanged, so NaN and -0 reach the file exactly as a test states
// them.
void AppendFloat(std::string& out, float value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);   // the test machines are little-endian, as the format is
    out.append(bytes, 4);
}

void AppendU32(std::string& out, std::uint32_t value)
{
    // Shifting puts the lowest byte first on any machine: 12 becomes 0C 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The size is 84 + 50 * facets.size() bytes. The announced count is written as given and never
// compared with the facets, which lets tests state a count that does not match the content.
std::string BinarySTL(const std::vector<Facet>& facets, std::uint32_t announced, const std::string& header = "")
{
    // Longer headers are cut and shorter ones filled with zero bytes, so the count always starts
    // at byte 80. The parser tests on headers without a line end rely on that zero filling.
    std::string out = header.substr(0, 80);
    out.resize(80, '\0');
    AppendU32(out, announced);
    for (const Facet& f : facets) {
        for (const Vector3& v : {f.normal, f.corners[0], f.corners[1], f.corners[2]}) {
            AppendFloat(out, v.x);
            AppendFloat(out, v.y);
            AppendFloat(out, v.z);
        }
        // These two bytes bring a record from 48 to 50 bytes; without them every facet after the
        // first would be read from the wrong place.
        out.append(2, '\0');
    }
    return out;
}

// The twelve facets of the unit cube, each with a normal stated as (0, 0, 0), so recomputed normals show.
std::vector<Facet> CubeFacets()
{
    const Vector3 p[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Each quad runs counterclockwise seen from outside, so normals computed from the corners
    // point outwards. The first gives corners (0,0,0), (0,1,0), (1,1,0), and the cross product of
    // (0,1,0) and (1,1,0) is (0,0,-1).
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    std::vector<Facet> facets;
    for (const auto& q : quads) {
        // A quad a, b, c, d is split into a, b, c and a, c, d, which keeps the same winding in
        // both halves.
        facets.push_back({{0, 0, 0}, {p[q[0]], p[q[1]], p[q[2]]}});
        facets.push_back({{0, 0, 0}, {p[q[0]], p[q[2]], p[q[3]]}});
    }
    return facets;
}

// Meant for computed normals, which may be off by rounding. A NaN in either vector makes the
// comparison false, so it counts as not near.
bool Near(const Vector3& a, const Vector3& b) { return Length(a - b) < 1e-6f; }

// The first solid of a file (most hold one), or an empty one.
const StlSolid& Solid(const StlFile& file)
{
    // Static, because a reference to it is returned. Checks after a failed parse can then ask for
    // an empty solid without indexing into an empty vector.
    static const StlSolid none;
    return file.solids.empty() ? none : file.solids[0];
}

TEST(STLParser, ReadsTheBinaryCubeOf684Bytes)
{
    const std::string file = BinarySTL(CubeFacets(), 12, "STLB cube");
    // 80 header bytes, 4 count bytes and 12 * 50 facet bytes make 684. The header begins with
    // \"STLB\", not with the word \"solid\", so the solid is expected to have no name.
    ASSERT_EQ(file.size(), 684u);
    for (bool recompute : {false, true}) {
        StlFile mesh;
        ASSERT_TRUE(STLParser(recompute).Parse(Bytes(file), mesh));
        EXPECT_TRUE(mesh.binary);
        EXPECT_FALSE(Solid(mesh).hasName);
        ASSERT_EQ(Solid(mesh).positions.size(), 36u);
        ASSERT_EQ(Solid(mesh).normals.size(), 36u);
        ASSERT_EQ(Solid(mesh).indices.size(), 36u);
        // Corners are not merged: the cube has 8 distinct points but yields 3 * 12 = 36 positions,
        // and the indices simply count them.
        for (std::uint32_t k = 0; k < 36; ++k) EXPECT_EQ(Solid(mesh).indices[k], k);
        // Positions 3 and 4 open the second facet, made of p[0], p[2], p[3], so this also catches
        // a wrong step from one record to the next.
        EXPECT_EQ(Solid(mesh).positions[3], (Vector3{0, 0, 0}));
        EXPECT_EQ(Solid(mesh).positions[4], (Vector3{1, 1, 0}));
        // The first face lies in z = 0 and is wound to face -z.
        EXPECT_TRUE(Near(Solid(mesh).normals[0], recompute ? Vector3{0, 0, -1} : Vector3{0, 0, 0}));
        // A facet has one normal, repeated for each of its three corners to keep normals parallel
        // to positions.
        EXPECT_EQ(Solid(mesh).normals[0], Solid(mesh).normals[2]);
    }
}

TEST(STLParser, AZeroAreaFacetKeepsItsStatedNormal)
{
    // Two corners coincide, so one edge is zero and the cross product has no direction. The stated
    // normal must then stay, even though recomputing is on.
    const Facet flat{{0, 1, 0}, {{1, 2, 3}, {1, 2, 3}, {2, 4, 6}}};
    StlFile mesh;
    ASSERT_TRUE(STLParser(true).Parse(Bytes(BinarySTL({flat}, 1)), mesh));
    EXPECT_EQ(Solid(mesh).normals[0], (Vector3{0, 1, 0}));
}

// The facet count is believed only as far as the bytes are there.
struct CountCase {
    const char* what;
    // Facets really written to the file, as opposed to the number its header announces.
    std::size_t held;
    std::uint32_t announced;
    // Bytes added after the last facet; 49 is one short of another record, the largest remainder
    // that still makes no facet.
    std::size_t extraBytes;
    bool ok;
    // Facets expected in the result; a failed parse is expected to leave none, even if some
    // complete records were there.
    std::size_t facetsRead;
};
// The largest count needs 64-bit arithmetic to be refused: 84 + 50 * 0xFFFFFFFF wraps to 34 in 32
// bits, which would seem to fit into the 134 bytes of that file.
const CountCase COUNT_CASES[] = {
    {"exact", 12, 12, 0, true, 12},
    {"more facets than announced are read", 12, 10, 0, true, 12},
    {"a trailing part of a facet is passed over", 3, 3, 49, true, 3},
    {"more announced than the file holds", 10, 12, 0, false, 0},
    {"a count from a hostile header", 1, 0xFFFFFFFFu, 0, false, 0},
    {"an empty solid", 0, 0, 0, true, 0},
};

TEST(STLParser, ChecksTheFacetCountAgainstTheFileSize)
{
    for (const CountCase& c : COUNT_CASES) {
        LogCapture log;
        std::string file = BinarySTL(std::vector<Facet>(c.held, CubeFacets()[0]), c.announced);
        file.append(c.extraBytes, 'x');
        StlFile mesh;
        EXPECT_EQ(STLParser(false).Parse(Bytes(file), mesh), c.ok) << c.what;
        // Checked for failures too: Solid then yields either an emptied solid or its static empty
        // one, and both have 0 positions.
        EXPECT_EQ(Solid(mesh).positions.size(), 3 * c.facetsRead) << c.what;
        if (!c.ok) {
            EXPECT_TRUE(log.Has("Error parsing STL count", LOG_ERROR)) << c.what;
            EXPECT_TRUE(log.Has("<STLParser>Scene not loaded properly", LOG_ERROR)) << c.what;
        }
    }
}

TEST(STLParser, AFileShorterThanItsHeaderFails)
{
    // Lengths 0, 4 and 83: the last is one byte short of the 84 that header and count take, so the
    // count itself is incomplete.
    for (const std::string& file : {std::string(), std::string("STLB"), std::string(83, 'x')}) {
        LogCapture log;
        StlFile mesh;
        EXPECT_FALSE(STLParser(false).Parse(Bytes(file), mesh)) << file.size();
        EXPECT_TRUE(log.Has("Error parsing STL count", LOG_ERROR)) << file.size();
    }
}

// A stream that can seek but does not tell its length.
class UnsizedMemoryStream : public wxMemoryInputStream {
public:
    using wxMemoryInputStream::wxMemoryInputStream;
    // wxInvalidOffset is how a wxWidgets stream says that its length is unknown, which leaves the
    // parser nothing to hold the announced count against.
    wxFileOffset GetLength() const override { return wxInvalidOffset; }
};

TEST(STLParser, AStreamWithoutLengthReadsWhatArrives)
{
    // Nothing vouches for the count here: all complete facets are read, and a hostile count allocates
    // nothing of its size.
    const std::string file = BinarySTL(std::vector<Facet>(10, CubeFacets()[1]), 0xFFFFFFF0u);
    // The stream reads from the string's own memory without copying it, so the string has to
    // outlive the stream.
    UnsizedMemoryStream stream(file.data(), file.size());
    StlFile mesh;
    ASSERT_TRUE(STLParser(false).Parse(stream, mesh));
    EXPECT_EQ(Solid(mesh).positions.size(), 30u);
    // Reserving for the announced count would ask for about 12.9 billion positions. The bound is
    // loose on purpose, since growth may leave some spare capacity above the 30 in use.
    EXPECT_LT(Solid(mesh).positions.capacity(), 1'000'000u);
    // The last corner of the first facet, read correctly although the count before it is nonsense.
    EXPECT_EQ(Solid(mesh).positions[2], CubeFacets()[1].corners[2]);
}

TEST(STLParser, AStreamThatCannotSeekIsReadWhole)
{
    // The same oversized count passes in the test above, where the length stays unknown. Here the
    // whole content is gathered first, so its size is known and the count is checked as for bytes
    // in memory.
    for (std::uint32_t announced : {10u, 0xFFFFFFF0u}) {
        LogCapture log;
        // The header starts like ASCII text, so the parser has to look past its first word and
        // still have the earlier bytes at hand for reading them as binary.
        const std::string file = BinarySTL(std::vector<Facet>(10, CubeFacets()[1]), announced, "solid but binary");
        Testing::TrickleInputStream stream(file, 7);
        StlFile mesh;
        EXPECT_EQ(STLParser(false).Parse(stream, mesh), announced == 10u);
        EXPECT_EQ(Solid(mesh).positions.size(), announced == 10u ? 30u : 0u);
        EXPECT_EQ(log.Has("Error parsing STL count", LOG_ERROR), announced != 10u);
    }
}

TEST(STLParser, ReadsAnAsciiSolid)
{
    // Mixes the variations a reader must take: indented lines, commas between numbers, keywords in
    // capitals, a name with a blank in it and no line end after the last line.
    const std::string file = "solid cube part\n"
                             "  facet normal 0 0 -1\n"
                             "    outer loop\n"
                             "      vertex 0 0 0\n"
                             "      vertex 0,1,0\n"
                             "      vertex 1 1 0\n"
                             "    endloop\n"
                             "  endfacet\n"
                             "  FACET NORMAL 0 0 1\n"
                             "    outer loop\n"
                             "      vertex 0 0 1\n      vertex 1 0 1\n      vertex 1 1 1\n"
                             "    endloop\n"
                             "  endfacet\n"
                             "endsolid cube part";
    StlFile mesh;
    ASSERT_TRUE(STLParser(false).Parse(Bytes(file), mesh));
    EXPECT_FALSE(mesh.binary);
    EXPECT_TRUE(Solid(mesh).hasName);
    EXPECT_EQ(Solid(mesh).name, "cube part");
    ASSERT_EQ(Solid(mesh).positions.size(), 6u);
    EXPECT_EQ(Solid(mesh).positions[1], (Vector3{0, 1, 0}));
    // Corner 5 is the last of the second facet, the one whose keywords are in capitals.
    EXPECT_EQ(Solid(mesh).normals[5], (Vector3{0, 0, 1}));
    EXPECT_EQ(Solid(mesh).indices[5], 5u);
}

TEST(STLParser, SolidAndEndsolidAloneGiveAnEmptyGeometryWithAnEmptyName)
{
    StlFile mesh;
    ASSERT_TRUE(STLParser(true).Parse(Bytes("solid \nendsolid\n"), mesh));
    // A solid line without a name still counts as having one, the empty text. That differs from a
    // binary file with an ordinary header, where hasName is false.
    EXPECT_TRUE(Solid(mesh).hasName);
    EXPECT_EQ(Solid(mesh).name, "");
    EXPECT_TRUE(Solid(mesh).positions.empty());
}

TEST(STLParser, AColourLineRecoloursTheSolid)
{
    LogCapture log;
    StlFile mesh;
    // Three forms in turn: three channels get alpha 1, a single channel leaves the other two at
    // 0.5, and a line without numbers logs an error and adds no colour. None of them fails the
    // parse.
    ASSERT_TRUE(STLParser(true).Parse(Bytes("solid s\ncolor 1 0 0.25\ncolor 0.75\ncolor\nendsolid s\n"), mesh));
    ASSERT_EQ(mesh.colours.size(), 2u);
    EXPECT_EQ(mesh.colours[0], (Vector4{1, 0, 0.25f, 1}));
    EXPECT_EQ(mesh.colours[1], (Vector4{0.75f, 0.5f, 0.5f, 1}));
    EXPECT_TRUE(log.Has("<IOStl>STLParser::parseASCII unable to read color", LOG_ERROR));
}

TEST(STLParser, ABinaryFileWhoseHeaderStartsWithSolidIsReadAsBinary)
{
    LogCapture log;
    const std::string file = BinarySTL(CubeFacets(), 12, "solid made by a binary writer\n");
    StlFile mesh;
    ASSERT_TRUE(STLParser(false).Parse(Bytes(file), mesh));
    EXPECT_TRUE(mesh.binary);
    // The name is taken from the header line although the content turns out to be binary.
    EXPECT_EQ(Solid(mesh).name, "made by a binary writer");
    EXPECT_EQ(Solid(mesh).positions.size(), 36u);
    std::size_t unexpected = 0;
    // Each match adds 1. One message is expected, from the attempt to read the bytes after the
    // header line as a statement, before the parser turns to binary.
    for (const auto& record : log.Records()) unexpected += record.text.starts_with("<STLParser>Unexpected token: '");
    EXPECT_EQ(unexpected, 1u);
    // The closing message belongs to failed parses; here the change to binary succeeds, so it must
    // not appear.
    EXPECT_FALSE(log.Contains("Scene not loaded properly"));

    // The same from a stream that cannot go back to byte 6.
    Testing::TrickleInputStream stream(file, 5);
    StlFile again;
    ASSERT_TRUE(STLParser(false).Parse(stream, again));
    // Both results come from the same bytes, so the positions must agree exactly, with no
    // tolerance.
    EXPECT_EQ(Solid(again).positions, Solid(mesh).positions);
}

TEST(STLParser, ABinaryFileWithoutALineEndByteIsNotAnEmptyAsciiSolid)
{
    // Its header line would run to the end of the file; the zero bytes after the header text end it.
    const std::string file = BinarySTL({CubeFacets()[1], CubeFacets()[2]}, 2, "solid tiny");
    // Guards the premise of the test. The coordinates are just 0 and 1, whose float bytes are 00,
    // 80 and 3F, and the count is 2; a count of 10 or 13 would itself put a line end byte into the
    // file.
    ASSERT_EQ(file.find_first_of("\r\n"), std::string::npos);
    StlFile mesh;
    ASSERT_TRUE(STLParser(false).Parse(Bytes(file), mesh));
    EXPECT_TRUE(mesh.binary);
    EXPECT_EQ(Solid(mesh).name, "tiny");
    EXPECT_EQ(Solid(mesh).positions.size(), 6u);
}

// Ends with a line end, so further statements can be appended directly. Its normal agrees with the
// winding of its corners, so recomputing does not change it.
const char* const GOOD_FACET =
    "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nendloop\nendfacet\n";

// Malformed ASCII files after a first good facet: the parse fails and keeps no geometry, and says why
// before its closing message.
struct AsciiCase {
    const char* what;
    // Text put after \"solid a\" and one good facet, so that corners have already been read when
    // the error comes.
    std::string rest;
    // The whole text of the first message, not a part of it.
    const char* message;
};
// The quoted text is what remains of the line where reading stopped. Numbers may continue on the
// next line, so \"facet normal 0 1\" is found short only at \"outer loop\", and that line is
// quoted. If the file ends there, the quote is empty.
const AsciiCase ASCII_CASES[] = {
    {"a normal of two numbers", "facet normal 0 1\nouter loop\n", "<STLParser>'facet normal' needs three numbers: 'outer loop'"},
    {"a word in a normal", "facet normal 0 up 1\nouter loop\n", "<STLParser>'facet normal' needs three numbers: 'up 1'"},
    {"a vertex of two numbers", "facet normal 0 0 1\nouter loop\nvertex 1 2\nvertex 1 2 3\n",
     "<STLParser>'vertex' needs three numbers: 'vertex 1 2 3'"},
    {"a NaN word in a vertex", "facet normal 0 0 1\nouter loop\nvertex 1 nan 3\n",
     "<STLParser>'vertex' needs three numbers: 'nan 3'"},
    {"two blanks inside a keyword", "facet  normal 0 0 1\n", "<STLParser>Unexpected token: 'facet  normal 0 0 1'"},
    {"a second solid that breaks off", "endsolid a\nsolid b\nfacet normal 0 0 1\nouter loop\nvertex 1 2\n",
     "<STLParser>'vertex' needs three numbers: ''"},
    {"a missing endfacet", "facet normal 0 0 1\nendloop\n", "<STLParser>Unexpected token: 'endloop'"},
    {"a loop of four corners",
     "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nvertex 9 9 9\n",
     "<STLParser>Unexpected token: 'vertex 9 9 9'"},
    {"a loop of two corners", "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\nendfacet\n",
     "<STLParser>Unexpected token: 'endloop'"},
    {"a truncated file", "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvert", "<STLParser>Unexpected token: 'vert'"},
};

TEST(STLParser, RefusesMalformedAsciiFiles)
{
    for (const AsciiCase& c : ASCII_CASES) {
        LogCapture log;
        StlFile mesh;
        const std::string file = "solid a\n" + std::string(GOOD_FACET) + c.rest;
        EXPECT_FALSE(STLParser(true).Parse(Bytes(file), mesh)) << c.what;
        EXPECT_TRUE(Solid(mesh).positions.empty()) << c.what;
        // The name survives the failure while the geometry is dropped.
        EXPECT_EQ(Solid(mesh).name, "a") << c.what;
        const auto records = log.Records();
        ASSERT_FALSE(records.empty()) << c.what;
        EXPECT_EQ(records.back().text, "<STLParser>Scene not loaded properly") << c.what;
        // Exactly two messages, the cause and the closing one. A third would mean that the text
        // was tried as binary as well, or that one error was reported twice.
        ASSERT_EQ(records.size(), 2u) << c.what;
        EXPECT_EQ(records[0].text, c.message) << c.what;
    }
}

// 94 good facets and one whose stated normal is no direction, as some exporters write for a facet they
// could not orient: the file is read, and that facet gets the normal of its corners, also when the
// stated normals are otherwise kept.
TEST(STLParser, AFacetNormalThatIsNoDirectionIsRecomputed)
{
    const struct {
        const char* what;
        const char* normal;
    } cases[] = {
        {"nan", "nan nan nan"},       {"NaN and numbers", "NaN 0 1"},       {"signed", "-nan +nan -NAN"},
        {"infinities", "inf -Infinity 0"}, {"commas", "nan,nan,nan"},       {"our own spelling", "1.#QNAN 1.#IND 1.#INF"},
    };
    // The stated normal has length 2, so a kept normal shows as (0, 0, 2) and can be told from a
    // recomputed one, which would be (0, 0, 1).
    const std::string good = "facet normal 0 0 2\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nendloop\nendfacet\n";
    for (const auto& c : cases) {
        // The first, a middle and the last of the 95 facets.
        for (const std::size_t at : {std::size_t(0), std::size_t(40), std::size_t(94)}) {
            std::string file = "solid part\n";
            // The odd facet has edges (0,0,3) and (0,3,0). Their cross product is (-9,0,0), so its
            // recomputed normal is (-1,0,0), which no other facet has.
            for (std::size_t k = 0; k < 95; ++k)
                file += k != at ? good
                                : "facet normal " + std::string(c.normal) +
                                      "\nouter loop\nvertex 0 0 0\nvertex 0 0 3\nvertex 0 3 0\nendloop\nendfacet\n";
            file += "endsolid part\n";
            LogCapture log;
            StlFile mesh;
            ASSERT_TRUE(STLParser(false).Parse(Bytes(file), mesh)) << c.what << " at " << at;
            EXPECT_FALSE(mesh.binary);
            // Replacing such a normal is ordinary work for the parser and must not be reported.
            EXPECT_EQ(log.Count(), 0u) << c.what << " at " << at;
            ASSERT_EQ(Solid(mesh).normals.size(), 95u * 3) << c.what << " at " << at;
            // Three corners belong to a facet: with at = 40 the recomputed normal is expected at
            // corners 120 to 122 and the stated one elsewhere.
            for (std::size_t k = 0; k < 95 * 3; ++k)
                EXPECT_EQ(Solid(mesh).normals[k], (k / 3 == at ? Vector3{-1, 0, 0} : Vector3{0, 0, 2})) << c.what << " at " << k;
        }
    }
    // The binary form alike.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the second facet just one component is NaN, which is enough to have the whole normal
    // replaced.
    StlFile mesh;
    ASSERT_TRUE(STLParser(false).Parse(
        Bytes(BinarySTL({{{0, 0, 2}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {{nan, 0, 1}, {{0, 0, 0}, {0, 0, 3}, {0, 3, 0}}}}, 2)), mesh));
    ASSERT_EQ(Solid(mesh).normals.size(), 6u);
    EXPECT_EQ(Solid(mesh).normals[0], (Vector3{0, 0, 2}));
    EXPECT_EQ(Solid(mesh).normals[3], (Vector3{-1, 0, 0}));
}

TEST(STLParser, AFailedFileKeepsOneSolidWithTheFirstName)
{
    // The first solid is complete and closed; the error comes in the second facet of the second
    // solid.
    const std::string file = std::string("solid first\n") + GOOD_FACET + "endsolid first\nsolid second\n" + GOOD_FACET +
                             "facet normal 0 0 1\nouter loop\nvertex 1 2\n";
    StlFile mesh;
    EXPECT_FALSE(STLParser(false).Parse(Bytes(file), mesh));
    // Even the finished first solid loses its facets. What is left is a single solid that carries
    // the first name.
    ASSERT_EQ(mesh.solids.size(), 1u);
    EXPECT_EQ(mesh.solids[0].name, "first");
    EXPECT_TRUE(mesh.solids[0].positions.empty());
    EXPECT_TRUE(mesh.solids[0].normals.empty());
}

// A file of several solids, as CAD programs write one per part: each is a mesh of its own, named by its
// own "solid" line, with its corners numbered from 0.
TEST(STLParser, ReadsEverySolidOfAFile)
{
    const std::string file = std::string("solid base plate\n") + GOOD_FACET + GOOD_FACET + "endsolid base plate\n" +
                             "solid\tlid\n"
                             "facet normal 0 0 1\nouter loop\nvertex 5 5 5\nvertex 6 5 5\nvertex 6 6 5\nendloop\nendfacet\n"
                             "endsolid lid\n"
                             "solid\nendsolid\n";
    // The second pass hands the same text over through a stream that trickles, so words and
    // numbers may arrive in parts; the result must not depend on that.
    for (bool trickle : {false, true}) {
        LogCapture log;
        StlFile mesh;
        if (trickle) {
            Testing::TrickleInputStream stream(file, 3);
            ASSERT_TRUE(STLParser(false).Parse(stream, mesh));
        } else {
            ASSERT_TRUE(STLParser(false).Parse(Bytes(file), mesh));
        }
        EXPECT_EQ(log.Count(), 0u);
        EXPECT_FALSE(mesh.binary);
        ASSERT_EQ(mesh.solids.size(), 3u);
        EXPECT_EQ(mesh.solids[0].name, "base plate");
        EXPECT_EQ(mesh.solids[0].positions.size(), 6u);
        EXPECT_EQ(mesh.solids[1].name, "lid");
        ASSERT_EQ(mesh.solids[1].positions.size(), 3u);
        EXPECT_EQ(mesh.solids[1].positions[0], (Vector3{5, 5, 5}));
        // Indices start again at 0 for each solid; if they counted on through the file, these
        // would be 6, 7 and 8.
        EXPECT_EQ(mesh.solids[1].indices, (std::vector<std::uint32_t>{0, 1, 2}));
        EXPECT_TRUE(mesh.solids[2].hasName);
        EXPECT_EQ(mesh.solids[2].name, "");
        EXPECT_TRUE(mesh.solids[2].positions.empty());
    }
}

// "solid" is a word of its own whatever follows it: a blank, a tab, a line end or nothing at all.
TEST(STLParser, TheFirstWordSolidMayEndWithATabALineEndOrTheFile)
{
    // Each start is followed by a good facet and a bare \"endsolid\", which closes the solid
    // whether or not it was given a name.
    const struct {
        std::string start;
        const char* name;
    } cases[] = {
        {"solid\tpart 7\n", "part 7"}, {"solid\n", ""}, {"solid\r\n", ""}, {"SOLID\t\n", ""}, {"solid part\n", "part"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        StlFile mesh;
        ASSERT_TRUE(STLParser(false).Parse(Bytes(c.start + GOOD_FACET + "endsolid\n"), mesh)) << c.start;
        EXPECT_FALSE(mesh.binary) << c.start;
        EXPECT_EQ(Solid(mesh).name, c.name) << c.start;
        EXPECT_EQ(Solid(mesh).positions.size(), 3u) << c.start;
        EXPECT_EQ(log.Count(), 0u) << c.start;
    }
    StlFile empty;
    // Five bytes with no line end and no endsolid. This is accepted as an empty ASCII solid
    // instead of failing as a binary file that is too short.
    ASSERT_TRUE(STLParser(false).Parse(Bytes("solid"), empty));
    ASSERT_EQ(empty.solids.size(), 1u);
    EXPECT_TRUE(empty.solids[0].hasName);
    EXPECT_TRUE(empty.solids[0].positions.empty());
}

// Binary headers that start with the word "solid" are still binary: their bytes after the header line
// are no ASCII statement. A longer word ("solidworks") is not the word at all.
TEST(STLParser, BinaryHeadersStartingWithTheWordSolidStayBinary)
{
    // After each header come the zero bytes that fill it up to 80, and then the count. Neither a
    // tab, a line end nor capitals after or in the word may make the file ASCII.
    for (const char* header : {"solid\tmade by a binary writer", "solid\n", "solid", "SOLID part\r\n", "solidworks part"}) {
        StlFile mesh;
        ASSERT_TRUE(STLParser(true).Parse(Bytes(BinarySTL(CubeFacets(), 12, header)), mesh)) << header;
        EXPECT_TRUE(mesh.binary) << header;
        ASSERT_EQ(mesh.solids.size(), 1u) << header;
        EXPECT_EQ(Solid(mesh).positions.size(), 36u) << header;
        EXPECT_TRUE(Near(Solid(mesh).normals[0], {0, 0, -1})) << header;
    }
}

// Number texts as exporters write them, read to the nearest float as strtof reads them, from a file
// longer than the reading window; and one line of numbers that the window's end cuts at every place.
TEST(STLParser, ReadsEveryNumberExactlyWhereverTheWindowEnds)
{
    // A fixed seed and simple shifts make the text the same on each run of a build. The state must
    // not start at 0, since the shifts would keep it there.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // Each form takes exactly one double, as number passes one. Together they cover exponents,
    // plus signs, rounding to whole numbers and more digits than a float can hold.
    static const char* const FORMS[] = {"%e", "%.9g", "%+.6f", "%.3E", "%.17g", "%g", "%.0f", "%.20f"};
    static const char* const GAPS[] = {" ", "  ", "\t", " \t ", ",", " , "};
    static const char* const LINE_ENDS[] = {"\n", "\r\n", " \n", "\t\r\n"};
    std::string file;
    std::vector<Vector3> expected;
    const auto number = [&](float& out) {
        // The longest text comes from \"%.20f\": a sign, 10 digits, the point and 20 decimals make
        // 32 characters, so 64 leave room.
        char text[64];
        // Centres the 32-bit value on zero, then scales it down by a power of ten from 0 to 11,
        // giving both signs and magnitudes from about 2 billion to tiny fractions.
        const double value = (static_cast<double>(next()) - 2147483648.0) / std::pow(10.0, next() % 12);
        std::snprintf(text, sizeof text, FORMS[next() % std::size(FORMS)], value);
        // The expected float is read from the printed text, not taken from value: \"%.0f\" prints
        // 0.4 as \"0\", so the two can differ widely.
        out = std::strtof(text, nullptr);
        file += text;
    };
    // Writes one statement with random indentation, gaps and line end. A null out stands for a
    // keyword without numbers; otherwise the three numbers written are stored through it.
    const auto line = [&](const char* keyword, Vector3* out) {
        file.append(next() % 9, ' ');
        file += keyword;
        if (out) {
            // A keyword ends at a blank; numbers may also be parted by commas.
            file += GAPS[next() % 4];
            for (float* v : {&out->x, &out->y, &out->z}) {
                // No gap before x, because the one after the keyword has already been written.
                if (v != &out->x) file += GAPS[next() % std::size(GAPS)];
                number(*v);
            }
        }
        file += LINE_ENDS[next() % std::size(LINE_ENDS)];
    };
    // Appends whole facets until the text has at least the wanted length, so it can overshoot by
    // most of a facet. Corners are recorded in file order for the comparison; normals are written
    // but not compared.
    const auto facets = [&](std::size_t until) {
        while (file.size() < until) {
            Vector3 normal, corners[3];
            line("facet normal", &normal);
            line("outer loop", nullptr);
            for (Vector3& corner : corners) {
                line("vertex", &corner);
                expected.push_back(corner);
            }
            line("endloop", nullptr);
            line("endfacet", nullptr);
        }
    };
    // The first window holds the file's first 99,999 bytes, and is refilled only once fewer than 1,000
    // of them are left at a keyword. One vertex line starts before that point and has its numbers at
    // byte 99,929 of this text: behind a name of n bytes the window's end falls 63 - n bytes into them.
    constexpr std::size_t FIRST_WINDOW = 99'999, NUMBERS_AT = FIRST_WINDOW - 7 - 63;
    // 56 characters with long fractions, signs, exponents and both kinds of separator, so that a
    // cut can fall inside any part of a number.
    const char* const LONG_NUMBERS = "-12.3456789012345678901e-1 +0.000123456789,98765.4321E+2";
    // The 1,500 bytes held back cover the overshoot of the last facet and the 36 characters up to
    // \"vertex\". If the text were already longer than NUMBERS_AT, the unsigned subtraction for
    // the blanks below would wrap.
    facets(NUMBERS_AT - 1'500);
    file += "facet normal 0 0 1\nouter loop\nvertex";
    // The blanks stand between keyword and numbers, so the keyword is met well before the window's
    // end while the numbers lie across it.
    file.append(NUMBERS_AT - file.size(), ' ');
    file += LONG_NUMBERS;
    file += "\nvertex 0 0 0\nvertex 1 1 1\nendloop\nendfacet\n";
    expected.push_back({std::strtof("-12.3456789012345678901e-1", nullptr), std::strtof("0.000123456789", nullptr),
                        std::strtof("98765.4321E+2", nullptr)});
    expected.push_back({0, 0, 0});
    expected.push_back({1, 1, 1});
    // Continues well past the first window, so the parser has to refill it and carry on at the
    // right byte.
    facets(150'000);
    file += "endsolid big\n";
    // With n = 0 the window ends 63 bytes in, beyond the 56 characters of numbers; n = 7 cuts
    // right behind them and n = 63 right before them. The values between cut at each character
    // once.
    for (std::size_t shift = 0; shift < 64; ++shift) {
        LogCapture log;
        StlFile mesh;
        ASSERT_TRUE(STLParser(false).Parse(Bytes("solid " + std::string(shift, 'n') + "\n" + file), mesh)) << shift;
        EXPECT_EQ(log.Count(), 0u) << shift;
        ASSERT_EQ(Solid(mesh).positions.size(), expected.size()) << shift;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            // Comparing bits tells -0 from 0, which == would not. The assertion stops at the first
            // wrong corner, as one lost byte could make thousands of later ones wrong too.
            ASSERT_EQ(std::memcmp(&Solid(mesh).positions[k], &expected[k], sizeof(Vector3)), 0)
                << "corner " << k << " behind " << shift;
        }
    }
}

// The edges of the numbers in "vertex" and "facet normal" lines: every case is one facet whose first
// corner is written as given; the other corners are "0 0 0".
struct NumberCase {
    const char* what;
    // The statement for the first corner, with its own line end, because the next vertex line is
    // appended directly.
    std::string corner;
    bool ok;
    // Expected first corner; not looked at when ok is false.
    Vector3 read;
    const char* message;   // logged before the closing message of a failure, if any
};
// Values outside the float range are no error: 1e39 lies above the largest float, about 3.4e38,
// and becomes infinity, while 1e-50 becomes 0. In \"3x\" the 3 is taken as the third number and
// the x left over is what gets refused.
const NumberCase NUMBER_CASES[] = {
    {"exponents", "vertex 1e3 2.5E-2 -7.e+1\n", true, {1000.0f, 0.025f, -70.0f}, nullptr},
    {"signs", "vertex +1 -0 -.5\n", true, {1.0f, -0.0f, -0.5f}, nullptr},
    {"the infinities we write", "vertex 1.#INF000 -1.#INF000 0\n", true,
     {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.0f}, nullptr},
    {"CRLF and tabs", "vertex\t1\t2\t3\r\n", true, {1.0f, 2.0f, 3.0f}, nullptr},
    {"commas", "vertex 1,2,3\n", true, {1.0f, 2.0f, 3.0f}, nullptr},
    {"a comment between numbers", "vertex 1 # x\n 2 /* y */ 3\n", true, {1.0f, 2.0f, 3.0f}, nullptr},
    {"beyond the float range", "vertex 1e39 -1e39 1e-50\n", true,
     {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.0f}, nullptr},
    {"a missing number", "vertex 1 2\n", false, {}, "<STLParser>'vertex' needs three numbers: 'vertex 0 0 0'"},
    {"a word for a number", "vertex 1 two 3\n", false, {}, "<STLParser>'vertex' needs three numbers: 'two 3'"},
    {"a number run into a word", "vertex 1 2 3x\n", false, {}, "<STLParser>Unexpected token: 'x'"},
};

TEST(STLParser, ReadsTheNumberFormsOfAsciiFiles)
{
    // Two more corners and the closing statements complete the facet that each case begins.
    const std::string rest = "vertex 0 0 0\nvertex 0 0 0\nendloop\nendfacet\nendsolid\n";
    for (const NumberCase& c : NUMBER_CASES) {
        LogCapture log;
        StlFile mesh;
        const std::string file = "solid n\nfacet normal 0 0 1\nouter loop\n" + c.corner + rest;
        EXPECT_EQ(STLParser(false).Parse(Bytes(file), mesh), c.ok) << c.what;
        if (c.ok) {
            ASSERT_EQ(Solid(mesh).positions.size(), 3u) << c.what;
            // By bits, since the case with signs expects -0 for y, and == would accept 0 as well.
            EXPECT_EQ(std::memcmp(&Solid(mesh).positions[0], &c.read, sizeof(Vector3)), 0) << c.what;
            EXPECT_EQ(log.Count(), 0u) << c.what;
            continue;
        }
        // A failure before the first corner is read again as binary, which this text is too short for.
        const auto records = log.Records();
        ASSERT_FALSE(records.empty()) << c.what;
        EXPECT_EQ(records.back().text, "<STLParser>Scene not loaded properly") << c.what;
        if (c.message) {
            // Searched for anywhere in the log, not at a fixed place, because the second reading
            // as binary may add messages of its own.
            EXPECT_TRUE(log.Has(c.message, LOG_ERROR)) << c.what;
        }
    }
    // NaN compares unequal: by its bits' kind.
    StlFile mesh;
    ASSERT_TRUE(STLParser(false).Parse(
        Bytes("solid n\nfacet normal 1.#IND000 -1.#QNAN 1.#QO\nouter loop\nvertex 1.#IND 2 3\n" + rest), mesh));
    EXPECT_TRUE(std::isnan(Solid(mesh).normals[0].x) && std::isnan(Solid(mesh).normals[0].y) &&
                std::isnan(Solid(mesh).normals[0].z));
    // The minus of \"-1.#QNAN\" must be kept. signbit can see it, whereas a test such as y < 0 is
    // false for NaN.
    EXPECT_TRUE(std::signbit(Solid(mesh).normals[0].y));
    EXPECT_TRUE(std::isnan(Solid(mesh).positions[0].x));
}

// A file that ends inside a number, at each of its bytes: the facets before it stay readable text, the
// broken one fails the file cleanly.
TEST(STLParser, AFileEndingInsideANumberFails)
{
    const std::string whole = std::string("solid t\n") + GOOD_FACET +
                              "facet normal 0 0 1\nouter loop\nvertex -1.250000e+01 2 3\n";
    const std::size_t from = whole.find("-1.25");
    // \"-1.250000e+01\" has 13 characters, so the cuts run from a line with no number at all to
    // one with the full number but no second and third. Even a cut such as \"-1.25\", a valid
    // number by itself, must fail.
    for (std::size_t cut = from; cut < from + 14; ++cut) {
        LogCapture log;
        StlFile mesh;
        EXPECT_FALSE(STLParser(true).Parse(Bytes(whole.substr(0, cut)), mesh)) << cut;
        // The good facet before the cut has been read by then, yet its corners must not be handed
        // out.
        EXPECT_TRUE(Solid(mesh).positions.empty()) << cut;
        EXPECT_TRUE(log.Has("<STLParser>Scene not loaded properly", LOG_ERROR)) << cut;
    }
}

// A large binary file given as a plain file and a way to run tasks side by side is read in pieces on
// several threads: it must give, bit for bit and with the same messages, what reading its bytes in order
// gives, whatever its header, count and trailing bytes.
TEST(STLParser, ALargeBinaryFileReadInPiecesGivesWhatReadingInOrderGives)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The seed is fixed, so a failure shows again on the next run.
    std::mt19937 random(4);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    // 84 + 45,001 * 50 gives 2,250,134 bytes.
    std::vector<Facet> facets(45'001);   // over 2 MB
    for (Facet& f : facets) {
        for (Vector3& c : f.corners) c = {coordinate(random), coordinate(random), coordinate(random)};
        // About one facet in fifty has a normal that must be recomputed even when stated normals
        // are kept. The -0 in the others reveals any path that does not carry the bits through.
        f.normal = random() % 50 == 0 ? Vector3{nan, 0, 1} : Vector3{0, -0.0f, 1};
    }
    const std::uint32_t held = static_cast<std::uint32_t>(facets.size());
    struct Case {
        const char* what;
        std::string header;
        // Announcing 7 fewer than held must still give all facets, and the 30 extra bytes are less
        // than a record; announcing one more than held must fail.
        std::uint32_t announced;
        std::size_t extraBytes;
        bool ok;
    };
    const Case cases[] = {
        {"plain", "", held, 0, true},
        {"a header that starts with solid", "solid but binary", held, 0, true},
        {"fewer announced, a part facet after the last", "", held - 7, 30, true},
        {"more announced than held", "", held + 1, 0, false},
    };
    Testing::TempDir folder;
    for (const Case& c : cases) {
        for (const bool recompute : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (recompute ? ", normals recomputed" : ""));
            std::string bytes = BinarySTL(facets, c.announced, c.header);
            bytes.append(c.extraBytes, 'x');
            // The same bytes go to disk, since reading in pieces needs a plain file, while the
            // reference result is read from memory.
            const std::string path = folder.Write("large.stl", bytes);
            LogCapture log;
            StlFile inOrder;
            EXPECT_EQ(STLParser(recompute).Parse(Bytes(bytes), inOrder), c.ok);
            // Held as a copy of its own, because the log is cleared before the second reading.
            const auto wanted = log.Records();
            log.Clear();

            std::atomic<int> sideBySide{0};
            STLParser parser(recompute);
            // What the parser needs from such a function: each task from 0 to count - 1 runs once,
            // and the call returns after all of them have ended. Joining the threads ensures the
            // latter, and also that the references they captured are still valid.
            parser.SetParallelFor([&](std::size_t count, const std::function<void(std::size_t)>& task) {
                ++sideBySide;
                std::atomic<std::size_t> next{0};
                std::vector<std::thread> threads;
                for (int t = 0; t < 4; ++t)
                    threads.emplace_back([&] {
                        // fetch_add hands each number to one thread. Every thread ends on drawing
                        // a number that is not below count, so a count of 0 runs nothing.
                        for (std::size_t k; (k = next.fetch_add(1)) < count;) task(k);
                    });
                for (std::thread& thread : threads) thread.join();
            });
            wxFileInputStream stream(path);
            ASSERT_TRUE(stream.IsOk());
            StlFile pieces;
            EXPECT_EQ(parser.Parse(stream, pieces), c.ok);
            // Shows that the piecewise path was really taken when the file is good. With a count
            // that is too high no task may start, so the check has to come before the work is
            // shared out.
            EXPECT_EQ(sideBySide > 0, c.ok);
            const auto got = log.Records();
            ASSERT_EQ(got.size(), wanted.size());
            for (std::size_t k = 0; k < wanted.size(); ++k) EXPECT_EQ(got[k].text, wanted[k].text);
            ASSERT_EQ(pieces.solids.size(), inOrder.solids.size());
            for (std::size_t k = 0; k < inOrder.solids.size(); ++k) {
                const StlSolid& a = inOrder.solids[k];
                const StlSolid& b = pieces.solids[k];
                EXPECT_EQ(b.name, a.name);
                ASSERT_EQ(b.positions.size(), a.positions.size());
                ASSERT_EQ(b.normals.size(), a.normals.size());
                EXPECT_EQ(b.indices, a.indices);
                // An empty vector may return a null data pointer, which memcmp must not be given
                // even for 0 bytes.
                if (!a.positions.empty()) {
                    // NaN is unequal to itself and -0 equals 0, so comparing with == would both
                    // reject equal results and miss differences.
                    EXPECT_EQ(std::memcmp(b.positions.data(), a.positions.data(), a.positions.size() * sizeof(Vector3)), 0);
                    EXPECT_EQ(std::memcmp(b.normals.data(), a.normals.data(), a.normals.size() * sizeof(Vector3)), 0);
                }
            }
            EXPECT_EQ(pieces.binary, inOrder.binary);
        }
    }
}

TEST(STLParser, ReadsTheSampleFiles)
{
    KELO_SKIP_WITHOUT_SAMPLE("stl");
    const std::filesystem::path folder = Testing::SamplePath("stl");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".stl") continue;
        ++files;
        const std::string bytes = Testing::ReadFile(entry.path().string());
        std::size_t facets = 0;
        // Good enough for the samples, where a binary header is not expected to start this way;
        // the parser's own decision is held against it below.
        const bool ascii = bytes.starts_with("solid ");
        if (ascii) {
            for (std::size_t at = bytes.find("facet normal"); at != std::string::npos;
                 at = bytes.find("facet normal", at + 1))
                ++facets;
        } else {
            // Whole records after the 84 leading bytes; the integer division drops a trailing
            // part, so 684 bytes give 12.
            facets = (bytes.size() - 84) / 50;
        }
        LogCapture log;
        StlFile mesh;
        ASSERT_TRUE(STLParser(true).Parse(Bytes(bytes), mesh)) << entry.path();
        EXPECT_EQ(mesh.binary, !ascii) << entry.path();
        // Keeps the comparison below from passing on a file in which next to nothing was counted.
        EXPECT_GT(facets, 10u) << entry.path();
        std::size_t corners = 0;
        // The count from the text covers the whole file, so the corners of all its solids have to
        // be added up.
        for (const StlSolid& solid : mesh.solids) corners += solid.positions.size();
        EXPECT_EQ(corners, 3 * facets) << entry.path();
        for (std::size_t k = 0; k < Solid(mesh).positions.size(); k += 3) {
            const std::vector<Vector3>& p = Solid(mesh).positions;
            // Facets without area are left out, since they keep whatever normal the file states,
            // and that need not have length 1.
            if (Length(Cross(p[k + 1] - p[k], p[k + 2] - p[k])) > 0) {
                ASSERT_NEAR(Length(Solid(mesh).normals[k]), 1.0f, 1e-3f) << entry.path();
            }
        }
        EXPECT_EQ(log.Count(), 0u) << entry.path();
    }
    // Without this the test would pass on a folder that holds no .stl file, because the loop body
    // would never check anything.
    EXPECT_GE(files, 6u);
}

}  // namespace
}  // namespace KELO
