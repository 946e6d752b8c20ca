/*
 * Checks a registry that maps key combinations to actions, each entry held by an integer owner
 * tag. Entries go in through Register and come out through Unregister under the same tag, while
 * Execute looks a key up and runs its action on behalf of a window the caller names. Other threads
 * go through RequestRegister and RequestUnregister, whose work runs later on the GUI thread and
 * reports back through a callback. Each test makes its own registry, so no entry carries over to
 * the next one.
 */
#include "gui/controls/shortcutregistry.h"

#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace KELO {
namespace {

// Supplies a shown frame with one child where keys act as shortcuts, the button, and one where
// they count as typing, the text field. Both children belong to the frame and go with it, so only
// the frame is destroyed.
class ShortcutRegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "keys", wxDefaultPosition, wxSize(300, 200));
        button = new wxButton(frame, wxID_ANY, "focus", wxPoint(0, 0));
        field = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(0, 50));
        frame->Show();
    }
    void TearDown() override
    {
        frame->Destroy();
        // Destroy only schedules the deletion of a top-level window. Events still queued are
        // handled here instead of reaching the next test.
        wxTheApp->ProcessPendingEvents();
    }
    // The window with the focus is given: the X focus is not ours to keep on a display shared with
    // other test processes and no window manager.
    static bool ExecuteIn(wxWindow& window, ShortcutRegistry& registry, const ShortcutKey& key)
    {
        return registry.Execute(key, &window);
    }
    // Renders entries as key name and owner tag in table order, so that one comparison covers
    // contents, order and owners: {2, 67} held by 5 becomes "Ctrl-'C'/5".
    static std::vector<std::string> Keys(const ShortcutRegistry& registry)
    {
        std::vector<std::string> keys;
        for (const ShortcutEntry& entry : registry.GetEntries())
            keys.push_back(ShortcutKeyName(entry.key).utf8_string() + "/" + std::to_string(entry.ownerTag));
        return keys;
    }

    wxFrame* frame = nullptr;
    wxButton* button = nullptr;
    wxTextCtrl* field = nullptr;
};

TEST_F(ShortcutRegistryTest, AKeyIsTakenOnceAndOnlyItsOwnerReleasesIt)
{
    ShortcutRegistry registry;
    int calls = 0;
    EXPECT_TRUE(registry.Register({2, 67}, 5, [&calls](int, void*) { ++calls; }, nullptr, "Main", "Copy"));
    // The refused attempt must also leave the first entry as it was, which the checks on tag, name
    // and description below confirm.
    EXPECT_FALSE(registry.Register({2, 67}, 6, {}, nullptr, "Other", "Other copy"));
    ASSERT_EQ(registry.GetEntries().size(), 1u);
    EXPECT_EQ(registry.GetEntries()[0].ownerTag, 5);
    EXPECT_EQ(registry.GetEntries()[0].ownerName, "Main");
    EXPECT_EQ(registry.GetEntries()[0].description, "Copy");

    EXPECT_TRUE(registry.Register({0, 32}, 7, {}, nullptr, "Navigation", "Fullscreen mode on/off"));
    EXPECT_TRUE(registry.Register({2, 86}, 5, {}, nullptr, "Main", "Paste"));
    EXPECT_FALSE(registry.Unregister({0, 32}, 5));   // not its owner
    EXPECT_FALSE(registry.Unregister({4, 32}, 7));   // no such key
    EXPECT_TRUE(registry.IsRegistered({0, 32}));
    EXPECT_TRUE(registry.Unregister({0, 32}, 7));
    // The released key was registered between these two, so its removal must take out that entry
    // alone and keep the others in order.
    EXPECT_EQ(Keys(registry), (std::vector<std::string>{"Ctrl-'C'/5", "Ctrl-'V'/5"}));
    EXPECT_FALSE(registry.IsRegistered({0, 32}));
}

TEST_F(ShortcutRegistryTest, UserDataIsReleasedWithItsEntry)
{
    auto data = std::make_shared<int>(42);
    // Watches the integer without keeping it alive, so expiry shows that the last owner let go.
    std::weak_ptr<int> watch = data;
    {
        ShortcutRegistry registry;
        void* seen = nullptr;
        ASSERT_TRUE(registry.Register({0, 340}, 3, [&seen](int, void* user) { seen = user; }, data, "M", "F1"));
        // Still registered when the block ends, so the registry is also destroyed while holding
        // user data.
        ASSERT_TRUE(registry.Register({0, 341}, 3, {}, std::make_shared<int>(7), "M", "F2"));
        // From here on the registry's entry is what keeps the integer alive.
        data.reset();
        EXPECT_TRUE(ExecuteIn(*button, registry, {0, 340}));
        // Read before Unregister, which frees the integer that seen points to.
        EXPECT_EQ(*static_cast<int*>(seen), 42);
        EXPECT_TRUE(registry.Unregister({0, 340}, 3));
        EXPECT_TRUE(watch.expired());
    }
}

