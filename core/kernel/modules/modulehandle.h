#pragma once
// One module inside a module server: a built-in module class or a module library. The handle creates
// the module's instances, numbers them, keeps them in a table by instance number, starts their threads,
// stops them and releases them.
//
// Instances are held by shared pointers: the table holds one, the instance's thread another. A release
// that gives up waiting for a thread leaves the instance to that thread, which destroys it when it ends;
// a library instance keeps its library loaded until then.

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/module.h"
#include "kernel/modules/modulelibrary.h"
#include "kernel/modules/modulethread.h"
#include "platform/dynamiclibrary.h"

#include <wx/filename.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace KELO {

// What every handle does the same way, whatever its module type.
class ModuleHandleBase {
public:
    static constexpr std::uint16_t NO_INSTANCE = 0xFFFF;

    // Stops the instance (stop, and a QUIT at the end of its queue) and, when asked, waits for its thread
    // to end: at most limitMs, the wait limit (10 s) unless given. False on time-out.
    static bool WaitForThread(Module* instance, bool wait, unsigned limitMs = 0);
    // The wait limit in ms; tests shorten it.
    static void SetWaitLimit(unsigned milliseconds);
    static unsigned GetWaitLimit();

    // The index of the current log level among 0, 1, 2, 3 and 10000 (an unknown level counts as 10000).
    static std::int32_t CurrentLogLevelIndex();

protected:
    explicit ModuleHandleBase(Kernel& kernel) : kernel(kernel) {}
    // To the kernel's main queue.
    void Post(EventPtr event) const;

    Kernel& kernel;   // the kernel whose server holds the handle; it hands the instances to the modules
};

