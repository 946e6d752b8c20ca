#include "base/text/filenamebytes.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/wfstream.h>

#include <string>

namespace KELO {
namespace {

// The test program takes file names as the program does (UseByteExactFileNames in its main).
TEST(FileNameBytes, NamesThatAreNoUtf8OpenByTheirBytes)
{
    Testing::TempDir dir;
    for (const std::string name : {"caf\xE9.obj", "caf\xC3\xA9.obj", "\xFF\xFE lone.stl", "half \xC3.obj", "plain.obj"}) {
        const std::string path = dir.Write(name, "v 0 0 0\n");
        const wxString fileName = FileNameFromBytes(path);
        EXPECT_FALSE(fileName.empty()) << name;
        EXPECT_EQ(std::string(fileName.fn_str()), path) << name;
        EXPECT_TRUE(wxFileName::FileExists(fileName)) << name;
        wxFileInputStream stream(fileName);
        ASSERT_TRUE(stream.IsOk()) << name;
        char bytes[8] = {};
        stream.Read(bytes, sizeof bytes);
        EXPECT_EQ(std::string(bytes, stream.LastRead()), "v 0 0 0\n") << name;
        // A folder lists the file under the name that opens it.
        wxDir folder(FileNameFromBytes(dir.Path().string()));
        wxString listed;
        ASSERT_TRUE(folder.GetFirst(&listed, FileNameFromBytes(name)));
        EXPECT_EQ(std::string(listed.fn_str()), name);
    }
    // UTF-8 names read as the text they are.
    EXPECT_EQ(FileNameFromBytes("caf\xC3\xA9"), wxString::FromUTF8("caf\xC3\xA9"));
}

}  // namespace
}  // namespace KELO
