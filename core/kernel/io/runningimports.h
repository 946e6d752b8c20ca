#pragma once
// The imports that have begun and whose scene requests are not all applied yet. An import begins when
// the import manager hands it to its module and ends when the dispatcher has applied its SCENE_IMPORTED
// (which follows every request the import posted), or at once when it never gets as far as posting.
// An export waits here for the imports into its scene, and so does the end of the program, so that
// neither saves half a scene nor drops an import the user asked for.

#include <wx/string.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace KELO {

class RunningImports {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint16_t ANY_SCENE = 0xFFFF;
    // How long an export, or the end of the program, waits for running imports.
    static constexpr std::chrono::seconds WAIT_BOUND{60};

    // An import of the file into the scene under its new root node. createdScene: the import made the
    // scene, and may take it away again when it fails.
    void Begin(std::uint16_t sceneID, std::uint32_t rootID, const wxString& file, bool createdScene);
    // The import's file could not be read (its job logged why); reason: the first error it logged.
    void MarkFailed(std::uint16_t sceneID, std::uint32_t rootID, const wxString& reason = wxString());
    // The import is over without having run (where it could not start, that was logged): a failed one.
    void Abandon(std::uint16_t sceneID, std::uint32_t rootID);
    // The imports marked failed since the list was made, including those that have ended since.
    std::size_t FailedCount() const;

    struct Ended {
        bool found = false;
        bool failed = false;
        // The import made the scene, and no other import went into it: a failed one leaves no empty
        // scene behind.
        bool sceneIsItsOwn = false;
        wxString file;
        wxString reason;   // of a failed import, when its job knew it
    };
    // What End will say of the import, while it still counts as running: a failed import's scene can
    // be taken away before anyone waiting for the import is told it is over.
    Ended Ending(std::uint16_t sceneID, std::uint32_t rootID) const;
    // The import is over; an unknown one (not begun here) gives found false.
    Ended End(std::uint16_t sceneID, std::uint32_t rootID);

    // Waits until no import into the scene (ANY_SCENE: into any scene) is running, at most until the
    // deadline; true when none is.
    bool WaitUntilDone(std::uint16_t sceneID, Clock::time_point deadline);
    // "import of 'file' into scene N" for each running import, in the order they began.
    std::vector<wxString> Describe() const;
    std::size_t Count() const;

private:
    struct Entry {
        std::uint16_t sceneID;
        std::uint32_t rootID;
        wxString file;
        bool createdScene;
        bool shared = false;   // another import went into the same scene
        bool failed = false;
        wxString reason;
    };

    bool RunningInto(std::uint16_t sceneID) const;
    static Ended EndedOf(const Entry& entry);

    mutable std::mutex lock;
    std::condition_variable ended;
    std::vector<Entry> entries;
    std::size_t failures = 0;
};

}  // namespace KELO
