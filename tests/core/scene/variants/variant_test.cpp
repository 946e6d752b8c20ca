/*
 * Checks the four kinds of variant through the operations they share: adding, renaming, removing
 * and finding states, comparing under a bit mask, and cloning. A variant keeps its state names in
 * one list, and some kinds keep further lists with one entry per state, so additions and removals
 * have to change all of them together. Make builds a sample of a kind with two states, and
 * PerStateSizes exposes the lengths of the extra lists, which lets one loop over KINDS test the
 * shared rules. Tests of a single kind's data build that kind directly.
 */
#include "scene/variants/variant.h"

#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantmaterial.h"
#include "scene/variants/variantset.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace KELO {
namespace {

// Converts to std::string so that whole lists can be compared with plain literals, order and empty
// entries included.
std::vector<std::string> Names(const Variant& variant)
{
    std::vector<std::string> names;
    for (const wxString& name : variant.stateNames) names.push_back(name.ToStdString());
    return names;
}

// One variant of each kind, with states "a" and "b" and members where the kind has them.
CountedPtr<Variant> Make(Variant::VARIANT_TYPE type)
{
    switch (type) {
    case Variant::VARIANT_GEOMETRY: {
        CountedPtr<VariantGeometry> variant(new VariantGeometry(NODE_ID_NONE, "doors"));
        // Members go in before the states, so each new state has to make room for the members
        // already there.
        variant->AddNode(4);
        variant->AddNode(9);
        variant->AddState("a");
        variant->AddState("b");
        return variant;
    }
    case Variant::VARIANT_SET: {
        CountedPtr<VariantSet> variant(new VariantSet(NODE_ID_NONE, "looks"));
        variant->AddSwitchNode(3);
        variant->AddState("a");
        variant->AddState("b");
        return variant;
    }
    case Variant::VARIANT_CAMERA: {
        CountedPtr<VariantCamera> variant(new VariantCamera(NODE_ID_NONE, "views"));
        variant->AddState("a");
        variant->AddState("b");
        return variant;
    }
    // Serves VARIANT_MATERIAL, and would also turn any value not listed above into a material
    // variant.
    default: {
        CountedPtr<VariantMaterial> variant(new VariantMaterial(NODE_ID_NONE, "paint"));
        variant->AddState("a");
        variant->AddState("b");
        return variant;
    }
    }
}

// The number of entries of each per-state list of the kind: every one must match the state count.
std::vector<std::size_t> PerStateSizes(const Variant& variant)
{
    if (const auto* geometry = dynamic_cast<const VariantGeometry*>(&variant)) return {geometry->nodeStates.size()};
    if (const auto* set = dynamic_cast<const VariantSet*>(&variant))
        return {set->statePairs.size(), set->memberStates.size()};
    // Matrices and fields of view are separate lists joined only by the state index, so both
    // lengths are reported.
    if (const auto* camera = dynamic_cast<const VariantCamera*>(&variant))
        return {camera->matrices.size(), camera->fovs.size()};
    // A material variant has no list besides the names, so loops over the result do nothing for
    // it.
    return {};
}

const Variant::VARIANT_TYPE KINDS[] = {Variant::VARIANT_GEOMETRY, Variant::VARIANT_MATERIAL, Variant::VARIANT_SET,
                                       Variant::VARIANT_CAMERA};

TEST(Variant, ANewVariantHasNoStatesAndShowsAll)
{
    for (Variant::VARIANT_TYPE kind : KINDS) {
        CountedPtr<Variant> variant = Make(kind);
        EXPECT_EQ(variant->type, kind);
        EXPECT_EQ(variant->id, NODE_ID_NONE);
        // Make has already added two states, so this also shows that adding a state doesn't
        // activate it.
        EXPECT_EQ(variant->activeState, Variant::STATE_SHOW_ALL);
    }
    VariantCamera camera(7, "views");
    EXPECT_EQ(camera.id, 7u);
    EXPECT_EQ(camera.cameraID, -1);
    EXPECT_TRUE(camera.stateNames.empty());
}

TEST(Variant, AddStatePlacesNamesAndGrowsEveryPerStateList)
{
    struct Case {
        const char* what;
        std::int64_t index;
        std::vector<std::string> want;
    };
    // The samples start with two states. Index 4 therefore has to create 2 and 3 with empty names
    // before placing the new one, giving five states, while index 0 overwrites a name and the
    // count stays at two.
    const Case cases[] = {
        {"append", -1, {"a", "b", "new"}},
        {"past the end, empty names between", 4, {"a", "b", "", "", "new"}},
        {"at the end", 2, {"a", "b", "new"}},
        {"renames an existing state", 0, {"new", "b"}},
    };
    for (Variant::VARIANT_TYPE kind : KINDS) {
        for (const Case& c : cases) {
            CountedPtr<Variant> variant = Make(kind);
            variant->AddState("new", c.index);
            EXPECT_EQ(Names(*variant), c.want) << c.what << ", kind " << kind;
            // Compares the extra lists with the number of names, so a list left short by padding
            // or lengthened by a rename is caught.
            for (std::size_t size : PerStateSizes(*variant)) EXPECT_EQ(size, c.want.size()) << c.what << ", kind " << kind;
        }
    }
}

TEST(Variant, AppendingToAVariantWithoutStatesMakesStateZero)
{
    VariantGeometry variant(NODE_ID_NONE, "doors");
    // Without an index AddState appends, and on an empty list the end is index 0.
    variant.AddState("open");
    EXPECT_EQ(Names(variant), std::vector<std::string>{"open"});
}

TEST(Variant, NewStatesTakeEachKindsDefaults)
{
    VariantGeometry geometry(NODE_ID_NONE, "doors");
    for (std::uint32_t node : {1u, 2u, 3u}) geometry.AddNode(node);
    // Index 1 on an empty variant creates states 0 and 1, and both, the padding included, need one
    // false flag for each of the three nodes.
    geometry.AddState("closed", 1);   // two new states
    ASSERT_EQ(geometry.nodeStates.size(), 2u);
    for (const std::vector<bool>& flags : geometry.nodeStates) EXPECT_EQ(flags, std::vector<bool>(3, false));

    VariantSet set(NODE_ID_NONE, "looks");
    set.AddSwitchNode(5);
    set.AddVariant(6);
    set.AddState("sport");
    ASSERT_EQ(set.memberStates.size(), 1u);
    // The switch node and the variant are both members, so the single state holds two texts.
    EXPECT_EQ(set.memberStates[0], std::vector<wxString>(2, "Hide all"));
    EXPECT_EQ(set.statePairs[0], std::make_pair(0u, 0xFFFFFFFFu));

    VariantCamera camera(NODE_ID_NONE, "views");
    camera.AddState("front");
    EXPECT_EQ(camera.matrices[0], Matrix4::Identity);
    EXPECT_EQ(camera.fovs[0], 45.0f);
}

TEST(Variant, RenamingAStateKeepsItsData)
{
    VariantCamera camera(NODE_ID_NONE, "views");
    camera.AddState("front");
    Matrix4 moved;
    moved[12] = 5;
    // Moves the state's matrix and field of view away from the defaults, Identity and 45, so that
    // a rename which reset them would show.
    camera.SetStateAt(0, moved, 30);
    camera.AddState("side", 0);
    EXPECT_EQ(Names(camera), std::vector<std::string>{"side"});
    EXPECT_EQ(camera.matrices[0], moved);
    EXPECT_EQ(camera.fovs[0], 30.0f);
}

TEST(Variant, AMaterialVariantIgnoresANameItHasAtAnyIndex)
{
    // Without this rule, -1 would append a third state, 1 would rename "blue", leaving "red"
    // twice, and 5 would pad the list to six.
    for (std::int64_t index : {-1, 0, 1, 5}) {
        VariantMaterial variant(NODE_ID_NONE, "paint");
        variant.AddState("red");
        variant.AddState("blue");
        variant.AddState("red", index);
        EXPECT_EQ(Names(variant), (std::vector<std::string>{"red", "blue"})) << "index " << index;
    }
    // Other kinds accept the same name twice.
    VariantGeometry geometry(NODE_ID_NONE, "doors");
    geometry.AddState("x");
    geometry.AddState("x");
    EXPECT_EQ(geometry.stateNames.size(), 2u);
}

TEST(Variant, AStateIndexOutOfRangeIsRefusedWithAMessage)
{
    // A file's index must not grow every per-state list to billions of entries.
    Testing::LogCapture log;
    for (Variant::VARIANT_TYPE kind : KINDS) {
        CountedPtr<Variant> variant = Make(kind);
        // With two states the accepted indices run from -1, meaning append, to 2 plus the margin;
        // these lie just below, just above and far above that range. The 64-bit type matters for
        // the last: in 32 signed bits 0xFFFFFFF0 would be -16 instead of 4294967280. Refused calls
        // must leave the variant as it was, so one variant serves all three.
        for (std::int64_t index : {std::int64_t(-2), 2 + Variant::STATE_INDEX_MARGIN + 1, std::int64_t(0xFFFFFFF0LL)}) {
            variant->AddState("far", index);
            EXPECT_EQ(Names(*variant), (std::vector<std::string>{"a", "b"})) << "kind " << kind << ", index " << index;
        }
        variant->AddState("edge", 2 + Variant::STATE_INDEX_MARGIN);   // the last index still taken
        // The last index taken is 2 plus the margin, and counting from 0 makes that one more
        // state.
        EXPECT_EQ(variant->stateNames.size(), std::size_t(3 + Variant::STATE_INDEX_MARGIN));
    }
    EXPECT_TRUE(log.Has("<Variant>Cannot add state at index -2 to variant doors, the index is out of range", 1));
    EXPECT_TRUE(log.Has("<Variant>Cannot add state at index 4294967280 to variant views, the index is out of range", 1));
}

TEST(Variant, RemovingAStateMovesTheActiveState)
{
    struct Case {
        std::int64_t active;
        std::int64_t removed;
        bool result;
        std::int64_t want;
    };
    // The active index drops by one when the removed index is at or below it and otherwise stays.
    // With 2 active, removing 1 gives 1, which is still state "c". The special values -1 and -2
    // lie below any valid index, so they are left alone. With 0 active, removing 0 gives -1, which
    // is hide all.
    const Case cases[] = {
        {0, 0, true, -1},    // the first state, active: nothing is left to show
        {2, 1, true, 1},     // a state before the active one
        {1, 1, true, 0},     // the active state itself: the one before it
        {0, 2, true, 0},     // a state after the active one
        {-2, 0, true, -2},   // show all stays
        {-1, 1, true, -1},   // hide all stays
        {1, 3, false, 1},    // an index equal to the number of states
        {1, -1, false, 1},
    };
    for (Variant::VARIANT_TYPE kind : KINDS) {
        for (const Case& c : cases) {
            CountedPtr<Variant> variant = Make(kind);
            // A third state makes room for removals before, at and after the active one; index 3
            // is then the first invalid one.
            variant->AddState("c");
            variant->activeState = c.active;
            EXPECT_EQ(variant->RemoveStateAt(c.removed), c.result) << "kind " << kind << ", removed " << c.removed;
            EXPECT_EQ(variant->activeState, c.want) << "kind " << kind << ", active " << c.active;
            // A refused removal must leave the names and the per-state lists at three entries, not
            // just return false.
            const std::size_t left = c.result ? 2 : 3;
            EXPECT_EQ(variant->stateNames.size(), left);
            for (std::size_t size : PerStateSizes(*variant)) EXPECT_EQ(size, left) << "kind " << kind;
        }
    }
}

TEST(Variant, RemovingAStateTakesItsDataAlong)
{
    VariantGeometry geometry(NODE_ID_NONE, "doors");
    geometry.AddNode(1);
    geometry.AddState("a");
    geometry.AddState("b");
    // The arguments are state, node ID and flag. Only state 1 gets data, so once state 0 is gone
    // that data must be found at index 0; dropping the wrong entry would leave a default.
    geometry.SetNodeState(1, 1, true);
    EXPECT_TRUE(geometry.RemoveStateAt(0));
    EXPECT_EQ(geometry.nodeStates, std::vector<std::vector<bool>>{{true}});

    VariantSet set(NODE_ID_NONE, "looks");
    set.AddVariant(2);
    set.AddState("a");
    set.AddState("b");
    // The second argument is the member's position, not its ID: the only member is variant 2, at
    // position 0.
    set.SetMemberState(1, 0, "open");
    set.statePairs[1] = {7, 8};
    EXPECT_TRUE(set.RemoveStateAt(0));
    EXPECT_EQ(set.memberStates, std::vector<std::vector<wxString>>{{"open"}});
    EXPECT_EQ(set.statePairs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{7, 8}}));

    VariantCamera camera(NODE_ID_NONE, "views");
    camera.AddState("a");
    camera.AddState("b");
    Matrix4 moved;
    moved[13] = 2;
    camera.SetStateAt(1, moved, 60);
    EXPECT_TRUE(camera.RemoveStateAt(0));
    // Matrix and field of view must both shift down, or the remaining state would pair one view's
    // matrix with the other's angle.
    EXPECT_EQ(camera.matrices, std::vector<Matrix4>{moved});
    EXPECT_EQ(camera.fovs, std::vector<float>{60});
}

