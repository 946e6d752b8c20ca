/*
 * Checks on a small scene what adding, editing, switching and removing variants changes, which
 * events are sent and which messages are logged. The fixture builds a tree and a material table
 * whose IDs follow from the order of insertion, and starts listening last, so a test begins with
 * an empty queue. A test acts on the scene, drains the queue as text with Take and compares it
 * with the expected records; a Take whose result is dropped clears away what the preparation
 * caused. Many case tables run on one scene from top to bottom, so a case starts from the state
 * the one before it left, and reordering them changes the expected values.
 */
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/switchnode.h"
#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantmaterial.h"
#include "scene/variants/variantset.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::ListeningModule;
using Testing::Node;

// The variant records with their values; every other record as the scene tests print it.
std::string Describe(const Event& event)
{
    // The text starts with the event's name, so an expected record can be written out in full, as
    // in "SCENE_VARIANT_ADDED 0 1" for scene 0 and variant 1.
    const std::string name = Event::TypeName(event.type);
    switch (event.type) {
    case Event::SCENE_VARIANT_ADDED:
    case Event::SCENE_VARIANT_REMOVED: {
        // Both types are read through the payload of SCENE_VARIANT_ADDED, so they have to go on
        // sharing one layout.
        const auto& p = PayloadOf<Event::SCENE_VARIANT_ADDED>(event);
        return name + " " + std::to_string(p.sceneID) + " " + std::to_string(p.objectID);
    }
    case Event::SCENE_VARIANT_ACTIVE_STATE_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_VARIANT_ACTIVE_STATE_CHANGED>(event);
        // Scene, variant, then state: "0 0 -1" says that variant 0 of scene 0 now hides
        // everything.
        return name + " " + std::to_string(p.sceneID) + " " + std::to_string(p.variantID) + " " + std::to_string(p.state);
    }
    default:
        return Testing::DescribeRecord(event);
    }
}

// The records waiting in the module's queue, oldest first. With atLeast, waits up to five seconds for
// that many: records that the scene queues reach the listeners through the event thread.
std::vector<std::string> Take(ListeningModule& module, std::size_t atLeast = 0)
{
    // Records are taken out of the queue, so the next call sees newer ones only. If too few arrive
    // in time, those that did are returned and the caller's comparison fails.
    std::vector<std::string> texts;
    // May run several times and keeps appending to the same list, so records from earlier tries
    // still count towards atLeast. Pop(0) gives no event once the queue is empty, which ends the
    // loop.
    const auto drain = [&] {
        while (EventPtr event = module.GetQueue().Pop(0)) texts.push_back(Describe(*event));
        return texts.size() >= atLeast;
    };
    // With atLeast at 0 the first drain is already enough, so a plain Take does not wait.
    if (!drain()) Testing::WaitUntil(drain);
    return texts;
}

// Used where records reach the listener by two routes, at once and through the event thread, so
// that their order is not fixed. The list is taken by value and the caller's stays as it was.
std::vector<std::string> Sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Leaves out the levels, which tests check separately with Has or on the records themselves.
std::vector<std::string> LogTexts(const Testing::LogCapture& log)
{
    std::vector<std::string> texts;
    for (const Testing::LogRecord& record : log.Records()) texts.push_back(record.text);
    return texts;
}

Vector4 Colour(float r, float g, float b) { return Vector4{r, g, b, 1}; }

CountedPtr<Material> MakeMaterial(const wxString& name, const Vector4& diffuse)
{
    CountedPtr<Material> material(new Material(name));
    material->diffuse = diffuse;
    return material;
}

// root 0
//   door 1, wheel 2, wheel 3 (geometry nodes using material 0)
//   sw 4 (switch) with children a 5, b 6, c 7
//   cam 8 (camera)
// materials: paint 0 (grey), red 1, blue 2
class SceneVariants : public ::testing::Test {
protected:
    // The order of these calls is what gives the IDs in the table above. An extra node in between
    // would shift the IDs that the tests write as plain numbers.
    SceneVariants()
    {
        scene = Testing::NewScene(0, "variants", events.Handler());
        scene->Insert(Assembly("root"), NODE_ID_NONE);
        for (const char* name : {"door", "wheel", "wheel"}) {
            auto shape = Node<GeometryNode>(name);
            // Material 0 does not exist yet. It becomes "paint" because that is the first material
            // added below.
            shape->materialID = 0;
            scene->Insert(shape, 0);
        }
        scene->Insert(Node<SwitchNode>("sw"), 0);
        // Relies on the switch having just received ID 4, after the root and the three geometry
        // nodes.
        for (const char* name : {"a", "b", "c"}) scene->Insert(Assembly(name), SWITCH);
        scene->Insert(Node<Camera>("cam"), 0);
        scene->AddMaterial(MakeMaterial("paint", Colour(0.5f, 0.5f, 0.5f)));
        scene->AddMaterial(MakeMaterial("red", Colour(1, 0, 0)));
        scene->AddMaterial(MakeMaterial("blue", Colour(0, 0, 1)));
        // Listening starts once the scene is built, so the tests do not find the fixture's own
        // nodes and materials in the queue.
        listener = events.Listen({Event::SCENE_VARIANT_ADDED, Event::SCENE_VARIANT_REMOVED,
                                  Event::SCENE_VARIANT_ACTIVE_STATE_CHANGED, Event::SCENE_NODE_ACTIVE_CHANGED,
                                  Event::SCENE_NODE_SWITCH_CHILD_CHANGED, Event::SCENE_MATERIAL_ADDED,
                                  Event::SCENE_NODE_MATRIX_CHANGED, Event::SCENE_CAMERA_CHANGED});
    }

    // "doors": nodes 1 and 2; "open" shows 1, "shut" shows 2.
    std::uint32_t AddDoors()
    {
        // The scene keeps this very object, so the calls on doors after AddVariant change the
        // variant in the scene.
        CountedPtr<VariantGeometry> doors(new VariantGeometry(NODE_ID_NONE, "doors"));
        doors->AddState("open");
        doors->AddState("shut");
        const std::uint32_t id = scene->AddVariant(doors);
        scene->SetVariantDetailState(id, "open", "door", "1");
        // Node 2 is added by ID because its name would not do: "wheel" also matches node 3. The
        // flags for nodes 1 and 2 end up as {true, false} for "open" and {false, true} for "shut".
        doors->AddNode(2);
        doors->SetNodeState(1, 2, true);
        return id;
    }

