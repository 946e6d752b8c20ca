// The GUI services as the kernel uses them: the interpreter's picture and display commands reach the
// toolkit through them, without a main window.
#include "gui/services/wxguiservices.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/kernel.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/image.h>

namespace KELO {
namespace {

// Runs a kernel on the wxWidgets services. The services are a member of the fixture because the
// kernel gets a pointer to them: TearDown destroys the kernel before the members go.
class GuiServicesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Image handlers are registered for the whole process, so an earlier test may have added
        // them already.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();   // as the application does at start-up
        kernel = &Kernel::Create(nullptr, "", &services);
        ASSERT_TRUE(kernel->Init(1));
    }
    void TearDown() override { Kernel::Destroy(); }

    WxGuiServices services;
    Kernel* kernel = nullptr;
};

TEST_F(GuiServicesTest, CarDisplayReadsAndWritesRealPictures)
{
    Testing::TempDir dir;
    wxImage source(1, 2);
    source.SetRGB(0, 0, 100, 1, 2);
    source.SetRGB(0, 1, 100, 3, 4);
    const std::string path = dir.File("Column.png");
    ASSERT_TRUE(source.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));

    // The source is saved as Column.png and the result is read as column.png_new.png, so on a
    // case-sensitive file system the lower case in the name matters.
    ASSERT_TRUE(kernel->GetInterpreter().Execute("cardisplay " + wxString::FromUTF8(path) + " 1 1"));
    wxImage result;
    ASSERT_TRUE(result.LoadFile(wxString::FromUTF8(dir.File("column.png_new.png")), wxBITMAP_TYPE_PNG));
    ASSERT_EQ(result.GetSize(), wxSize(2, 4));
    // Rows of two pixels, three bytes each. Row 0 is the first source pixel and a 127 grey, row 1
    // is two pixels of 155, row 2 is the second source pixel and 127, row 3 is 127 and 155. Source
    // pixel (0, y) thus lands at (0, 2y).
    const unsigned char want[] = {100, 1, 2, 127, 127, 127, 155, 155, 155, 155, 155, 155,
                                  100, 3, 4, 127, 127, 127, 127, 127, 127, 155, 155, 155};
    EXPECT_EQ(std::vector<unsigned char>(result.GetData(), result.GetData() + sizeof(want)),
              std::vector<unsigned char>(want, want + sizeof(want)));
    // The image handlers stay registered for everyone else.
    EXPECT_NE(wxImage::FindHandler(wxBITMAP_TYPE_PNG), nullptr);
    EXPECT_NE(wxImage::FindHandler(wxBITMAP_TYPE_JPEG), nullptr);
}

TEST_F(GuiServicesTest, DisplaysAreDescribedThroughTheServices)
{
    // The capture has to exist before the command runs, as the checks read what was logged
    // meanwhile.
    Testing::LogCapture log;
    ASSERT_NE(services.GetDisplayModes(), nullptr);
    EXPECT_TRUE(kernel->GetInterpreter().Execute("getvideomodes"));
    EXPECT_TRUE(log.Contains("CurrentMode: "));
    EXPECT_TRUE(log.Contains("Geometry: "));
}

}  // namespace
}  // namespace KELO
