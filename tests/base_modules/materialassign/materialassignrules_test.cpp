// Masks against material and node names, and the rule table file's text read and written.
#include "materialassign/materialassignrules.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(WildcardMask, MatchesWholeNamesCaseIncluded)
{
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"Steel*", "Steel_01", true},
        {"steel*", "Steel_01", false},   // case counts
        {"Steel", "Steel_01", false},    // the whole name, not a part
        {"*01", "Steel_01", true},
        {"*_0?", "Steel_01", true},
        {"*_0?", "Steel_1", false},
        {"S?eel_*", "Steel_", true},     // "*" also stands for nothing
        {"*", "", true},
        {"", "", true},
        {"", "x", false},
        {"?", "", false},
        {"a*b*c", "abxbxc", true},
        {"a*b*c", "abxbxcx", false},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"Body/Door_*/Glass?", "Body/Door_left/Glass2", true},
        {"Body/Door_*/Glass?", "Body/Door_left/Glass", false},
        {"[abc]", "[abc]", true},        // no character classes, no escapes
        {"\\*", "\\anything", true},
        {"Stahl_gebürstet*", "Stahl_gebürstet_02", true},
        {"???", "Öl_", true},            // one character each, not one byte
        {"\"quoted\"*", "\"quoted\" material", true},
    };
    for (const Case& c : cases) {
        const wxString mask = wxString::FromUTF8(c.mask), name = wxString::FromUTF8(c.name);
        EXPECT_EQ(WildcardMask(mask).Matches(name), c.matches) << c.mask << " / " << c.name;
        // The same answer as the toolkit's own matching, which the rules always followed.
        EXPECT_EQ(name.Matches(mask), c.matches) << c.mask << " / " << c.name;
    }
}

TEST(RuleTableFile, ReadsQuotedAndBareTextsAndSkipsComments)
{
    struct Case {
        const char* text;
        bool whole;
        std::vector<std::pair<const char*, const char*>> rules;
    };
    const Case cases[] = {
        {"", true, {}},
        {"\"a\",\"b\"\n\"c*\",\"d?\"\n", true, {{"a", "b"}, {"c*", "d?"}}},
        {"# a comment \"x\",\"y\"\n/* and\n another */ \"a\" /* here */ , \"b\"", true, {{"a", "b"}}},
        {"a ,b\r\nc\t,\td", true, {{"a", "b"}, {"c", "d"}}},
        {"a,b", false, {}},                         // the comma is part of a bare mask
        {"\"a\",\"b\" \"c\" \"d\"", false, {{"a", "b"}}},
        {"\"a\",", true, {{"a", ""}}},              // the target at the end of the file is empty
        {"\"say \"\"hi\"\"\",\"x\"", true, {{"say \"hi\"", "x"}}},
        {"\"\",\"\"\n", true, {{"", ""}}},
        {"\"unterminated,\"x", false, {}},
        {"\"a\",\"two\nlines\"", true, {{"a", "two\nlines"}}},
        {"\"\xC4l\",\"x\"", true, {{"\xC3\x84l", "x"}}},   // not UTF-8: one character per byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<MaterialAssignRule> rules;
        EXPECT_EQ(ReadRuleTable(c.text, rules), c.whole);
        std::vector<MaterialAssignRule> expected;
        for (const auto& [mask, target] : c.rules) expected.push_back({wxString::FromUTF8(mask), wxString::FromUTF8(target)});
        EXPECT_EQ(rules, expected);
    }
}

TEST(RuleTableFile, WritesOneQuotedRuleALineAndReadsItBack)
{
    const std::vector<MaterialAssignRule> rules = {
        {"Steel*", "Chrome"},
        {wxString::FromUTF8("Stahl \"gebürstet\"*"), wxString::FromUTF8("Chrom_\xE2\x84\xA2")},
        {"", "only a target"},
        {"a,b # not /* a comment", "\"\""},
    };
    const std::string text = WriteRuleTable(rules);
    EXPECT_EQ(text.substr(0, 34), "\"Steel*\",\"Chrome\"\n\"Stahl \"\"gebürs");
    std::vector<MaterialAssignRule> back;
    EXPECT_TRUE(ReadRuleTable(text, back));
    EXPECT_EQ(back, rules);
    EXPECT_EQ(WriteRuleTable({}), "");
}

}  // namespace
}  // namespace KELO
