#include "core/kernel/recordinggui.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/interpreter/tools/cardisplay.h"
#include "kernel/kernel.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

RGBImage Picture(int width, int height, std::vector<std::uint8_t> pixels) { return {width, height, std::move(pixels)}; }

// A column of two cells with the same red: the grid line between them takes the inverse of that red,
// the corner beside it the inverse of the average around it, and the outer edges stay grey.
const RGBImage COLUMN = Picture(1, 2, {100, 1, 2, /**/ 100, 3, 4});
const RGBImage COLUMN_ENLARGED = Picture(2, 4, {
    100, 1, 2,      127, 127, 127,   //
    155, 155, 155,  155, 155, 155,   //
    100, 3, 4,      127, 127, 127,   //
    127, 127, 127,  155, 155, 155,   //
});

TEST(CarDisplay, EnlargesEachPixelIntoACellWithAShadedGrid)
{
    const std::optional<RGBImage> got = MakeCarDisplay(COLUMN, 1, 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, COLUMN_ENLARGED.width);
    EXPECT_EQ(got->height, COLUMN_ENLARGED.height);
    EXPECT_EQ(got->pixels, COLUMN_ENLARGED.pixels);

    // Two cells side by side of different reds: the line between them is plain grey, and the corners
    // below take the inverse of the average of the cells that touch them.
    const std::optional<RGBImage> row = MakeCarDisplay(Picture(2, 1, {200, 10, 20, /**/ 50, 60, 70}), 2, 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->width, 6);
    EXPECT_EQ(row->height, 2);
    const std::vector<std::uint8_t> want = {
        200, 10, 20,  200, 10, 20,  127, 127, 127,  50, 60, 70,  50, 60, 70,  127, 127, 127,   //
        127, 127, 127,  127, 127, 127,  130, 130, 130,  127, 127, 127,  127, 127, 127,  205, 205, 205,   //
    };
    EXPECT_EQ(row->pixels, want);
}

TEST(CarDisplay, RefusesPicturesTooLargeToHold)
{
    EXPECT_FALSE(MakeCarDisplay(COLUMN, 0xFFFFFFFFu, 1));
    EXPECT_FALSE(MakeCarDisplay(Picture(8192, 1, std::vector<std::uint8_t>(8192 * 3)), 1, 8191));   // 2^27 pixels
    EXPECT_FALSE(MakeCarDisplay(Picture(2, 2, {1, 2, 3}), 1, 1));   // fewer bytes than its size says
    const std::optional<RGBImage> flat = MakeCarDisplay(COLUMN, 0, 0);   // cells of no size: only the grid
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->width, 1);
    EXPECT_EQ(flat->height, 2);
}

// The command reads and writes through the GUI's image calls; the recording GUI's images are a size
// header and the raw bytes.
class CarDisplayCommand : public testing::Test {
protected:
    void SetUp() override
    {
        kernel = &Kernel::Create(&gui, "", &gui);
        interpreter = &kernel->GetInterpreter();
        std::string file = {char(COLUMN.width), char(COLUMN.height)};
        file.append(COLUMN.pixels.begin(), COLUMN.pixels.end());
        source = dir.Write("Car.IMG", file);
    }
    void TearDown() override { Kernel::Destroy(); }

    Testing::RecordingGui gui;
    Testing::TempDir dir;
    std::string source;
    Interpreter* interpreter = nullptr;   // the kernel's: the command reads and writes through its GUI
    Kernel* kernel = nullptr;
};

TEST_F(CarDisplayCommand, WritesTheLowerCasedNameWithNewPng)
{
    ASSERT_TRUE(interpreter->Execute("cardisplay " + wxString::FromUTF8(source) + " 1 1"));
    std::string want = {char(2), char(4)};
    want.append(COLUMN_ENLARGED.pixels.begin(), COLUMN_ENLARGED.pixels.end());
    EXPECT_EQ(Testing::ReadFile(dir.File("car.img_new.png")), want);
}

TEST_F(CarDisplayCommand, ReportsWhatItCannotReadOrWrite)
{
    Testing::LogCapture log;
    const std::string missing = dir.File("none.png");
    interpreter->Execute("cardisplay " + wxString::FromUTF8(missing) + " 1 1");
    EXPECT_TRUE(log.Has("<Interpreter>cardisplay cannot load the image '" + missing + "'", 1));
    interpreter->Execute("cardisplay " + wxString::FromUTF8(source) + " 4294967295 1");
    EXPECT_TRUE(log.Has("<Interpreter>cardisplay: the enlarged image of '" + source + "' would be too large", 1));

    dir.Write("car.img_new.png", "earlier");
    gui.failWrites = true;
    interpreter->Execute("cardisplay " + wxString::FromUTF8(source) + " 1 1");
    EXPECT_TRUE(log.Has("<Interpreter>cardisplay cannot write '" + dir.File("car.img_new.png") + "'", 1));
    EXPECT_EQ(Testing::ReadFile(dir.File("car.img_new.png")), "earlier");
}

}  // namespace
}  // namespace KELO
