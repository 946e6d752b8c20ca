/*
 * Feeds small XML texts to DeltaGenVariantParser and checks the events it posts, its return value
 * and its log lines. Machine, Engine, Condition and Action build the text from the inside out, and
 * ParseXml runs the parser and gathers the events in a Parsed. Its Variants and Details then turn
 * the events into lists that are easy to compare, in the order of posting. The fixture captures
 * the log, which is how skipped or refused input is told apart from input that was understood.
 */
#include "iocsb/deltagenvariantparser.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantset.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::LogCapture;

struct Parsed {
    bool ok = false;
    std::vector<EventPtr> events;

    // The type is tested before PayloadOf is called, since the payload type is chosen by that
    // event type. Other events are passed over, so the result has the order of the variants alone.
    std::vector<CountedPtr<Variant>> Variants() const
    {
        std::vector<CountedPtr<Variant>> out;
        for (const EventPtr& e : events)
            if (e->type == Event::SCENE_VARIANT_ADD) out.push_back(PayloadOf<Event::SCENE_VARIANT_ADD>(*e).variant);
        return out;
    }
    // Each detail as "variant|state|actor|value".
    std::vector<std::string> Details() const
    {
        std::vector<std::string> out;
        for (const EventPtr& e : events)
            if (e->type == Event::SCENE_VARIANT_DETAIL_STATE_SET) {
                const auto& p = PayloadOf<Event::SCENE_VARIANT_DETAIL_STATE_SET>(*e);
                out.push_back((p.variantName + "|" + p.stateName + "|" + p.target + "|" + p.value).utf8_string());
            }
        return out;
    }
};

// Runs one parse with scene ID 3 and a null scene, and checks that the ID arrives in each event.
// An event that is not SCENE_VARIANT_ADD is read as a state detail, so a third kind of event would
// need its own branch here.
Parsed ParseXml(const std::string& xml)
{
    Parsed parsed;
    // The stream reads straight from the memory of xml and makes no copy, so the string has to
    // live until Parse is done.
    wxMemoryInputStream stream(xml.data(), xml.size());
    DeltaGenVariantParser parser(stream, 3, CountedPtr<Scene>(), [&parsed](EventPtr event) { parsed.events.push_back(std::move(event)); });
    parsed.ok = parser.Parse();
    for (const EventPtr& e : parsed.events) {
        const std::uint16_t sceneID = e->type == Event::SCENE_VARIANT_ADD ? PayloadOf<Event::SCENE_VARIANT_ADD>(*e).sceneID
                                                                          : PayloadOf<Event::SCENE_VARIANT_DETAIL_STATE_SET>(*e).sceneID;
        EXPECT_EQ(sceneID, 3);
    }
    return parsed;
}

