#include "kernel/io/filereplacer.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/stream.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace KELO {
namespace {

using Testing::ReadFile;

std::size_t EntriesIn(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

TEST(FileReplacer, ReplacesTheTargetOnlyOnCommit)
{
    Testing::TempDir dir;
    const std::string target = dir.Write("out.txt", "old");
    ::chmod(target.c_str(), 0640);
    {
        FileReplacer writer(wxString::FromUTF8(target));
        ASSERT_TRUE(writer.IsOk());
        writer.Stream().Write("new", 3);
        EXPECT_EQ(ReadFile(target), "old");   // nothing visible before the commit
        EXPECT_EQ(EntriesIn(dir.Path()), 2u);
        EXPECT_TRUE(writer.Commit());
    }
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);   // the target's permissions are kept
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

TEST(FileReplacer, ReportsWhatCannotBeWritten)
{
    Testing::TempDir dir;
    EXPECT_FALSE(FileReplacer(wxString::FromUTF8(dir.File("no/such/folder/out.txt"))).IsOk());
    std::filesystem::create_directory(dir.Path() / "taken");
    FileReplacer writer(wxString::FromUTF8(dir.File("taken")));
    ASSERT_TRUE(writer.IsOk());
    writer.Stream().Write("x", 1);
    EXPECT_FALSE(writer.Commit());   // a folder is in the way
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "taken"));
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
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