TEST_F(ShortcutRegistryTest, ExecuteRunsActionsButLeavesTypingAndReservedKeysAlone)
{
    ShortcutRegistry registry;
    std::vector<int> ran;
    auto record = [&ran](int tag, void*) { ran.push_back(tag); };
    ASSERT_TRUE(registry.Register({2, 83}, 9, record, nullptr, "M", "Save"));
    // A reserved key can be registered, yet Execute returns false for it, whichever tag holds it.
    ASSERT_TRUE(registry.Register({2, 67}, 0, {}, nullptr, "Main", "Copy"));    // reserved
    ASSERT_TRUE(registry.Register({2, 88}, 3, {}, nullptr, "Tree", "Cut"));     // reserved
    // This entry has no action of its own. Its owner tag sends Execute to the shared action set
    // below, which receives that tag.
    ASSERT_TRUE(registry.Register({0, 49}, ShortcutRegistry::VARIANT_STATE_OWNER, {}, nullptr, "Variants", "State 1"));
    std::vector<int> variants;
    registry.SetVariantStateAction([&variants](int tag, void*) { variants.push_back(tag); });

    EXPECT_TRUE(ExecuteIn(*button, registry, {2, 83}));
    EXPECT_FALSE(ExecuteIn(*button, registry, {2, 67}));
    EXPECT_FALSE(ExecuteIn(*button, registry, {2, 88}));
    EXPECT_FALSE(ExecuteIn(*button, registry, {0, 50}));   // not registered
    EXPECT_TRUE(ExecuteIn(*button, registry, {0, 49}));
    EXPECT_EQ(ran, std::vector<int>{9});
    EXPECT_EQ(variants, std::vector<int>{ShortcutRegistry::VARIANT_STATE_OWNER});

    // The same key ran its action from the button above, so the window alone makes the difference.
    EXPECT_FALSE(ExecuteIn(*field, registry, {2, 83}));   // typing is never a shortcut
    EXPECT_FALSE(registry.Execute({2, 83}, nullptr));      // nor a key no window of ours has
    EXPECT_EQ(ran, std::vector<int>{9});
}

TEST_F(ShortcutRegistryTest, AnActionMayChangeTheTableItRunsFrom)
{
    ShortcutRegistry registry;
    ASSERT_TRUE(registry.Register({0, 341}, 1, {}, nullptr, "M", "F2"));
    // The action removes its own entry, with the callable and user data in use at that moment, and
    // then adds enough entries to make a growing container move. Execute therefore must not depend
    // on a reference into the table while an action runs.
    ASSERT_TRUE(registry.Register({0, 340}, 2,
                                  [&registry](int, void*) {
                                      registry.Unregister({0, 340}, 2);
                                      registry.Unregister({0, 341}, 1);
                                      for (int code = 400; code < 440; ++code) registry.Register({0, code}, 4, {}, nullptr, "M", "");
                                  },
                                  std::make_shared<int>(1), "M", "F1"));
    EXPECT_TRUE(ExecuteIn(*button, registry, {0, 340}));
    // Two entries, less the two removed, plus codes 400 to 439, make 40.
    EXPECT_EQ(registry.GetEntries().size(), 40u);
}

TEST_F(ShortcutRegistryTest, ModuleThreadsRequestThroughTheGuiThreadInOrder)
{
    Testing::LogCapture log;
    ShortcutRegistry registry;
    std::vector<std::string> results;   // written on the GUI thread only
    std::thread module([&] {
        EXPECT_FALSE(registry.Register({0, 32}, 7, {}, nullptr, "Navigation", "direct"));   // refused off the GUI thread
        registry.RequestRegister({0, 32}, 7, {}, nullptr, "Navigation", "Fullscreen mode on/off",
                                 [&results](bool ok) { results.push_back(ok ? "first" : "first refused"); });
        registry.RequestRegister({0, 32}, 8, {}, nullptr, "Other", "Space",
                                 [&results](bool ok) { results.push_back(ok ? "second" : "second refused"); });
        registry.RequestUnregister({0, 32}, 7, [&results](bool ok) { results.push_back(ok ? "released" : "kept"); });
    });
    // The GUI thread is blocked here, so the requests must return without waiting for it, or
    // neither thread would go on.
    module.join();
    EXPECT_TRUE(log.Has("<ShortcutRegistry>Register called off the GUI thread; use the requests instead", 1));
    // Each poll runs the queued work on this thread. Waiting for all three answers also keeps the
    // locals alive for the callbacks that refer to them.
    ASSERT_TRUE(Testing::WaitUntil([&results] {
        wxTheApp->ProcessPendingEvents();
        return results.size() == 3;
    }));
    // The middle refusal depends on the order: had the release run before the second request, key
    // {0, 32} would have been free for owner 8.
    EXPECT_EQ(results, (std::vector<std::string>{"first", "second refused", "released"}));
    EXPECT_FALSE(registry.IsRegistered({0, 32}));
}

TEST_F(ShortcutRegistryTest, ARequestArrivingAfterTheRegistryIsGoneDoesNothing)
{
    std::vector<std::function<void()>> queued;
    bool answered = false;
    // Starts as true so that the false expected at the end can only come from the callback.
    bool registered = true;
    {
        // The function given to the constructor receives the queued work. Storing it instead of
        // running it lets the request outlast the registry.
        ShortcutRegistry registry([&queued](std::function<void()> work) { queued.push_back(std::move(work)); });
        registry.RequestRegister({0, 32}, 7, {}, std::make_shared<int>(3), "N", "Space", [&](bool ok) {
            answered = true;
            registered = ok;
        });
    }
    ASSERT_EQ(queued.size(), 1u);
    // The registry is already destroyed, so this work must not touch it, but the requester still
    // gets its answer, a refusal.
    queued[0]();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(registered);
}

}  // namespace
}  // namespace KELO
