#include "kernel/params/idtext.h"

#include <gtest/gtest.h>

#include <optional>

namespace KELO {
namespace {

TEST(IDText, ReadsTheLeadingNumberOfAnItemOrAValue)
{
    struct Case {
        const char* text;
        std::optional<std::uint32_t> want;
    };
    const Case cases[] = {
        {"12 (Box)", 12u},
        {"4294967295 (NoneNode)", 0xFFFFFFFFu},
        {"-1", 0xFFFFFFFFu},   // the none ID, as it always was
        {"-2", 0xFFFFFFFEu},
        {"-2147483648", 0x80000000u},
        {"65535 (NoneScene)", 65535u},
        {"  \t7", 7u},
        {"# comment\n 9 (Lamp)", 9u},
        {"/* c */ +3", 3u},
        {"", 0u},   // no digits read as 0
        {"Box", 0u},
        {"-", 0u},
        // Numbers beyond 32 bits are refused, not wrapped onto an ID that exists.
        {"4294967296", std::nullopt},
        {"4294967308 (Box)", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-2147483649", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadLeadingID(c.text), c.want) << '"' << c.text << '"';
}

TEST(IDText, FormatsItemsWithTheIDUnsigned)
{
    EXPECT_EQ(FormatIDItem(12, "Box"), "12 (Box)");
    EXPECT_EQ(FormatIDItem(0xFFFFFFFFu, NONE_NODE_NAME), "4294967295 (NoneNode)");
    EXPECT_EQ(FormatIDItem(0xFFFF, NONE_SCENE_NAME), "65535 (NoneScene)");
    EXPECT_EQ(FormatIDItem(3, wxString::FromUTF8("Halle \xc3\xa4")), wxString::FromUTF8("3 (Halle \xc3\xa4)"));
}

}  // namespace
}  // namespace KELO
