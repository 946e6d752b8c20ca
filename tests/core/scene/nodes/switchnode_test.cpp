/*
 * Checks how a switch node prints its active child and that a clone keeps both that value and the
 * child list. The value is a signed 64-bit number, but the text shows only its low 32 bits, read
 * as unsigned.
 */
#include "scene/nodes/switchnode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace KELO {
namespace {

const std::string IDENTITY_ROWS = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

TEST(SwitchNode, PrintsTheLow32BitsOfItsActiveChild)
{
    struct Case {
        std::int64_t activeChild;
        const char* printed;
    };
    // For example, -2 prints as 4294967294, and 0x100000005, which is 2^32 + 5, prints as 5.
    const Case cases[] = {{0, "0"},  // a new switch shows its first child
                          {SwitchNode::ACTIVE_CHILD_NONE, "4294967295"},
                          {SwitchNode::ACTIVE_CHILD_ALL, "4294967294"},
                          {7, "7"},
                          {0x100000005LL, "5"}};
    SwitchNode node("variants");
    EXPECT_EQ(node.type, SceneNode::SWITCH);
    EXPECT_EQ(node.activeChild.load(), 0);
    for (const Case& c : cases) {
        node.activeChild = c.activeChild;
        EXPECT_EQ(node.ToString().ToStdString(), "ID: 4294967295\nName: variants\nType: 6\nLocal:\n" + IDENTITY_ROWS +
                                                     "active child: " + c.printed + "\n")
            << c.activeChild;
    }
}

TEST(SwitchNode, ACloneKeepsItsActiveChildAndStartsUncounted)
{
    CountedPtr<SwitchNode> source(new SwitchNode("variants"));
    // A negative value shows that the clone keeps the sign: passed through an unsigned 32-bit
    // number it would come back as 4294967294.
    source->activeChild = -2;
    source->children = {4, 5};
    SwitchNode* raw = source->Clone();
    EXPECT_EQ(raw->GetReferenceCount(), 0);
    CountedPtr<SwitchNode> clone(raw);
    EXPECT_EQ(clone->activeChild.load(), -2);
    EXPECT_EQ(clone->children, source->children);
    EXPECT_EQ(clone->ToString(), source->ToString());
}

}  // namespace
}  // namespace KELO
