/*
 * Pins down the text a geometry node prints and what its clone carries over. The expected strings
 * are written out whole, so the base part (ID, name, type, matrix) and the two ID lines after it
 * are checked together.
 */
#include "scene/nodes/geometrynode.h"

#include <gtest/gtest.h>

#include <string>

namespace KELO {
namespace {

const std::string IDENTITY_ROWS = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

TEST(GeometryNode, ANewNodePrintsNoGeometryAndNoMaterial)
{
    const GeometryNode node("wheel");
    EXPECT_EQ(node.type, SceneNode::GEOMETRY);
    EXPECT_EQ(node.ToString().ToStdString(), "ID: 4294967295\nName: wheel\nType: 3\nLocal:\n" + IDENTITY_ROWS +
                                                 "\nGeometry ID: 4294967295\nMaterial ID: 4294967295\n");
}

TEST(GeometryNode, ACloneKeepsBothIDsAndStartsUncounted)
{
    CountedPtr<GeometryNode> source(new GeometryNode("wheel"));
    source->SetID(6);
    source->geometryID = 12;
    // Zero is an ordinary ID, distinct from the unset 4294967295, so a clone that took 0 for
    // "missing" would fail below.
    source->materialID = 0;
    source->parentID = 2;

    GeometryNode* raw = source->Clone();
    EXPECT_EQ(raw->GetReferenceCount(), 0);
    CountedPtr<GeometryNode> clone(raw);
    EXPECT_EQ(clone->type, SceneNode::GEOMETRY);
    EXPECT_EQ(clone->geometryID.load(), 12u);
    EXPECT_EQ(clone->materialID.load(), 0u);
    EXPECT_EQ(clone->ToString(), source->ToString());
    EXPECT_EQ(clone->ToString().ToStdString(), "ID: 6\nName: wheel\nType: 3\nLocal:\n" + IDENTITY_ROWS +
                                                   "\nGeometry ID: 12\nMaterial ID: 0\n");

    // Through the base: the clone is still a geometry node.
    const CountedPtr<SceneNode> base = source;
    // A copy sliced to the base class would print without the geometry and material lines, and the
    // comparison would fail.
    CountedPtr<SceneNode> viaBase(base->Clone());
    EXPECT_EQ(viaBase->ToString(), source->ToString());
}

}  // namespace
}  // namespace KELO
