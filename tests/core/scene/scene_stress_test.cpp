// Eight threads change and read one scene at once: inserting, moving, removing, setting matrices and
// node settings, carpets and camera planes, picking and reading bounds, while a matrix listener reads
// the scene inside every matrix change. Run in the normal build and under ThreadSanitizer. A lock
// order that two operations take the other way round shows up as a hang (the test's time-out); a
// field written without its lock shows up in ThreadSanitizer. At the end the tree and its indexes must
// agree with each other.
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/switchnode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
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

constexpr int ROUNDS = 1500;
constexpr std::uint32_t GEOMETRIES = 4;
constexpr std::uint32_t MATERIALS = 3;
constexpr std::uint32_t RIG = 1;   // a camera with carpet entries and screen children

using Random = Testing::StressRandom;

CountedPtr<SceneNode> RandomNode(Random& random)
{
    switch (random.Below(7)) {
    case 0: {
        auto node = Node<BackgroundNode>("background");
        node->materialID = random.Below(MATERIALS);
        return CountedPtr<SceneNode>(node);
    }
    case 1:
        return CountedPtr<SceneNode>(Node<LightNode>("light"));
    case 2: {
        auto node = Node<SwitchNode>("switch");
        node->activeChild = std::int64_t(random.Below(4)) - 2;
        return CountedPtr<SceneNode>(node);
    }
    case 3:
        return Assembly("group");
    case 4: {
        // A camera that may become a rig: its camera children are screens.
        auto camera = Node<Camera>("camera");
        camera->perspective = random.Below(2) ? Camera::PERSPECTIVE_GENERIC : Camera::PERSPECTIVE_CENTERED;
        return CountedPtr<SceneNode>(camera);
    }
    default: {
        auto node = Node<GeometryNode>("shape");
        node->geometryID = random.Below(GEOMETRIES);
        node->materialID = random.Below(MATERIALS);
        return CountedPtr<SceneNode>(node);
    }
    }
}

Matrix4 RandomMatrix(Random& random)
{
    Matrix4 m = Matrix4::Rotation({random.Between(-1, 1), random.Between(-1, 1), random.Between(-1, 1)},
                                  random.Between(0, 6.3f));
    m[12] = random.Between(-5, 5);
    m[13] = random.Between(-5, 5);
    m[14] = random.Between(-5, 5);
    return m;
}

// The tree and every index agree: each node sits in its own slot and once in its parent's list, the
// root reaches every node exactly once, and the user sets and the background list hold exactly the
// nodes that name them.
void ExpectConsistent(const Scene& scene)
{
    std::map<std::uint32_t, CountedPtr<SceneNode>> inTable;
    for (std::uint32_t id = 0; id < scene.GetNextNodeID(); ++id)
        if (CountedPtr<SceneNode> node = scene.GetNode(id)) inTable[id] = node;
    const std::uint32_t root = scene.GetRootID();
    ASSERT_TRUE(inTable.count(root));

    std::map<std::uint32_t, std::set<std::uint32_t>> geometryUsers, materialUsers;
    std::set<std::uint32_t> backgrounds;
    for (const auto& [id, node] : inTable) {
        EXPECT_EQ(node->id.load(), id);
        if (id == root) {
            EXPECT_EQ(node->parentID.load(), NODE_ID_NONE);
        } else {
            std::vector<std::uint32_t> siblings;
            scene.GetChildIDs(node->parentID.load(), siblings);
            EXPECT_EQ(std::count(siblings.begin(), siblings.end(), id), 1) << "node " << id;
        }
        std::vector<std::uint32_t> children;
        scene.GetChildIDs(id, children);
        for (std::uint32_t child : children) {
            ASSERT_TRUE(inTable.count(child)) << "child " << child << " of " << id;
            EXPECT_EQ(inTable[child]->parentID.load(), id);
        }
        if (node->type == SceneNode::GEOMETRY) {
            const auto& shape = static_cast<const GeometryNode&>(*node);
            geometryUsers[shape.geometryID].insert(id);
            materialUsers[shape.materialID].insert(id);
        } else if (node->type == SceneNode::BACKGROUND) {
            materialUsers[static_cast<const BackgroundNode&>(*node).materialID].insert(id);
            backgrounds.insert(id);
        }
    }

    std::vector<std::uint32_t> pending{root};
    std::set<std::uint32_t> reached;
    while (!pending.empty()) {
        const std::uint32_t id = pending.back();
        pending.pop_back();
        ASSERT_TRUE(reached.insert(id).second) << "node " << id << " reached twice";
        scene.GetChildIDs(id, pending);
    }
    EXPECT_EQ(reached.size(), inTable.size());

    for (std::uint32_t g = 0; g < GEOMETRIES; ++g) {
        std::vector<std::uint32_t> users;
        scene.GetGeometryUsers(users, g);
        EXPECT_EQ(std::set<std::uint32_t>(users.begin(), users.end()), geometryUsers[g]) << "geometry " << g;
    }
    for (std::uint32_t m = 0; m < MATERIALS; ++m) {
        std::vector<std::uint32_t> users;
        scene.GetMaterialUsers(users, m);
        EXPECT_EQ(std::set<std::uint32_t>(users.begin(), users.end()), materialUsers[m]) << "material " << m;
    }
    std::vector<CountedPtr<SceneNode>> listed;
    scene.GetNodesByType(SceneNode::BACKGROUND, listed);
    std::multiset<std::uint32_t> listedIDs;
    for (const auto& node : listed) listedIDs.insert(node->id.load());
    EXPECT_EQ(listedIDs, std::multiset<std::uint32_t>(backgrounds.begin(), backgrounds.end()));
}

