#include "scene/scene.h"

#include "base/text/unsignedtostring.h"
#include "core/scene/scenetesting.h"
#include "scene/nodes/geometrynode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::Node;

struct Shape {
    const char* name;
    std::uint32_t geometryID;
};

// A root with one geometry node per entry (IDs 1, 2, ... in order) and geometries 0 to 2.
CountedPtr<Scene> SceneOf(const std::vector<Shape>& shapes)
{
    CountedPtr<Scene> scene = Testing::NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    for (int i = 0; i < 3; ++i) scene->AddGeometry(Testing::Cube());
    for (const Shape& shape : shapes) {
        auto node = Node<GeometryNode>(shape.name);
        node->geometryID = shape.geometryID;
        scene->Insert(node, 0);
    }
    return scene;
}

std::vector<std::string> Names(const Scene& scene)
{
    std::vector<std::string> names;
    for (std::uint32_t id = 1; id < scene.GetNextNodeID(); ++id) names.push_back(scene.GetNode(id)->name.ToStdString());
    return names;
}

TEST(SceneNaming, NodesSharingAGeometryTakeANameNoOtherNodeBears)
{
    struct Case {
        std::vector<Shape> shapes;
        std::size_t renamed;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // The third bolt has a geometry of its own and keeps its name.
        {{{"bolt", 0}, {"bolt", 0}, {"bolt", 1}}, 2, {"bolt_0", "bolt_0", "bolt"}},
        // A group whose name nobody else bears keeps it.
        {{{"nut", 0}, {"nut", 0}, {"bolt", 1}}, 0, {"nut", "nut", "bolt"}},
        // Only the shared name moves; the group's other name is its own.
        {{{"a", 0}, {"b", 0}, {"a", 1}, {"a", 0}}, 2, {"a_0", "b", "a", "a_0"}},
        // Nodes without a geometry, or with one beyond the table, count for nothing.
        {{{"bolt", 0}, {"bolt", 0}, {"bolt", NODE_ID_NONE}, {"bolt", 40}}, 0, {"bolt", "bolt", "bolt", "bolt"}},
        // Two groups that share a name: the first moves away, after which the second is alone with it.
        {{{"pin", 0}, {"pin", 0}, {"pin", 1}, {"pin", 1}}, 2, {"pin_0", "pin_0", "pin", "pin"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        CountedPtr<Scene> scene = SceneOf(cases[i].shapes);
        EXPECT_EQ(scene->MakeNodeNamesUnique(), cases[i].renamed) << "case " << i;
        EXPECT_EQ(Names(*scene), cases[i].want) << "case " << i;
        EXPECT_EQ(scene->MakeNodeNamesUnique(), 0u) << "case " << i;
    }
}

// "bolt_0" is taken, so the group moves on to a further number: one name for the whole group, free,
// drawn from the scene's own numbers and not from the process's std::rand sequence, which other code
// seeds and draws from as it likes.
TEST(SceneNaming, ATakenCandidateIsFollowedByAFreeNumberedOne)
{
    CountedPtr<Scene> scene = SceneOf({{"bolt", 0}, {"bolt", 0}, {"bolt", 1}, {"bolt_0", 2}});
    std::srand(7);
    const int first = std::rand();
    std::srand(7);
    EXPECT_EQ(scene->MakeNodeNamesUnique(), 2u);
    EXPECT_EQ(std::rand(), first);
    const std::vector<std::string> names = Names(*scene);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], names[1]);
    EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()), (std::vector<std::string>{"bolt", "bolt_0"}));
    ASSERT_EQ(names[0].rfind("bolt_", 0), 0u) << names[0];
    const std::string number = names[0].substr(5);
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << names[0];
    EXPECT_NE(number, "0");
    EXPECT_EQ(scene->MakeNodeNamesUnique(), 0u);
}

TEST(SceneNaming, NodesNamedLikeMaterialsAreExtendedOncePerCall)
{
    CountedPtr<Scene> scene = Testing::NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    for (const char* name : {"glass", "steel", "glass_"}) scene->Insert(Assembly(name), 0);
    for (const char* name : {"glass", "glass_", "root"}) scene->AddMaterial(CountedPtr<Material>(new Material(name)));

    EXPECT_EQ(scene->RenameNodesNamedLikeMaterials(), 3u);
    EXPECT_EQ(scene->GetNode(0)->name, "root_");
    EXPECT_EQ(Names(*scene), (std::vector<std::string>{"glass_", "steel", "glass__"}));
    EXPECT_EQ(scene->RenameNodesNamedLikeMaterials(), 1u);   // "glass_" is a material's name too
    EXPECT_EQ(Names(*scene), (std::vector<std::string>{"glass__", "steel", "glass__"}));
    EXPECT_EQ(scene->RenameNodesNamedLikeMaterials(), 0u);
}

}  // namespace
}  // namespace KELO
