// Two scenes changed by eight threads at once: subtrees copied from each scene into the other and
// within a scene (under their own nodes too), nodes inserted and removed, geometries removed with
// replacements, materials removed, mirrored and relinked, geometries made unique, probes toggled, and
// the naming passes. Run in the normal build and under ThreadSanitizer. A lock order that two
// operations take the other way round (two copies in opposite directions, a geometry removal against
// an insertion) shows up as a hang (the test's time-out); at the end each scene's links and user sets
// must agree.
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/switchnode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::Node;

// Each thread runs this many steps, so the eight threads make 3200 in all.
constexpr int ROUNDS = 400;
// Copies double what they copy: past this many node IDs a scene takes no more copies.
constexpr std::uint32_t NODE_LIMIT = 1500;

// NodeID hides the base version rather than overriding it: the base can draw one ID past the
// counter, this one stops at the counter. With 10 as the next ID it draws 0 to 10. A call through
// a StressRandom reference would get the wider range again.
class Random : public Testing::StressRandom {
public:
    using StressRandom::StressRandom;
    // IDs in use or the counter itself, never one further.
    std::uint32_t NodeID(const Scene& scene) { return Below(scene.GetNextNodeID() + 1); }
    std::uint32_t GeometryID(const Scene& scene) { return Below(scene.GetNextGeometryID() + 1); }
    // Draws from the number of listed materials plus two: with three listed, 0 to 4. The list has
    // no entries for removed materials, so after removals the range shrinks while the IDs of the
    // remaining ones stay as they are.
    std::uint32_t MaterialID(const Scene& scene)
    {
        std::vector<CountedPtr<Material>> materials;
        scene.GetMaterials(materials);
        return Below(std::uint32_t(materials.size()) + 2);
    }
};

// Picks one of five kinds with equal chance. The node has no ID yet and no other thread can see
// it, so its links are set without a lock. The resource IDs are drawn before the insertion, so
// another thread may remove what they name in between.
CountedPtr<SceneNode> RandomNode(Random& random, const Scene& scene)
{
    switch (random.Below(5)) {
    case 0: {
        auto node = Node<BackgroundNode>("background");
        node->materialID = random.MaterialID(scene);
        return CountedPtr<SceneNode>(node);
    }
    case 1:
        return CountedPtr<SceneNode>(Node<SwitchNode>("switch"));
    case 2:
        return CountedPtr<SceneNode>(Node<LODNode>("lod"));
    case 3:
        return Assembly("group");
    default: {
        // Half of these nodes carry the name of the first material each scene gets, so that node
        // and material names meet in the naming passes.
        auto node = Node<GeometryNode>(random.Below(2) ? "shape" : "material0");
        node->geometryID = random.GeometryID(scene);
        node->materialID = random.MaterialID(scene);
        return CountedPtr<SceneNode>(node);
    }
    }
}

// Every link of a node is in the user set it names, and every user set holds only nodes that link to it.
void ExpectUsersAgree(const Scene& scene)
{
    // The expected user sets, built from the nodes' own links alone. The scene must be at rest:
    // links and user sets are read in separate calls, and a change between them would look like a
    // disagreement.
    std::map<std::uint32_t, std::set<std::uint32_t>> geometryUsers, materialUsers;
    // One past the highest material ID that a node links to or the scene lists. A link to 5 with 3
    // as the highest listed ID gives 6, so the set of 5 is compared too.
    std::uint32_t materialBound = 0;
    for (std::uint32_t id = 0; id < scene.GetNextNodeID(); ++id) {
        const CountedPtr<SceneNode> node = scene.GetNode(id);
        // Entries of removed nodes stay in the ID range and give null.
        if (!node) continue;
        EXPECT_EQ(node->id.load(), id);
        std::uint32_t material = NODE_ID_NONE;
        if (node->type == SceneNode::GEOMETRY) {
            const auto& shape = static_cast<const GeometryNode&>(*node);
            if (shape.geometryID != NODE_ID_NONE) geometryUsers[shape.geometryID].insert(id);
            material = shape.materialID;
        } else if (node->type == SceneNode::BACKGROUND) {
            material = static_cast<const BackgroundNode&>(*node).materialID;
        }
        if (material != NODE_ID_NONE) {
            materialUsers[material].insert(id);
            materialBound = std::max(materialBound, material + 1);
        }
    }
    std::vector<CountedPtr<Material>> materials;
    scene.GetMaterials(materials);
    for (const auto& material : materials) materialBound = std::max(materialBound, material->id + 1);
    for (std::uint32_t g = 0; g < scene.GetNextGeometryID(); ++g) {
        std::vector<std::uint32_t> users;
        scene.GetGeometryUsers(users, g);
        // Indexing the map gives an empty set for a geometry that no node links to, so a user left
        // behind in the scene's set fails as well. Comparing as sets makes the order of the users
        // irrelevant.
        EXPECT_EQ(std::set<std::uint32_t>(users.begin(), users.end()), geometryUsers[g]) << "geometry " << g;
    }
    for (std::uint32_t m = 0; m < materialBound; ++m) {
        std::vector<std::uint32_t> users;
        scene.GetMaterialUsers(users, m);
        EXPECT_EQ(std::set<std::uint32_t>(users.begin(), users.end()), materialUsers[m]) << "material " << m;
    }
}

