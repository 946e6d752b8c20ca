// The vertex pool and the primitive groups of a geometry block: every way they may be written reads to
// the same arrays and messages, whether the lists are read in order or cut into chunks read side by side,
// and whether they lie whole in the reader's window or cross its refills.
#include "iofhs/fhslists.h"
#include "iofhs/fhsparser.h"

#include "base_modules/iofhs/fhstesting.h"
#include "base_modules/ioobj/objtesting.h"
#include "support/logcapture.h"
#include "support/trickleinputstream.h"

#include "base/text/floattostring.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace KELO {
namespace {

using Testing::RecordingFhsSink;
using Testing::SameBits;

std::string Block(const std::string& pool, const std::string& triangles)
{
    return "MODEL \"m\"\nFHSVERSION 1200\nGEOMETRY g DESCX \"SIZES 3 1 0\"\nPOLYPOOL {" + pool + "}\n{ TRIANGLES {" + triangles +
           "} }\nASSEMBLY after { }\n";
}

// All a parse shows: its result, the arrays of its geometry and every message in order.
struct Outcome {
    bool parsed = false;
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector2> texCoords;
    std::vector<std::uint32_t> indices;
    std::size_t nodes = 0;
    std::vector<Testing::LogRecord> log;
};

// The last task first: nothing may depend on the order the chunks are read in.
void Backwards(std::size_t count, const std::function<void(std::size_t)>& task)
{
    for (std::size_t k = count; k-- > 0;) task(k);
}

// Without parallelFor the lists are read in order; chunkBytes 0 leaves the chunks their usual size.
Outcome Read(wxInputStream& stream, const FHSParser::ParallelFor& parallelFor, std::uint64_t chunkBytes)
{
    Testing::LogCapture log;
    RecordingFhsSink sink;
    FHSParser parser(sink, stream, 7, "/nonexistent/lists.fhs");
    parser.SetParallelFor(parallelFor);
    parser.SetChunkBytes(chunkBytes);
    Outcome outcome;
    outcome.parsed = parser.Parse(Testing::TEST_ROOT);
    if (const auto geometries = sink.Geometries(); !geometries.empty()) {
        outcome.vertices = geometries[0]->vertices;
        outcome.normals = geometries[0]->normals;
        outcome.texCoords = geometries[0]->texCoords;
        outcome.indices = geometries[0]->indices;
    }
    outcome.nodes = sink.OfType(Event::SCENE_NODE_ADD).size();
    outcome.log = log.Records();
    return outcome;
}

// In chunks of chunkBytes read backwards, or in order when 0.
Outcome Read(const std::string& text, std::uint64_t chunkBytes)
{
    wxMemoryInputStream stream(text.data(), text.size());
    return chunkBytes ? Read(stream, Backwards, chunkBytes) : Read(stream, nullptr, 0);
}

void ExpectSameOutcome(const Outcome& want, const Outcome& got)
{
    EXPECT_EQ(got.parsed, want.parsed);
    EXPECT_TRUE(SameBits(got.vertices, want.vertices));
    EXPECT_TRUE(SameBits(got.normals, want.normals));
    EXPECT_TRUE(SameBits(got.texCoords, want.texCoords));
    EXPECT_EQ(got.indices, want.indices);
    EXPECT_EQ(got.nodes, want.nodes);
    ASSERT_EQ(got.log.size(), want.log.size());
    for (std::size_t k = 0; k < want.log.size(); ++k) {
        EXPECT_EQ(got.log[k].text, want.log[k].text);
        EXPECT_EQ(got.log[k].level, want.log[k].level);
    }
}

constexpr float INF = std::numeric_limits<float>::infinity();

struct ListCase {
    const char* pool;
    const char* triangles;
    bool parsed;
    std::vector<Vector3> vertices;
    std::vector<std::uint32_t> indices;
    const char* message;   // a record some message holds; null for none beyond the usual ones
};

TEST(FHSLists, ReadEveryWrittenFormTheSameWayInOrderAndInChunks)
{
    const ListCase CASES[] = {
        // As a written file holds them, with normals and texture coordinates.
        {"\nP(0 0 0) N(0 0 1) T(0 0)\nP(1 0 0) N(0 0 1) T(1 0)\nP(0 1 0) N(0 0 1) T(0 1)\n", "\n0 1 2\n2 1 0\n", true,
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 2, 1, 0}, nullptr},
        // Blanks, commas and "=" where the reader allows them; letters and "=" between numbers.
        {"P ( 1 , 2 , 3 )\tP=(4,5,6)\r\nP(\n7\n8\n9\n)", "0\t1\r\n2 T0 N1 I=2 =1 C0", true, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
         {0, 1, 2, 0, 1, 2, 1, 0}, nullptr},
        // As the program's own writer lays them out.
        {"\n\tP=(0, 0, 0) N=(0, 0, 1) T=(0, 0)\n\tP=(1, 0, 0) N=(0, 0, 1)\n\tP=(0, 1, 0)\n", "\n\t\tTNI=0 NI=1 I=2\n\t\tI=2 NI=1 TNI=0\n",
         true, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 2, 1, 0}, "<FHSParser>Normals count and vertices count mismatch"},
        // Comments, with list ends in them.
        {"P(1 2 3) # P(9 9 9) }\n/* P(8 8 8) } */ P(4 5 6) P(7 /* } */ 8 9)", "0 /* 5 } */ 1 # 7 }\n 2", true,
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0, 1, 2}, nullptr},
        // Numbers of every shape: exponents, signs, no digits before or after the point, more digits than
        // the quick reading takes, the texts older files hold for infinities, numbers glued by their signs.
        {"P(1e3 -2.5E-2 +.5) P(5. 7e -0) P(123456789012345678901234 1.#INF -1.#INF000)\nP(1-2+3)",
         "3 2 1", true, {{1000, -0.025f, 0.5f}, {5, 7, -0.0f}, {1.2345679e23f, INF, -INF}, {1, -2, 3}}, {3, 2, 1}, nullptr},
        // A number more than a vertex takes is reported and skipped; text glued to a number.
        {"P(0 1 0 1) P(0 1 0 1.5) P(1 2 3x)", "0 1 2", true, {{0, 1, 0}, {0, 1, 0}, {1, 2, 3}}, {0, 1, 2}, "EXPECTED parenthesis\t"},
        // Normals and texture coordinates before the first vertex are dropped.
        {"N(9 9 9) T(1 1) P(0 0 0) P(1 0 0) T(0.5 1) P(0 0 1) C(1 0 0)", "0 (1 2 3) 2 1", true, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
         {0, 2, 1}, "<FHSParser>Texture coords count and vertices count mismatch"},
        // Lists closed right after their last entry.
        {"P(0 0 0)P(1 0 0)P(0 1 0)", "0 1 2", true, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, nullptr},
        // Errors: a number the vertex pool lacks, one beyond any count, a negative one, a vertex short of a
        // number, a vertex without its bracket, an unknown entry, no end.
        {"P(0 0 0) P(1 0 0) P(0 1 0)", "0 1 3 1", false, {}, {}, "<FHSParser>Unexpected token: '3 1} }'"},
        {"P(0 0 0) P(1 0 0) P(0 1 0)", "0 99999999999 1", false, {}, {}, "<FHSParser>Failed parsing geometry 'g'"},
        {"P(0 0 0) P(1 0 0) P(0 1 0)", "0 -1 1", false, {}, {}, "<FHSParser>Unexpected token: '-1 1} }'"},
        {"P(0 0 0) P(1 0) P(0 1 0)", "0 1 2", false, {}, {}, "<FHSParser>Failed parsing geometry attributes 'g'"},
        {"P(0 0 0) P 1 0 0) P(0 1 0)", "0 1 2", false, {}, {}, "EXPECTED parenthesis\t 0 0) P(0 1 0)}"},
        {"P(0 0 0) Q(1 0 0) P(0 1 0)", "0 1 2", false, {}, {}, "<FHSParser>Failed parsing geometry attributes 'g'"},
    };
    for (const ListCase& c : CASES) {
        SCOPED_TRACE(std::string(c.pool) + " | " + c.triangles);
        const std::string text = Block(c.pool, c.triangles);
        const Outcome inOrder = Read(text, 0);
        EXPECT_EQ(inOrder.parsed, c.parsed);
        if (c.parsed) {
            EXPECT_TRUE(SameBits(inOrder.vertices, c.vertices));
            EXPECT_EQ(inOrder.indices, c.indices);
        }
        if (c.message) {
            bool found = false;
            for (const Testing::LogRecord& record : inOrder.log) found |= record.text == c.message;
            EXPECT_TRUE(found) << c.message;
        }
        // Cut at every place and read backwards, and at a few larger sizes.
        for (const std::uint64_t chunkBytes : {1, 2, 3, 5, 8, 13}) {
            SCOPED_TRACE(chunkBytes);
            ExpectSameOutcome(inOrder, Read(text, chunkBytes));
            if (HasFailure()) return;
        }
    }
}