// Like the three helpers below, it pastes its arguments in unescaped: they may hold markup, and a
// plain & or < in a name would break the document.
std::string Machine(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stateMachine>\n" + body + "</stateMachine>\n"; }

// rest goes after the stateObject, inside the engine; conditions and action lists belong there.
// states may also carry an activeState or other children of the stateObject.
std::string Engine(const std::string& autoType, const std::string& name, const std::string& states, const std::string& rest = "")
{
    return "<stateEngine autoType=\"" + autoType + "\">\n <stateObject name=\"" + name + "\">" + states + "</stateObject>\n" + rest +
           "</stateEngine>\n";
}

// Ties a state to an action list by name: while object is in state, the actions of list apply. The
// list itself may come later in the text.
std::string Condition(const std::string& list, const std::string& state, const std::string& object)
{
    return "<condition><actionListName>" + list + "</actionListName><stateCondition><state>" + state +
           "</state><stateObjectName>" + object + "</stateObjectName></stateCondition></condition>\n";
}

std::string Action(const std::string& type, const std::string& actor, const std::string& value)
{
    return "<action type=\"" + type + "\"><actor>" + actor + "</actor><value>" + value + "</value></action>";
}

class DeltaGenVariantParserTest : public testing::Test {
protected:
    // New for each test, so a test starts with no captured lines; a test that parses several texts
    // clears it between them.
    LogCapture log;
};

// A wrong root, broken XML, an empty text and a root that differs only in the case of its first
// letter all end in the same error, with no event posted.
TEST_F(DeltaGenVariantParserTest, OnlyAStateMachineIsAVariantFile)
{
    for (const std::string& xml : {std::string("<scene><stateEngine/></scene>"), std::string("<stateMachine><unclosed>"),
                                   std::string(""), std::string("<StateMachine/>")}) {
        log.Clear();
        const Parsed parsed = ParseXml(xml);
        EXPECT_FALSE(parsed.ok) << xml;
        EXPECT_TRUE(parsed.events.empty()) << xml;
        EXPECT_TRUE(log.Has("<DeltaGenVariantParser>File is not DeltaGen variant.", LOG_ERROR)) << xml;
    }
}

// The active state is stored as a position: closed is the second state and gives 1. Show all has a
// value of its own, and both a missing activeState and a name that is not among the states, such
// as nowhere, give STATE_HIDE_ALL. The types geometry and component lead to the same kind of
// variant.
TEST_F(DeltaGenVariantParserTest, EnginesBecomeVariantsWithTheirActiveState)
{
    const std::string states = "<state>open</state><state>closed</state>";
    const Parsed parsed = ParseXml(Machine("<version>1.2</version>\n<gui/><groups/>\n" +
                                           Engine("geometry", "doors", states + "<activeState>closed</activeState>") +
                                           Engine("component", "seats", states + "<activeState>Show all</activeState>") +
                                           Engine("material", "paint", states + "<description>x</description><group>y</group>") +
                                           Engine("camera", "views", "<state>front</state><activeState>nowhere</activeState>")));
    ASSERT_TRUE(parsed.ok);
    EXPECT_TRUE(log.Has("<DeltaGenVariantParser>File version: 1.2", LOG_MESSAGE_LEVEL));
    const auto variants = parsed.Variants();
    ASSERT_EQ(variants.size(), 4u);
    const struct {
        const char* name;
        std::int32_t type;
        std::int64_t active;
    } expected[] = {{"doors", Variant::VARIANT_GEOMETRY, 1},
                    {"seats", Variant::VARIANT_GEOMETRY, Variant::STATE_SHOW_ALL},
                    {"paint", Variant::VARIANT_MATERIAL, Variant::STATE_HIDE_ALL},
                    {"views", Variant::VARIANT_CAMERA, Variant::STATE_HIDE_ALL}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(variants[i]->name, expected[i].name);
        EXPECT_EQ(variants[i]->type, expected[i].type) << expected[i].name;
        EXPECT_EQ(variants[i]->activeState, expected[i].active) << expected[i].name;
    }
    EXPECT_EQ(variants[0]->stateNames, (std::vector<wxString>{"open", "closed"}));
    EXPECT_EQ(log.Count(), 1u);   // the version line alone: gui, groups, description and group are known
}

// Two conditions name showOpen and the list has two actions, which gives four details, condition
// by condition. The condition without a state gives a detail with an empty state name, and a list
// that no condition names gives nothing.
TEST_F(DeltaGenVariantParserTest, ActionListsActOnceForEachConditionThatNamesThem)
{
    // The conditions stand before the lists they name, so a condition can be resolved only once
    // the whole engine has been read.
    const std::string rest = Condition("showOpen", "open", "doors") + Condition("showOpen", "ajar", "doors") +
                             "<condition><actionListName>always</actionListName></condition>\n" +
                             "<actionList name=\"showOpen\">" + Action("component", "door_left", "1") +
                             Action("switch", "door_right", "0") + "</actionList>\n" +
                             "<actionList name=\"always\">" + Action("stateObject", "frame", "1") + "</actionList>\n" +
                             "<actionList name=\"unused\">" + Action("component", "never", "1") + "</actionList>\n";
    const Parsed parsed = ParseXml(Machine(Engine("geometry", "doors", "<state>open</state><state>ajar</state>", rest)));
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.Details(), (std::vector<std::string>{"doors|open|door_left|1", "doors|open|door_right|0",
                                                          "doors|ajar|door_left|1", "doors|ajar|door_right|0",
                                                          "doors||frame|1"}));
}

