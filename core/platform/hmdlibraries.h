#pragma once
// Where the head-mounted-display runtimes are looked for. They are loaded by name when a render window
// first asks for a headset, never at start-up: a machine without them runs the program as always.

#include <string>

namespace KELO::Platform {

// The runtime libraries by name, as the dynamic linker looks them up.
constexpr const char* OPENVR_LIBRARY = "libopenvr_api.so";
constexpr const char* VRHERO_LIBRARY = "libhmd64.so";
constexpr const char* VRHERO_TRACKER_LIBRARY = "libhmd64t.so";

// The path a runtime library is loaded from: the file in the folder set by SetHMDLibraryFolder, else in
// the folder the environment variable KELO_HMD_LIBRARY_DIR names (the tests' substitute runtimes), else
// the bare name for the dynamic linker's own search.
std::string HMDLibraryPath(const char* fileName);
// A folder that takes precedence over the environment; empty: none. Tests set it before any runtime is
// loaded.
void SetHMDLibraryFolder(const std::string& folder);
// Whether the library at path is mapped into this process now (it is never mapped by this call).
bool IsLibraryMapped(const std::string& path);

}  // namespace KELO::Platform