    // Returns the scene's own variant, so tests can change it in place. The pointer is empty when
    // the slot is, which is how tests check that a variant is gone.
    CountedPtr<Variant> Get(std::uint32_t id) const
    {
        CountedPtr<Variant> variant;
        scene->GetVariant(variant, id);
        return variant;
    }

    // The flags come in the order of the IDs given. Each ID must name a node that is in the scene,
    // since the pointer is dereferenced without a check.
    std::vector<bool> Active(const std::vector<std::uint32_t>& ids) const
    {
        std::vector<bool> flags;
        for (std::uint32_t id : ids) flags.push_back(scene->GetNode(id)->active.load() != 0);
        return flags;
    }

    // The cast is unchecked, so node 4 must still be the switch. The result is a child index, or
    // one of the negative values for no child and for all children.
    std::int64_t ActiveChild() const { return static_cast<SwitchNode&>(*scene->GetNode(SWITCH)).activeChild.load(); }

    // Both values follow from the order of insertion in the constructor and have to change with
    // it.
    static constexpr std::uint32_t SWITCH = 4;
    static constexpr std::uint32_t CAMERA = 8;
    // Comes before the scene so that it is destroyed after it, since the scene is given its
    // handler.
    Testing::SceneEvents events;
    CountedPtr<Scene> scene;
    std::shared_ptr<ListeningModule> listener;
};

TEST_F(SceneVariants, AddingGivesTableIDsAndAKnownNameReplacesUnderItsID)
{
    EXPECT_EQ(scene->AddVariant(CountedPtr<Variant>(new VariantGeometry(NODE_ID_NONE, "doors"))), 0u);
    EXPECT_EQ(scene->AddVariant(CountedPtr<Variant>(new VariantMaterial(NODE_ID_NONE, "paint"))), 1u);
    EXPECT_EQ(Take(*listener), (std::vector<std::string>{"SCENE_VARIANT_ADDED 0 0", "SCENE_VARIANT_ADDED 0 1"}));

    // A camera variant takes the place of a geometry variant here: the name alone decides about
    // replacing, not the kind.
    CountedPtr<Variant> replacement(new VariantCamera(NODE_ID_NONE, "doors"));
    EXPECT_EQ(scene->AddVariant(replacement), 0u);
    // The removal of the old variant is reported before the addition of the new one, both under ID
    // 0.
    EXPECT_EQ(Take(*listener), (std::vector<std::string>{"SCENE_VARIANT_REMOVED 0 0", "SCENE_VARIANT_ADDED 0 0"}));
    // The scene writes the ID into the object it was given, which was created with NODE_ID_NONE.
    EXPECT_EQ(replacement->id, 0u);
    EXPECT_EQ(Get(0), replacement);
    EXPECT_EQ(scene->FindVariantByName("doors"), 0u);
    // Takes the last field of the scene's text. Three additions have used two slots, because the
    // replacement needed none of its own.
    EXPECT_EQ(scene->ToString().AfterLast(',').ToStdString(), " maxVariantsID=2\n");
}

TEST_F(SceneVariants, AddingNothingIsRefusedWithAMessage)
{
    Testing::LogCapture log;
    EXPECT_EQ(scene->AddVariant(nullptr), NODE_ID_NONE);
    // The second argument is the level the message must have been logged with.
    EXPECT_TRUE(log.Has("<Scene>No variant to add", 1));
    EXPECT_TRUE(Take(*listener).empty());
}

TEST_F(SceneVariants, RemovingAVariantTakesItOutOfTheSetsFirst)
{
    const std::uint32_t doors = AddDoors();
    const std::uint32_t looks = scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "looks")));
    const std::uint32_t other = scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "other")));
    // The set has no state "sport", so the edit makes "doors" a member without storing a text for
    // it.
    scene->SetVariantDetailState(looks, "sport", "V:doors", "open");
    Take(*listener);

    // Slot 7 was not handed out, and the second removal of doors finds its slot already empty.
    // Both report failure and send no event, as the exact list of records below shows.
    EXPECT_FALSE(scene->RemoveVariant(7));
    EXPECT_TRUE(scene->RemoveVariant(doors));
    EXPECT_FALSE(scene->RemoveVariant(doors));
    // The set's change is queued; the removal itself is announced at once.
    EXPECT_EQ(Sorted(Take(*listener, 2)), Sorted({"SCENE_VARIANT_REMOVED 0 0", "SCENE_VARIANT_ADDED 0 " + std::to_string(looks)}));
    EXPECT_TRUE(static_cast<VariantSet&>(*Get(looks)).memberIDs.empty());
    // This set had no members from the start. It therefore did not change, and no record for it is
    // among those expected above.
    EXPECT_TRUE(static_cast<VariantSet&>(*Get(other)).memberIDs.empty());
    EXPECT_FALSE(Get(doors));
    EXPECT_EQ(scene->FindVariantByName("doors"), NODE_ID_NONE);
    // The slot stays empty: the name comes back under a new ID.
    EXPECT_EQ(scene->AddVariant(CountedPtr<Variant>(new VariantGeometry(NODE_ID_NONE, "doors"))), 3u);
}

TEST_F(SceneVariants, FindsVariantsByTheirExactName)
{
    scene->AddVariant(CountedPtr<Variant>(new VariantGeometry(NODE_ID_NONE, "Doors")));
    scene->AddVariant(CountedPtr<Variant>(new VariantGeometry(NODE_ID_NONE, "seats")));
    scene->AddVariant(CountedPtr<Variant>(new VariantGeometry(NODE_ID_NONE, "wheels")));
    scene->RemoveVariant(2);
    // Writing the name directly gets round AddVariant, which would have replaced the variant that
    // already has it.
    Get(1)->name = "Doors";   // two of one name: the lower ID answers
    struct Case {
        const char* name;
        std::uint32_t want;
    };
    // Covers a difference in capitals, a trailing blank, the name of a removed variant and an
    // empty name. Each must give NODE_ID_NONE, not the nearest match.
    const Case cases[] = {{"Doors", 0}, {"doors", NODE_ID_NONE}, {"Doors ", NODE_ID_NONE}, {"wheels", NODE_ID_NONE},
                          {"", NODE_ID_NONE}};
    for (const Case& c : cases) EXPECT_EQ(scene->FindVariantByName(c.name), c.want) << c.name;
}