// Follow wheels set to big: the "variant" engine wheels has a condition for big that names
// bigList, whose action has the value 2, so the set gets S:wheels with 2. That is the value of the
// action and not the position of big, which is 0. No engine of that type is called colour, so it
// gets V: and keeps its value.
TEST_F(DeltaGenVariantParserTest, SetsTranslateTheirMembersThroughVariantEngines)
{
    // The snapshot comes first and still finds the "variant" engine it names: sets are read last.
    const std::string snapshot =
        Engine("snapshot", "looks", "<state>sport</state><state>comfort</state><activeState>sport</activeState>",
               Condition("sportList", "sport", "looks") + Condition("comfortList", "comfort", "looks") +
                   "<actionList name=\"sportList\">" + Action("stateObject", "wheels", "big") +
                   Action("stateObject", "colour", "red") + "</actionList>\n" + "<actionList name=\"comfortList\">" +
                   Action("stateObject", "wheels", "unknown state") + "</actionList>\n");
    // The actor is called ignored because only the value of the action reaches the set; the
    // actions of this engine post no details of their own.
    const std::string link = Engine("variant", "wheels", "<state>big</state><state>small</state>",
                                    Condition("bigList", "big", "wheels") + Condition("smallList", "small", "wheels") +
                                        "<actionList name=\"bigList\">" + Action("switch", "ignored", "2") + "</actionList>\n" +
                                        "<actionList name=\"smallList\">" + Action("switch", "ignored", "0") + "</actionList>\n");
    // A cameraFov value gets FOV: in front, while a camera value is passed on as it is.
    const std::string camera = Engine("camera", "views", "<state>front</state>",
                                      Condition("frontList", "front", "views") + "<actionList name=\"frontList\">" +
                                          Action("cameraFov", "cam", "35") + Action("camera", "cam", "PO: 1 2 3") +
                                          "</actionList>\n");
    const Parsed parsed = ParseXml(Machine(snapshot + link + camera + Engine("batch", "empty", "")));
    ASSERT_TRUE(parsed.ok);
    // The "variant" engine is no variant; the sets come after every other engine.
    const auto variants = parsed.Variants();
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(variants[0]->name, "views");
    EXPECT_EQ(variants[1]->name, "looks");
    EXPECT_EQ(variants[1]->type, Variant::VARIANT_SET);
    EXPECT_EQ(variants[1]->activeState, 0);
    EXPECT_EQ(variants[2]->name, "empty");
    EXPECT_EQ(variants[2]->activeState, Variant::STATE_HIDE_ALL);
    EXPECT_EQ(parsed.Details(), (std::vector<std::string>{"views|front|cam|FOV: 35", "views|front|cam|PO: 1 2 3",
                                                          "looks|sport|S:wheels|2", "looks|sport|V:colour|red",
                                                          "looks|comfort|S:wheels|unknown state"}));
}

// None of these parts makes the parse fail, not even the engine without a stateObject, which is
// logged as an error and dropped. Element names and types are matched by case, so StateEngine,
// State, Geometry and Component count as unknown.
TEST_F(DeltaGenVariantParserTest, UnknownPartsAreSkippedWithAWarning)
{
    // The condition names another object than its engine. That gives a warning, yet the detail is
    // still posted, under the engine's own name parts.
    const std::string rest = Condition("list", "a", "somebodyElse") + "<actionList name=\"list\"><note/>" +
                             Action("explode", "x", "1") + Action("Component", "x", "1") + Action("component", "kept", "1") +
                             "</actionList>\n";
    const Parsed parsed =
        ParseXml(Machine("<StateEngine autoType=\"geometry\"/>\n<stateEngine autoType=\"light\"/>\n"
                         "<stateEngine autoType=\"geometry\"><condition/></stateEngine>\n<extra/>\n" +
                         Engine("Geometry", "x", "") + Engine("geometry", "parts", "<state>a</state><State>b</State>", rest)));
    ASSERT_TRUE(parsed.ok);
    EXPECT_TRUE(log.Has("<DeltaGenVariantParser>Unknown node: StateEngine", LOG_WARNING));
    EXPECT_TRUE(log.Has("<DeltaGenVariantParser>Unknown autoType: light", LOG_WARNING));
    EXPECT_TRUE(log.Has("<DeltaGenVariantParser>Unknown autoType: Geometry", LOG_WARNING));
    EXPECT_TRUE(log.Has("<DeltaGenVariantParser>Missing stateObject.", LOG_ERROR));
    EXPECT_TRUE(log.Has("<DeltaGenVariantParser>Unknown node: extra", LOG_WARNING));
    EXPECT_TRUE(log.Has("<DeltaGenVariantParser>Unknown node: State", LOG_WARNING));
    EXPECT_TRUE(log.Has("<DeltaGenVariantParser>Unknown stateObjectName: somebodyElse", LOG_WARNING));
    EXPECT_TRUE(log.Has("<DeltaGenVariantParser>Unknown actionList child: note", LOG_WARNING));
    EXPECT_TRUE(log.Has("<DeltaGenVariantParser>Unknown action type: explode", LOG_WARNING));
    EXPECT_TRUE(log.Has("<DeltaGenVariantParser>Unknown action type: Component", LOG_WARNING));
    const auto variants = parsed.Variants();
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_EQ(variants[0]->stateNames, std::vector<wxString>{"a"});
    EXPECT_EQ(parsed.Details(), std::vector<std::string>{"parts|a|kept|1"});
}

