/*
 * Checks the map from child to distance that an LOD node keeps: how it prints, how entries are set
 * and removed, and that a clone gets a separate map. Entries are changed through SetRange and
 * RemoveRange, then read straight from the map.
 */
#include "scene/nodes/lodnode.h"

#include <gtest/gtest.h>

#include <string>

namespace KELO {
namespace {

const std::string IDENTITY_ROWS = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

TEST(LODNode, ANodeWithoutDistancesPrintsAnEmptyList)
{
    const LODNode node("lod");
    EXPECT_EQ(node.type, SceneNode::LOD);
    EXPECT_EQ(node.ToString().ToStdString(),
              "ID: 4294967295\nName: lod\nType: 5\nLocal:\n" + IDENTITY_ROWS + "\nLOD distances count: 0 ()\n");
}

TEST(LODNode, PrintsItsDistancesInTheMapsOrder)
{
    LODNode node("lod");
    node.SetRange(3, 12.5f);
    node.SetRange(8, 100);
    // The order follows the map, whatever it is: build the expected list the same way.
    std::string list;
    // Only the distances are printed, not the child keys. Visiting 3 before 8 gives "12.5, 100";
    // the other order gives "100, 12.5".
    for (const auto& [child, distance] : node.ranges) {
        if (!list.empty()) list += ", ";
        list += child == 3 ? "12.5" : "100";
    }
    EXPECT_EQ(node.ToString().ToStdString(),
              "ID: 4294967295\nName: lod\nType: 5\nLocal:\n" + IDENTITY_ROWS + "\nLOD distances count: 2 (" + list +
                  ")\n");
}

TEST(LODNode, SetRangeSetsOrAddsAndRemoveRangeErases)
{
    LODNode node("lod");
    node.SetRange(3, 10);
    node.SetRange(3, 20);   // replaces
    node.SetRange(4, 30);
    EXPECT_EQ(node.ranges.size(), 2u);
    EXPECT_EQ(node.ranges.at(3), 20);
    node.RemoveRange(3);
    node.RemoveRange(99);   // no entry: nothing happens
    EXPECT_EQ(node.ranges.size(), 1u);
    // Uses count because at would throw for the erased key.
    EXPECT_EQ(node.ranges.count(3), 0u);
    EXPECT_EQ(node.ranges.at(4), 30);
}

TEST(LODNode, ACloneHasItsOwnMapAndStartsUncounted)
{
    CountedPtr<LODNode> source(new LODNode("lod"));
    source->SetRange(1, 5);
    source->SetRange(2, 50);
    LODNode* raw = source->Clone();
    EXPECT_EQ(raw->GetReferenceCount(), 0);
    CountedPtr<LODNode> clone(raw);
    EXPECT_EQ(clone->ranges, source->ranges);
    EXPECT_EQ(clone->ToString(), source->ToString());

    // Changes one entry and erases the other, in the clone only. With a shared map the source
    // would show 7 for child 1, and at(2) would throw.
    clone->SetRange(1, 7);
    clone->RemoveRange(2);
    EXPECT_EQ(source->ranges.at(1), 5);
    EXPECT_EQ(source->ranges.at(2), 50);
}

}  // namespace
}  // namespace KELO