TEST_F(SceneVariants, GeometryStatesShowAndHideTheirNodes)
{
    const std::uint32_t doors = AddDoors();
    Take(*listener);
    struct Case {
        std::int64_t state;
        std::vector<bool> active;   // of nodes 1 and 2
        std::vector<std::string> records;
    };
    // A node gets a record only when its flag changes. Both nodes start out shown, so hide all
    // gives two records; state 0 then shows node 1 alone. After state 1 node 2 is already on show,
    // so show all reports node 1 only.
    const Case cases[] = {
        {-1, {false, false}, {"SCENE_NODE_ACTIVE_CHANGED 0 1 0 0", "SCENE_NODE_ACTIVE_CHANGED 0 2 0 0"}},
        {0, {true, false}, {"SCENE_NODE_ACTIVE_CHANGED 0 1 1 0"}},
        {1, {false, true}, {"SCENE_NODE_ACTIVE_CHANGED 0 1 0 0", "SCENE_NODE_ACTIVE_CHANGED 0 2 1 0"}},
        {-2, {true, true}, {"SCENE_NODE_ACTIVE_CHANGED 0 1 1 0"}},
        {5, {true, true}, {}},   // no such state: no node changes, the value is kept
    };
    for (const Case& c : cases) {
        scene->SetVariantActiveState(doors, c.state);
        EXPECT_EQ(Active({1, 2}), c.active) << "state " << c.state;
        std::vector<std::string> want = c.records;
        // The switch reports its own change last, after the nodes it has changed.
        want.push_back("SCENE_VARIANT_ACTIVE_STATE_CHANGED 0 0 " + std::to_string(c.state));
        EXPECT_EQ(Take(*listener), want) << "state " << c.state;
        EXPECT_EQ(Get(doors)->activeState, c.state);
    }
    EXPECT_TRUE(Active({3}) == std::vector<bool>{true});   // not a member
}

TEST_F(SceneVariants, MaterialStatesPutACopyInTheBaseMaterialsPlace)
{
    Testing::LogCapture log;
    // The variant's name picks the material to be replaced, here material 0, and the names of its
    // states pick the materials to copy from. "green" has no material, which the second half of
    // the test needs.
    const std::uint32_t paint = scene->AddVariant(CountedPtr<Variant>(new VariantMaterial(NODE_ID_NONE, "paint")));
    CountedPtr<Variant> variant = Get(paint);
    for (const char* state : {"red", "blue", "green"}) variant->AddState(state);
    Take(*listener);

    scene->SetVariantActiveState(paint, 0);
    const CountedPtr<Material> shown = scene->GetMaterial(0);
    // The copy takes the name and ID of "paint" and the colour of "red". The nodes refer to a
    // material by ID, so they show the new colour without being touched.
    EXPECT_EQ(shown->name, "paint");
    EXPECT_EQ(shown->id, 0u);
    EXPECT_EQ(shown->diffuse, Colour(1, 0, 0));
    EXPECT_EQ(scene->GetMaterialID("paint"), 0u);
    EXPECT_EQ(scene->GetMaterial(1)->diffuse, Colour(1, 0, 0));   // the state's own material stays
    EXPECT_EQ(Take(*listener), (std::vector<std::string>{"SCENE_MATERIAL_ADDED 0 0", "SCENE_VARIANT_ACTIVE_STATE_CHANGED 0 0 0"}));
    std::vector<std::uint32_t> users;
    scene->GetMaterialUsers(users, 0);
    // The three geometry nodes still use material 0, so the switch has not rewritten their
    // materialID.
    EXPECT_EQ(users, (std::vector<std::uint32_t>{1, 2, 3}));

    // A state whose material is missing changes nothing, not even the active state.
    scene->SetVariantActiveState(paint, 2);
    EXPECT_EQ(LogTexts(log), std::vector<std::string>{
                                 "<Scene>SetVariantActiveState material variant <paint> cannot be switched to state: green (material not exists)"});
    // Level 2, whereas a text that cannot be parsed is logged with level 1 in the camera tests.
    EXPECT_TRUE(log.Has(LogTexts(log)[0], 2));
    EXPECT_TRUE(Take(*listener).empty());
    EXPECT_EQ(variant->activeState, 0);
    // Compares the objects and not just the colours: the failed switch has not put a fresh copy
    // there either.
    EXPECT_EQ(scene->GetMaterial(0), shown);

    // Hide all and show all swap no material.
    scene->SetVariantActiveState(paint, -1);
    EXPECT_EQ(Take(*listener), std::vector<std::string>{"SCENE_VARIANT_ACTIVE_STATE_CHANGED 0 0 -1"});

    log.Clear();
    // Here the state's material "red" exists, but there is no material called "chrome" to put its
    // copy in place of.
    const std::uint32_t chrome = scene->AddVariant(CountedPtr<Variant>(new VariantMaterial(NODE_ID_NONE, "chrome")));
    Get(chrome)->AddState("red");
    Take(*listener);
    scene->SetVariantActiveState(chrome, 0);
    EXPECT_TRUE(log.Has("<Scene>SetVariantActiveState base variant material not exists: chrome", 2));
    EXPECT_TRUE(Take(*listener).empty());
    // The refused switch leaves the value a new variant starts with, which is show all.
    EXPECT_EQ(Get(chrome)->activeState, Variant::STATE_SHOW_ALL);
}

