/*
 * Checks the parameter registry together with the IDs that address it. Set writes one exact
 * instance or spreads a value over the instances that match a pattern, Get reads one exact entry,
 * and List and Remove also take patterns. A change to an existing instance travels as a
 * PARAM_CHANGED record through the event handler's main queue, where the fixture collects it. The
 * tests without the fixture cover the text form and equality of ParameterID and the reading of
 * booleans.
 */
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/params/parameterregistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace KELO {
namespace {

// A registry with an event handler behind it, so PARAM_CHANGED records can be counted.
class RegistryTest : public testing::Test {
protected:
    RegistryTest() : handler(registry, 1)
    {
        handler.MainQueue().ReleaseAll();   // the kernel parameters' GUI registrations
    }

    // Empties the main queue and returns its change records as "id=value/sender", sorted so that
    // tests needn't depend on the order of the records. Records of other types are dropped. Call
    // it before the step under test to throw away what the setup caused, since the next call
    // returns only what came in between.
    std::vector<wxString> Changed()
    {
        std::vector<wxString> names;
        while (EventPtr event = handler.MainQueue().Pop(0)) {
            if (event->type == Event::PARAM_CHANGED) {
                const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
                names.push_back(change.id.ToString() + "=" + change.value + "/" + change.sender);
            }
            event.reset();
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::map<wxString, wxString> All()
    {
        std::vector<std::pair<wxString, wxString>> list;
        registry.List(ParameterID("*", "*", "*"), list);
        std::map<wxString, wxString> all;
        for (const auto& [name, value] : list)
            if (!name.StartsWith("kernel.")) all[name] = value;   // the event handler's own parameters
        return all;
    }

    // Declared before the handler, which is built on it and is therefore destroyed first.
    ParameterRegistry registry;
    EventHandler handler;
};

TEST_F(RegistryTest, CreatesExactIDsSilently)
{
    EXPECT_EQ(registry.Set(ParameterID("Navigation", "speed", "0"), "5", ""), "5");
    EXPECT_EQ(registry.Get(ParameterID("Navigation", "speed", "0")), "5");
    EXPECT_TRUE(Changed().empty());
    EXPECT_EQ(registry.Get(ParameterID("Navigation", "speed", "1")), "");
    EXPECT_EQ(registry.Get(ParameterID("Navigation", "*", "0")), "");   // no wildcards in Get
}

TEST_F(RegistryTest, PredefReachesLaterInstances)
{
    // With an exact pool and name, the instance "*" stores the value under "predef" even though no
    // instance exists yet.
    EXPECT_EQ(registry.Set(ParameterID("Nav", "speed", "*"), "7", ""), "7");
    EXPECT_EQ(All(), (std::map<wxString, wxString>{{"Nav.speed.predef", "7"}}));
    // A registration with another default takes the stored value.
    EXPECT_EQ(registry.Set(ParameterID("Nav", "speed", "0"), "1", ""), "7");
    EXPECT_TRUE(Changed().empty());
}

TEST_F(RegistryTest, InstancePatternChangesEachInstanceAndPredef)
{
    registry.Set(ParameterID("Nav", "speed", "0"), "1", "");
    registry.Set(ParameterID("Nav", "speed", "1"), "1", "");
    Changed();
    registry.Set(ParameterID("Nav", "speed", "*"), "9", "core.GUIEnvironment");
    // The stored predef value changes too, but only the two instances are announced.
    EXPECT_EQ(Changed(), (std::vector<wxString>{"Nav.speed.0=9/core.GUIEnvironment", "Nav.speed.1=9/core.GUIEnvironment"}));
    EXPECT_EQ(registry.Get(ParameterID("Nav", "speed", "predef")), "9");
}

TEST_F(RegistryTest, SameValueStillAnnounced)
{
    registry.Set(ParameterID("Nav", "speed", "0"), "1", "");
    registry.Set(ParameterID("Nav", "speed", "0"), "1", "");
    // One record for two calls: the first created the instance, which is silent. The empty sender
    // leaves nothing after the slash.
    EXPECT_EQ(Changed(), (std::vector<wxString>{"Nav.speed.0=1/"}));
}

TEST_F(RegistryTest, PoolPatternsOnlyTouchPoolsThatHaveTheName)
{
    registry.Set(ParameterID("A", "eventTimeout", "0"), "1", "");
    registry.Set(ParameterID("B", "other", "0"), "1", "");
    Changed();
    // Pool A has an eventTimeout, so its instance changes and it gains a predef entry; pool B has
    // no such name and gains nothing.
    registry.Set(ParameterID("*", "eventTimeout", "*"), "50", "");
    EXPECT_EQ(Changed(), (std::vector<wxString>{"A.eventTimeout.0=50/"}));
    EXPECT_EQ(registry.Get(ParameterID("A", "eventTimeout", "predef")), "50");
    EXPECT_EQ(registry.Get(ParameterID("B", "eventTimeout", "predef")), "");

    // *.*.* touches every instance and existing predef entries but creates none.
    registry.Set(ParameterID("*", "*", "*"), "x", "");
    const auto all = All();
    EXPECT_EQ(all.at("A.eventTimeout.predef"), "x");
    EXPECT_EQ(all.at("B.other.0"), "x");
    EXPECT_EQ(all.count("B.other.predef"), 0u);
}

TEST_F(RegistryTest, ExactPartsAreCaseSensitivePatternsAreNot)
{
    registry.Set(ParameterID("Navigation", "x", "0"), "1", "");
    registry.Set(ParameterID("navigation", "x", "0"), "2", "");
    EXPECT_EQ(All().size(), 2u);
    Changed();
    // The wildcard makes the pool a pattern, which matches without regard to case and so hits both
    // pools that the exact IDs kept apart.
    registry.Set(ParameterID("navigat*", "x", "0"), "3", "");
    EXPECT_EQ(Changed(), (std::vector<wxString>{"Navigation.x.0=3/", "navigation.x.0=3/"}));
    std::vector<std::pair<wxString, wxString>> listed;
    registry.List(ParameterID("NAVIGATION", "X", "*"), listed);
    EXPECT_EQ(listed.size(), 2u);
}

TEST_F(RegistryTest, RemoveKeepsPredefAndDropsEmptyPools)
{
    registry.Set(ParameterID("P", "a", "0"), "1", "");
    registry.Set(ParameterID("P", "b", "*"), "2", "");
    registry.Set(ParameterID("P", "b", "3"), "2", "");
    EXPECT_TRUE(registry.Remove(ParameterID("P", "*", "*")));
    EXPECT_EQ(All(), (std::map<wxString, wxString>{{"P.b.predef", "2"}}));
    // Only P.b.predef is left, and Remove doesn't count it as a match, so there is nothing to
    // remove.
    EXPECT_FALSE(registry.Remove(ParameterID("P", "*", "*")));
    EXPECT_FALSE(registry.Remove(ParameterID("Q", "*", "*")));

    registry.Set(ParameterID("Q", "a", "0"), "1", "");
    EXPECT_TRUE(registry.Remove(ParameterID("Q", "a", "0")));
    std::vector<std::pair<wxString, wxString>> listed;
    registry.List(ParameterID("Q", "*", "*"), listed);
    EXPECT_TRUE(listed.empty());
}

struct IDCase {
    const char* text;
    const char* pool;
    const char* name;
    const char* inst;
    bool exact;
};

TEST(ParameterID, ReadsItsTextForm)
{
    // Whether an ID is exact depends on the pool and name: "kernel.fastExit" is exact although its
    // instance is "*". An empty name after the dot stays empty, while a part that isn't there
    // becomes "*"; two dots in a row count as one.
    const IDCase cases[] = {
        {"kernel.fastExit", "kernel", "fastExit", "*", true},
        {"kernel . fastExit . 3", "kernel ", " fastExit ", "3", true},
        {"a..b", "a", "b", "*", true},
        {"kernel.", "kernel", "", "*", false},
        {"Navigation", "Navigation", "*", "*", false},
        {"", "*", "*", "*", false},
        {"  pool.name.7 rest", "pool", "name", "7", true},
        {"pool.name.7.8", "pool", "name", "7", true},
        {"*.eventTimeout", "*", "eventTimeout", "*", false},
        {"Nav.spe?d.0", "Nav", "spe?d", "0", false},
        {"\"a.b\".c", "a.b", "c", "*", true},
    };
    for (const IDCase& c : cases) {
        const ParameterID id = ParameterID::FromText(c.text);
        EXPECT_EQ(id.pool, c.pool) << c.text;
        EXPECT_EQ(id.name, c.name) << c.text;
        EXPECT_EQ(id.inst, c.inst) << c.text;
        EXPECT_EQ(id.IsExact(), c.exact) << c.text;
    }
    EXPECT_EQ(ParameterID("Navigation", "eventTimeout", std::uint16_t(0)).ToString(), "Navigation.eventTimeout.0");
    // The fourth argument takes no part in equality.
    EXPECT_TRUE(ParameterID("a", "b", "c", "one") == ParameterID("a", "b", "c", "two"));
    EXPECT_FALSE(ParameterID("a", "b", "c") == ParameterID("a", "B", "c"));
}

TEST(ParameterID, BooleanTexts)
{
    // The whole text must match a known word, in any letter case; blanks aren't trimmed, so "
    // true" is false.
    for (const char* yes : {"true", "Yes", "ON", "Enabled", "enable", "1"}) EXPECT_TRUE(ParseBoolParam(yes)) << yes;
    for (const char* no : {"y", "10", " true", "", "2", "off", "0", "truee"}) EXPECT_FALSE(ParseBoolParam(no)) << no;
}

}  // namespace
}  // namespace KELO
