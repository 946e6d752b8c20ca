// Navigation in the running program reserves Space in the main window's shortcut table, through the
// requests that reach the GUI thread.
#include "navigation/navigation.h"

#include "core/kernel/recordinggui.h"
#include "kernel/kernel.h"
#include "kernel/modules/moduleid.h"
#include "kernel/shortcutservice.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KELO {
namespace {

// Stands in for the shortcut table and keeps the requests as text, in the order they arrive. The
// mutex is needed because the module is created on another thread than the one that reads the
// calls.
class RecordingShortcuts : public ShortcutService {
public:
    // The callback is neither kept nor run, only its presence is noted, and the completion is not
    // called.
    void RequestRegister(const ShortcutKey& key, int ownerTag, Callback callback, std::shared_ptr<void>,
                         const wxString& ownerName, const wxString& description, Completion) override
    {
        Record("register " + Text(key, ownerTag) + " " + ownerName.utf8_string() + " / " + description.utf8_string() +
               (callback ? " with action" : ""));
    }
    void RequestUnregister(const ShortcutKey& key, int ownerTag, Completion) override
    {
        Record("unregister " + Text(key, ownerTag));
    }
    std::vector<std::string> Calls()
    {
        // Returns a copy made under the lock, so the caller's list does not change with later
        // requests.
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }

private:
    static std::string Text(const ShortcutKey& key, int ownerTag)
    {
        // Modifiers 0, key code 32 and tag 2 become "0,32 tag 2".
        return std::to_string(key.modifiers) + "," + std::to_string(key.keyCode) + " tag " + std::to_string(ownerTag);
    }
    void Record(std::string call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(std::move(call));
    }
    std::mutex lock;
    std::vector<std::string> calls;
};

class GuiWithShortcuts : public Testing::RecordingGui {
public:
    std::shared_ptr<ShortcutService> GetShortcuts() override { return shortcuts; }
    std::shared_ptr<RecordingShortcuts> shortcuts = std::make_shared<RecordingShortcuts>();
};

TEST(NavigationShortcuts, TheLastInstanceGivesSpaceBack)
{
    GuiWithShortcuts gui;
    Kernel* kernel = &Kernel::Create(&gui, "");
    ASSERT_TRUE(kernel->Init(1));
    {
        // Made on a thread of its own, as a module server does.
        std::unique_ptr<Module> first;
        // The join below makes it safe to read first on this thread.
        std::thread server([&] { first.reset(Navigation::Create(ModuleID(SERVER_MANIPULATOR, 0, 0), "Navigation", kernel)); });
        server.join();
        ASSERT_TRUE(first);
    }
    // Key code 32 is the space character, without modifiers.
    const std::string space = "0,32 tag 2";
    // Read after the block has ended, since destroying the module is what sends the unregister
    // request. The kernel goes last because the module was created with a pointer to it.
    EXPECT_EQ(gui.shortcuts->Calls(), (std::vector<std::string>{"register " + space + " Navigation / Fullscreen mode on/off",
                                                                "unregister " + space}));
    Kernel::Destroy();
}

}  // namespace
}  // namespace KELO
