/*
 * Owns at most one dlopen handle, and closes it on Unload, on destruction and before another is
 * loaded or moved in.
 */
#include "platform/dynamiclibrary.h"

#include <dlfcn.h>
#include <utility>

namespace KELO::Platform {

DynamicLibrary::~DynamicLibrary() { Unload(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)), lastError(std::move(other.lastError))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    // Without this test a self-move would unload the library and lose its handle.
    if (this != &other) {
        Unload();
        handle = std::exchange(other.handle, nullptr);
        lastError = std::move(other.lastError);
    }
    return *this;
}

bool DynamicLibrary::Load(const std::string& path, bool keepMapped)
{
    Unload();
    // Clears any older error, so the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NODELETE keeps the code mapped after dlclose; without it the last dlclose may unmap the
    // library.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (keepMapped ? RTLD_NODELETE : 0));
    if (!handle) {
        const char* error = dlerror();
        lastError = error ? error : "unknown error";
        return false;
    }
    lastError.clear();
    return true;
}

void DynamicLibrary::Unload()
{
    if (handle) {
        dlclose(handle);
        handle = nullptr;
    }
}

void* DynamicLibrary::GetSymbol(const std::string& name) const
{
    if (!handle) {
        lastError = "library not loaded";
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(handle, name.c_str());
    if (!symbol) {
        const char* error = dlerror();
        lastError = error ? error : "symbol not found";
    }
    return symbol;
}

}  // namespace KELO::Platform
