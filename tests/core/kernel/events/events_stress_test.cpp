// Posting and distributing from many threads while modules come and go: run under ThreadSanitizer.
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/modules/module.h"
#include "kernel/params/parameterregistry.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace KELO {
namespace {

// Adds nothing to Module; it exists to own a queue that records can be delivered to.
class SinkModule : public Module {
public:
    explicit SinkModule(std::uint32_t instance) : Module(ModuleID(SERVER_GENERAL, 2, instance), "Sink", 0, nullptr) {}
};

TEST(EventsStress, PostingWhileListenersChange)
{
    ParameterRegistry registry;
    EventHandler handler(registry, 2);
    std::mutex modulesLock;
    std::map<std::uint32_t, std::shared_ptr<Module>> modules;
    // Called from several threads while modules are added and erased, hence the lock. The returned
    // shared_ptr lets a delivery finish on a module that has just left the map.
    handler.SetModuleResolver([&](ModuleID id) -> std::shared_ptr<Module> {
        std::lock_guard<std::mutex> guard(modulesLock);
        auto found = modules.find(id.value);
        return found == modules.end() ? nullptr : found->second;
    });
    std::atomic<int> dispatched{0};
    handler.SetDispatcher([&](const Event&) { ++dispatched; });

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Eight posters: straight distribution, the second queue and the main queue.
    for (int t = 0; t < 8; ++t) {
        // t % 3 picks the route: posters 0, 3 and 6 distribute directly, 1, 4 and 7 use the second
        // queue, 2 and 5 the main queue.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (t % 3 == 0) handler.DistributeEvent(NewEvent<Event::SCENE_NODE_ADDED>(std::uint16_t(0), std::uint32_t(i), 0u));
                else if (t % 3 == 1) handler.PostToSecondQueue(NewEvent<Event::SCENE_MATERIAL_ADDED>(std::uint16_t(0), std::uint32_t(i)));
                else handler.PostToMainThread(NewEvent<Event::SCENE_MATERIAL_ADDED>(std::uint16_t(0), std::uint32_t(i)));
            }
        });
    }
    // The GUI thread's idle drain.
    threads.emplace_back([&] {
        while (!stop) handler.ProcessMainQueue();
    });
    // Modules registering, taking their records and leaving.
    for (int m = 0; m < 3; ++m) {
        threads.emplace_back([&, m] {
            std::mt19937 random{unsigned(m)};
            for (std::uint32_t round = 0; !stop; ++round) {
                // Each thread counts up from its own base, 0, 100000 or 200000, so concurrent
                // modules do not share an id.
                auto module = std::make_shared<SinkModule>(std::uint32_t(m * 100000) + round);
                {
                    std::lock_guard<std::mutex> guard(modulesLock);
                    modules[module->GetModuleID().value] = module;
                }
                handler.RegisterListener(module->GetModuleID(), Event::SCENE_NODE_ADDED);
                handler.RegisterListener(module->GetModuleID(), Event::SCENE_MATERIAL_ADDED);
                for (int i = 0; i < int(random() % 50); ++i)
                    module->GetQueue().Pop(1);
                // Unregistering comes before the erase, so a poster in between can still resolve
                // the module. The local pointer keeps it alive until the end of the round.
                handler.UnregisterListener(module->GetModuleID(), EventHandler::ALL_TYPES);
                std::lock_guard<std::mutex> guard(modulesLock);
                modules.erase(module->GetModuleID().value);
            }
        });
    }
    // The first eight threads are the posters. They end by themselves, while the drain and module
    // threads run until stop is set.
    for (int t = 0; t < 8; ++t) threads[std::size_t(t)].join();
    // The drain and the modules keep working while the second queue runs empty, so its backlog is
    // still delivered under contention.
    EXPECT_TRUE(Testing::WaitUntil([&] { return handler.SecondQueue().IsEmpty(); }, std::chrono::seconds(60)));
    stop = true;
    for (std::size_t t = 8; t < threads.size(); ++t) threads[t].join();
    // Needed before the locals go: the callbacks refer to modules, modulesLock and dispatched,
    // which are destroyed before the handler.
    handler.Shutdown();
    // The exact number depends on timing, as records may still wait in the main queue when the
    // drain stops.
    EXPECT_GT(dispatched.load(), 0);
}

}  // namespace
}  // namespace KELO
