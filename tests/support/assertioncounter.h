#pragma once
// Counts the wxWidgets assertions that fail while it lives, in place of whatever the test binary does
// with them, so that a test can expect none (or some).

#include <wx/debug.h>
#include <wx/string.h>

#include <atomic>

namespace KELO::Testing {

class AssertionCounter {
public:
    AssertionCounter() : previous(wxSetAssertHandler(&Count)) { failures = 0; }
    ~AssertionCounter() { wxSetAssertHandler(previous); }
    AssertionCounter(const AssertionCounter&) = delete;
    AssertionCounter& operator=(const AssertionCounter&) = delete;

    int Failures() const { return failures; }

private:
    static void Count(const wxString&, int, const wxString&, const wxString&, const wxString&) { ++failures; }

    static inline std::atomic<int> failures{0};
    wxAssertHandler_t previous;
};

}  // namespace KELO::Testing