TEST(SceneStress, EightThreadsChangeAndReadOneScene)
{
    Testing::SceneEvents events;
    CountedPtr<Scene> scene = Testing::NewScene(0, "stress", events.Handler());
    // Every matrix change is offered to this listener, which reads the scene while the change waits.
    auto matrixListener = events.Listen({Event::SCENE_NODE_MATRIX_QUERY});
    std::atomic<std::uint64_t> listenerReads{0};
    matrixListener->onSync = [&](int, void* data) {
        const auto* query = static_cast<const SceneNodeMatrixQueryPayload*>(data);
        const Matrix4 world = query->scene->GetNodeWorldMatrix(query->node->id.load());
        listenerReads += std::isfinite(world[15]) ? 1 : 0;
        return 0;
    };

    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Node<Camera>("rig"), 0);
    for (int i = 0; i < 3; ++i) {
        auto screen = Node<Camera>("screen");
        screen->perspective = Camera::PERSPECTIVE_GENERIC;
        scene->Insert(screen, RIG);
    }
    for (std::uint32_t g = 0; g < GEOMETRIES; ++g) scene->AddGeometry(Testing::Cube());
    for (std::uint32_t m = 0; m < MATERIALS; ++m)
        scene->AddMaterial(CountedPtr<Material>(new Material(wxString::Format("material%u", m))));

    std::atomic<int> writersLeft{2};
    std::latch start(8);
    // The inserters run a fixed number of rounds; everybody else runs at least as many and goes on
    // until the inserters are done, so that reads and changes meet a growing scene throughout.
    auto run = [&](unsigned seed, auto&& step) {
        return std::thread([&, seed, step] {
            Random random(seed);
            start.arrive_and_wait();
            const bool inserter = seed < 2;
            for (int round = 0; round < ROUNDS || (!inserter && writersLeft.load() > 0); ++round) {
                // Readers overlap without a break: a waiting writer must still get in.
                step(random, round);
            }
            if (inserter) --writersLeft;
        });
    };
    std::vector<std::thread> threads;
    for (unsigned inserter = 0; inserter < 2; ++inserter) {
        threads.push_back(run(inserter, [&](Random& random, int round) {
            CountedPtr<SceneNode> node = RandomNode(random);
            // Now and then one that replaces a node (never the root) with its subtree.
            if (round % 10 == 9) node->id = 1 + random.Below(scene->GetNextNodeID());
            scene->Insert(node, random.NodeID(*scene));
        }));
    }
    threads.push_back(run(2, [&](Random& random, int) { scene->Move(random.NodeID(*scene), random.NodeID(*scene)); }));
    threads.push_back(run(3, [&](Random& random, int round) {
        if (round % 8 == 0) scene->Remove(1 + random.NodeID(*scene));
        else if (round % 2) scene->Move(random.NodeID(*scene), random.NodeID(*scene));   // a second mover
        else scene->ChangeChildIndex(random.NodeID(*scene), random.Below(4));
    }));
    threads.push_back(run(4, [&](Random& random, int round) {
        const std::uint32_t id = random.NodeID(*scene);
        switch (round % 3) {
        case 0: scene->SetLocalMatrix(id, RandomMatrix(random)); break;
        case 1: scene->Transform(id, RandomMatrix(random)); break;
        default: scene->SetTranslation(id, {random.Between(-5, 5), 0, random.Between(-5, 5)}); break;
        }
    }));
    threads.push_back(run(5, [&](Random& random, int) {
        Ray ray;
        ray.origin = {random.Between(-3, 3), random.Between(-3, 3), 20};
        ray.direction = {0, 0, -1};
        RayHit hit;
        if (scene->RayIntersect(ray, hit)) {
            EXPECT_TRUE(hit.distance > 0 && std::isfinite(hit.distance));
            EXPECT_NE(hit.nodeID, NODE_ID_NONE);
        }
    }));
    threads.push_back(run(6, [&](Random& random, int round) {
        const std::uint32_t id = random.NodeID(*scene);
        const BoundingBox box = scene->GetBoundingBox(round % 2 ? id : NODE_ID_NONE);
        EXPECT_FALSE(std::isnan(box.min.x));
        scene->GetNodeWorldMatrix(id);
        scene->IsNodeActive(id);
        std::vector<CountedPtr<SceneNode>> nodes;
        scene->GetChildren(id, nodes);
        scene->GetNodesByType(SceneNode::GEOMETRY, nodes);
        std::vector<std::uint32_t> found;
        scene->FindNodesByName("S*", true, found);
        scene->ToString();
    }));
    threads.push_back(run(7, [&](Random& random, int round) {
        const std::uint32_t id = random.NodeID(*scene);
        switch (round % 9) {
        case 8: scene->SetCarpet(round % 16 ? id : RIG, random.Between(0, 0.1f), -1, 0); break;
        case 0: scene->SetActive(id, std::uint8_t(random.Below(2)), 0); break;
        case 1: scene->SetActiveChild(id, std::int64_t(random.Below(4)) - 2); break;
        case 2: scene->Rename(id, round % 16 ? "shape" : "Switched"); break;
        case 3: scene->SetGeometry(id, random.Below(GEOMETRIES)); break;
        case 4: scene->SetMaterial(id, random.Below(MATERIALS)); break;
        case 5: scene->AddCarpet(round % 16 ? id : RIG, 0, random.Between(0, 0.1f), 1); break;
        case 6:
            scene->SetCameraParameters(round % 16 ? id : RIG, 0, 0, random.Between(0.1f, 1), random.Between(10, 100), 0, -1);
            break;
        default:
            scene->RemoveCarpet(round % 16 ? id : RIG);
            scene->SetCameraEye(id, {0, 0, 1}, {1, 0, 0}, {0, 1, 0});
            break;
        }
    }));
    for (std::thread& thread : threads) thread.join();

    ExpectConsistent(*scene);
    EXPECT_GT(listenerReads.load(), 0u);
}