TEST_F(SceneVariants, SetSwitchMembersReadTheirTextAsAChildIndex)
{
    Testing::LogCapture log;
    const std::uint32_t looks = scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "looks")));
    struct Case {
        const char* text;
        std::int64_t want;
        const char* message;
    };
    // The text goes to the switch as a child index. The last case keeps child 1, which the loop
    // sets before each switch, so a text that is no number changes nothing apart from the message.
    const Case cases[] = {
        {"2", 2, nullptr},
        {"0", 0, nullptr},
        {"-1", -1, nullptr},
        {"Hide all", SwitchNode::ACTIVE_CHILD_NONE, nullptr},   // hides; as a number it would show child 0
        {"Show all", SwitchNode::ACTIVE_CHILD_ALL, nullptr},
        {"abc", 1, "<Scene>SetVariantActiveState variant set <looks> has no child index for switch node 4: abc"},
    };
    Get(looks)->AddState("sport");
    for (const Case& c : cases) {
        scene->SetVariantDetailState(looks, "sport", "S:sw", c.text);
        // Puts the switch on a known child before each case. The index 1 is not the expected
        // result of a text that works, so a switch that did nothing would be noticed.
        scene->SetActiveChild(SWITCH, 1);
        // Clears the log after the edit, because from the second case on "sport" is the state on
        // show and the edit itself can apply the text and log.
        log.Clear();
        scene->SetVariantActiveState(looks, 0);
        EXPECT_EQ(ActiveChild(), c.want) << c.text;
        EXPECT_EQ(LogTexts(log), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << c.text;
    }
    // "Hide all" hides every child of the switch.
    scene->SetVariantDetailState(looks, "sport", "S:sw", "Hide all");
    scene->SetVariantActiveState(looks, 0);
    // Nodes 5, 6 and 7 are the switch's children a, b and c.
    EXPECT_EQ(Active({5, 6, 7}), (std::vector<bool>{false, false, false}));
}

TEST_F(SceneVariants, SetVariantMembersTakeTheStateTheirTextNames)
{
    Testing::LogCapture log;
    const std::uint32_t doors = AddDoors();
    const std::uint32_t looks = scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "looks")));
    Get(looks)->AddState("sport");
    struct Case {
        const char* text;
        std::int64_t want;
        const char* message;
    };
    // The order matters for "ajar": the case before it leaves "doors" at -2, and an unknown name
    // must keep that value.
    const Case cases[] = {
        {"shut", 1, nullptr},
        {"Hide all", -1, nullptr},
        {"open", 0, nullptr},
        {"Show all", -2, nullptr},
        {"ajar", -2, "<Scene>SetVariantActiveStateByName variant <doors> has no state: ajar"},   // not hidden
    };
    for (const Case& c : cases) {
        scene->SetVariantDetailState(looks, "sport", "V:doors", c.text);
        // The edit can already apply the text once "sport" is on show, so messages are counted
        // from here, for the switch alone.
        log.Clear();
        scene->SetVariantActiveState(looks, 0);
        EXPECT_EQ(Get(doors)->activeState, c.want) << c.text;
        EXPECT_EQ(LogTexts(log), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << c.text;
    }
    // The nodes agree with the recorded state: the refused name has left both of them on show.
    EXPECT_EQ(Active({1, 2}), (std::vector<bool>{true, true}));
}

TEST_F(SceneVariants, HideAllAndShowAllReachEveryMemberOfASet)
{
    const std::uint32_t doors = AddDoors();
    const std::uint32_t looks = scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "looks")));
    Get(looks)->AddState("sport");
    // The texts "1" and "open" must play no part below. Hide all and show all go to the members as
    // they are, whatever is stored for a state.
    scene->SetVariantDetailState(looks, "sport", "S:sw", "1");
    scene->SetVariantDetailState(looks, "sport", "V:doors", "open");
    for (std::int64_t state : {Variant::STATE_HIDE_ALL, Variant::STATE_SHOW_ALL}) {
        scene->SetVariantActiveState(looks, state);
        // The same number is compared with the switch's child and with the state of "doors", so
        // the values for hiding and showing all have to be the same for switch nodes and variants.
        EXPECT_EQ(ActiveChild(), state);
        EXPECT_EQ(Get(doors)->activeState, state);
        // Nodes 1 and 2 belong to "doors" and node 5 to the switch, so one list shows that both
        // members passed the state on to their nodes.
        EXPECT_EQ(Active({1, 2, 5}), std::vector<bool>(3, state == Variant::STATE_SHOW_ALL));
    }
}

TEST_F(SceneVariants, ModuleMembersAreOfferedTheirTextUntilOneHandlesIt)
{
    auto first = events.Listen({Event::SCENE_VARIANT_STATE_QUERY});
    auto second = events.Listen({Event::SCENE_VARIANT_STATE_QUERY});
    std::vector<std::string> seen;
    bool firstHandles = false;
    // Checks that the query arrives unanswered and unhandled, and says in both the payload and the
    // return value whether this listener takes it.
    first->onSync = [&](int type, void* data) {
        auto* query = static_cast<SceneVariantStateQueryPayload*>(data);
        EXPECT_EQ(type, Event::SCENE_VARIANT_STATE_QUERY);
        EXPECT_EQ(query->scene, static_cast<void*>(scene.Get()));
        EXPECT_TRUE(query->answer.IsEmpty());
        EXPECT_EQ(query->handled, 0);
        seen.push_back("first " + query->detail.ToStdString());
        // A listener may read the scene while the switch waits for it.
        EXPECT_EQ(scene->FindVariantByName("looks"), 0u);
        query->handled = firstHandles ? 1 : 0;
        return firstHandles ? 1 : 0;
    };
    second->onSync = [&](int, void* data) {
        seen.push_back("second " + static_cast<SceneVariantStateQueryPayload*>(data)->detail.ToStdString());
        return 0;
    };
    const std::uint32_t looks = scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "looks")));
    auto& set = static_cast<VariantSet&>(*Get(looks));
    // The members are written directly into the set. The ID 0 stands for no node or variant here,
    // because the type is DETAIL_MODULE.
    set.memberIDs = {0, 0};
    set.memberTypes = {VariantSet::DETAIL_MODULE, VariantSet::DETAIL_MODULE};
    for (const char* state : {"sport", "plain"}) set.AddState(state);
    // One row per state and one text per member: "sport" has a text for the first member only and
    // "plain" has none. The rows replace whatever AddState had put there.
    set.memberStates = {{"lights on", ""}, {"", ""}};

    scene->SetVariantActiveState(looks, 0);
    // The first listener did not take the query, so the second was asked too, in the order in
    // which they were registered. The second member's empty text caused no query.
    EXPECT_EQ(seen, (std::vector<std::string>{"first lights on", "second lights on"}));
    seen.clear();
    firstHandles = true;
    // State 0 is already active and is applied again all the same, otherwise the first listener
    // would not have been asked a second time.
    scene->SetVariantActiveState(looks, 0);
    EXPECT_EQ(seen, std::vector<std::string>{"first lights on"});
    seen.clear();
    // Empty texts, and hide all and show all, are offered to nobody.
    for (std::int64_t state : {std::int64_t(1), Variant::STATE_HIDE_ALL, Variant::STATE_SHOW_ALL}) scene->SetVariantActiveState(looks, state);
    EXPECT_TRUE(seen.empty());
}

