// The bound on what a compressed file inflates to: the stream stops at its limit with one message naming
// the limit and the file, and files within it read whole.
#include "kernel/io/importjob.h"
#include "kernel/io/inflationlimitstream.h"

#include "base/loghelper.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>
#include <wx/zstream.h>

#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::LogCapture;
using Testing::TempDir;

// Reads the stream to its end in pieces; the byte count.
std::uint64_t ReadAll(wxInputStream& stream)
{
    // A size that need not divide the limit, so the limit can fall inside a piece.
    std::vector<char> piece(50'000);
    std::uint64_t total = 0;
    for (;;) {
        stream.Read(piece.data(), piece.size());
        // Counted before the state is looked at, because a read that meets the end or the limit
        // can hand over its last bytes and set the error in the same call. Testing first would
        // lose them, and the totals below are compared to the byte.
        total += stream.LastRead();
        if (stream.LastRead() == 0 || !stream.IsOk()) return total;
    }
}

// count zero bytes gzipped into a file, written a piece at a time.
std::string GzipOfZeros(const TempDir& dir, const std::string& name, std::uint64_t count)
{
    // The zip stream is declared after the file stream, so it is destroyed first and writes the
    // end of its gzip data while the file is still open. The file is complete once the function
    // has returned.
    const std::string path = dir.File(name);
    wxFileOutputStream file(wxString::FromUTF8(path));
    wxZlibOutputStream zip(file, 9, wxZLIB_GZIP);
    const std::vector<char> zeros(64 * 1024, '\0');
    for (std::uint64_t done = 0; done < count;) {
        // The last piece is cut to what remains: 3'000'000 zeros are 45 full pieces of 65536 and
        // one of 50880.
        const std::size_t step = std::size_t(std::min<std::uint64_t>(zeros.size(), count - done));
        zip.Write(zeros.data(), step);
        done += step;
    }
    return path;
}

TEST(InflationLimitStream, StopsAtItsLimitWithOneMessage)
{
    // The cases come in pairs, one exactly at the limit and one a byte past it, so a comparison
    // that is off by one fails.
    const struct {
        std::uint64_t compressed, plain;
        bool exceeded;
    } cases[] = {
        {0, INFLATION_SLACK, false},        // a file may always inflate to the slack
        {0, INFLATION_SLACK + 1, true},
        {1000, 1000 * INFLATION_RATIO_LIMIT + INFLATION_SLACK, false},
        {1000, 1000 * INFLATION_RATIO_LIMIT + INFLATION_SLACK + 1, true},
    };
    for (const auto& c : cases) {
        LogCapture log;
        // The memory stream reads this buffer without copying it, so the buffer has to outlive the
        // stream.
        const std::vector<char> plain(c.plain, 'x');
        InflationLimitStream stream(new wxMemoryInputStream(plain.data(), plain.size()), "/models/m.dof.gz", c.compressed);
        const std::uint64_t read = ReadAll(stream);
        EXPECT_EQ(stream.Exceeded(), c.exceeded) << c.plain;
        // Past the limit, the bytes up to it are still delivered; only the rest is held back.
        EXPECT_EQ(read, std::min(c.plain, InflationLimit(c.compressed))) << c.plain;
        EXPECT_EQ(stream.GetLastError() == wxSTREAM_READ_ERROR, c.exceeded) << c.plain;
        EXPECT_EQ(log.Contains("<IOModule>File '/models/m.dof.gz' inflates to more than "), c.exceeded) << c.plain;
    }
    // Ratio times size is far above the absolute limit here. In the next line the product just
    // reaches it, and the slack must not lift the result over it.
    EXPECT_EQ(InflationLimit(std::uint64_t(1) << 40), INFLATION_ABSOLUTE_LIMIT);
    EXPECT_EQ(InflationLimit(INFLATION_ABSOLUTE_LIMIT / INFLATION_RATIO_LIMIT), INFLATION_ABSOLUTE_LIMIT);
}

TEST(InflationLimitStream, AGzipBombIsCutAtItsLimitAndAnOrdinaryFileReadsWhole)
{
    TempDir dir;
    LogCapture log;
    // 3 MB of zeros gzip to about 3 KB: a thousandfold.
    const std::string bomb = GzipOfZeros(dir, "bomb.csb.gz", 3'000'000);
    const std::uint64_t bombBytes = std::filesystem::file_size(bomb);
    // Without this the bomb would fit within its limit and the checks below would show nothing.
    ASSERT_LT(InflationLimit(bombBytes), 3'000'000u);
    std::unique_ptr<wxInputStream> stream = OpenInputStream(wxString::FromUTF8(bomb));
    ASSERT_TRUE(stream);
    EXPECT_EQ(ReadAll(*stream), InflationLimit(bombBytes));
    EXPECT_TRUE(log.Has(wxString::Format("<IOModule>File '%s' inflates to more than %llu bytes, the limit for a file of "
                                         "%llu bytes (64 times its size, at most 4294967296 bytes): it is not read further",
                                         wxString::FromUTF8(bomb), static_cast<unsigned long long>(InflationLimit(bombBytes)),
                                         static_cast<unsigned long long>(bombBytes))
                            .utf8_string(),
                        LOG_ERROR));

    // Text compresses a few times: read whole, without a message.
    std::string text;
    for (int k = 0; text.size() < 1'000'000; ++k) text += "v " + std::to_string(k * 0.37) + " " + std::to_string(k % 977) + " 1\n";
    const std::string plainPath = dir.File("model.obj.gz");
    {
        wxFileOutputStream file(wxString::FromUTF8(plainPath));
        wxZlibOutputStream zip(file, 9, wxZLIB_GZIP);
        zip.Write(text.data(), text.size());
    }
    // The bomb's message is still in the log and would fail the last check.
    log.Clear();
    stream = OpenInputStream(wxString::FromUTF8(plainPath));
    ASSERT_TRUE(stream);
    EXPECT_EQ(ReadAll(*stream), text.size());
    EXPECT_FALSE(log.Contains("inflates to more than"));
}

TEST(InflationLimitStream, AZipEntryIsBoundedToo)
{
    TempDir dir;
    LogCapture log;
    const std::string path = dir.File("bomb.zip");
    {
        wxFileOutputStream file(wxString::FromUTF8(path));
        wxZipOutputStream zip(file, 9);
        zip.PutNextEntry("model.dof");
        const std::vector<char> zeros(64 * 1024, '\0');
        // 48 pieces of 65536 are 3145728 bytes.
        for (int k = 0; k < 48; ++k) zip.Write(zeros.data(), zeros.size());
    }
    // The limit follows from the size of the whole archive, not from that of the entry.
    const std::uint64_t bytes = std::filesystem::file_size(path);
    std::unique_ptr<wxInputStream> stream = OpenInputStream(wxString::FromUTF8(path));
    ASSERT_TRUE(stream);
    EXPECT_EQ(ReadAll(*stream), InflationLimit(bytes));
    // The message names the archive's path, not the entry.
    EXPECT_TRUE(log.Contains("<IOModule>File '" + path + "' inflates to more than "));
}

}  // namespace
}  // namespace KELO
