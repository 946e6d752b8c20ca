/*
 * Checks the bookkeeping of a variant set, whose members are switch nodes or variants. memberIDs
 * and memberTypes run in parallel, and memberStates holds, for each state, one text per member in
 * that same order. A member is identified by kind and ID together, so lookups and removals must
 * match both.
 */
#include "scene/variants/variantset.h"

#include <gtest/gtest.h>

#include <vector>

namespace KELO {
namespace {

TEST(VariantSet, MembersOfEachKindJoinOnceWithHideAllInEveryState)
{
    VariantSet set(NODE_ID_NONE, "looks");
    set.AddState("sport");
    set.AddState("comfort");
    set.AddSwitchNode(4);
    set.AddVariant(4);   // the same ID as another kind is another member
    set.AddSwitchNode(4);
    set.AddVariant(2);
    EXPECT_EQ(set.memberIDs, (std::vector<std::uint64_t>{4, 4, 2}));
    EXPECT_EQ(set.memberTypes, (std::vector<VariantSet::VariantSetDetailType>{
                                   VariantSet::DETAIL_SWITCH_NODE, VariantSet::DETAIL_VARIANT, VariantSet::DETAIL_VARIANT}));
    // Four adds leave three members, as the repeated switch node 4 is dropped, hence three texts
    // per state.
    for (const auto& texts : set.memberStates) EXPECT_EQ(texts, std::vector<wxString>(3, "Hide all"));
    EXPECT_EQ(set.IndexOfSwitchNode(4), 0);
    EXPECT_EQ(set.IndexOfVariant(4), 1);
    EXPECT_EQ(set.IndexOfVariant(2), 2);
    EXPECT_EQ(set.IndexOfSwitchNode(2), -1);
}

TEST(VariantSet, RemovingAMemberTakesItsKindAndTextsAlong)
{
    VariantSet set(NODE_ID_NONE, "looks");
    set.AddState("sport");
    set.AddSwitchNode(4);
    set.AddVariant(4);
    set.AddVariant(6);
    // The member is given by position, not ID: 1 is variant 4 and 2 is variant 6.
    EXPECT_TRUE(set.SetMemberState(0, 1, "red"));
    EXPECT_TRUE(set.SetMemberState(0, 2, "blue"));
    // ID 6 is present as a variant only, so no switch node matches.
    EXPECT_FALSE(set.RemoveSwitchNode(6));
    // Switch node 4 at position 0 must survive; "red" goes with position 1 and "blue" moves down
    // to it.
    EXPECT_TRUE(set.RemoveVariant(4));
    EXPECT_FALSE(set.RemoveVariant(4));
    EXPECT_EQ(set.memberIDs, (std::vector<std::uint64_t>{4, 6}));
    EXPECT_EQ(set.memberTypes, (std::vector<VariantSet::VariantSetDetailType>{VariantSet::DETAIL_SWITCH_NODE,
                                                                              VariantSet::DETAIL_VARIANT}));
    EXPECT_EQ(set.memberStates[0], (std::vector<wxString>{"Hide all", "blue"}));
}

TEST(VariantSet, MemberTextsOutsideTheStatesOrMembersAreRefused)
{
    VariantSet set(NODE_ID_NONE, "looks");
    set.AddSwitchNode(1);
    set.AddState("sport");
    // One state and one member leave {0, 0} as the valid pair; each pair here breaks a single
    // bound.
    for (auto [state, member] : {std::pair<std::int64_t, std::int64_t>{-1, 0}, {1, 0}, {0, 1}, {0, -1}})
        EXPECT_FALSE(set.SetMemberState(state, member, "2")) << state << " " << member;
    EXPECT_EQ(set.memberStates[0], std::vector<wxString>{"Hide all"});
}

TEST(VariantSet, ListsOfUnequalLengthStayPaired)
{
    // A reader that filled the kinds short: a new member still gets its own kind, not another's.
    VariantSet set(NODE_ID_NONE, "looks");
    set.memberIDs = {1, 2};
    set.memberTypes = {VariantSet::DETAIL_VARIANT};
    // Simply appending the kind would put it at position 1, beside ID 2; the gap has to be filled
    // first so it lands at position 2.
    set.AddSwitchNode(3);
    ASSERT_EQ(set.memberTypes.size(), set.memberIDs.size());
    EXPECT_EQ(set.memberTypes.back(), VariantSet::DETAIL_SWITCH_NODE);
    EXPECT_EQ(set.IndexOfSwitchNode(3), 2);
}

}  // namespace
}  // namespace KELO