TEST_F(SceneVariants, CameraStatesMoveTheCameraAndSetItsFieldOfView)
{
    const std::uint32_t views = scene->AddVariant(CountedPtr<Variant>(new VariantCamera(NODE_ID_NONE, "views")));
    auto& variant = static_cast<VariantCamera&>(*Get(views));
    variant.AddState("front");
    // The seven numbers after PO are the position 1 2 3, the axis 0 1 0 and the angle 0, so the
    // matrix is a plain translation. CID 8 is the fixture's camera.
    scene->SetVariantDetailState(views, "front", "", "PO: 1 2 3 0 1 0 0 FOV: 30 CID: 8");
    Take(*listener);

    scene->SetVariantActiveState(views, 0);
    const auto& camera = static_cast<const Camera&>(*scene->GetNode(CAMERA));
    // Element 12 holds the x part of the translation.
    EXPECT_EQ(camera.localMatrix[12], 1.0f);
    EXPECT_EQ(camera.fov, 30.0f);
    // The order is fixed: the camera's matrix, then its other values, then the variant's own
    // record.
    EXPECT_EQ(Take(*listener), (std::vector<std::string>{"SCENE_NODE_MATRIX_CHANGED 0 8 1.000000 2.000000 3.000000",
                                                         "SCENE_CAMERA_CHANGED 0 8",
                                                         "SCENE_VARIANT_ACTIVE_STATE_CHANGED 0 0 0"}));
    // Hide all, show all and a camera that is not there move nothing; the state is still recorded.
    scene->SetVariantActiveState(views, -1);
    // No node has ID 99. The switch to state 0 is still recorded, but the camera stays where it
    // is.
    variant.cameraID = 99;
    scene->SetVariantActiveState(views, 0);
    EXPECT_EQ(Take(*listener), (std::vector<std::string>{"SCENE_VARIANT_ACTIVE_STATE_CHANGED 0 0 -1",
                                                         "SCENE_VARIANT_ACTIVE_STATE_CHANGED 0 0 0"}));
}

TEST_F(SceneVariants, CameraDetailsAreReadFromTheirText)
{
    struct Case {
        const char* value;
        Vector3 origin;      // where the state's matrix takes the origin
        float fov;
        std::int32_t cameraID;
        std::vector<std::string> messages;
    };
    const std::string E = "<Scene::SetVariantDetailState>: ";
    // Keywords count in either case, and what a text does not mention keeps its value: field of
    // view 45, camera 8 and no movement. Failed numbers differ: the camera ID stays, the field of
    // view becomes 0 and a missing coordinate counts as 0. A word that fails as a number is then
    // read as a parameter of its own, so "CID: none" gives two messages.
    const Case cases[] = {
        {"PO: 5 0 0 1 0 0 0", {5, 0, 0}, 45, 8, {}},
        {"CID:-5", {0, 0, 0}, 45, -5, {}},
        {"cid: 12 fov: 20", {0, 0, 0}, 20, 12, {}},
        {"FLY: 3 FOV: 50", {0, 0, 0}, 50, 8, {}},
        {"# a comment\nfov: 30", {0, 0, 0}, 30, 8, {}},
        {"", {0, 0, 0}, 45, 8, {}},
        // Without a number the camera stays: node 0 would be the scene's root.
        {"CID:", {0, 0, 0}, 45, 8, {E + "Error parsing camera ID CID:"}},
        {"CID: none", {0, 0, 0}, 45, 8, {E + "Error parsing camera ID CID: none", E + "Unknown camera parameter none"}},
        {"FOV: wide", {0, 0, 0}, 0, 8, {E + "Error parsing camera FOV FOV: wide", E + "Unknown camera parameter wide"}},
        {"FLY:", {0, 0, 0}, 45, 8, {E + "Error parsing camera FLY FLY:"}},
        {"po: 1 2",
         {1, 2, 0},
         45,
         8,
         {E + "Error parsing camera position po: 1 2", E + "Error parsing camera rotation axis po: 1 2",
          E + "Error parsing camera rotation angle po: 1 2"}},
        {"zoom 3\r\nFOV: 50", {0, 0, 0}, 50, 8, {E + "Unknown camera parameter zoom 3"}},
        {"\xC3\xBC 2", {0, 0, 0}, 45, 8, {E + "Unknown camera parameter \xC3\xBC 2"}},
    };
    for (const Case& c : cases) {
        Testing::LogCapture log;
        // The name is the same in each case, so the new variant replaces the one from the case
        // before and nothing carries over.
        CountedPtr<VariantCamera> variant(new VariantCamera(NODE_ID_NONE, "views"));
        variant->AddState("front");
        // Set beforehand so that an untouched camera shows as 8. With the default of -1, a lost ID
        // would look like an unchanged one.
        variant->cameraID = CAMERA;
        const std::uint32_t id = scene->AddVariant(variant);
        // The last case holds a character outside ASCII, so the text has to be converted as UTF-8
        // for its message to match.
        scene->SetVariantDetailState(id, "front", "", wxString::FromUTF8(c.value));
        // The image of the origin is the translation alone, since the angle is 0 or missing in
        // these cases.
        const Vector3 origin = variant->matrices[0].TransformPoint({0, 0, 0});
        EXPECT_EQ(origin.x, c.origin.x) << c.value;
        EXPECT_EQ(origin.y, c.origin.y) << c.value;
        EXPECT_EQ(origin.z, c.origin.z) << c.value;
        EXPECT_EQ(variant->fovs[0], c.fov) << c.value;
        EXPECT_EQ(variant->cameraID, c.cameraID) << c.value;
        EXPECT_EQ(LogTexts(log), c.messages) << c.value;
        // A text that cannot be read is logged with level 1 throughout, unlike a switch that
        // fails, which uses level 2.
        for (const Testing::LogRecord& record : log.Records()) EXPECT_EQ(record.level, 1) << record.text;
    }
}

