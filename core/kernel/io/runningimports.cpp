/*
 * Keeps the running imports in one list under a mutex, each identified by its scene and root IDs.
 * An entry stays from Begin until End, which removes it and wakes the waiters; a failure is
 * recorded on it in between. Ending gives the same answer as End but leaves the entry, so a caller
 * can act on the result while the import still counts as running.
 */
#include "kernel/io/runningimports.h"

#include <algorithm>

namespace KELO {

void RunningImports::Begin(std::uint16_t sceneID, std::uint32_t rootID, const wxString& file, bool createdScene)
{
    std::lock_guard<std::mutex> guard(lock);
    Entry entry{sceneID, rootID, file, createdScene};
    // If a second import begins in scene 3 while its creator still runs, both are marked, and the
    // creator no longer owns the scene alone, even after the second ends.
    for (Entry& other : entries) {
        if (other.sceneID != sceneID) continue;
        other.shared = true;
        entry.shared = true;
    }
    entries.push_back(entry);
}

void RunningImports::MarkFailed(std::uint16_t sceneID, std::uint32_t rootID, const wxString& reason)
{
    std::lock_guard<std::mutex> guard(lock);
    for (Entry& entry : entries) {
        // Skipping failed entries keeps the first reason and counts each import once.
        if (entry.sceneID != sceneID || entry.rootID != rootID || entry.failed) continue;
        entry.failed = true;
        entry.reason = reason;
        ++failures;
    }
}

void RunningImports::Abandon(std::uint16_t sceneID, std::uint32_t rootID)
{
    // Must precede End, which removes the entry to be marked. Each call takes the non-recursive
    // mutex itself, so it cannot be held across both.
    MarkFailed(sceneID, rootID);
    End(sceneID, rootID);
}

std::size_t RunningImports::FailedCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return failures;
}

RunningImports::Ended RunningImports::EndedOf(const Entry& entry)
{
    Ended result;
    result.found = true;
    result.failed = entry.failed;
    result.sceneIsItsOwn = entry.createdScene && !entry.shared;
    result.file = entry.file;
    result.reason = entry.reason;
    return result;
}

RunningImports::Ended RunningImports::Ending(std::uint16_t sceneID, std::uint32_t rootID) const
{
    std::lock_guard<std::mutex> guard(lock);
    for (const Entry& entry : entries)
        if (entry.sceneID == sceneID && entry.rootID == rootID) return EndedOf(entry);
    return Ended();
}

RunningImports::Ended RunningImports::End(std::uint16_t sceneID, std::uint32_t rootID)
{
    Ended result;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
            return entry.sceneID == sceneID && entry.rootID == rootID;
        });
        if (found == entries.end()) return result;
        result = EndedOf(*found);
        entries.erase(found);
    }
    // Waiters may watch different scenes, so all are woken to check again.
    ended.notify_all();
    return result;
}

// Takes no lock: WaitUntilDone calls it with the mutex already held.
bool RunningImports::RunningInto(std::uint16_t sceneID) const
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& entry) { return sceneID == ANY_SCENE || entry.sceneID == sceneID; });
}

bool RunningImports::WaitUntilDone(std::uint16_t sceneID, Clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(lock);
    // The condition is tested before any waiting, so a deadline of now makes this a plain query.
    return ended.wait_until(guard, deadline, [&] { return !RunningInto(sceneID); });
}

std::vector<wxString> RunningImports::Describe() const
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<wxString> running;
    for (const Entry& entry : entries)
        running.push_back(wxString::Format("import of '%s' into scene %u", entry.file, unsigned(entry.sceneID)));
    return running;
}

std::size_t RunningImports::Count() const
{
    std::lock_guard<std::mutex> guard(lock);
    return entries.size();
}

}  // namespace KELO
