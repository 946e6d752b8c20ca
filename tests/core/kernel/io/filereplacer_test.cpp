#include "kernel/io/filereplacer.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/stream.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KELO {
namespace {

using Testing::ReadFile;

std::size_t EntriesIn(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

// Bytes that differ from one position to the next, so a file that was cut or shifted shows.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// Writes the bytes in pieces of odd sizes, as the exporters do, and commits. False when anything
// failed.
bool WriteAndCommit(FileReplacer& writer, const std::string& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 4093);
        writer.Stream().Write(bytes.data() + at, piece);
        at += piece;
    }
    return writer.Commit();
}

TEST(FileReplacer, ReplacesTheTargetOnlyOnCommit)
{
    Testing::TempDir dir;
    const std::string target = dir.Write("out.txt", "old");
    ::chmod(target.c_str(), 0640);
    {
        FileReplacer writer(wxString::FromUTF8(target));
        ASSERT_TRUE(writer.IsOk()) << writer.Error();
        writer.Stream().Write("new", 3);
        EXPECT_EQ(ReadFile(target), "old");   // nothing visible before the commit
        EXPECT_EQ(EntriesIn(dir.Path()), 2u);
        EXPECT_TRUE(writer.Commit());
        EXPECT_TRUE(writer.Error().empty());
    }
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);   // the target's permissions are kept

    // Larger than the buffer: written out in several pieces, every byte in place.
    const std::string big = Pattern(2500000);
    FileReplacer writer(wxString::FromUTF8(target));
    ASSERT_TRUE(writer.IsOk());
    EXPECT_TRUE(WriteAndCommit(writer, big));
    EXPECT_EQ(ReadFile(target), big);
}

TEST(FileReplacer, WritersCanGoBackToFillInWhatTheyWroteBefore)
{
    // Chunked formats write a length word as a placeholder and fill it in once the chunk is written.
    Testing::TempDir dir;
    const std::string target = dir.File("out.bin");
    {
        FileReplacer writer(wxString::FromUTF8(target));
        ASSERT_TRUE(writer.IsOk());
        wxOutputStream& out = writer.Stream();
        EXPECT_TRUE(out.IsSeekable());
        const wxFileOffset start = out.TellO();
        ASSERT_EQ(start, 0);
        out.Write("HEAD????body", 12);
        EXPECT_EQ(out.TellO(), 12);
        ASSERT_EQ(out.SeekO(start + 4), 4);
        out.Write("0008", 4);
        ASSERT_EQ(out.SeekO(0, wxFromEnd), 12);
        out.Write("!", 1);
        EXPECT_TRUE(writer.Commit());
    }
    EXPECT_EQ(ReadFile(target), "HEAD0008body!");
}

TEST(FileReplacer, AnAbandonedWriteLeavesTheTargetAlone)
{
    Testing::TempDir dir;
    const std::string target = dir.Write("out.txt", "old");
    {
        FileReplacer writer(wxString::FromUTF8(target));
        ASSERT_TRUE(writer.IsOk());
        writer.Stream().Write("half", 4);
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

// What a write to the target itself would refuse is refused before anything is written: a missing
// folder, a folder in the way, a file the user may not write. Checked by the mode bits, as a user
// without privileges sees them, also when the tests run as root.
TEST(FileReplacer, RefusesWhatCannotBeWritten)
{
    Testing::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "taken");
    const std::string readOnly = dir.Write("kept.stl", "precious");
    ::chmod(readOnly.c_str(), 0444);
    const struct {
        std::string target;
        const char* reason;
    } cases[] = {
        {dir.File("no/such/folder/out.txt"), "No such file or directory"},
        {dir.File("taken"), "it is a folder"},
        {readOnly, "it is read-only"},
    };
    for (const auto& c : cases) {
        FileReplacer writer(wxString::FromUTF8(c.target));
        EXPECT_FALSE(writer.IsOk()) << c.target;
        EXPECT_EQ(writer.Error(), c.reason) << c.target;
        EXPECT_FALSE(writer.Commit()) << c.target;
    }
    EXPECT_EQ(ReadFile(readOnly), "precious");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "taken"));
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);   // no temporary file left
}

TEST(FileReplacer, RemovesATargetAsItWouldReplaceIt)
{
    Testing::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "taken");
    const std::string stale = dir.Write("old.xml", "stale");
    const std::string readOnly = dir.Write("kept.xml", "precious");
    ::chmod(readOnly.c_str(), 0444);
    const struct {
        std::string target;
        bool removed;
        const char* reason;
    } cases[] = {
        {stale, true, ""},
        {dir.File("never.xml"), true, ""},   // nothing to remove
        {dir.File("taken"), false, "it is a folder"},
        {readOnly, false, "it is read-only"},
    };
    for (const auto& c : cases) {
        wxString error;
        EXPECT_EQ(FileReplacer::Remove(wxString::FromUTF8(c.target), error), c.removed) << c.target;
        EXPECT_EQ(error, c.reason) << c.target;
    }
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(ReadFile(readOnly), "precious");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "taken"));
}