TEST(Variant, RemoveStateTakesTheFirstStateOfExactlyThatName)
{
    VariantGeometry variant(NODE_ID_NONE, "doors");
    // The name occurs twice on purpose: the order left behind, "shut" then "open", shows that the
    // first one went.
    for (const char* name : {"open", "shut", "open"}) variant.AddState(name);
    EXPECT_TRUE(variant.RemoveState("open"));
    EXPECT_EQ(Names(variant), (std::vector<std::string>{"shut", "open"}));
    // Matching is case-sensitive, and the two special names count only if a state really bears
    // them.
    for (const char* name : {"Open", "missing", "Show all", "Hide all"}) EXPECT_FALSE(variant.RemoveState(name)) << name;
    EXPECT_EQ(variant.stateNames.size(), 2u);
}

TEST(Variant, StateIndexOfANameFallsBackToShowAllOrHideAll)
{
    struct Case {
        const char* name;
        std::int64_t want;
    };
    VariantMaterial plain(NODE_ID_NONE, "paint");
    // Gives "red" index 0, then puts "blue" at 5, which pads 1 to 4. The second "red" is ignored
    // because a material variant already has that name, so "blue" keeps its place.
    for (const char* name : {"red", "blue", "red"}) plain.AddState(name, plain.stateNames.empty() ? -1 : 5);
    // An unknown name gives -1, the same as "Hide all", so callers can't tell the two apart by the
    // index.
    const Case plainCases[] = {{"red", 0}, {"blue", 5}, {"Show all", -2}, {"Hide all", -1}, {"green", -1}, {"RED", -1},
                                  {"", 1} /* the states added to reach index 5 have empty names */};
    for (const Case& c : plainCases) EXPECT_EQ(plain.GetStateIndex(c.name), c.want) << c.name;

    // A state that bears one of the special names wins over the special meaning.
    VariantGeometry named(NODE_ID_NONE, "doors");
    for (const char* name : {"x", "Show all", "Hide all"}) named.AddState(name);
    EXPECT_EQ(named.GetStateIndex("Show all"), 1);
    EXPECT_EQ(named.GetStateIndex("Hide all"), 2);
}

