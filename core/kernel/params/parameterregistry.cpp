/*
 * Keeps values in nested maps, pool to name to instance, and posts an event for instances that are
 * overwritten. Set picks the pools, SetInPool the names and SetInName the instances, each taking
 * either one exact key or a walk over the existing entries that match a pattern. One lock guards
 * the maps and the handler pointer: the public methods take it, and the private ones rely on their
 * caller holding it. The value travels down by reference, so a new instance that takes a "predef"
 * value hands it back up to Set's caller.
 */
#include "kernel/params/parameterregistry.h"

#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"

namespace KELO {

// Both sides are upper-cased, which leaves '*' and '?' as they are.
bool MatchesNoCase(const wxString& text, const wxString& pattern) { return text.Upper().Matches(pattern.Upper()); }

void ParameterRegistry::SetEventHandler(EventHandler* handler)
{
    Platform::CriticalSectionLocker guard(lock);
    eventHandler = handler;
}

void ParameterRegistry::PostChanged(const wxString& pool, const wxString& name, const wxString& inst,
                                    const wxString& value, const wxString& sender)
{
    // Posted under the registry's lock: the registry's lock comes before the main queue's.
    if (!eventHandler) return;
    eventHandler->PostToMainThread(NewEvent<Event::PARAM_CHANGED>(ParameterID(pool, name, inst), value, sender));
}

void ParameterRegistry::SetInName(const wxString& pool, const wxString& name, Instances& instances,
                                  const ParameterID& id, bool mayCreate, wxString& value, const wxString& sender)
{
    if (IsExactPart(id.inst)) {
        auto found = instances.find(id.inst);
        if (found != instances.end()) {
            found->second = value;
            PostChanged(pool, name, id.inst, value, sender);
        } else if (mayCreate) {
            // The new instance starts from the remembered value: with "predef" at 5, setting a new
            // instance to 7 stores 5 and Set returns 5. No event is posted for it, so the caller
            // learns the value from that return.
            auto predef = instances.find("predef");
            if (predef != instances.end()) value = predef->second;
            instances.emplace(id.inst, value);
        }
        return;
    }
    // A pattern: "predef" first (created only where creation is allowed), then every other instance.
    if (wxString("predef").Matches(id.inst.Lower())) {
        auto predef = instances.find("predef");
        if (predef != instances.end()) predef->second = value;
        else if (mayCreate) instances.emplace("predef", value);
    }
    for (auto& [inst, stored] : instances) {
        // "predef" is left to the step above, which changes it without an event.
        if (inst == "predef" || !MatchesNoCase(inst, id.inst)) continue;
        stored = value;
        PostChanged(pool, name, inst, value, sender);
    }
}

void ParameterRegistry::SetInPool(const wxString& pool, Names& names, const ParameterID& id, bool mayCreate,
                                  wxString& value, const wxString& sender)
{
    if (IsExactPart(id.name)) {
        auto found = names.find(id.name);
        if (found == names.end()) {
            // A pool pattern arrives here with false, so an exact name is not added to the pools
            // that happen to match.
            if (!mayCreate) return;
            found = names.emplace(id.name, Instances()).first;
        }
        // Once the name exists, an exact instance may be created under it, even below a pool
        // pattern.
        SetInName(pool, id.name, found->second, id, true, value, sender);
        return;
    }
    for (auto& [name, instances] : names)
        if (MatchesNoCase(name, id.name)) SetInName(pool, name, instances, id, false, value, sender);
}

wxString ParameterRegistry::Set(const ParameterID& id, const wxString& value, const wxString& sender)
{
    Platform::CriticalSectionLocker guard(lock);
    wxString effective = value;
    if (IsExactPart(id.pool)) {
        auto found = pools.find(id.pool);
        if (found == pools.end()) {
            // A name pattern can match nothing in a pool that does not exist, so no empty pool is
            // created for it.
            if (!IsExactPart(id.name)) return effective;
            found = pools.emplace(id.pool, Names()).first;
        }
        SetInPool(id.pool, found->second, id, true, effective, sender);
        return effective;
    }
    for (auto& [pool, names] : pools)
        if (MatchesNoCase(pool, id.pool)) SetInPool(pool, names, id, false, effective, sender);
    return effective;
}

wxString ParameterRegistry::Get(const ParameterID& id) const
{
    Platform::CriticalSectionLocker guard(lock);
    // These are exact, case-sensitive lookups: a wildcard in the ID counts as a plain character.
    auto pool = pools.find(id.pool);
    if (pool == pools.end()) return wxString();
    auto name = pool->second.find(id.name);
    if (name == pool->second.end()) return wxString();
    auto inst = name->second.find(id.inst);
    return inst == name->second.end() ? wxString() : inst->second;
}

void ParameterRegistry::List(const ParameterID& pattern, std::vector<std::pair<wxString, wxString>>& out) const
{
    Platform::CriticalSectionLocker guard(lock);
    for (const auto& [pool, names] : pools) {
        if (!MatchesNoCase(pool, pattern.pool)) continue;
        for (const auto& [name, instances] : names) {
            if (!MatchesNoCase(name, pattern.name)) continue;
            for (const auto& [inst, value] : instances)
                if (MatchesNoCase(inst, pattern.inst)) out.emplace_back(pool + "." + name + "." + inst, value);
        }
    }
}

bool ParameterRegistry::Remove(const ParameterID& id)
{
    Platform::CriticalSectionLocker guard(lock);
    auto pool = pools.find(id.pool);
    if (pool == pools.end()) return false;
    bool removed = false;
    Names& names = pool->second;
    for (auto name = names.begin(); name != names.end();) {
        // Unlike List, this match heeds case.
        if (!name->first.Matches(id.name)) {
            ++name;
            continue;
        }
        Instances& instances = name->second;
        for (auto inst = instances.begin(); inst != instances.end();) {
            if (inst->first != "predef" && inst->first.Matches(id.inst)) {
                inst = instances.erase(inst);
                removed = true;
            } else {
                ++inst;
            }
        }
        // erase returns the following iterator, so the walk goes on without touching the erased
        // one. A remaining "predef" keeps its name: with "predef" and "0" stored, removing "*"
        // leaves "predef".
        name = instances.empty() ? names.erase(name) : std::next(name);
    }
    if (names.empty()) pools.erase(pool);
    return removed;
}

}  // namespace KELO