TEST(SceneResourcesStress, CopiesBothWaysAndResourceChangesMeetWithoutDeadlock)
{
    // Declared before the scenes so that it is destroyed after them, as they report to its
    // handler.
    Testing::SceneEvents events;
    CountedPtr<Scene> scenes[2] = {Testing::NewScene(0, "a", events.Handler()), Testing::NewScene(1, "b", events.Handler())};
    for (const CountedPtr<Scene>& scene : scenes) {
        scene->Insert(Assembly("root"), NODE_ID_NONE);
        for (int g = 0; g < 4; ++g) scene->AddGeometry(Testing::Cube());
        for (int m = 0; m < 3; ++m) scene->AddMaterial(CountedPtr<Material>(new Material(wxString::Format("material%d", m))));
        // Seeded alike for both scenes, so they start from the same sequence of draws.
        Random random(99);
        for (int n = 0; n < 30; ++n) scene->Insert(RandomNode(random, *scene), random.NodeID(*scene));
    }
    Scene& a = *scenes[0];
    Scene& b = *scenes[1];

    // The count must equal the number of threads started below: with fewer arrivals, those that
    // did arrive would wait for ever.
    std::latch start(8);
    auto run = [&](unsigned seed, auto&& step) {
        // The seed and the step are captured by value because they are parameters of run, which
        // returns while the thread is still working. Everything else is captured by reference and
        // lives until the joins.
        return std::thread([&, seed, step] {
            Random random(seed);
            start.arrive_and_wait();
            for (int round = 0; round < ROUNDS; ++round) {
                step(random, round);
            }
        });
    };
    // The limit is tested before the copy and not under one lock with it, so a scene can end up
    // above it. A null source means a copy within the target scene.
    auto copy = [](Random& random, Scene& into, Scene* from) {
        if (into.GetNextNodeID() > NODE_LIMIT) return;
        const Scene& source = from ? *from : into;
        // Draws from 1 up to the source's counter: the root, 0, is not copied, and the counter
        // itself may name no node.
        into.Copy(from, 1 + random.Below(source.GetNextNodeID()), random.NodeID(into));
    };
    std::vector<std::thread> threads;
    threads.push_back(run(0, [&](Random& random, int) { a.Insert(RandomNode(random, a), random.NodeID(a)); }));
    threads.push_back(run(1, [&](Random& random, int round) {
        Scene& scene = *scenes[round % 2];
        // Every third round removes, the others insert. Adding 1 keeps the root, ID 0, from being
        // removed, which would take the whole tree with it.
        if (round % 3 == 0) scene.Remove(1 + random.NodeID(scene));
        else scene.Insert(RandomNode(random, scene), random.NodeID(scene));
    }));
    threads.push_back(run(2, [&](Random& random, int) { copy(random, b, &a); }));
    threads.push_back(run(3, [&](Random& random, int) { copy(random, a, &b); }));
    threads.push_back(run(4, [&](Random& random, int round) { copy(random, *scenes[round % 2], nullptr); }));
    threads.push_back(run(5, [&](Random& random, int round) {
        Scene& scene = *scenes[round % 2];
        // Both the scene and the case follow from the round, and 8 is even, so a case meets the
        // same scene each time: even cases run on a, odd ones on b.
        switch (round % 8) {
        // The two IDs are drawn independently, so they may be equal or name an empty slot.
        case 0: scene.RemoveGeometry(random.GeometryID(scene), random.GeometryID(scene)); break;
        case 1: scene.AddGeometry(Testing::Cube()); break;
        case 2: scene.RemoveMaterial(random.MaterialID(scene)); break;
        case 3:
            // Five names against the three given at the start: material0 to material2 can meet a
            // material of the same name, material3 and material4 are new at first.
            scene.AddMaterial(CountedPtr<Material>(new Material(wxString::Format("material%u", random.Below(5)))));
            break;
        case 4: scene.MakeMaterialFlatMirror(wxString::Format("material%u", random.Below(5))); break;
        case 5: scene.MakeGeometriesUnique({random.NodeID(scene), random.NodeID(scene)}); break;
        case 6: scene.SetGeometry(random.NodeID(scene), random.GeometryID(scene)); break;
        default: scene.SetMaterial(random.NodeID(scene), random.MaterialID(scene)); break;
        }
    }));
    threads.push_back(run(6, [&](Random& random, int round) {
        Scene& scene = *scenes[round % 2];
        switch (round % 4) {
        case 0: scene.ToggleEnvironmentProbe(random.NodeID(scene), 1, 100, 64, std::uint8_t(random.Below(2))); break;
        // Probe IDs 0 to 7 are tried whether or not such a probe exists; an ID that names none
        // changes nothing.
        case 1: scene.SetEnvironmentProbeEnabled(random.Below(8), std::uint8_t(random.Below(2))); break;
        case 2: scene.SetEnvironmentProbeStatic(random.Below(8), std::uint8_t(random.Below(2))); break;
        default: {
            std::vector<CountedPtr<EnvironmentProbe>> probes;
            scene.GetEnvironmentProbes(probes);
            for (const auto& probe : probes) EXPECT_LE(probe->enabled.load(), 1);
            break;
        }
        }
    }));
    threads.push_back(run(7, [&](Random& random, int round) {
        Scene& scene = *scenes[round % 2];
        if (round % 8 == 0) scene.MakeNodeNamesUnique();
        else if (round % 8 == 4) scene.RenameNodesNamedLikeMaterials();
        // A new list each round, because GetSubtreeNodes appends and does not expand nodes that
        // are already there.
        std::vector<CountedPtr<SceneNode>> nodes;
        scene.GetSubtreeNodes(nodes, random.NodeID(scene), true);
        scene.GetBoundingBox(NODE_ID_NONE);
    }));
    // All threads must have ended before the links are compared with the user sets.
    for (std::thread& thread : threads) thread.join();

    for (const CountedPtr<Scene>& scene : scenes) ExpectUsersAgree(*scene);
}

}  // namespace
}  // namespace KELO