// What a scan took, in order.
struct Scanned {
    std::vector<Vector3> positions, normals;
    std::vector<Vector2> texCoords;
    void Position(const Vector3& v) { positions.push_back(v); }
    void Normal(const Vector3& v) { normals.push_back(v); }
    void TexCoord(const Vector2& v) { texCoords.push_back(v); }
};

// The program's own files: the scans take their entries whole, straight from the window, up to the end
// of the list, where the reader's careful way of one entry at a time takes over only for what they leave.
TEST(FHSLists, TheScansTakeTheLayoutTheWriterWrites)
{
    const std::string pool = "\tP=(0, 0, 0) N=(0, 0, 1) T=(0, 0)\n\tP=(1.5, -2, 3e-05) N=(0, -0, 1)\n\tP=(0, 1, 0)\n}\n";
    Scanned taken;
    const char* const poolEnd = pool.data() + pool.size();
    EXPECT_EQ(std::string(FhsLists::ScanPool(pool.data(), poolEnd, poolEnd, taken)), "}\n");
    EXPECT_EQ(taken.positions, (std::vector<Vector3>{{0, 0, 0}, {1.5f, -2, 3e-5f}, {0, 1, 0}}));
    EXPECT_EQ(taken.normals.size(), 2u);
    EXPECT_EQ(taken.texCoords, (std::vector<Vector2>{{0, 0}}));

    const std::string group = "\t\tTNI=0 NI=1 I=2 I=10\n\t}\n";
    std::vector<std::uint32_t> indices;
    const char* const groupEnd = group.data() + group.size();
    EXPECT_EQ(std::string(FhsLists::ScanIndices(group.data(), groupEnd, groupEnd, 11, indices)), "}\n");
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 10}));
    // A chunk of either list may begin at any of the writer's entries.
    EXPECT_TRUE(FhsLists::IsPoolHead(pool.data() + 1));
    EXPECT_TRUE(FhsLists::IsPoolHead(pool.data() + pool.find("N=(")));
    EXPECT_TRUE(FhsLists::IsIndexHead(group.data() + group.find("0 NI")));
}

