/*
 * Works out the path a headset runtime is loaded from, using a folder shared under folderLock, and
 * tells whether a library is already mapped.
 */
#include "platform/hmdlibraries.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace KELO::Platform {

namespace {
std::mutex folderLock;
std::string& Folder()
{
    static std::string folder;
    return folder;
}
}  // namespace

void SetHMDLibraryFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(folderLock);
    Folder() = folder;
}

std::string HMDLibraryPath(const char* fileName)
{
    std::string folder;
    {
        std::lock_guard<std::mutex> hold(folderLock);
        folder = Folder();
    }
    if (folder.empty())
        if (const char* fromEnvironment = std::getenv("KELO_HMD_LIBRARY_DIR")) folder = fromEnvironment;
    if (folder.empty()) return fileName;
    if (folder.back() != '/') folder += '/';
    return folder + fileName;
}

bool IsLibraryMapped(const std::string& path)
{
    // RTLD_NOLOAD gives a handle only if the library is already mapped; that handle adds a
    // reference, so it is closed again.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

}  // namespace KELO::Platform