TEST_F(SceneVariants, CameraPositionIsTranslationThenRotation)
{
    // ‘po: x y z ax ay az angle’: the translation, then a rotation by -angle degrees about the axis.
    CountedPtr<VariantCamera> variant(new VariantCamera(NODE_ID_NONE, "views"));
    variant->AddState("front");
    scene->SetVariantDetailState(scene->AddVariant(variant), "front", "", "po: 1 2 3 0 1 0 90 fov: 60");
    const Matrix4& m = variant->matrices[0];
    // Turning by -90 degrees about y takes (x, y, z) to (-z, y, x). So (1, 0, 0) becomes (0, 0,
    // 1), and the translated origin (1, 2, 3) becomes (-3, 2, 1). With the rotation first, the
    // origin would end up at (1, 2, 3).
    const Vector3 x = m.TransformVector({1, 0, 0});
    const Vector3 origin = m.TransformPoint({0, 0, 0});
    const Vector3 wantX{0, 0, 1}, wantOrigin{-3, 2, 1};
    // A tolerance is needed because the sine and cosine of 90 degrees are not exact in floating
    // point.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((&x.x)[i], (&wantX.x)[i], 1e-4) << i;
        EXPECT_NEAR((&origin.x)[i], (&wantOrigin.x)[i], 1e-4) << i;
    }
    EXPECT_EQ(variant->fovs[0], 60.0f);
    // The text has no CID, so the camera ID keeps the -1 it was created with.
    EXPECT_EQ(variant->cameraID, -1);
}

TEST_F(SceneVariants, CameraDetailsOfAStateThatDoesNotExistChangeNothing)
{
    Testing::LogCapture log;
    CountedPtr<VariantCamera> variant(new VariantCamera(NODE_ID_NONE, "views"));
    variant->AddState("front");
    // cameraID belongs to the variant and not to a state, yet it must not change either.
    // "nonsense" would be logged as an unknown parameter if the text were read, so the empty log
    // shows that it was not.
    scene->SetVariantDetailState(scene->AddVariant(variant), "back", "", "FOV: 10 CID: 3 nonsense");
    EXPECT_EQ(variant->fovs[0], 45.0f);
    EXPECT_EQ(variant->cameraID, -1);
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(SceneVariants, GeometryDetailsListNodesByNameAndSetTheirFlags)
{
    const std::uint32_t wheels = scene->AddVariant(CountedPtr<Variant>(new VariantGeometry(NODE_ID_NONE, "wheels")));
    auto& variant = static_cast<VariantGeometry&>(*Get(wheels));
    variant.AddState("on");
    variant.AddState("off");
    struct Case {
        const char* state;
        const char* target;
        const char* value;
        std::vector<std::uint32_t> nodes;
        std::vector<std::vector<bool>> flags;
    };
    // The cases build on each other. Nodes join the list when first named and stay in that order,
    // so door 1 comes after the wheels. "Wheel" matches no node and changes nothing. The last case
    // names a state that is missing: node 4 still joins, with a false flag in each state.
    const Case cases[] = {
        {"on", "wheel", "1", {2, 3}, {{true, true}, {false, false}}},   // every node of that name, in ID order
        {"off", "wheel", "true", {2, 3}, {{true, true}, {false, false}}},   // only "1" shows
        {"on", "Wheel", "1", {2, 3}, {{true, true}, {false, false}}},
        {"off", "door", "1", {2, 3, 1}, {{true, true, false}, {false, false, true}}},
        {"on", "wheel", "0", {2, 3, 1}, {{false, false, false}, {false, false, true}}},
        {"missing", "sw", "1", {2, 3, 1, 4}, {{false, false, false, false}, {false, false, true, false}}},
    };
    for (const Case& c : cases) {
        scene->SetVariantDetailState(wheels, c.state, c.target, c.value);
        EXPECT_EQ(variant.nodeIDs, c.nodes) << c.state << " " << c.target << " " << c.value;
        EXPECT_EQ(variant.nodeStates, c.flags) << c.state << " " << c.target << " " << c.value;
    }
}

TEST_F(SceneVariants, AnEditOfTheStateOnShowTakesEffectAtOnce)
{
    const std::uint32_t doors = AddDoors();
    scene->SetVariantActiveState(doors, 0);
    EXPECT_EQ(Active({1, 2}), (std::vector<bool>{true, false}));
    // Both wheels match the name. Node 2 was a member already and node 3 joins now, and both
    // appear without a further switch because "open" is the active state.
    scene->SetVariantDetailState(doors, "open", "wheel", "1");
    EXPECT_EQ(Active({1, 2, 3}), (std::vector<bool>{true, true, true}));
    // The other direction: a cleared flag in the active state hides the node at once.
    scene->SetVariantDetailState(doors, "open", "door", "0");
    EXPECT_EQ(Active({1}), std::vector<bool>{false});
}

TEST_F(SceneVariants, MaterialDetailsAddStatesAndMakeMissingMaterials)
{
    const std::uint32_t paint = scene->AddVariant(CountedPtr<Variant>(new VariantMaterial(NODE_ID_NONE, "paint")));
    const std::uint32_t chrome = scene->AddVariant(CountedPtr<Variant>(new VariantMaterial(NODE_ID_NONE, "chrome")));
    struct Case {
        std::uint32_t variant;
        const char* state;
        const char* value;
        std::vector<std::string> states;
        std::uint32_t materialID;   // of the value's material afterwards
        Vector4 diffuse;
    };
    const Vector4 black{0, 0, 0, 1};
    // The table starts with the materials 0 to 2, so "gold" becomes 3 and "matte" 4. Naming "gold"
    // a second time adds neither a state nor a material.
    const Case cases[] = {
        {paint, "gold", "gold", {"gold"}, 3, Colour(0.5f, 0.5f, 0.5f)},   // a copy of the base material
        {paint, "red", "red", {"gold", "red"}, 1, Colour(1, 0, 0)},       // an existing material stays
        {paint, "gold", "gold", {"gold", "red"}, 3, Colour(0.5f, 0.5f, 0.5f)},
        {chrome, "matte", "matte", {"matte"}, 4, black},   // no base material: a new one
    };
    for (const Case& c : cases) {
        // The target text has no effect for a material variant, and the same call works for
        // existing and for missing states.
        scene->SetVariantDetailState(c.variant, c.state, "ignored", c.value);
        std::vector<std::string> states;
        for (const wxString& name : Get(c.variant)->stateNames) states.push_back(name.ToStdString());
        EXPECT_EQ(states, c.states) << c.value;
        EXPECT_EQ(scene->GetMaterialID(c.value), c.materialID) << c.value;
        // Tells a copy of the grey base material from a new black one, and shows that "red" kept
        // its own colour.
        EXPECT_EQ(scene->GetMaterial(c.materialID)->diffuse, c.diffuse) << c.value;
    }
}

TEST_F(SceneVariants, SetDetailsAddSwitchAndVariantMembersByName)
{
    const std::uint32_t doors = AddDoors();
    const std::uint32_t looks = scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "looks")));
    auto& set = static_cast<VariantSet&>(*Get(looks));
    set.AddState("sport");
    // These must add nothing: an unknown prefix, a prefix without a colon, an empty target, names
    // that match no node or variant, and a prefix in lower case.
    for (const char* target : {"X:sw", "S", "", "S:nobody", "V:nothing", "s:sw"})
        scene->SetVariantDetailState(looks, "sport", target, "1");
    EXPECT_TRUE(set.memberIDs.empty());

    scene->SetVariantDetailState(looks, "sport", "S:sw", "2");
    scene->SetVariantDetailState(looks, "sport", "V:doors", "shut");
    scene->SetVariantDetailState(looks, "comfort", "V:doors", "open");   // no such state: member only
    // Members stand in the order they were added. Naming "doors" again for "comfort" has not
    // listed it twice.
    EXPECT_EQ(set.memberIDs, (std::vector<std::uint64_t>{SWITCH, doors}));
    EXPECT_EQ(set.memberTypes, (std::vector<VariantSet::VariantSetDetailType>{VariantSet::DETAIL_SWITCH_NODE,
                                                                              VariantSet::DETAIL_VARIANT}));
    // One row for the one state: the edit for "comfort" has created no state and has left the text
    // "shut" alone.
    EXPECT_EQ(set.memberStates, (std::vector<std::vector<wxString>>{{"2", "shut"}}));
}

