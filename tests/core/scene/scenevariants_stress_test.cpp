// Eight threads switch and edit variant states while others insert and remove nodes, replace
// materials and take them out of the variants, replace and remove variants, and read. Switching a
// state reaches into the node tree and the material table from under the variants lock, so a lock
// taken out of order shows up as a hang (the test's time-out), and a field written without its lock in
// ThreadSanitizer. At the end every variant must still name only nodes that are in the scene, and every
// per-state list must match its states.
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/switchnode.h"
#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantmaterial.h"
#include "scene/variants/variantset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <random>
#include <thread>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::Node;

// Each thread of the first test repeats its step this often, so an action taken once in ten rounds
// still runs 200 times per thread.
constexpr int ROUNDS = 2000;
// The first test adds these in this order to an empty material table, which gives them the IDs 0
// to 3. "paint" is also the name of a material variant below, so it is the base material, and the
// other three are that variant's states.
const char* const MATERIALS[] = {"paint", "red", "blue", "green"};

// Every thread builds its own generator from its own seed, so no generator is shared and drawing
// numbers needs no lock.
class Random : public Testing::StressRandom {
public:
    using StressRandom::StressRandom;
    // The bound has to follow the length of MATERIALS: 4 gives the indexes 0 to 3.
    const char* Material() { return MATERIALS[Below(4)]; }
};

// The names are fixed because the edits below find nodes by them: "S:sw" looks for switches called
// "sw" and the "parts" variant takes in nodes called "part". Another name here would leave those
// edits without a target.
CountedPtr<SceneNode> RandomNode(Random& random)
{
    switch (random.Below(4)) {
    case 0:
        return CountedPtr<SceneNode>(Node<SwitchNode>("sw"));
    case 1:
        return CountedPtr<SceneNode>(Node<Camera>("cam"));
    case 2:
        return Assembly("group");
    default: {
        auto node = Node<GeometryNode>("part");
        // One of the materials from the setup, so that swapping a material in the table meets
        // nodes that use it.
        node->materialID = random.Below(4);
        return CountedPtr<SceneNode>(node);
    }
    }
}

// The variant starts with NODE_ID_NONE, which leaves the choice of slot to AddVariant. A caller
// that has reserved an ID writes it into the result before adding it. A type without a case of its
// own gives a camera variant.
CountedPtr<Variant> MakeVariant(Variant::VARIANT_TYPE type, const wxString& name, std::initializer_list<const char*> states)
{
    CountedPtr<Variant> variant;
    switch (type) {
    case Variant::VARIANT_GEOMETRY: variant = CountedPtr<Variant>(new VariantGeometry(NODE_ID_NONE, name)); break;
    case Variant::VARIANT_MATERIAL: variant = CountedPtr<Variant>(new VariantMaterial(NODE_ID_NONE, name)); break;
    case Variant::VARIANT_SET: variant = CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, name)); break;
    default: variant = CountedPtr<Variant>(new VariantCamera(NODE_ID_NONE, name)); break;
    }
    // States are added once the concrete variant exists, so that its own AddState can give the
    // per-state lists their entries.
    for (const char* state : states) variant->AddState(state);
    return variant;
}