// A disk that fills up part-way: the writes fail after so many bytes, wherever that falls (before the
// first buffer is full, at its end, between buffers, at the very end). The old file stays byte for byte
// as it was, the temporary file goes, and the reason is the system's.
TEST(FileReplacer, AWriteThatFailsPartWayLeavesTheTargetByteForByte)
{
    const std::string old = Pattern(5000);
    const std::string content = Pattern(2500000);
    for (const std::size_t limit : {std::size_t(1), std::size_t(4093), std::size_t(999999), std::size_t(1000000),
                                    std::size_t(1000001), std::size_t(2499999)}) {
        SCOPED_TRACE(limit);
        Testing::TempDir dir;
        const std::string target = dir.Write("scene.stl", old);
        FileReplacer::FailWritesAfterForTesting(limit);
        bool committed = true;
        wxString reason;
        {
            FileReplacer writer(wxString::FromUTF8(target));
            ASSERT_TRUE(writer.IsOk());
            committed = WriteAndCommit(writer, content);
            reason = writer.Error();
        }
        FileReplacer::FailWritesAfterForTesting(0);
        EXPECT_FALSE(committed);
        EXPECT_EQ(reason, "No space left on device");
        EXPECT_EQ(ReadFile(target), old);
        EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    }
}

// After a failed write the stream takes nothing more and says so, so a writer that looks at the
// stream stops early.
TEST(FileReplacer, TheStreamReportsAFailedWrite)
{
    Testing::TempDir dir;
    FileReplacer::FailWritesAfterForTesting(10);
    FileReplacer writer(wxString::FromUTF8(dir.File("out.txt")));
    FileReplacer::FailWritesAfterForTesting(0);
    ASSERT_TRUE(writer.IsOk());
    const std::string content = Pattern(1500000);   // more than one buffer: the first write-out fails
    writer.Stream().Write(content.data(), content.size());
    EXPECT_EQ(writer.Stream().GetLastError(), wxSTREAM_WRITE_ERROR);
    writer.Stream().Write("more", 4);
    EXPECT_EQ(writer.Stream().LastWrite(), 0u);
    EXPECT_EQ(writer.Error(), "No space left on device");
    EXPECT_FALSE(writer.Commit());
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.txt")));
}

// A real file system that is full: a tiny one mounted for the test where that is allowed (as root,
// as in CI).
TEST(FileReplacer, AFullFileSystemLeavesTheTargetAlone)
{
    Testing::TempDir dir;
    const std::filesystem::path disk = dir.Path() / "disk";
    std::filesystem::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{disk};

    const std::string old = Pattern(20000);
    const std::string target = (disk / "scene.obj").string();
    {
        FileReplacer first(wxString::FromUTF8(target));
        ASSERT_TRUE(first.IsOk());
        ASSERT_TRUE(WriteAndCommit(first, old));
    }
    const std::string content = Pattern(200000);
    bool committed = true;
    wxString reason;
    {
        FileReplacer writer(wxString::FromUTF8(target));
        ASSERT_TRUE(writer.IsOk());
        committed = WriteAndCommit(writer, content);
        reason = writer.Error();
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(reason, "No space left on device");
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(EntriesIn(disk), 1u);
}

TEST(FileReplacer, AWriteThatTheFileTakesOnlyInPartFails)
{
    // A file size limit takes the first bytes of a write and refuses the rest, as a disk that fills up
    // does: the target must stay as it was.
    Testing::TempDir dir;
    const std::string target = dir.Write("out.bin", "old");
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool committed = true;
    {
        FileReplacer writer(wxString::FromUTF8(target));
        if (writer.IsOk()) {
            const std::string block(10000, 'x');
            writer.Stream().Write(block.data(), block.size());
            committed = writer.Commit();
        }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(committed);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(FileReplacer, WritesARelativeTargetInTheCurrentFolder)
{
    Testing::TempDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    {
        FileReplacer writer("plain.txt");
        ASSERT_TRUE(writer.IsOk());
        writer.Stream().Write("here", 4);
        EXPECT_TRUE(writer.Commit());
    }
    std::filesystem::current_path(previous);
    EXPECT_EQ(ReadFile(dir.File("plain.txt")), "here");
}

}  // namespace
}  // namespace KELO
