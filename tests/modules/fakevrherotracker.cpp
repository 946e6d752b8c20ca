// A substitute VRHero controller library for the tests (see fakeheadsets.h).
#include "modules/fakeheadsets.h"

#include <cstring>

using namespace KELO::Testing;

namespace {
FakeVRHeroTracker& State()
{
    static FakeVRHeroTracker state;
    return state;
}
using Hold = std::lock_guard<std::recursive_mutex>;
// The list the library hands out stays its own until the next call.
std::vector<std::uint32_t> handedOut;
}  // namespace

#define KELO_EXPORT extern "C" __attribute__((visibility("default")))

KELO_EXPORT FakeVRHeroTracker* FakeVRHeroTrackerControl() { return &State(); }
KELO_EXPORT void get_controller_ids(std::uint32_t** ids, std::int32_t* count)
{
    Hold hold(State().lock);
    handedOut = State().ids;
    *ids = handedOut.empty() ? nullptr : handedOut.data();
    *count = std::int32_t(handedOut.size());
}
KELO_EXPORT void get_cinteract_data(std::uint32_t id, void* pose, void* state)
{
    Hold hold(State().lock);
    auto found = State().controllers.find(id);
    if (found == State().controllers.end()) return;
    std::memcpy(pose, found->second.pose, sizeof found->second.pose);
    std::memcpy(state, found->second.state, sizeof found->second.state);
}