TEST(SceneStress, TwoMovesNeverCloseALoop)
{
    // Two threads keep placing two nodes under each other and back under the root. Each move alone
    // passes the loop check; side by side, two moves checked against the same old tree would place
    // each node under the other. A third thread looks at both parents from inside a matrix query,
    // which runs under the node table's lock, so it sees the tree between moves, never during one.
    Testing::SceneEvents events;
    CountedPtr<Scene> scene = Testing::NewScene(0, "moves", events.Handler());
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Assembly("x"), 0);   // 1
    scene->Insert(Assembly("y"), 0);   // 2
    CountedPtr<SceneNode> x = scene->GetNode(1), y = scene->GetNode(2);
    std::atomic<int> loops{0}, looks{0};
    auto checker = events.Listen({Event::SCENE_NODE_MATRIX_QUERY});
    checker->onSync = [&](int, void*) {
        if (x->parentID.load() == 2 && y->parentID.load() == 1) ++loops;
        ++looks;
        return 1;   // the matrix itself stays
    };
    std::atomic<bool> done{false};
    std::latch start(3);
    auto mover = [&](std::uint32_t node, std::uint32_t other) {
        return std::thread([&, node, other] {
            start.arrive_and_wait();
            for (int round = 0; round < 40 * ROUNDS; ++round) {
                scene->Move(node, other);
                scene->Move(node, 0);
            }
        });
    };
    std::thread a = mover(1, 2), b = mover(2, 1);
    std::thread look([&] {
        start.arrive_and_wait();
        while (!done) {
            scene->SetLocalMatrix(0, Matrix4::Identity);
        }
    });
    a.join();
    b.join();
    done = true;
    look.join();
    EXPECT_EQ(loops.load(), 0);
    EXPECT_GT(looks.load(), 0);
    ExpectConsistent(*scene);
}

}  // namespace
}  // namespace KELO
