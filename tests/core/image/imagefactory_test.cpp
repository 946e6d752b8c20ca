/*
 * Checks how ImageFactory cuts the extension out of a path and which class it then creates for
 * that path. The fallback creator outlives a single call, so the second test empties it, installs
 * its own and puts the earlier one back at the end.
 */
#include "image/imagefactory.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

struct ExtensionCase {
    const char* path;
    const char* extension;
};

// Both slashes end a folder name, so the point in "folder.d/noextension" does not count. Case is
// kept: "stone.DDS" gives "DDS".
const ExtensionCase EXTENSION_CASES[] = {
    {"a/b/sky.hdr", "hdr"},
    {"C:\\maps\\stone.DDS", "DDS"},
    {"archive.tar.gz", "gz"},
    {"folder.d/noextension", ""},
    {"folder.d\\noextension", ""},
    {"trailing.", ""},
    {"", ""},
};

TEST(ImageFactory, TheExtensionFollowsTheLastPointOfTheFileName)
{
    for (const ExtensionCase& c : EXTENSION_CASES) EXPECT_EQ(ImageFactory::Extension(c.path), c.extension) << c.path;
}

// Leaves GetKind to the base class, which the test below expects to answer IMAGE_KIND_OTHER.
class CodeImage : public Image {
public:
    bool IsOk() const override { return false; }
};

TEST(ImageFactory, ChoosesTheClassByExtensionAndFallsBackToTheInstalledOne)
{
    const ImageFactory::Creator before = ImageFactory::SetFallback(nullptr);
    struct Case {
        const char* path;
        ImageKind kind;
    };
    for (const Case& c : {Case{"t.dds", IMAGE_KIND_DDS}, Case{"T.DdS", IMAGE_KIND_DDS}, Case{"sky.hdr", IMAGE_KIND_HDR},
                          Case{"SKY.Hdr", IMAGE_KIND_HDR}}) {
        CountedPtr<Image> image = ImageFactory::CreateForFile(c.path);
        ASSERT_TRUE(image) << c.path;
        EXPECT_EQ(image->GetKind(), c.kind) << c.path;
        EXPECT_FALSE(image->IsOk());
        EXPECT_EQ(image->GetReferenceCount(), 1);
    }
    // Without the GUI's class there is nothing to read the other formats with.
    EXPECT_FALSE(ImageFactory::CreateForFile("paint.png"));
    EXPECT_FALSE(ImageFactory::CreateForFile("dds"));

    EXPECT_EQ(ImageFactory::SetFallback([]() -> CountedPtr<Image> { return MakeCounted<CodeImage>(); }), nullptr);
    // "x.dds.png" ends in png and "hdr" has no point, so both must go to the fallback.
    for (const char* path : {"paint.png", "texture", "x.dds.png", "hdr"}) {
        CountedPtr<Image> image = ImageFactory::CreateForFile(path);
        ASSERT_TRUE(image) << path;
        EXPECT_EQ(image->GetKind(), IMAGE_KIND_OTHER) << path;
    }
    EXPECT_NE(ImageFactory::GetFallback(), nullptr);
    ImageFactory::SetFallback(before);
}

}  // namespace
}  // namespace KELO