TEST(Variant, EqualsComparesThePartsTheMaskChooses)
{
    struct Case {
        const char* what;
        std::function<void(Variant&)> change;
        Variant::VARIANT_TYPE kind;
        // Bit 0x2 has no row, since it compares the kind and both sides here are of one kind; the
        // test across kinds covers it.
        std::uint32_t differsUnder;   // the one bit whose test sees the change
    };
    // These casts are unchecked, so a row's kind must match the accessor its change uses.
    const auto camera = [](Variant& v) -> VariantCamera& { return static_cast<VariantCamera&>(v); };
    const auto geometry = [](Variant& v) -> VariantGeometry& { return static_cast<VariantGeometry&>(v); };
    const auto set = [](Variant& v) -> VariantSet& { return static_cast<VariantSet&>(v); };
    // The state count row uses a material variant because it has no per-state lists; in another
    // kind, AddState would lengthen those too, and the change would no longer belong to one bit.
    // In the NaN row, a test such as "difference greater than a tolerance" is false for NaN and
    // would wrongly call the two equal.
    const Case cases[] = {
        {"name", [](Variant& v) { v.name = "other"; }, Variant::VARIANT_MATERIAL, 0x1},
        {"state name", [](Variant& v) { v.stateNames[1] = "c"; }, Variant::VARIANT_MATERIAL, 0x4},
        {"state count", [](Variant& v) { v.AddState("c"); }, Variant::VARIANT_MATERIAL, 0x4},
        {"active state", [](Variant& v) { v.activeState = 1; }, Variant::VARIANT_GEOMETRY, 0x8},
        {"member node", [&](Variant& v) { geometry(v).nodeIDs[1] = 10; }, Variant::VARIANT_GEOMETRY, 0x10},
        {"node flag", [&](Variant& v) { geometry(v).SetNodeState(0, 4, true); }, Variant::VARIANT_GEOMETRY, 0x20},
        {"member kind", [&](Variant& v) { set(v).memberTypes[0] = VariantSet::DETAIL_MODULE; }, Variant::VARIANT_SET, 0x40},
        {"member ID", [&](Variant& v) { set(v).memberIDs[0] = 8; }, Variant::VARIANT_SET, 0x40},
        {"member text", [&](Variant& v) { set(v).SetMemberState(1, 0, "2"); }, Variant::VARIANT_SET, 0x80},
        {"state pair", [&](Variant& v) { set(v).statePairs[0].second = 3; }, Variant::VARIANT_SET, 0x100},
        {"camera node", [&](Variant& v) { camera(v).cameraID = 4; }, Variant::VARIANT_CAMERA, 0x200},
        {"field of view", [&](Variant& v) { camera(v).fovs[1] = 60; }, Variant::VARIANT_CAMERA, 0x400},
        {"one matrix element", [&](Variant& v) { camera(v).matrices[0][7] = 0.5f; }, Variant::VARIANT_CAMERA, 0x800},
        {"NaN field of view", [&](Variant& v) { camera(v).fovs[0] = std::nanf(""); }, Variant::VARIANT_CAMERA, 0x400},
    };
    for (const Case& c : cases) {
        CountedPtr<Variant> left = Make(c.kind), right = Make(c.kind);
        EXPECT_TRUE(left->Equals(*right, 0xFFF)) << c.what;
        c.change(*right);
        // Four masks pin the change to its bit: that bit alone and the full mask must see it, the
        // full mask without it must not, and an empty mask compares nothing.
        EXPECT_FALSE(left->Equals(*right, c.differsUnder)) << c.what;
        EXPECT_FALSE(left->Equals(*right, 0xFFF)) << c.what;
        EXPECT_TRUE(left->Equals(*right, 0xFFF & ~c.differsUnder)) << c.what;
        EXPECT_TRUE(left->Equals(*right, 0)) << c.what;
    }
}

