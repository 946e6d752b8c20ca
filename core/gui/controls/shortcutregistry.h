#pragma once
// The application's table of keyboard shortcuts, owned by the main window. Windows and modules
// register key combinations with what should happen; the main window's key hook asks it to run the
// entry of every key the user presses. A key is taken at most once. An entry without an action only
// reserves its key: nobody else can take it, and the key still reaches the focused window.
//
// The table belongs to the GUI thread: Register, Unregister, IsRegistered, Execute and GetEntries
// refuse to work (logged) on any other thread. Modules on their own threads use the ShortcutService
// requests, which are carried out on the GUI thread in call order.

#include "kernel/params/shortcutkey.h"
#include "kernel/shortcutservice.h"

#include <wx/string.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <vector>

namespace KELO {

struct ShortcutEntry {
    ShortcutKey key;
    int ownerTag = 0;
    ShortcutService::Callback callback;   // may be empty
    std::shared_ptr<void> userData;       // may be null; released with the entry
    wxString ownerName;
    wxString description;
};

class ShortcutRegistry : public ShortcutService {
public:
    // The owner tag whose entries without a callback switch a variant state of the user data.
    static constexpr int VARIANT_STATE_OWNER = 1;
    // Runs work on the GUI thread later, safe to call from any thread.
    using GuiThreadRunner = std::function<void(std::function<void()>)>;
    // The main window's variant-state action for entries of VARIANT_STATE_OWNER without a callback.
    using VariantStateAction = std::function<void(int ownerTag, void* userData)>;

    // runOnGuiThread: how requests from other threads reach the GUI thread (the application's
    // CallAfter when empty).
    explicit ShortcutRegistry(GuiThreadRunner runOnGuiThread = {});
    ~ShortcutRegistry() override;
    ShortcutRegistry(const ShortcutRegistry&) = delete;
    ShortcutRegistry& operator=(const ShortcutRegistry&) = delete;

    // False, nothing stored, when the key is taken (or off the GUI thread).
    bool Register(const ShortcutKey& key, int ownerTag, ShortcutService::Callback callback, std::shared_ptr<void> userData,
                  const wxString& ownerName, const wxString& description);
    // False when no entry has the key or another owner has it; the entry's user data is released.
    bool Unregister(const ShortcutKey& key, int ownerTag);
    bool IsRegistered(const ShortcutKey& key) const;
    // Runs the key's entry. False, so that the key goes on to the focused window, when no entry has the
    // key, when nothing or a text field has the focus (typing is never a shortcut), or when the entry
    // only reserves its key.
    bool Execute(const ShortcutKey& key) { return Execute(key, wxWindow::FindFocus()); }
    // The same with the window that has the focus given: the key handler knows it from its event.
    bool Execute(const ShortcutKey& key, wxWindow* focus);
    // The entries in registration order (for the shortcut list).
    std::vector<ShortcutEntry> GetEntries() const;

    void SetVariantStateAction(VariantStateAction action) { variantStateAction = std::move(action); }

    // ShortcutService: from any thread.
    void RequestRegister(const ShortcutKey& key, int ownerTag, Callback callback, std::shared_ptr<void> userData,
                         const wxString& ownerName, const wxString& description, Completion done = {}) override;
    void RequestUnregister(const ShortcutKey& key, int ownerTag, Completion done = {}) override;

private:
    struct Table;
    static bool OnGuiThread(const char* operation);

    // Requests queued for the GUI thread hold the table only weakly: one that arrives after the
    // registry is gone does nothing.
    std::shared_ptr<Table> table;
    GuiThreadRunner runOnGuiThread;
    VariantStateAction variantStateAction;
};

}  // namespace KELO