// Every variant names only nodes that are in the scene, and every per-state list has one entry per
// state.
void ExpectConsistent(const Scene& scene)
{
    // Call this after the threads are joined: it reads the variants' lists directly and takes no
    // lock of its own around them.
    std::vector<CountedPtr<Variant>> variants;
    scene.GetVariants(variants);
    for (const CountedPtr<Variant>& variant : variants) {
        const std::size_t states = variant->stateNames.size();
        if (const auto* geometry = dynamic_cast<const VariantGeometry*>(variant.Get())) {
            for (std::uint32_t id : geometry->nodeIDs) EXPECT_TRUE(scene.GetNode(id)) << "node " << id;
            // A mismatch here ends the whole check. With 2 states and 3 nodes there must be 2 flag
            // lists of 3 flags each.
            ASSERT_EQ(geometry->nodeStates.size(), states);
            for (const auto& flags : geometry->nodeStates) EXPECT_EQ(flags.size(), geometry->nodeIDs.size());
        } else if (const auto* set = dynamic_cast<const VariantSet*>(variant.Get())) {
            // Must hold before the loop, which uses positions in memberIDs to index memberTypes.
            ASSERT_EQ(set->memberTypes.size(), set->memberIDs.size());
            for (std::size_t i = 0; i < set->memberIDs.size(); ++i) {
                // The type decides what a member ID means. For a variant member it is a variant's
                // ID, and the module member of "looks" carries a plain 0, so looking those up as
                // nodes would prove nothing.
                if (set->memberTypes[i] == VariantSet::DETAIL_SWITCH_NODE) {
                    EXPECT_TRUE(scene.GetNode(std::uint32_t(set->memberIDs[i]))) << "switch " << set->memberIDs[i];
                }
            }
            ASSERT_EQ(set->memberStates.size(), states);
            EXPECT_EQ(set->statePairs.size(), states);
            for (const auto& texts : set->memberStates) EXPECT_EQ(texts.size(), set->memberIDs.size());
        } else if (const auto* camera = dynamic_cast<const VariantCamera*>(variant.Get())) {
            // cameraID is not compared with the scene: the edits below write random node IDs into
            // it, and a switch to a camera that is gone moves nothing.
            EXPECT_EQ(camera->matrices.size(), states);
            EXPECT_EQ(camera->fovs.size(), states);
        }
    }
}

