// Module servers used from several threads at once, as both dispatcher threads and the main window use
// them, while the server is cleared under them: run under ThreadSanitizer.
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/managers.h"
#include "kernel/modules/module.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <set>
#include <thread>

namespace KELO {
namespace {

std::atomic<int> liveModules{0};

class BusyModule : public Module {
public:
    BusyModule(const ModuleID& id, const wxString& name, Kernel* kernel) : Module(id, name, 0, kernel)
    {
        ++liveModules;
        kernel->GetEventHandler()->RegisterListener(moduleID, Event::COMMAND_EXECUTE);
    }
    ~BusyModule() override { --liveModules; }
    void processEvent(Event* event) override
    {
        Module::processEvent(event);
        if (event->type == Event::COMMAND_EXECUTE) ++received;
    }
    std::atomic<int> received{0};
};

Module* MakeBusy(const ModuleID& id, const wxString& name, Kernel* kernel) { return new BusyModule(id, name, kernel); }

TEST(ModuleServerStress, RunFindReleaseAndClearFromManyThreads)
{
    std::array<BuiltinModuleFactory, BUILTIN_MODULE_COUNT> saved{};
    for (std::size_t i = 0; i < BUILTIN_MODULE_COUNT; ++i) saved[i] = GetBuiltinFactory(i);
    RegisterBuiltinModule("SceneGraph", MakeBusy);
    RegisterBuiltinModule("LightEditor", MakeBusy);
    Testing::TempDir appDir;
    Kernel& kernel = Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
    kernel.Init(1);
    GeneralManager& server = *kernel.GetGeneralManager();

    std::mutex idsLock;
    std::vector<std::uint32_t> ids;
    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0};
    std::vector<std::thread> threads;
    // Three callers that start, look up, feed and release instances.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            std::vector<ModuleID> mine;
            for (int i = 0; i < 40 && !stop; ++i) {
                const ModuleID id = server.RunModule(i % 2 ? "Scene*" : "*Editor", false);
                if (id.IsNone()) continue;
                {
                    std::lock_guard<std::mutex> guard(idsLock);
                    ids.push_back(id.value);
                }
                mine.push_back(id);
                if (auto instance = kernel.GetModule(id))
                    instance->GetQueue().Push(NewEvent<Event::COMMAND_EXECUTE>(wxString("direct")));
                std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> found;
                server.FindModuleInstances(found, "*", 0xFFFF);
                if ((i + t) % 3 == 0) {
                    kernel.ReleaseModule(mine.front());
                    mine.erase(mine.begin());
                }
            }
        });
    }
    // Distribution to every listener, and the main window's lookups.
    threads.emplace_back([&] {
        while (!stop) {
            kernel.GetEventHandler()->DistributeEvent(NewEvent<Event::COMMAND_EXECUTE>(wxString("all")));
            server.FindModuleIndices("*");
            server.GetModuleFiles();
            server.ScanModules(server.FolderPath());
            ++lookups;
        }
    });
    // The server is cleared while the callers are busy with it.
    EXPECT_TRUE(Testing::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(idsLock);
            return lookups.load() >= 50 && ids.size() >= 10;
        },
        std::chrono::seconds(60)));
    // Cleared under the callers: whatever they still hold stays usable and is released when let go.
    server.Clear();
    stop = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(server.HandleCount(), 0u);

    std::set<std::uint32_t> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size());   // no number handed out twice
    EXPECT_FALSE(ids.empty());
    Kernel::Destroy();
    EXPECT_EQ(liveModules, 0);
    for (std::size_t i = 0; i < BUILTIN_MODULE_COUNT; ++i) RegisterBuiltinModule(BUILTIN_MODULE_NAMES[i], saved[i]);
}

}  // namespace
}  // namespace KELO