// The reader refuses, before any tree is built, what would exhaust the stack or the memory, or take
// hours: deep nesting (the tree is freed recursively), a huge tag or text (the XML parser re-reads a
// token for every piece of the file it is handed) and conditions times actions beyond any real file.
TEST_F(DeltaGenVariantParserTest, RefusesFilesBeyondItsBounds)
{
    const std::size_t depth = DeltaGenVariantParser::MAX_DEPTH;
    const std::size_t token = DeltaGenVariantParser::MAX_TOKEN_BYTES;
    std::string deep = "<stateMachine>";
    // With the root this makes 200000 open levels. None of them is closed, and the nesting message
    // must still be the one logged, so the check comes before the XML parser can complain.
    for (std::size_t i = 1; i < 200000; ++i) deep += "<a>";
    std::string deepSelfClosed = "<stateMachine>";   // closed levels and empty elements are no nesting
    // 1024 elements side by side that never go deeper than three levels. A check that just counted
    // opening tags, took the <b> in the comment for a tag or ended a tag at the quoted > would
    // refuse this text.
    for (std::size_t i = 0; i < 4 * depth; ++i) deepSelfClosed += "<a><!-- <b> --><c/><d x='>'/></a>";
    std::string atBound = "<stateMachine>", beyond = "<stateMachine>";
    // 255 levels and the root make exactly 256, the deepest nesting that is accepted.
    for (std::size_t i = 1; i < depth; ++i) atBound += "<a>";
    for (std::size_t i = 1; i < depth; ++i) atBound += "</a>";
    // 257 levels and the root make 258, past the bound.
    for (std::size_t i = 0; i <= depth; ++i) beyond += "<a>";
    const std::string nesting = "<DeltaGenVariantParser>File refused: its elements nest deeper than 256 levels.";
    const std::string size = "<DeltaGenVariantParser>File refused: it holds a tag, text, comment or "
                             "declaration longer than 65536 bytes.";
    // The size cases put the long run in an attribute, in text and in a comment. In a tag or
    // comment the markup counts as well, so 65536 letters are already too many there; plain text
    // needs one more. The last case stays 100 bytes below the bound and passes.
    const struct {
        std::string xml;
        bool refused;
        std::string says;
    } cases[] = {
        {deep + "</stateMachine>", true, nesting},
        {beyond, true, nesting},
        {atBound + "</stateMachine>", false, ""},
        {deepSelfClosed + "</stateMachine>", false, ""},
        {Machine("<version a=\"" + std::string(token, 'x') + "\"/>"), true, size},
        {Machine("<version>" + std::string(token + 1, 'x') + "</version>"), true, size},
        {Machine("<!--" + std::string(token, 'x') + "-->"), true, size},
        {Machine("<version>" + std::string(token - 100, 'x') + "</version>"), false, ""},
    };
    for (const auto& c : cases) {
        log.Clear();
        const Parsed parsed = ParseXml(c.xml);
        EXPECT_EQ(parsed.ok, !c.refused) << c.xml.substr(0, 60) << " (" << c.xml.size() << " bytes)";
        // Holds for the accepted texts too, because none of them contains a stateEngine.
        EXPECT_TRUE(parsed.events.empty());
        if (c.refused) {
            EXPECT_TRUE(log.Has(c.says, LOG_ERROR)) << c.xml.substr(0, 60);
            // The refusal is the only line: nothing of the file was handled before it, not even
            // its version.
            EXPECT_EQ(log.Count(), 1u) << c.xml.substr(0, 60);
        }
    }
}

TEST_F(DeltaGenVariantParserTest, RefusesMoreStateDetailsThanItsBound)
{
    // Every condition that names a list repeats all of the list's actions: 501 x 500 details are one more
    // than a quarter million, from a file of 100 kB. Nothing of it is posted, not even the variant.
    std::string conditions, actions;
    // The conditions name s0 to s500 although the engine lists s0 alone; the refusal must not
    // depend on the states being known.
    for (int i = 0; i < 501; ++i) conditions += Condition("all", "s" + std::to_string(i), "big");
    // With 500 actions, 500 conditions would make 250000 details, which is the bound; the 501st
    // brings big to 250500.
    for (int i = 0; i < 500; ++i) actions += Action("component", "part" + std::to_string(i), "1");
    const std::string lists = "<actionList name=\"all\">" + actions + "</actionList>\n";
    // small comes first and is harmless by itself with its 500 details. Since its events must be
    // missing too, the parser has to finish counting before it posts the first one.
    const Parsed parsed = ParseXml(Machine(Engine("geometry", "small", "<state>s</state>",
                                                  Condition("all", "s", "small") + lists) +
                                           Engine("geometry", "big", "<state>s0</state>", conditions + lists)));
    EXPECT_FALSE(parsed.ok);
    EXPECT_TRUE(parsed.events.empty());
    EXPECT_TRUE(log.Has("<DeltaGenVariantParser>File refused: its conditions and actions make more than 250000 "
                        "state details.",
                        LOG_ERROR));
}

}  // namespace
}  // namespace KELO
