/*
 * Loads the OpenVR runtime library, resolves its C entry points and forwards calls to them. Load
 * has to succeed before Init, Shutdown, IsInterfaceVersionValid, GetTable or InitToken, which call
 * through the stored pointers without testing them. ErrorDescription returns the stored error
 * while its pointer is null.
 */
#include "platform/openvrruntime.h"

#include "platform/hmdlibraries.h"

#include <cstring>

namespace KELO::Platform::OpenVR {

Runtime::~Runtime() = default;

bool Runtime::Load()
{
    if (library.IsLoaded()) return true;
    const std::string path = HMDLibraryPath(OPENVR_LIBRARY);
    if (!library.Load(path)) {
        error = "runtime library not loaded: " + library.LastError();
        return false;
    }
    init = library.GetFunction<decltype(init)>("VR_InitInternal2");
    shutdown = library.GetFunction<decltype(shutdown)>("VR_ShutdownInternal");
    getInterface = library.GetFunction<decltype(getInterface)>("VR_GetGenericInterface");
    versionValid = library.GetFunction<decltype(versionValid)>("VR_IsInterfaceVersionValid");
    initToken = library.GetFunction<decltype(initToken)>("VR_GetInitToken");
    describe = library.GetFunction<decltype(describe)>("VR_GetVRInitErrorAsEnglishDescription");
    // All or nothing: unloading makes IsLoaded false again, so a later Load starts over instead of
    // returning true with entry points missing.
    if (!init || !shutdown || !getInterface || !versionValid || !initToken || !describe) {
        error = "runtime library " + path + " lacks an entry point";
        library.Unload();
        return false;
    }
    error.clear();
    return true;
}

std::uint32_t Runtime::Init(std::int32_t* initError, std::int32_t applicationType)
{
    return init(initError, applicationType, nullptr);
}
void Runtime::Shutdown() { shutdown(); }
bool Runtime::IsInterfaceVersionValid(const char* version) { return versionValid(version); }
const void* Runtime::GetTable(const char* version, std::int32_t* initError)
{
    // SYSTEM_VERSION, for instance, is asked for as "FnTable:IVRSystem_022".
    return getInterface((std::string(TABLE_PREFIX) + version).c_str(), initError);
}
std::uint32_t Runtime::InitToken() { return initToken(); }

std::string Runtime::ErrorDescription(std::int32_t initError)
{
    if (!describe) return error;
    return BoundedText(describe(initError), 256);
}

std::string BoundedText(const char* text, std::size_t limit)
{
    if (!text) return {};
    // The search covers at most limit bytes: with 256, "abc" gives 3 characters, and a text with
    // no terminator among them is cut to 256.
    const void* end = std::memchr(text, 0, limit);
    return std::string(text, end ? static_cast<const char*>(end) - text : limit);
}

}  // namespace KELO::Platform::OpenVR