TEST_F(SceneVariants, DetailsByNameFindTheVariantFirst)
{
    const std::uint32_t doors = AddDoors();
    // "wheel" matches nodes 2 and 3. Node 2 is in the list already, so only node 3 is appended.
    scene->SetVariantDetailStateByName("doors", "shut", "wheel", "1");
    EXPECT_EQ(static_cast<VariantGeometry&>(*Get(doors)).nodeIDs, (std::vector<std::uint32_t>{1, 2, 3}));
    // The variant's name must match exactly. If "Doors" were accepted, the door's flag for "shut"
    // would now be set.
    scene->SetVariantDetailStateByName("Doors", "shut", "door", "1");
    EXPECT_FALSE(static_cast<VariantGeometry&>(*Get(doors)).GetNodeState(1, 0));
}

TEST_F(SceneVariants, StatesByNameHideAndShowAllAndReportUnknownNames)
{
    Testing::LogCapture log;
    const std::uint32_t doors = AddDoors();
    struct Case {
        const char* name;
        std::int64_t want;
        std::vector<bool> active;
    };
    // The last case differs from "open" only in its capital. It is refused, and the state 0 and
    // the nodes left by the case before it stay.
    const Case cases[] = {{"shut", 1, {false, true}}, {"Show all", -2, {true, true}}, {"Hide all", -1, {false, false}},
                          {"open", 0, {true, false}}, {"Open", 0, {true, false}}};
    for (const Case& c : cases) {
        scene->SetVariantActiveStateByName(doors, c.name);
        EXPECT_EQ(Get(doors)->activeState, c.want) << c.name;
        EXPECT_EQ(Active({1, 2}), c.active) << c.name;
    }
    // One message for the whole table, so "Show all" and "Hide all" are not reported as unknown
    // although no state has these names.
    EXPECT_EQ(LogTexts(log), std::vector<std::string>{"<Scene>SetVariantActiveStateByName variant <doors> has no state: Open"});
    EXPECT_TRUE(log.Has(LogTexts(log)[0], 2));
    log.Clear();
    scene->SetVariantActiveStateByName(9, "open");   // no variant: nothing, not even a message
    // The setters by number and for details are just as silent about an ID without a variant.
    scene->SetVariantActiveState(9, 0);
    scene->SetVariantDetailState(9, "open", "door", "1");
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(SceneVariants, ASetThatContainsItselfIsAppliedOnce)
{
    Testing::LogCapture log;
    const std::uint32_t loop = scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "loop")));
    const std::uint32_t a = scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "a")));
    const std::uint32_t b = scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "b")));
    for (std::uint32_t id : {loop, a, b}) Get(id)->AddState("s");
    scene->SetVariantDetailState(loop, "s", "V:loop", "s");
    // a and b contain each other, so the cycle runs through two sets, while loop contains itself
    // directly.
    scene->SetVariantDetailState(a, "s", "V:b", "s");
    scene->SetVariantDetailState(b, "s", "V:a", "s");
    for (std::uint32_t id : {loop, a}) {
        log.Clear();
        // For a, the switch goes on to b, and b in turn asks for a, which is still being switched.
        // That inner request is refused with a single message, so the recursion ends and both
        // outer switches complete.
        scene->SetVariantActiveState(id, 0);
        EXPECT_EQ(Get(id)->activeState, 0);
        EXPECT_EQ(log.Count(), 1u);
    }
    EXPECT_TRUE(log.Has("<Scene>SetVariantActiveState variant <a> is a member of itself through its variant sets, "
                        "the inner state is not applied",
                        2));
    // b was reached through a and has taken its state, although its own member was refused.
    EXPECT_EQ(Get(b)->activeState, 0);
}

