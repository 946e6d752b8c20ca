/*
 * Tests what the Image base class does by itself: alpha flags, the cube map flag, file names per
 * side, and the answers it gives without pixels. A minimal subclass makes the class concrete and
 * passes alpha values straight to the scan. The flags gather over the life of an image, so the
 * table cases each take a new one.
 */
#include "image/image.h"

#include "base/countedptr.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <vector>

namespace KELO {
namespace {

// The smallest image: pixels or none, and alpha scans on demand.
class ScanImage : public Image {
public:
    explicit ScanImage(bool cube = false) : Image(cube) {}
    bool IsOk() const override { return true; }
    bool Scan(const std::vector<std::uint8_t>& alpha) { return ScanAlpha(alpha); }
    using Image::SetCubeMap;
};

TEST(Image, FreshImageIsOpaqueWithSoftAlpha)
{
    const ScanImage image;
    EXPECT_FALSE(image.HasAlphaFlag());
    EXPECT_TRUE(image.IsPartialAlphaOnly());
    EXPECT_FALSE(image.IsCubeMap());
    // No CountedPtr has taken hold of this image, which lives on the stack.
    EXPECT_EQ(image.GetReferenceCount(), 0);
    EXPECT_TRUE(ScanImage(true).IsCubeMap());
}

struct ScanCase {
    std::vector<std::uint8_t> alpha;
    bool hasAlpha;
    bool partialAlphaOnly;
};

// A value below 255 sets hasAlpha. A value up to 10 or from 245 upwards is hard and clears
// partialAlphaOnly. So {11, 244} is still soft, {10, 128} is not, and an empty scan changes
// nothing.
const ScanCase SCAN_CASES[] = {
    {{}, false, true},
    {{255, 255, 255}, false, false},   // opaque, but 255 is a hard value
    {{128, 128}, true, true},
    {{11, 244}, true, true},
    {{10, 128}, true, false},
    {{128, 245}, true, false},
    {{0}, true, false},
    {{254, 255}, true, false},
};

TEST(Image, AlphaScanSetsTheFlags)
{
    for (const ScanCase& c : SCAN_CASES) {
        ScanImage image;
        EXPECT_EQ(image.Scan(c.alpha), c.hasAlpha) << c.alpha.size() << " values";
        EXPECT_EQ(image.HasAlphaFlag(), c.hasAlpha);
        EXPECT_EQ(image.IsPartialAlphaOnly(), c.partialAlphaOnly);
    }
}

TEST(Image, LaterScansNeverTakeFlagsBack)
{
    // A cube map scans face by face: a hard face, or a see-through one, keeps counting.
    ScanImage image(true);
    image.Scan({0, 128});
    // The result is the gathered flag, not the verdict on these values: they are opaque, but the 0
    // and 128 before them still count.
    EXPECT_TRUE(image.Scan({255, 255}));
    EXPECT_TRUE(image.HasAlphaFlag());
    image.Scan({128});
    EXPECT_FALSE(image.IsPartialAlphaOnly());
    image.SetCubeMap(false);
    EXPECT_FALSE(image.IsCubeMap());
}

TEST(Image, IsDeletedThroughItsBase)
{
    struct Counted : ScanImage {
        explicit Counted(int& deletions) : deletions(deletions) {}
        ~Counted() override { ++deletions; }
        int& deletions;
    };
    int deletions = 0;
    // The pointer knows just the base type, so the counter moves only if the base destructor is
    // virtual.
    CountedPtr<Image> image(new Counted(deletions));
    image.Reset();
    EXPECT_EQ(deletions, 1);
}

TEST(Image, BaseLoadRecordsTheFileNameOfItsSide)
{
    Testing::TempDir dir;
    // One letter is no picture, yet loading it succeeds below: the base Load decodes nothing.
    const std::string main = dir.Write("main.png", "x");
    const std::string side = dir.Write("side.png", "x");
    ScanImage image;
    EXPECT_EQ(image.GetKind(), IMAGE_KIND_OTHER);
    EXPECT_EQ(image.GetFileName(0), "");
    EXPECT_FALSE(image.Load(dir.File("missing.png"), -1, 0));
    EXPECT_FALSE(image.Load(dir.Path().string(), -1, 0));   // a folder is no image file
    EXPECT_TRUE(image.Load(main, -1, 0));
    EXPECT_TRUE(image.Load(side, 3, 0));
    EXPECT_TRUE(image.Load(side, 7, 0));   // beyond the sides: recorded nowhere
    EXPECT_EQ(image.GetFileName(0), main);
    EXPECT_EQ(image.GetFileName(3), side);
    // An index outside the sides, such as 7 or -1, answers with the name of side 0, while side 5
    // is valid but was given no file and answers with an empty name.
    EXPECT_EQ(image.GetFileName(7), main);
    EXPECT_EQ(image.GetFileName(-1), main);
    EXPECT_EQ(image.GetFileName(5), "");
}

TEST(Image, TheBaseHasNoPixelsToShowOrSave)
{
    ScanImage image;
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_FALSE(image.Save("x.png"));
    EXPECT_FALSE(image.CopyWithSide(ScanImage(), 1));
    EXPECT_FALSE(image.HasAlpha(true));
    // The flags work without pixels, so a scanned 0 is enough for HasAlpha to turn true.
    image.Scan({0});
    EXPECT_TRUE(image.HasAlpha(false));
}

}  // namespace
}  // namespace KELO
