#pragma once
// Loading a shared library by name and looking up its entry points. The module libraries and
// the head-mounted-display runtimes are reached this way, so none of them is needed to build.

#include <string>

namespace KELO::Platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Loads with every symbol resolved at once. False (and LastError() says why) when it fails.
    // keepMapped: the code stays mapped after Unload, for libraries whose objects (and the vtables
    // and templates they use) may outlive the handle that loaded them.
    bool Load(const std::string& path, bool keepMapped = false);
    void Unload();
    bool IsLoaded() const { return handle != nullptr; }

    // Null when the library is not loaded or has no such symbol.
    void* GetSymbol(const std::string& name) const;
    template <typename Fn> Fn GetFunction(const std::string& name) const
    {
        return reinterpret_cast<Fn>(GetSymbol(name));
    }

    const std::string& LastError() const { return lastError; }

    // The platform's file name extension for loadable modules, with its point.
    static const char* Extension() { return ".so"; }

private:
    void* handle = nullptr;
    mutable std::string lastError;
};

}  // namespace KELO::Platform
