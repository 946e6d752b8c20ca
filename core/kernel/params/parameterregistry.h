#pragma once
// The store of every parameter value, as texts: pool -> name -> instance -> value. Values set for the
// instance pattern "*" are remembered under "predef" for instances that register later.

#include "kernel/params/parameterid.h"
#include "platform/platform.h"

#include <wx/hashmap.h>
#include <wx/string.h>

#include <unordered_map>
#include <utility>
#include <vector>

namespace KELO {

class EventHandler;

class ParameterRegistry {
public:
    ParameterRegistry() = default;
    ParameterRegistry(const ParameterRegistry&) = delete;
    ParameterRegistry& operator=(const ParameterRegistry&) = delete;

    // Where PARAM_CHANGED records go (the main queue); null: nowhere.
    void SetEventHandler(EventHandler* handler);

    // Stores the value under every instance the ID names (wildcards allowed) and posts PARAM_CHANGED
    // for each existing instance it changes. Returns the value in effect: the given one, or a "predef"
    // value that a new instance takes instead.
    wxString Set(const ParameterID& id, const wxString& value, const wxString& sender);
    // The stored text of an exact ID, or the empty text.
    wxString Get(const ParameterID& id) const;
    // Every (full name, value) whose parts match the pattern, ignoring case.
    void List(const ParameterID& pattern, std::vector<std::pair<wxString, wxString>>& out) const;
    // Removes the instances (never "predef") that the name and instance patterns match in an exact
    // pool, and names and pools left empty. True when something was removed.
    bool Remove(const ParameterID& id);

private:
    using Instances = std::unordered_map<wxString, wxString, wxStringHash, wxStringEqual>;
    using Names = std::unordered_map<wxString, Instances, wxStringHash, wxStringEqual>;
    using Pools = std::unordered_map<wxString, Names, wxStringHash, wxStringEqual>;

    void SetInName(const wxString& pool, const wxString& name, Instances& instances, const ParameterID& id,
                   bool mayCreate, wxString& value, const wxString& sender);
    void SetInPool(const wxString& pool, Names& names, const ParameterID& id, bool mayCreate, wxString& value,
                   const wxString& sender);
    void PostChanged(const wxString& pool, const wxString& name, const wxString& inst, const wxString& value,
                     const wxString& sender);

    mutable Platform::CriticalSection lock;
    Pools pools;
    EventHandler* eventHandler = nullptr;
};

// Case-insensitive whole-text match with '*' and '?'.
bool MatchesNoCase(const wxString& text, const wxString& pattern);

}  // namespace KELO