template <class T> class ModuleHandle : public ModuleHandleBase {
public:
    ModuleHandle(Kernel& kernel, std::uint16_t moduleIndex, std::int32_t serverType, const wxString& fileName,
                 std::uint16_t reservedEntries, bool builtIn)
        : ModuleHandleBase(kernel), moduleIndex(moduleIndex), serverType(serverType), fileName(fileName), fullPath(this->fileName.GetFullPath()),
          instances(reservedEntries), builtIn(builtIn)
    {
    }

    ~ModuleHandle()
    {
        ReleaseInstance(NO_INSTANCE);
        library.reset();
    }

    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;

    // Creates an instance (its thread is not started). The instance number, or NO_INSTANCE.
    std::uint16_t CreateInstance()
    {
        // The number is taken first and its entry kept empty while the constructor runs, without the
        // lock: a constructor may look up instances or create further ones, and no number is handed
        // out twice.
        std::uint16_t number = NO_INSTANCE;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (instances.size() < NO_INSTANCE) {
                number = std::uint16_t(instances.size());
                instances.emplace_back();
            }
        }
        if (number == NO_INSTANCE) {
            LogHelper("<ModuleHandle>Module instance creation failed", LOG_ERROR);   // every number is used up
            return NO_INSTANCE;
        }
        ModuleID id(std::uint32_t(serverType), moduleIndex, number);
        std::int32_t status = 1;
        std::shared_ptr<T> instance;
        const bool tried = builtIn ? CreateBuiltin(id, instance) : CreateFromLibrary(id, status, instance);

        if (!instance) {
            {
                std::lock_guard<std::mutex> guard(lock);
                // The number is free again unless a later one was handed out meanwhile.
                if (std::size_t(number) + 1 == instances.size()) instances.pop_back();
            }
            if (tried)
                LogHelper(status == 1 ? "<ModuleHandle>Module instance creation failed"
                                      : "<ModuleHandle>Module version incompatible, update needed",
                          LOG_ERROR);
            return NO_INSTANCE;
        }
        instance->GetQueue().Push(Event::CreateLogLevelSet(CurrentLogLevelIndex()));
        {
            std::lock_guard<std::mutex> guard(lock);
            instances[number] = instance;
            moduleName = instance->GetName();
            ++active;
        }
        Post(NewEvent<Event::MODULE_CREATED>(instance->GetName(), id));
        return number;
    }

    // Loads the library (once). A failed load is tried again at the next creation.
    bool LoadLibrary()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (library && library->IsLoaded()) return true;
        auto loaded = std::make_shared<Platform::DynamicLibrary>();
        // A module's code must outlive everything it made: listener lists, events and scene data it
        // created can outlive its instances, so the library stays mapped until the process ends.
        if (!loaded->Load(fullPath.utf8_string(), true)) {
            LogHelper("<ModuleHandle>Cannot load '" + fullPath + "': " + wxString::FromUTF8(loaded->LastError()), LOG_ERROR);
            return false;
        }
        library = std::move(loaded);
        LogHelper("<ModuleHandle>Loaded '" + fullPath + "'", LOG_MESSAGE_LEVEL);
        return true;
    }

    static void StartModuleThread(const std::shared_ptr<T>& instance)
    {
        if (!instance) return;
        ModuleThread::Start(instance);
        LogHelper("<ModuleHandle>Starting module thread '" + instance->GetName() + " (" +
                      instance->GetModuleID().ToString() + ")'",
                  LOG_MESSAGE_LEVEL);
    }

    // Stops, waits for (unless not to) and releases one instance, or every one with NO_INSTANCE. An
    // instance whose thread still runs is left to it.
    void ReleaseInstance(std::uint16_t number, bool wait = true)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!builtIn && library && library->IsLoaded() && !library->GetSymbol(RELEASE_INSTANCE_ENTRY)) {
            LogHelper("<ModuleHandle>Could not release module instance, library does not provide release function, module '" +
                          fullPath + "' is corrupt",
                      LOG_ERROR);
            return;
        }
        // Taken out of the table under the lock, stopped and waited for without it.
        std::vector<std::shared_ptr<T>> leaving;
        wxString pool;
        if (number == NO_INSTANCE) {
            for (auto& entry : instances)
                if (entry) leaving.push_back(std::exchange(entry, nullptr));
            active = 0;
        } else if (number < instances.size() && instances[number]) {
            leaving.push_back(std::exchange(instances[number], nullptr));
            --active;
        }
        const wxString name = moduleName;
        guard.unlock();

        for (auto& instance : leaving) {
            if (pool.empty()) pool = instance->GetName();
            if (EventHandler* handler = kernel.GetEventHandler())
                handler->UnregisterListener(instance->GetModuleID(), EventHandler::ALL_TYPES);
            if (!WaitForThread(instance.get(), wait))
                LogHelper("<ModuleHandle>Module has not finished in time, forcing release", LOG_WARNING);
            if (number != NO_INSTANCE) {
                const ParameterID parameters(instance->GetName(), "*", wxString::Format("%u", unsigned(number)));
                Post(NewEvent<Event::PARAM_REMOVE>(parameters));
                Post(NewEvent<Event::GUI_PARAMS_REMOVE>(parameters));
            }
            instance.reset();   // deleted here, or by its thread if that still runs
        }
        if (number == NO_INSTANCE) {
            const ParameterID parameters(pool, "*", "*");
            Post(NewEvent<Event::PARAM_REMOVE>(parameters));
            Post(NewEvent<Event::GUI_PARAMS_REMOVE>(parameters));
        }
        Post(NewEvent<Event::MODULE_RELEASED>(name, ModuleID(std::uint32_t(serverType), moduleIndex, number)));
    }

    // (instance, number) for every live instance, in number order.
    void GetInstances(std::vector<std::pair<std::shared_ptr<T>, std::uint16_t>>& out) const
    {
        std::lock_guard<std::mutex> guard(lock);
        for (std::size_t i = 0; i < instances.size(); ++i)
            if (instances[i]) out.emplace_back(instances[i], std::uint16_t(i));
    }

    std::shared_ptr<T> GetInstance(std::uint32_t number) const
    {
        std::lock_guard<std::mutex> guard(lock);
        return number < instances.size() ? instances[number] : nullptr;
    }

    // The live instance with the lowest number, or null.
    std::shared_ptr<T> FirstInstance(std::uint16_t& number) const
    {
        std::lock_guard<std::mutex> guard(lock);
        for (std::size_t i = 0; i < instances.size(); ++i)
            if (instances[i]) {
                number = std::uint16_t(i);
                return instances[i];
            }
        return nullptr;
    }

    const wxFileName& GetFileName() const { return fileName; }
    const wxString& GetFullPath() const { return fullPath; }
    wxString GetModuleName() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return moduleName;
    }
    bool IsBuiltIn() const { return builtIn; }
    // False for a built-in module that this program was built without (its name has no factory): it is
    // never tried, so it is neither reported nor forbidden.
    bool IsAvailable() const
    {
        if (!builtIn) return true;
        const int index = MatchBuiltinModule(fileName.GetName());
        return index >= 0 && GetBuiltinFactory(std::size_t(index)) != nullptr;
    }
    bool IsLibraryLoaded() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return library && library->IsLoaded();
    }
    std::uint16_t GetModuleIndex() const { return moduleIndex; }
    std::int32_t GetActiveInstances() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return active;
    }
    std::size_t GetTableSize() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return instances.size();
    }