// A pool and a list of the size that fills several windows of the reader, with the numbers a written
// file holds and a few odd entries (comments, a special number, a padded vertex), read from a stream
// that hides its length (a small window that is refilled many times) and from one that states it.
TEST(FHSLists, ReadLargeListsExactlyAcrossWindowsAndChunks)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-1000.0f, 1000.0f);
    constexpr std::size_t VERTICES = 15000, CORNERS = 45000;
    std::vector<Vector3> vertices, normals;
    std::vector<std::uint32_t> indices;
    std::string text = "MODEL \"m\"\nFHSVERSION 1200\nGEOMETRY g DESCX \"SIZES 15000 1 0\"\nPOLYPOOL {\n";
    const auto append = [&text](float x) {
        char digits[32];
        text.append(digits, FloatToChars(x, digits));
    };
    for (std::size_t k = 0; k < VERTICES; ++k) {
        const Vector3 p{coordinate(random), coordinate(random) * 1e-7f, k % 500 == 7 ? INF : coordinate(random) * 1e20f};
        const Vector3 n{coordinate(random) / 1000, 0.25f, -0.0f};
        vertices.push_back(p);
        normals.push_back(n);
        text += k % 700 == 3 ? "P( " : "P(";
        append(p.x), text += ' ', append(p.y), text += k % 900 == 1 ? "  ,\t" : " ", append(p.z);
        text += k % 1000 == 11 ? ") /* P(1 1 1) */ N(" : ") N(";
        append(n.x), text += ' ', append(n.y), text += ' ', append(n.z);
        text += k % 600 == 599 ? ")\n# P(2 2 2)\n" : ")\n";
    }
    text += "}\n{\nTRIANGLES {\n";
    for (std::size_t k = 0; k < CORNERS; ++k) {
        indices.push_back(static_cast<std::uint32_t>(random() % VERTICES));
        text += std::to_string(indices.back()) + (k % 3 == 2 ? "\n" : " ");
    }
    text += "}\n}\n";
    ASSERT_GT(text.size(), 1u << 20);

    const auto expectRead = [&](const Outcome& got) {
        EXPECT_TRUE(got.parsed);
        EXPECT_TRUE(SameBits(got.vertices, vertices));
        EXPECT_TRUE(SameBits(got.normals, normals));
        EXPECT_EQ(got.indices, indices);
    };
    struct Way {
        FHSParser::ParallelFor parallelFor;
        std::uint64_t chunkBytes;
    };
    const Way WAYS[] = {{nullptr, 0}, {Testing::OnFourThreads, 0}, {Testing::OnFourThreads, 4096}};
    for (const Way& way : WAYS) {
        SCOPED_TRACE(testing::Message() << (way.parallelFor ? "in chunks of " : "in order ") << way.chunkBytes);
        Testing::TrickleInputStream hidden(text, 1000);
        expectRead(Read(hidden, way.parallelFor, way.chunkBytes));
        Testing::TrickleInputStream stated(text, 1000, text.size());
        expectRead(Read(stated, way.parallelFor, way.chunkBytes));
    }
}

}  // namespace
}  // namespace KELO
