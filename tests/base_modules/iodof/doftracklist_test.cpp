/*
 * Checks that ReadDofTrackList returns, in file order, the trimmed text after the first '=' of
 * lines whose key starts with "file". Read wraps a string in a memory stream for the table of
 * small cases, and the second test feeds a long text through TrickleInputStream instead.
 */
#include "iodof/doftracklist.h"

#include "support/trickleinputstream.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

namespace KELO {
namespace {

std::vector<wxString> Read(const std::string& text)
{
    wxMemoryInputStream stream(text.data(), text.size());
    return ReadDofTrackList(stream);
}

TEST(DofTrackList, ReadsTheNamesOfTheFileLines)
{
    const struct {
        std::string text;
        std::vector<wxString> want;
    } cases[] = {
        {"file1=a.dof\nfile2 = road.dof\n", {"a.dof", "road.dof"}},
        {"file=a.dof", {"a.dof"}},                                     // no line end at the end
        {"\tfileName =\t b c.dof  \r\n", {"b c.dof"}},                 // any key that starts so
        {"FILE1=a.dof\nFile2=b.dof\n", {}},                             // the key is case-sensitive
        {"; file1=a.dof\n# file2=b.dof\n/* file3=c.dof\nfile4=d.dof */\n", {}},
        {"file1 a.dof\nfil=a.dof\n[track]\nname=x\n", {}},
        {"file1=a=b.dof\n", {"a=b.dof"}},                              // the first '=' splits
        {"file1=\n", {""}},
        {"", {}},
        {std::string("file1=\xE9t\xE9.dof\n"), {wxString::FromUTF8("\xC3\xA9t\xC3\xA9.dof")}},   // ISO 8859-1
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.want) << c.text;
}

TEST(DofTrackList, LinesAcrossTheWindowsRefillsReadWhole)
{
    std::string text;
    std::vector<wxString> want;
    // The number appears twice in each line, so lengths vary from 18 bytes ("file0 = part0.dof"
    // and its line end) to 24, about 45 KB in all, and breaks between reads fall at many different
    // places in a line.
    for (int i = 0; i < 2000; ++i) {
        text += "file" + std::to_string(i) + " = part" + std::to_string(i) + ".dof\n";
        want.push_back(wxString::Format("part%d.dof", i));
    }
    Testing::TrickleInputStream stream(text, 7);
    EXPECT_EQ(ReadDofTrackList(stream), want);
}

}  // namespace
}  // namespace KELO
