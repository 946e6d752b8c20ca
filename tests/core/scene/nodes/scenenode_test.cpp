/*
 * Checks the base scene node: its defaults and text, its copying, and the rule that its setters
 * work only outside a scene. A parent link is what marks a node as being in a scene; the setters
 * then leave it unchanged and log a refusal. One table of setter cases drives both the refusing
 * and the accepting test. The tests write id and parentID directly, which skips that check and
 * saves building a scene.
 */
#include "scene/nodes/scenenode.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace KELO {
namespace {

const char* const IDENTITY_ROWS = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

std::string Text(const wxString& text) { return text.ToStdString(); }

TEST(SceneNode, ANewNodeHasTheDefaultsAndPrintsThem)
{
    SceneNode node("box", SceneNode::GEOMETRY);
    EXPECT_EQ(node.id.load(), NODE_ID_NONE);
    EXPECT_EQ(node.parentID.load(), NODE_ID_NONE);
    EXPECT_EQ(node.active.load(), 1);
    EXPECT_TRUE(node.children.empty());
    EXPECT_TRUE(node.localMatrix.IsIdentity());
    EXPECT_EQ(node.GetReferenceCount(), 0);
    EXPECT_EQ(Text(node.ToString()),
              std::string("ID: 4294967295\nName: box\nType: 3\nLocal:\n") + IDENTITY_ROWS);
}

TEST(SceneNode, PrintsItsIDNameTypeAndMatrix)
{
    SceneNode node(wxString::FromUTF8("Rad vorn \xC3\xBC%s"), SceneNode::ROOT);   // no format is applied
    node.SetID(12);
    Matrix4 m;
    m[0] = 0.5f;
    // Elements 12 to 14 must show up in the last printed row, "1.25 -2 1e9 1": each row holds four
    // consecutive elements.
    m[12] = 1.25f;
    m[13] = -2;
    m[14] = 1e9f;
    node.SetMatrix(m);
    EXPECT_EQ(node.ToString(), wxString::FromUTF8("ID: 12\nName: Rad vorn \xC3\xBC%s\nType: 1\nLocal:\n"
                                                  "0.5 0 0 0\n0 1 0 0\n0 0 1 0\n1.25 -2 1e9 1\n"));
}

TEST(SceneNode, SetMatrixCopiesTheMatrixUnchanged)
{
    SceneNode node("n", SceneNode::ASSEMBLY);
    Matrix4 m;
    // The values run from -7.5 to 7.5 without repeating, so a transposed or shifted copy would not
    // compare equal.
    for (int i = 0; i < 16; ++i) m[i] = float(i) - 7.5f;   // not affine: stored as given all the same
    node.SetMatrix(m);
    EXPECT_EQ(node.localMatrix, m);
}

TEST(SceneNode, ACopyHasItsOwnChildrenCountAndLock)
{
    CountedPtr<SceneNode> source(new SceneNode("group", SceneNode::ASSEMBLY));
    source->SetID(4);
    source->SetActive(0);
    source->children = {7, 3, 9};
    source->localMatrix[13] = 2;
    // Stored after the SetID and SetActive calls, which would be refused once the node has a
    // parent link.
    source->parentID = 1;
    // Raises the source's count to 2, so a clone that copied the count would start at 2 instead of
    // 0.
    CountedPtr<SceneNode> secondHolder = source;   // the source's holders stay with the source

    SceneNode* raw = source->Clone();
    EXPECT_EQ(raw->GetReferenceCount(), 0);
    CountedPtr<SceneNode> copy(raw);
    EXPECT_EQ(source->GetReferenceCount(), 2);
    EXPECT_EQ(copy->children, (std::vector<std::uint32_t>{7, 3, 9}));
    EXPECT_EQ(copy->id.load(), 4u);
    EXPECT_EQ(copy->parentID.load(), 1u);
    EXPECT_EQ(copy->active.load(), 0);
    EXPECT_EQ(copy->type, SceneNode::ASSEMBLY);
    EXPECT_EQ(copy->name, "group");
    EXPECT_EQ(copy->localMatrix, source->localMatrix);
    EXPECT_EQ(Text(copy->ToString()), Text(source->ToString()));

    copy->children.push_back(11);
    copy->children[0] = 1;
    EXPECT_EQ(source->children, (std::vector<std::uint32_t>{7, 3, 9}));

    // Holding the copy's write lock does not keep a reader of the source waiting.
    copy->WriteLock();
    // The async policy forces a real thread; a deferred task would never report ready.
    auto reader = std::async(std::launch::async, [&source] {
        source->ReadLock();
        source->ReadUnlock();
    });
    // Deliberately not an ASSERT: returning here would leave the write lock held, and if the
    // reader were blocked on it, the future's destructor would wait for it forever.
    EXPECT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    copy->WriteUnlock();
}

// Pairs one setter call with a probe that tells whether the change took hold and the exact message
// expected when it is refused.
struct SetterCase {
    const char* name;
    std::function<void(SceneNode&)> set;
    std::function<bool(const SceneNode&)> changed;
    const char* refusal;
};

// Each call must set a value the tests' nodes do not already have, or the probe would report a
// change that never happened: 42 against IDs 5 and 0, "renamed" against "node" and "root", 0
// against the default active value of 1.
const SetterCase SETTER_CASES[] = {
    {"SetID", [](SceneNode& n) { n.SetID(42); }, [](const SceneNode& n) { return n.id == 42; },
     "<SceneNode>Cannot change ID directly, because node is in scene. Use Scene method or event."},
    {"SetName", [](SceneNode& n) { n.SetName("renamed"); }, [](const SceneNode& n) { return n.name == "renamed"; },
     "<SceneNode>Cannot change name directly, because node is in scene. Use Scene method or event."},
    {"SetActive", [](SceneNode& n) { n.SetActive(0); }, [](const SceneNode& n) { return n.active == 0; },
     "<SceneNode>Cannot change active directly, because node is in scene. Use Scene method or event."},
};

TEST(SceneNode, SettersRefuseANodeInASceneWithTheirMessage)
{
    for (const SetterCase& c : SETTER_CASES) {
        Testing::LogCapture log;
        SceneNode node("node", SceneNode::ASSEMBLY);
        node.id = 5;
        node.parentID = 0;   // a parent link, even to ID 0, puts the node in a scene
        // Comparing the whole text also catches side effects on other printed fields. The active
        // flag is not printed, so only the probe covers it.
        const std::string before = Text(node.ToString());
        c.set(node);
        EXPECT_FALSE(c.changed(node)) << c.name;
        EXPECT_EQ(Text(node.ToString()), before) << c.name;
        ASSERT_EQ(log.Count(), 1u) << c.name;
        EXPECT_TRUE(log.Has(c.refusal, 1)) << c.name;
    }
}

TEST(SceneNode, SettersChangeANodeInNoSceneSilently)
{
    for (const SetterCase& c : SETTER_CASES) {
        Testing::LogCapture log;
        SceneNode root("root", SceneNode::ROOT);
        root.id = 0;   // a scene's root has an ID but no parent link: it accepts
        c.set(root);
        EXPECT_TRUE(c.changed(root)) << c.name;
        EXPECT_EQ(log.Count(), 0u) << c.name;
    }
}

TEST(SceneNode, ACloneOfANodeInASceneIsRefusedUntilItsParentLinkIsCleared)
{
    Testing::LogCapture log;
    SceneNode source("n", SceneNode::ASSEMBLY);
    source.id = 8;
    source.parentID = 2;
    // The clone copies parent link 2 along with the rest, so its setters refuse although it was
    // never inserted anywhere itself.
    CountedPtr<SceneNode> clone(source.Clone());
    clone->SetID(9);
    EXPECT_EQ(clone->id.load(), 8u);
    EXPECT_TRUE(log.Has(SETTER_CASES[0].refusal, 1));
    clone->parentID = NODE_ID_NONE;
    clone->SetID(9);
    EXPECT_EQ(clone->id.load(), 9u);
    EXPECT_EQ(source.id.load(), 8u);
}

}  // namespace
}  // namespace KELO
