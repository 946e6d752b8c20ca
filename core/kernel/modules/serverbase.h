#pragma once
// A module server: the modules of one kind (built in, and the libraries in its folder) and their
// instances. It finds modules by name with wildcards, creates and starts instances, and stops and
// releases them.

#include "base/loghelper.h"
#include "kernel/kernel.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/modulehandle.h"
#include "platform/dynamiclibrary.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace KELO {

// The module folders and log tags, by server type.
inline const char* ModuleFolder(std::uint32_t serverType)
{
    static const char* const FOLDERS[] = {"", "modules/manip", "modules/io", "modules/render", "modules"};
    return serverType < 5 ? FOLDERS[serverType] : "";
}
inline const char* ServerTag(std::uint32_t serverType)
{
    static const char* const TAGS[] = {"", "<EventManager>", "<IOManager>", "<RenderManager>", "<GeneralManager>"};
    return serverType < 5 ? TAGS[serverType] : "";
}

template <class T> class ServerBase {
public:
    using Handle = ModuleHandle<T>;
    using Instances = std::vector<std::pair<std::shared_ptr<T>, std::uint16_t>>;
    static constexpr std::uint16_t MAX_MODULES = 0x1000;   // module indices are 12 bits

    // The kernel owns the server and outlives it.
    ServerBase(Kernel& kernel, std::int32_t serverType, std::uint16_t reserved)
        : serverKernel(kernel), serverType(serverType), reserved(reserved)
    {
        for (std::size_t i = 0; i < BUILTIN_MODULE_COUNT; ++i)
            if (ServerHasBuiltin(std::uint32_t(serverType), i)) AddModule(BUILTIN_MODULE_NAMES[i], true);
        ScanModules(FolderPath());
    }

    virtual ~ServerBase() { ServerBase::Clear(); }
    ServerBase(const ServerBase&) = delete;
    ServerBase& operator=(const ServerBase&) = delete;

    wxString FolderPath() const
    {
        return serverKernel.GetAppDir() + ModuleFolder(std::uint32_t(serverType));
    }

    bool AddModule(const wxString& file, bool builtIn)
    {
        const wxFileName name(file);
        if (!builtIn && name.GetName().Matches("*_d")) return false;
        const wxString path = name.GetFullPath();
        bool full = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            for (const auto& handle : handles)
                if (handle->GetFullPath() == path) return false;
            full = handles.size() >= MAX_MODULES;
            if (!full)
                handles.push_back(std::make_shared<Handle>(serverKernel, std::uint16_t(handles.size()), serverType, file, reserved, builtIn));
        }
        if (full) {
            // Module indices are 12 bits: a further module would share its IDs with another one.
            LogHelper(wxString(ServerTag(std::uint32_t(serverType))) + " too many modules, '" + file + "' not added", LOG_WARNING);
            return false;
        }
        LogHelper(path, LOG_MESSAGE_LEVEL);
        return true;
    }

    virtual int ScanModules(const wxString& folder)
    {
        if (!wxDir::Exists(folder)) return 0;
        wxDir dir(folder);
        if (!dir.IsOpened()) return 0;
        const wxString pattern = wxString("*") + Platform::DynamicLibrary::Extension();
        int added = 0;
        wxString file;
        for (bool more = dir.GetFirst(&file, pattern, wxDIR_FILES); more; more = dir.GetNext(&file))
            if (AddModule(folder + wxFileName::GetPathSeparator() + file, false)) ++added;
        if (added)
            LogHelper(wxString(ServerTag(std::uint32_t(serverType))) + wxString::Format("%i ", added) +
                          wxPLURAL("module", "modules", added) + " added",
                      LOG_MESSAGE_LEVEL);
        return added;
    }

    // Creates and starts a new instance of the named module; its ID, or ModuleID::NONE.
    virtual ModuleID RunModule(const wxString& name, bool logFailure)
    {
        const ModuleID id = CreateInstanceByName(name, true);
        if (auto instance = GetModuleInstance(id)) {
            Handle::StartModuleThread(instance);
            if (EventHandler* handler = serverKernel.GetEventHandler())
                handler->PostToSecondQueue(Event::CreateModuleStarted(name, id));
            return id;
        }
        if (logFailure) LogHelper("<ServerBase<T>>Module '" + name + "' could not be started", LOG_ERROR);
        return ModuleID();
    }

    ModuleID CreateInstanceByName(const wxString& name, bool forceNew)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            ModuleID id;
            if (name != "*") {
                for (const wxString& pattern : {name, name + "*", "*" + name + "*"})
                    if (!(id = FindOrCreateInstance(pattern, forceNew)).IsNone()) return id;
            } else {
                const std::vector<wxString> used = serverKernel.GetUsedModules();
                for (const wxString& prefix : {wxString(), wxString("*")})
                    for (const wxString& suffix : {wxString(), wxString("*")})
                        if (prefix.empty() || !suffix.empty())
                            for (const wxString& usedName : used)
                                if (!(id = FindOrCreateInstance(prefix + usedName + suffix, forceNew)).IsNone()) return id;
                if (!(id = FindOrCreateInstance("*", forceNew)).IsNone()) return id;
            }
            // A library copied in while the program runs is found by a fresh scan.
            if (attempt == 0 && ScanModules(FolderPath()) == 0) break;
        }
        return ModuleID();
    }

    ModuleID FindOrCreateInstance(const wxString& pattern, bool forceNew)
    {
        const wxString upper = pattern.Upper();
        for (const auto& handle : Handles()) {
            const wxString namePart = handle->GetFileName().GetName();
            if (serverKernel.IsModuleForbidden(namePart.Upper())) continue;
            if (!namePart.Upper().Matches(upper) || !handle->IsAvailable()) continue;
            if (!forceNew) {
                std::uint16_t number = 0;
                if (handle->FirstInstance(number))
                    return ModuleID(std::uint32_t(serverType), handle->GetModuleIndex(), number);
            }
            const std::uint16_t number = handle->CreateInstance();
            if (number != Handle::NO_INSTANCE) return ModuleID(std::uint32_t(serverType), handle->GetModuleIndex(), number);
            LogHelper(wxString(ServerTag(std::uint32_t(serverType))) + " module '" + namePart +
                          "' is invalid, adding to forbidden list",
                      LOG_WARNING);
            serverKernel.ForbidModule(namePart);
        }
        return ModuleID();
    }

    std::shared_ptr<T> GetModuleInstance(ModuleID id) const
    {
        if (id.IsNone()) return nullptr;
        const auto handle = HandleAt(id.ModuleIndex());
        return handle ? handle->GetInstance(id.Instance()) : nullptr;
    }

    bool FindModuleInstances(Instances& out, const wxString& pattern, std::uint16_t number) const
    {
        bool found = false;
        for (const auto& handle : Handles()) {
            if (!handle->IsBuiltIn() && !handle->IsLibraryLoaded()) continue;
            const wxString moduleName = handle->GetModuleName();
            if (!handle->GetFileName().GetName().Matches(pattern) && (moduleName.empty() || !moduleName.Matches(pattern)))
                continue;
            found = true;
            if (number == Handle::NO_INSTANCE) handle->GetInstances(out);
            else if (auto instance = handle->GetInstance(number)) out.emplace_back(instance, number);
        }
        return found;
    }

    std::vector<std::uint16_t> FindModuleIndices(const wxString& pattern) const
    {
        std::vector<std::uint16_t> indices;
        const wxString upper = pattern.Upper();
        for (const auto& handle : Handles()) {
            const wxString namePart = handle->GetFileName().GetName().Upper();
            if (namePart.Matches(upper) || namePart.Matches("LIB" + upper)) indices.push_back(handle->GetModuleIndex());
        }
        return indices;
    }

    std::vector<wxString> GetModuleFiles() const
    {
        std::vector<wxString> files;
        for (const auto& handle : Handles()) {
            files.push_back(handle->GetFullPath());
        }
        return files;
    }

    // Stops every instance and waits for its thread; deletes nothing.
    // Stops every instance and waits for its thread (at most the wait limit each). The instances whose
    // threads are still running afterwards, by name and ID.
    std::vector<wxString> StopAllInstances()
    {
        std::vector<wxString> stillRunning;
        for (const auto& handle : Handles()) {
            Instances live;
            handle->GetInstances(live);
            for (auto& [instance, number] : live)
                if (!ModuleHandleBase::WaitForThread(instance.get(), true))
                    stillRunning.push_back(instance->GetName() + " (" + instance->GetModuleID().ToString() + ")");
        }
        return stillRunning;
    }

    // Destroys every handle, releasing its instances. A handle that another thread is using right now
    // goes when that thread lets it go.
    virtual void Clear()
    {
        std::vector<std::shared_ptr<Handle>> leaving;
        {
            std::lock_guard<std::mutex> guard(lock);
            leaving.swap(handles);
        }
        leaving.clear();   // each handle releases its instances, without the server's lock held
    }

    std::shared_ptr<Handle> HandleAt(std::size_t index) const
    {
        std::lock_guard<std::mutex> guard(lock);
        return index < handles.size() ? handles[index] : nullptr;
    }
    std::size_t HandleCount() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return handles.size();
    }
    std::int32_t GetServerType() const { return serverType; }

protected:
    Kernel& serverKernel;

    // The handles in module index order, as they are now; they stay usable while the copy is held.
    std::vector<std::shared_ptr<Handle>> Handles() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return handles;
    }

    const std::int32_t serverType;
    const std::uint16_t reserved;
    // Both dispatcher threads and the main window reach the list; a handle taken from it is shared, so
    // Clear never destroys one under a thread that is still using it.
    mutable std::mutex lock;
    std::vector<std::shared_ptr<Handle>> handles;
};

}  // namespace KELO