TEST(Variant, EqualsAcrossKinds)
{
    CountedPtr<Variant> geometry = Make(Variant::VARIANT_GEOMETRY);
    CountedPtr<Variant> material = Make(Variant::VARIANT_MATERIAL);
    // With equal names, and states "a" and "b" on both sides, the shared bits 0x1 and 0x4 can't
    // cause a difference, so the kind-specific bits decide.
    material->name = geometry->name;
    // Bits of the variant's own kind against another kind: unequal.
    EXPECT_FALSE(geometry->Equals(*material, 0x10));
    EXPECT_FALSE(geometry->Equals(*material, 0x2));
    // Bits of other kinds are ignored; a material variant has none of its own.
    EXPECT_TRUE(geometry->Equals(*material, 0x1 | 0x4 | 0x40 | 0x800));
    // The left side determines which bits apply, so the comparison isn't symmetric: 0x10 is
    // unequal with the geometry variant on the left and ignored with the material variant there.
    EXPECT_TRUE(material->Equals(*geometry, 0x1 | 0x10 | 0x20));
    // A set whose kinds fall short of its IDs equals nothing under 0x40, not even a copy.
    CountedPtr<Variant> set = Make(Variant::VARIANT_SET);
    // Leaves one member ID without a kind, so the two parallel lists no longer match in length.
    static_cast<VariantSet&>(*set).memberTypes.clear();
    CountedPtr<Variant> copy(set->Clone());
    EXPECT_FALSE(set->Equals(*copy, 0x40));
}

