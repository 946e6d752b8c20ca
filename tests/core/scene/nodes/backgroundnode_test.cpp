/*
 * Checks the text and the cloning of a background node, which adds a material ID to the common
 * scene node fields.
 */
#include "scene/nodes/backgroundnode.h"

#include <gtest/gtest.h>

#include <string>

namespace KELO {
namespace {

const std::string IDENTITY_ROWS = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

TEST(BackgroundNode, PrintsItsMaterial)
{
    BackgroundNode node("sky");
    EXPECT_EQ(node.type, SceneNode::BACKGROUND);
    // 4294967295 is the largest 32-bit unsigned value; a new node prints it for both its own ID
    // and its material ID.
    EXPECT_EQ(node.ToString().ToStdString(),
              "ID: 4294967295\nName: sky\nType: 7\nLocal:\n" + IDENTITY_ROWS + "\nMaterial ID: 4294967295\n");
    node.materialID = 3;
    EXPECT_EQ(node.ToString().ToStdString(),
              "ID: 4294967295\nName: sky\nType: 7\nLocal:\n" + IDENTITY_ROWS + "\nMaterial ID: 3\n");
}

TEST(BackgroundNode, ACloneKeepsItsMaterialAndStartsUncounted)
{
    const CountedPtr<SceneNode> source(new BackgroundNode("sky"));
    static_cast<BackgroundNode&>(*source).materialID = 9;
    SceneNode* raw = source->Clone();
    EXPECT_EQ(raw->GetReferenceCount(), 0);
    // The clone arrives with count 0, so this pointer has to take it over for it to be freed at
    // the end.
    const CountedPtr<SceneNode> clone(raw);
    ASSERT_EQ(clone->type, SceneNode::BACKGROUND);
    EXPECT_EQ(static_cast<BackgroundNode&>(*clone).materialID.load(), 9u);
    EXPECT_EQ(clone->ToString(), source->ToString());
}

}  // namespace
}  // namespace KELO