TEST(SceneVariantsStress, StatesSwitchWhileNodesAndMaterialsComeAndGo)
{
    // Declared before the scene and so destroyed after it, because the scene is given this
    // object's handler.
    Testing::SceneEvents events;
    CountedPtr<Scene> scene = Testing::NewScene(0, "variants", events.Handler());
    // A module member's text is offered to this listener, which reads the scene while the switch waits.
    auto queryListener = events.Listen({Event::SCENE_VARIANT_STATE_QUERY});
    std::atomic<std::uint64_t> queries{0};
    // Runs on whichever thread is switching a state, hence the atomic counter. Returning 0 leaves
    // the query unhandled.
    queryListener->onSync = [&](int, void* data) {
        auto* query = static_cast<SceneVariantStateQueryPayload*>(data);
        auto* queried = static_cast<Scene*>(query->scene);
        // No thread removes "looks" or asks for node 0 to be removed, so both lookups should
        // succeed in the middle of a switch.
        if (queried->FindVariantByName("looks") != NODE_ID_NONE && queried->GetNode(0)) ++queries;
        return 0;
    };

    // The first node of an empty scene gets ID 0, which the inserts below use as parent and the
    // listener looks up.
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    // A fixed seed gives the same four starting nodes in each run.
    Random setup(99);
    for (int i = 0; i < 4; ++i) scene->Insert(RandomNode(setup), 0);
    for (const char* name : MATERIALS) scene->AddMaterial(CountedPtr<Material>(new Material(name)));
    // The four variants get the IDs 0 to 3 in the order they are added: "parts", "paint", "views",
    // "looks". The switching thread addresses them by these numbers.
    scene->AddVariant(MakeVariant(Variant::VARIANT_GEOMETRY, "parts", {"on", "off"}));
    scene->AddVariant(MakeVariant(Variant::VARIANT_MATERIAL, "paint", {"red", "blue", "green"}));
    scene->AddVariant(MakeVariant(Variant::VARIANT_CAMERA, "views", {"front", "back"}));
    {
        CountedPtr<Variant> looks = MakeVariant(Variant::VARIANT_SET, "looks", {"sport", "plain"});
        auto& set = static_cast<VariantSet&>(*looks);
        // ID, type and one text per state have to grow together. This is done before AddVariant,
        // while no other thread can see the set half filled.
        set.memberIDs.push_back(0);
        set.memberTypes.push_back(VariantSet::DETAIL_MODULE);
        // The text must not be empty, since empty texts are offered to no listener and the query
        // count would stay at zero.
        for (auto& texts : set.memberStates) texts.push_back("lights");
        scene->AddVariant(looks);
    }

    // Has to equal the number of threads started below, two inserters and the seeds 2 to 7. With
    // fewer threads than that, those started would wait here for ever.
    std::latch start(8);
    auto run = [&](unsigned seed, auto&& step) {
        // seed and step are copied into the thread because they belong to this call, which returns
        // while the thread is still running. The rest is captured by reference and outlives the
        // threads, which are joined further down.
        return std::thread([&, seed, step] {
            Random random(seed);
            // The generator is built first, so that the threads enter their rounds as close
            // together as possible.
            start.arrive_and_wait();
            for (int round = 0; round < ROUNDS; ++round) {
                // A switch holds the node table's read lock throughout, and readers overlap without a
                // break: the writers must still get in.
                step(random, round);
            }
        });
    };
    std::vector<std::thread> threads;
    for (unsigned inserter = 0; inserter < 2; ++inserter) {
        threads.push_back(run(inserter, [&](Random& random, int round) {
            CountedPtr<SceneNode> node = RandomNode(random);
            // Now and then one that replaces a node (never the root) with its subtree.
            if (round % 10 == 9) node->id = 1 + random.Below(scene->GetNextNodeID());
            // An explicit ID lies between 1 and GetNextNodeID(), so it may also be one that no
            // node has. The parent is drawn before the insertion, and another thread can remove
            // that node in between.
            scene->Insert(node, random.NodeID(*scene));
        }));
    }
    // The added 1 keeps the root's ID 0 out of the removals. Two rounds in three ask for a move
    // between two random nodes, which can mean moving a node below itself or below its own child.
    threads.push_back(run(2, [&](Random& random, int round) {
        if (round % 3 == 0) scene->Remove(1 + random.NodeID(*scene));
        else scene->Move(random.NodeID(*scene), random.NodeID(*scene));
    }));
    threads.push_back(run(3, [&](Random& random, int round) {
        // IDs 0 to 3 are the setup's variants. 4 is the first "extra", which leaves its slot empty
        // once it is removed, and 5 is "more". Before those are added the switch addresses a
        // variant that does not exist.
        const std::uint32_t variant = random.Below(6);
        // Below(5) - 2 gives -2 (show all), -1 (hide all) and the states 0 to 2, of which 2 is
        // missing from the two-state variants. The cast comes before the subtraction because an
        // unsigned 0 - 2 would wrap round.
        if (round % 2) scene->SetVariantActiveState(variant, std::int64_t(random.Below(5)) - 2);
        else scene->SetVariantActiveStateByName(variant, round % 4 ? "on" : "blue");
    }));
    threads.push_back(run(4, [&](Random& random, int round) {
        switch (round % 6) {
        // "part" matches each geometry node of that name present at the moment, so the variant's
        // node list grows while other threads insert and remove such nodes.
        case 0: scene->SetVariantDetailStateByName("parts", random.Below(2) ? "on" : "off", "part", random.Below(2) ? "1" : "0"); break;
        case 1: scene->SetVariantDetailStateByName("looks", "sport", "S:sw", wxString::Format("%u", random.Below(3))); break;
        // Together with the next case this makes variants members of "looks", so that switching
        // the set goes on to switch "paint" or "parts" from inside the first switch.
        case 2: scene->SetVariantDetailStateByName("looks", "plain", "V:paint", random.Material()); break;
        case 3: scene->SetVariantDetailStateByName("looks", "sport", "V:parts", "off"); break;
        case 4:
            // CID takes any node's ID, so the variant can point at a node that is no camera or
            // that is about to be removed.
            scene->SetVariantDetailStateByName("views", "front", "",
                                               wxString::Format("PO: 1 2 3 0 1 0 %u FOV: 50 CID: %u", random.Below(90),
                                                                random.NodeID(*scene)));
            break;
        // A state or material that is missing is created by this edit, so it writes to the variant
        // and to the material table in one call.
        default: scene->SetVariantDetailStateByName("paint", random.Material(), "", random.Material()); break;
        }
    }));
    threads.push_back(run(5, [&](Random& random, int round) {
        switch (round % 4) {
        // The setup has added all four names, so this puts a new material in the place of one that
        // nodes and variants are using.
        case 0: scene->AddMaterial(CountedPtr<Material>(new Material(random.Material()))); break;
        // Takes states away from "paint". The next thread brings them back by adding the variant
        // afresh with its three states.
        case 1: scene->RemoveMaterialFromVariants(random.Below(2) ? "green" : "red"); break;
        case 2: scene->SetMaterial(random.NodeID(*scene), random.Below(4)); break;
        default: scene->SetActiveChild(random.NodeID(*scene), std::int64_t(random.Below(4)) - 2); break;
        }
    }));
    threads.push_back(run(6, [&](Random&, int round) {
        switch (round % 4) {
        // The name is known, so the new variant takes over the old one's ID, possibly while
        // another thread is switching or editing it.
        case 0: scene->AddVariant(MakeVariant(Variant::VARIANT_MATERIAL, "paint", {"red", "blue", "green"})); break;
        case 1: scene->AddVariant(MakeVariant(Variant::VARIANT_GEOMETRY, "extra", {"a"})); break;
        // The round before has added "extra" on this same thread, so there is one to remove.
        case 2: scene->RemoveVariant(scene->FindVariantByName("extra")); break;
        default: scene->AddVariant(MakeVariant(Variant::VARIANT_SET, "more", {"sport"})); break;
        }
    }));
    threads.push_back(run(7, [&](Random& random, int) {
        std::vector<CountedPtr<Variant>> variants;
        scene->GetVariants(variants);
        // The counted pointers keep a variant alive after its removal from the scene, while its
        // text is being built here.
        for (const CountedPtr<Variant>& variant : variants) EXPECT_FALSE(variant->ToString().IsEmpty());
        // The results from here to the end of the step are not looked at: the calls are made for
        // the locks they take and the data they read.
        scene->FindVariantByName("looks");
        std::vector<CountedPtr<SceneNode>> subtree;
        scene->GetSubtreeNodes(subtree, random.NodeID(*scene), true);
        std::vector<CountedPtr<Material>> materials;
        scene->GetMaterials(materials);
        scene->GetBoundingBox(NODE_ID_NONE);
        scene->ToString();
    }));
    for (std::thread& thread : threads) thread.join();

    ExpectConsistent(*scene);
    // The reader lists the whole tree from the root: each node once.
    std::vector<CountedPtr<SceneNode>> all;
    scene->GetSubtreeNodes(all, scene->GetRootID(), true);
    std::vector<std::uint32_t> ids;
    for (const CountedPtr<SceneNode>& node : all) ids.push_back(node->id.load());
    // Sorting puts equal IDs next to each other, where adjacent_find sees a node that was listed
    // twice.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    // Shows that the listener did read during switches. Of about 1000 switches by number, one in
    // six picks "looks" and two in five of those pick state 0 or 1, so some 67 queries are likely.
    EXPECT_GT(queries.load(), 0u);
}