TEST(Variant, AClonesKeepsEverythingAndChangesAlone)
{
    for (Variant::VARIANT_TYPE kind : KINDS) {
        CountedPtr<Variant> source = Make(kind);
        // Moves fields off their initial values, so a clone that merely built a fresh variant of
        // the kind would fail.
        source->id = 12;
        source->activeState = 1;
        if (auto* camera = dynamic_cast<VariantCamera*>(source.Get())) {
            camera->cameraID = 3;
            camera->fovs[1] = 70;
        }
        if (auto* geometry = dynamic_cast<VariantGeometry*>(source.Get())) geometry->SetNodeState(1, 9, true);
        if (auto* set = dynamic_cast<VariantSet*>(source.Get())) set->SetMemberState(0, 0, "1");
        Variant* raw = source->Clone();
        // Clone hands back an object with no references yet; the caller has to put it in a
        // CountedPtr, which then owns it.
        EXPECT_EQ(raw->GetReferenceCount(), 0);
        CountedPtr<Variant> clone(raw);
        EXPECT_EQ(clone->type, kind);
        EXPECT_EQ(clone->id, 12u);
        EXPECT_TRUE(clone->Equals(*source, 0xFFF)) << "kind " << kind;
        clone->AddState("more");
        clone->name = "changed";
        // The clone's new state and name must not reach the source, which would happen if the two
        // shared their lists.
        EXPECT_EQ(source->stateNames.size(), 2u);
        EXPECT_EQ(source->name, Make(kind)->name);
    }
}

TEST(Variant, DumpsItsType)
{
    // The type appears as the enum's number, so reordering VARIANT_TYPE changes the dumped text.
    for (Variant::VARIANT_TYPE kind : KINDS)
        EXPECT_EQ(Make(kind)->ToString().ToStdString(), "Variant type: " + std::to_string(kind) + "\n");
}

}  // namespace
}  // namespace KELO