private:
    // False when nothing was tried, because the library could not be used (already logged).
    bool CreateBuiltin(const ModuleID& id, std::shared_ptr<T>& instance)
    {
        const int index = MatchBuiltinModule(fileName.GetName());
        BuiltinModuleFactory factory = index >= 0 ? GetBuiltinFactory(std::size_t(index)) : nullptr;
        if (!factory) return true;
        Module* created = Guarded(fullPath, [&] { return factory(id, BUILTIN_MODULE_NAMES[index], &kernel); });
        if (!created) return true;
        if (T* typed = dynamic_cast<T*>(created)) instance.reset(typed);
        else delete created;   // a module of another kind than this server holds
        return true;
    }

    bool CreateFromLibrary(ModuleID id, std::int32_t& status, std::shared_ptr<T>& instance)
    {
        const wxString path = fullPath;
        if (!LoadLibrary()) return false;
        std::shared_ptr<Platform::DynamicLibrary> keep;
        {
            std::lock_guard<std::mutex> guard(lock);
            keep = library;
        }
        auto create = keep->GetFunction<CreateInstanceFunc>(CREATE_INSTANCE_ENTRY);
        if (!create) {
            LogHelper("<ModuleHandle>Could not instantiate module, library does not provide create function, module '" +
                          path + "' is corrupt",
                      LOG_ERROR);
            return false;
        }
        auto release = keep->GetFunction<ReleaseInstanceFunc>(RELEASE_INSTANCE_ENTRY);
        Module* created = Guarded(path, [&] {
            Module* out = nullptr;
            create(&status, &out, &kernel, &id);
            return out;
        });
        if (!created) return true;
        T* typed = dynamic_cast<T*>(created);
        if (typed && release) {
            // The library stays loaded while any of its instances lives.
            instance = std::shared_ptr<T>(typed, [keep, release](T* p) { release(p); });
            return true;
        }
        // Refused: an instance the library could never take back is not handed out. Without the
        // release entry it goes through its virtual destructor (the code stays mapped).
        if (release) release(created);
        else delete created;
        if (!release)
            LogHelper("<ModuleHandle>Could not release module instance, library does not provide release function, module '" +
                          path + "' is corrupt",
                      LOG_ERROR);
        return true;
    }

    // Runs a constructor or a create entry; the only place where exceptions are caught.
    template <class Fn> static Module* Guarded(const wxString& path, Fn&& construct)
    {
        try {
            return construct();
        } catch (const char* text) {
            LogHelper(wxString::Format("Module crashed in constructor <%s> ", wxString(text)) + path, LOG_ERROR);
        } catch (const wxString& text) {
            LogHelper(wxString::Format("Module crashed in constructor <%s> ", text) + path, LOG_ERROR);
        } catch (const std::string& text) {
            LogHelper(wxString::Format("Module crashed in constructor <%s> ", wxString::FromUTF8(text)) + path, LOG_ERROR);
        } catch (const std::exception& error) {
            LogHelper(wxString::Format("Module crashed in constructor <%s> ", wxString::FromUTF8(error.what())) + path, LOG_ERROR);
        } catch (...) {
            LogHelper("Module crashed in constructor " + path, LOG_ERROR);
        }
        return nullptr;
    }

    const std::uint16_t moduleIndex;
    const std::int32_t serverType;
    const wxFileName fileName;
    const wxString fullPath;
    mutable std::mutex lock;
    wxString moduleName;
    std::shared_ptr<Platform::DynamicLibrary> library;
    std::vector<std::shared_ptr<T>> instances;
    std::int32_t active = 0;
    const bool builtIn;
};

}  // namespace KELO
