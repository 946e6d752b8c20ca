// The conformance files of the data folder: each gives a scene or a clean message, never a crash or a
// hang, and the cases with a known outcome give it.
#include "iovrml/vrmlparser.h"

#include "base_modules/iovrml/vrmltesting.h"
#include "support/logcapture.h"
#include "support/sampledata.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace KELO {
namespace {

using Testing::LogCapture;
using Testing::RecordingVrmlSink;

// The counterpart of ParseVrml for files on disk. A file that cannot be opened gives false, the
// same as a failed parse, and the list of open files starts with the file itself.
bool ParseFile(const std::filesystem::path& path, RecordingVrmlSink& sink)
{
    const wxString name = wxString::FromUTF8(path.string());
    std::unique_ptr<wxInputStream> stream = OpenVrmlStream(name);
    if (!stream) return false;
    VrmlImport import(sink);
    import.openFiles.push_back(name);
    return VRMLParser(import, *stream, name).Parse(Testing::TEST_ROOT);
}

// A file that is not read is only printed; the test fails on a bad index or when there was no file
// to try.
TEST(VrmlSamples, EveryFileEndsCleanly)
{
    KELO_SKIP_WITHOUT_SAMPLE("vrml");
    std::size_t files = 0, read = 0;
    LogCapture log;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Testing::SamplePath("vrml"))) {
        const std::string ext = entry.path().extension().string();
        // extension() gives just the last part, so cones.wrl.gz is found through ".gz", not
        // ".wrl".
        if (!entry.is_regular_file() || (ext != ".wrl" && ext != ".wrz" && ext != ".gz" && ext != ".iv")) continue;
        RecordingVrmlSink sink;
        ++files;
        if (ParseFile(entry.path(), sink)) ++read;
        else std::fprintf(stderr, "VRML sample not read: %s\n", entry.path().c_str());
        // Whatever was posted, also before a failed parse, must have indices below its own vertex
        // count.
        for (const GeometryTriangles* g : sink.Geometries())
            for (std::uint32_t i : g->indices) ASSERT_LT(i, g->vertices.size()) << entry.path();
    }
    std::fprintf(stderr, "VRML samples: %zu of %zu files read without error\n", read, files);
    // Without this an empty folder would pass.
    EXPECT_GT(files, 0u);
}

// The counts are lower bounds, and a message is looked for only where the case names one.
TEST(VrmlSamples, KnownOutcomes)
{
    KELO_SKIP_WITHOUT_SAMPLE("vrml/castle-engine");
    const std::filesystem::path root = Testing::SamplePath("vrml/castle-engine");
    struct Case {
        const char* file;
        bool parsed;
        std::size_t minGeometries;
        const char* logged;
    };
    // A file that includes itself, or whose coordinates fall short, is still expected to parse:
    // the trouble goes to the log and not into the return value.
    const Case cases[] = {
        {"vrml_2/cones.wrl.gz", true, 1, nullptr},
        {"vrml_2/warnings/errors/recurse_inline.wrl", true, 0, "includes itself"},
        {"vrml_2/inline_test.wrl", true, 1, nullptr},
        {"vrml_2/warnings/not_enough_coords.wrl", true, 0, "refer to points"},
        // Node statements that are PROTO instances make nothing, and the file is read to its end.
        {"prototypes/proto_nested.wrl", true, 0, "The PROTO keyword is supported only partially"},
        {"prototypes/warnings/errors/proto_invalid_field.wrl", true, 0, "The PROTO keyword is supported only partially"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        EXPECT_EQ(ParseFile(root / c.file, sink), c.parsed) << c.file;
        EXPECT_GE(sink.Geometries().size(), c.minGeometries) << c.file;
        if (c.logged) EXPECT_TRUE(log.Contains(c.logged)) << c.file;
    }
}

}  // namespace
}  // namespace KELO
