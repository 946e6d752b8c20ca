/*
 * Checks that a geometry variant keeps its member nodes and their per-state flags in step.
 * nodeStates holds one list of flags per state, and a flag belongs to the node at the same
 * position in nodeIDs. Adding, setting and removing therefore have to agree on positions, even
 * when the lists start out uneven.
 */
#include "scene/variants/variantgeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace KELO {
namespace {

TEST(VariantGeometry, MembersJoinOnceHiddenAndLeaveWithTheirFlags)
{
    VariantGeometry variant(NODE_ID_NONE, "doors");
    variant.AddState("open");
    variant.AddState("shut");
    for (std::uint32_t node : {7u, 3u, 7u, 5u}) variant.AddNode(node);
    EXPECT_EQ(variant.nodeIDs, (std::vector<std::uint32_t>{7, 3, 5}));
    EXPECT_EQ(variant.nodeStates, (std::vector<std::vector<bool>>{{false, false, false}, {false, false, false}}));

    // The second argument is a node ID: node 3 sits at position 1, so this sets nodeStates[0][1].
    variant.SetNodeState(0, 3, true);
    variant.SetNodeState(1, 5, true);
    variant.SetNodeState(1, 7, true);
    variant.SetNodeState(1, 7, false);
    EXPECT_EQ(variant.nodeStates, (std::vector<std::vector<bool>>{{false, true, false}, {false, false, true}}));
    EXPECT_EQ(variant.IndexOfNode(5), 2);
    EXPECT_EQ(variant.IndexOfNode(4), -1);

    // Position 1 leaves every list, so node 5 and its true flag in the second state move from
    // position 2 to 1.
    EXPECT_TRUE(variant.RemoveNode(3));
    EXPECT_FALSE(variant.RemoveNode(3));
    EXPECT_EQ(variant.nodeIDs, (std::vector<std::uint32_t>{7, 5}));
    EXPECT_EQ(variant.nodeStates, (std::vector<std::vector<bool>>{{false, false}, {false, true}}));
}

TEST(VariantGeometry, FlagsOfAStateOrNodeThatDoesNotExistStayAlone)
{
    VariantGeometry variant(NODE_ID_NONE, "doors");
    variant.AddNode(1);
    variant.AddState("open");
    const auto before = variant.nodeStates;
    // With one state, 0 is the sole valid index; 1 is the first past the end.
    for (std::int64_t state : {-2, -1, 1, 99}) variant.SetNodeState(state, 1, true);
    variant.SetNodeState(0, 2, true);   // not a member
    EXPECT_EQ(variant.nodeStates, before);
    EXPECT_FALSE(variant.GetNodeState(0, 0));
    EXPECT_FALSE(variant.GetNodeState(0, 5));
    EXPECT_FALSE(variant.GetNodeState(3, 0));
}

TEST(VariantGeometry, FlagListsFilledShortByAReaderGrowWhenSet)
{
    VariantGeometry variant(NODE_ID_NONE, "doors");
    variant.nodeIDs = {1, 2, 3};
    variant.stateNames = {"open"};
    variant.nodeStates = {{}};
    // Node 3 is at position 2, so the empty list must grow to three flags first.
    variant.SetNodeState(0, 3, true);
    EXPECT_EQ(variant.nodeStates[0], (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(variant.RemoveNode(1));
    EXPECT_EQ(variant.nodeStates[0], (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace KELO
