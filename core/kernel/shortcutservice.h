#pragma once
// The application's keyboard shortcuts as modules reach them. The table itself belongs to the main
// window and lives on the GUI thread; these requests may come from any thread (a module's constructor
// or destructor runs wherever its server runs it) and are carried out on the GUI thread, in the order
// they were made. A module learns whether its key was free through the completion, if it asks.

#include "kernel/params/shortcutkey.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace KELO {

// The user data of a key that switches a variant to a state: entries of owner tag 1 without a
// callback carry it, and the main window posts the switch when the key is pressed.
struct VariantStateShortcut {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t variantID = 0xFFFFFFFFu;
    std::int64_t state = -2;
};

class ShortcutService {
public:
    // Runs on the GUI thread when the key is pressed (and the focus is not in a text field): the
    // entry's owner tag and its user data.
    using Callback = std::function<void(int ownerTag, void* userData)>;
    // Runs on the GUI thread with the registration's result.
    using Completion = std::function<void(bool registered)>;

    virtual ~ShortcutService() = default;

    // Adds an entry unless the key is taken. Without a callback the key is only reserved: nobody else
    // can take it and it still reaches the focused window. userData is kept by the entry, and released
    // with it, whatever it holds.
    virtual void RequestRegister(const ShortcutKey& key, int ownerTag, Callback callback, std::shared_ptr<void> userData,
                                 const wxString& ownerName, const wxString& description, Completion done = {}) = 0;
    // Removes the key's entry when ownerTag owns it.
    virtual void RequestUnregister(const ShortcutKey& key, int ownerTag, Completion done = {}) = 0;
};

}  // namespace KELO
