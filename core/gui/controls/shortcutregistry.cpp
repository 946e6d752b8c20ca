/*
 * Keeps the shortcut entries and runs the one that matches a pressed key. The direct methods check
 * that they are on the GUI thread and then work on the table at once; the requests skip that check
 * and queue the same table operations through runOnGuiThread. Since the table is thus touched on
 * one thread only, it has no lock. Queued work holds it weakly and can therefore outlive the
 * registry.
 */
#include "gui/controls/shortcutregistry.h"

#include "base/loghelper.h"

#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/window.h>

#include <algorithm>

namespace KELO {

// Holds at most one entry for a key, in registration order. Its methods do not check the thread;
// their callers must.
struct ShortcutRegistry::Table {
    std::vector<ShortcutEntry> entries;

    std::vector<ShortcutEntry>::iterator Find(const ShortcutKey& key)
    {
        return std::find_if(entries.begin(), entries.end(), [&key](const ShortcutEntry& entry) { return entry.key == key; });
    }

    bool Register(ShortcutEntry entry)
    {
        // A refused entry is destroyed on return, and its share of the user data goes with it.
        if (Find(entry.key) != entries.end()) return false;
        entries.push_back(std::move(entry));
        return true;
    }

    bool Unregister(const ShortcutKey& key, int ownerTag)
    {
        const auto found = Find(key);
        // The end test must come first, as found may be read only if there is an entry.
        if (found == entries.end() || found->ownerTag != ownerTag) return false;
        entries.erase(found);
        return true;
    }
};

ShortcutRegistry::ShortcutRegistry(GuiThreadRunner runner) : table(std::make_shared<Table>()), runOnGuiThread(std::move(runner))
{
    if (!runOnGuiThread)
        runOnGuiThread = [](std::function<void()> work) {
            // CallAfter queues the work for the event loop. Without an application object the work
            // is dropped and its completion is not called.
            if (wxTheApp) wxTheApp->CallAfter(std::move(work));
        };
}

ShortcutRegistry::~ShortcutRegistry() = default;

bool ShortcutRegistry::OnGuiThread(const char* operation)
{
    if (wxIsMainThread()) return true;
    LogHelper(wxString("<ShortcutRegistry>") + operation + " called off the GUI thread; use the requests instead", LOG_ERROR);
    return false;
}

bool ShortcutRegistry::Register(const ShortcutKey& key, int ownerTag, ShortcutService::Callback callback,
                                std::shared_ptr<void> userData, const wxString& ownerName, const wxString& description)
{
    if (!OnGuiThread("Register")) return false;
    return table->Register({key, ownerTag, std::move(callback), std::move(userData), ownerName, description});
}

bool ShortcutRegistry::Unregister(const ShortcutKey& key, int ownerTag)
{
    if (!OnGuiThread("Unregister")) return false;
    return table->Unregister(key, ownerTag);
}

bool ShortcutRegistry::IsRegistered(const ShortcutKey& key) const
{
    if (!OnGuiThread("IsRegistered")) return false;
    return table->Find(key) != table->entries.end();
}

std::vector<ShortcutEntry> ShortcutRegistry::GetEntries() const
{
    if (!OnGuiThread("GetEntries")) return {};
    // A copy of the list, but the entries share their user data with the table and keep it alive
    // as long as the copy exists.
    return table->entries;
}

bool ShortcutRegistry::Execute(const ShortcutKey& key, wxWindow* focus)
{
    if (!OnGuiThread("Execute")) return false;
    const auto found = table->Find(key);
    if (found == table->entries.end()) return false;
    if (!focus || wxDynamicCast(focus, wxTextCtrl)) return false;
    // The styled text control is looked up by name: the program does not link its library for this.
    if (const wxClassInfo* styled = wxClassInfo::FindClass("wxStyledTextCtrl"))
        if (focus->IsKindOf(styled)) return false;
    // Copies: a callback may register or unregister keys, which moves the entries.
    const ShortcutService::Callback callback = found->callback;
    // Holding a share keeps the user data alive even if the callback unregisters its own key,
    // which destroys the entry.
    const std::shared_ptr<void> userData = found->userData;
    const int ownerTag = found->ownerTag;
    if (callback) {
        callback(ownerTag, userData.get());
        return true;
    }
    // Reached only without a callback, so an entry's own callback takes precedence over the
    // variant-state action.
    if (ownerTag == VARIANT_STATE_OWNER && variantStateAction) {
        variantStateAction(ownerTag, userData.get());
        return true;
    }
    return false;
}

void ShortcutRegistry::RequestRegister(const ShortcutKey& key, int ownerTag, Callback callback,
                                       std::shared_ptr<void> userData, const wxString& ownerName,
                                       const wxString& description, Completion done)
{
    // Texts are copied deep: a wxString may share its buffer, which is not safe across threads.
    ShortcutEntry entry{key, ownerTag, std::move(callback), std::move(userData), ownerName.Clone(), description.Clone()};
    std::weak_ptr<Table> weak = table;
    // Runs on the GUI thread. If the registry is gone, lock gives null, nothing is stored and done
    // receives false, as it does for a taken key. Otherwise live keeps the table in existence
    // until the work is finished.
    runOnGuiThread([weak, entry = std::move(entry), done = std::move(done)]() mutable {
        const std::shared_ptr<Table> live = weak.lock();
        const bool registered = live && live->Register(std::move(entry));
        if (done) done(registered);
    });
}

void ShortcutRegistry::RequestUnregister(const ShortcutKey& key, int ownerTag, Completion done)
{
    std::weak_ptr<Table> weak = table;
    runOnGuiThread([weak, key, ownerTag, done = std::move(done)] {
        const std::shared_ptr<Table> live = weak.lock();
        const bool removed = live && live->Unregister(key, ownerTag);
        if (done) done(removed);
    });
}

}  // namespace KELO
