/*
 * Checks how an image gathers scanned alpha values into two flags, one for having transparency and
 * one for having soft alpha alone, and that it is deleted through its base class. A small subclass
 * makes the scan callable, and a table covers the limits between soft and hard values.
 */
#include "scene/image.h"

#include "scene/countedptr.h"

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
    EXPECT_EQ(image.GetReferenceCount(), 0);
    EXPECT_TRUE(ScanImage(true).IsCubeMap());
}

struct ScanCase {
    std::vector<std::uint8_t> alpha;
    bool hasAlpha;
    bool partialAlphaOnly;
};

// Values from 11 to 244 are soft; 0 to 10 and 245 to 255 are hard, and a single hard value clears
// the soft-only flag. Alpha counts as present from 254 down, so {254, 255} has alpha but is not
// soft. An empty scan leaves the starting flags.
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
    // Scan returns the flag gathered so far, not the result for this face, so a face of 255 alone
    // still gives true.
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
    CountedPtr<Image> image(new Counted(deletions));
    // The pointer holds the sole reference, so Reset deletes the image here, while the counter it
    // writes to is still alive.
    image.Reset();
    EXPECT_EQ(deletions, 1);
}

}  // namespace
}  // namespace KELO