// A variant of a kind the scene does not know.
class OddVariant : public Variant {
public:
    OddVariant() : Variant(NODE_ID_NONE, "odd", VARIANT_TYPE(9)) {}
    // The two state methods pass straight on to the base class, since this kind keeps no per-state
    // lists that would have to follow.
    void AddState(const wxString& stateName, std::int64_t index) override { PlaceState(stateName, index); }
    bool RemoveStateAt(std::int64_t index) override { return DropState(index); }
    OddVariant* Clone() const override { return new OddVariant(*this); }
};

TEST_F(SceneVariants, UnknownKindsAreReported)
{
    Testing::LogCapture log;
    const std::uint32_t id = scene->AddVariant(CountedPtr<Variant>(new OddVariant));
    Take(*listener);
    // The variant has no states at all, yet the number 3 is recorded and announced. The unknown
    // kind is logged and does not stop the switch.
    scene->SetVariantActiveState(id, 3);
    EXPECT_TRUE(log.Has("<SetVariantActiveState> Unknown variant type 9", 2));
    EXPECT_EQ(Take(*listener), std::vector<std::string>{"SCENE_VARIANT_ACTIVE_STATE_CHANGED 0 0 3"});
    scene->SetVariantDetailState(id, "s", "t", "v");
    EXPECT_TRUE(log.Has("<SetVariantDetailState> Unknown variant type 9", 2));
}

TEST_F(SceneVariants, NodesLeaveTheVariantsWhenRemoved)
{
    const std::uint32_t doors = AddDoors();
    const std::uint32_t looks = scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "looks")));
    const std::uint32_t seats = scene->AddVariant(CountedPtr<Variant>(new VariantGeometry(NODE_ID_NONE, "seats")));
    Get(looks)->AddState("sport");
    scene->SetVariantDetailState(looks, "sport", "S:sw", "2");
    scene->SetVariantDetailState(looks, "sport", "V:doors", "open");
    // "seats" has no state "x", so it just lists the two wheels. It is here as the variant that
    // neither removal below may touch.
    scene->SetVariantDetailState(seats, "x", "wheel", "1");
    // A new listener, so the records of the preparation waiting in the fixture's listener do not
    // get in the way.
    auto changes = events.Listen({Event::SCENE_VARIANT_ADDED, Event::SCENE_VARIANT_REMOVED});

    scene->Remove(1);
    const auto& geometry = static_cast<VariantGeometry&>(*Get(doors));
    EXPECT_EQ(geometry.nodeIDs, std::vector<std::uint32_t>{2});
    // The flags of node 1 are gone from both states, and node 2 keeps its own: false for "open",
    // true for "shut".
    EXPECT_EQ(geometry.nodeStates, (std::vector<std::vector<bool>>{{false}, {true}}));
    // A changed variant is announced as added under the ID it already had. The record is queued,
    // hence the wait for one.
    EXPECT_EQ(Take(*changes, 1), std::vector<std::string>{"SCENE_VARIANT_ADDED 0 0"});

    scene->Remove(SWITCH);   // with its children
    const auto& set = static_cast<VariantSet&>(*Get(looks));
    EXPECT_EQ(set.memberIDs, std::vector<std::uint64_t>{doors});
    // The switch's text "2" has gone with it, and "open" has moved up to stay with its member
    // "doors".
    EXPECT_EQ(set.memberStates, std::vector<std::vector<wxString>>{{"open"}});
    EXPECT_EQ(Take(*changes, 1), std::vector<std::string>{"SCENE_VARIANT_ADDED 0 " + std::to_string(looks)});
    // Only the variants that listed a removed node changed: a marker posted behind the scene's records
    // arrives with nothing before it.
    events.Handler()->PostToSecondQueue(NewEvent<Event::SCENE_VARIANT_REMOVED>(std::uint16_t(99), 0u));
    EXPECT_EQ(Take(*changes, 1), std::vector<std::string>{"SCENE_VARIANT_REMOVED 99 0"});
}

TEST_F(SceneVariants, MaterialsLeaveTheVariantsWhenRemoved)
{
    const std::uint32_t paint = scene->AddVariant(CountedPtr<Variant>(new VariantMaterial(NODE_ID_NONE, "paint")));
    const std::uint32_t trim = scene->AddVariant(CountedPtr<Variant>(new VariantMaterial(NODE_ID_NONE, "trim")));
    const std::uint32_t red = scene->AddVariant(CountedPtr<Variant>(new VariantMaterial(NODE_ID_NONE, "red")));
    const std::uint32_t looks = scene->AddVariant(CountedPtr<Variant>(new VariantSet(NODE_ID_NONE, "looks")));
    for (const char* state : {"red", "blue"}) Get(paint)->AddState(state);
    Get(trim)->AddState("blue");
    Get(red)->AddState("dark");
    Get(looks)->AddState("sport");
    scene->SetVariantDetailState(looks, "sport", "V:red", "dark");
    // Index 1 is "blue". It is set directly, so no material is swapped before the removal.
    Get(paint)->activeState = 1;
    auto changes = events.Listen({Event::SCENE_VARIANT_ADDED, Event::SCENE_VARIANT_REMOVED});

    // The name counts in two ways: a material variant loses its state of that name, and the
    // variant that is itself called "red" goes altogether, along with its entry in "looks".
    scene->RemoveMaterialFromVariants("red");
    EXPECT_EQ(Get(paint)->stateNames, std::vector<wxString>{"blue"});
    // The active state is still "blue", which has moved from index 1 to 0. An index left at 1
    // would point past the end.
    EXPECT_EQ(Get(paint)->activeState, 0);
    EXPECT_EQ(Get(trim)->stateNames, std::vector<wxString>{"blue"});
    EXPECT_FALSE(Get(red));
    EXPECT_TRUE(static_cast<VariantSet&>(*Get(looks)).memberIDs.empty());
    // "trim" lists no "red" and so has no record. The removal and the queued changes arrive by
    // different routes, which is why both sides are sorted.
    EXPECT_EQ(Sorted(Take(*changes, 3)),
              Sorted({"SCENE_VARIANT_ADDED 0 " + std::to_string(paint), "SCENE_VARIANT_ADDED 0 " + std::to_string(looks),
                      "SCENE_VARIANT_REMOVED 0 " + std::to_string(red)}));
}

}  // namespace
}  // namespace KELO