TEST(SceneVariantsStress, ImportsFillTheirReservedSlotsWhileOthersAddAndRemoveVariants)
{
    // An importer reserves the IDs its sets name before the variants arrive; meanwhile an editor adds,
    // replaces and removes variants of its own and a reader copies them out.
    CountedPtr<Scene> scene = Testing::NewScene(0, "imports");
    // Each import reserves three IDs, which makes 1500 reservations in all.
    constexpr int IMPORTS = 500;
    std::latch start(3);
    std::thread importer([&] {
        start.arrive_and_wait();
        for (int k = 0; k < IMPORTS; ++k) {
            const std::uint32_t setID = scene->ReserveVariantID();
            const std::uint32_t memberID = scene->ReserveVariantID();
            CountedPtr<VariantSet> set(new VariantSet(setID, wxString::Format("set %d", k)));
            // The set names a slot that is still empty. The ID has to stay this member's until the
            // member arrives, whatever the editor adds meanwhile.
            set->AddVariant(memberID);
            scene->AddVariant(CountedPtr<Variant>(set.Get()));
            CountedPtr<Variant> member = MakeVariant(Variant::VARIANT_GEOMETRY, wxString::Format("member %d", k), {"a"});
            // Written before AddVariant, so the variant goes into the slot reserved for it and not
            // into the next free one.
            member->id = memberID;
            scene->AddVariant(member);
            // A name the editor uses too: one of them replaces the other.
            CountedPtr<Variant> shared = MakeVariant(Variant::VARIANT_MATERIAL, "shared", {"x"});
            shared->id = scene->ReserveVariantID();
            scene->AddVariant(shared);
        }
    });
    std::thread editor([&] {
        start.arrive_and_wait();
        for (int k = 0; k < IMPORTS; ++k) {
            scene->AddVariant(MakeVariant(Variant::VARIANT_CAMERA, wxString::Format("plain %d", k % 7), {"front"}));
            scene->AddVariant(MakeVariant(Variant::VARIANT_MATERIAL, "shared", {"y"}));
            // In round 0 this looks for "plain 3", which does not exist yet, so RemoveVariant is
            // given NODE_ID_NONE. In round 6 it removes "plain 2", added four rounds earlier.
            if (k % 3 == 0) scene->RemoveVariant(scene->FindVariantByName(wxString::Format("plain %d", (k + 3) % 7)));
        }
    });
    std::thread reader([&] {
        start.arrive_and_wait();
        for (int k = 0; k < 4 * IMPORTS; ++k) {
            // The IDs run from 0 to 1499 and start again at 0. A slot can be reserved but not
            // filled, or emptied again, and then there is no copy to check.
            if (CountedPtr<Variant> copy = scene->GetVariantCopy(std::uint32_t(k) % (3 * IMPORTS))) {
                EXPECT_FALSE(copy->name.empty());
            }
            std::vector<CountedPtr<Variant>> variants;
            scene->GetVariants(variants);
        }
    });
    importer.join();
    editor.join();
    reader.join();

    std::vector<CountedPtr<Variant>> variants;
    scene->GetVariants(variants);
    std::vector<wxString> names;
    for (const CountedPtr<Variant>& variant : variants) {
        CountedPtr<Variant> again;
        // Looks the variant up under the ID it carries. Had it been filed in another slot, a
        // different object or none would come back.
        scene->GetVariant(again, variant->id);
        EXPECT_EQ(again.Get(), variant.Get()) << "a variant sits in the slot of its own ID";
        names.push_back(variant->name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "one variant per name";
    for (int k = 0; k < IMPORTS; ++k) {
        CountedPtr<Variant> set;
        scene->GetVariant(set, scene->FindVariantByName(wxString::Format("set %d", k)));
        // Stops the test before an empty pointer is dereferenced below.
        ASSERT_TRUE(set) << k;
        const auto& members = static_cast<const VariantSet&>(*set).memberIDs;
        ASSERT_EQ(members.size(), 1u) << k;
        // The ID written into the set before its member existed must lead to that very member.
        // This fails if one of the editor's variants took the reserved slot.
        EXPECT_EQ(members[0], scene->FindVariantByName(wxString::Format("member %d", k))) << k;
    }
}

}  // namespace
}  // namespace KELO
