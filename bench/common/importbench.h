#pragma once
// A headless kernel for import benchmarks: the module servers create the built-in module by name, the
// import runs as it does in the program (module thread, import job thread, thread pool, event thread),
// and an import counts as done when its SCENE_IMPORTED has been dispatched: its scene then holds the
// whole file.

#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/iomanager.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/threads/threadpool.h"
#include "scene/scenemanager.h"

#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace KELO::Bench {

class ImportBench {
public:
    ImportBench(const char* moduleName, BuiltinModuleFactory factory)
    {
        wxInitialize();
        wxLog::EnableLogging(false);
        RegisterBuiltinModule(moduleName, factory);
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init();   // a pool thread per processor
        kernel->GetEventHandler()->SetDispatcher([this](const Event& event) {
            KernelEventDispatch(*kernel, event);
            if (event.type != Event::SCENE_IMPORTED) return;
            std::lock_guard<std::mutex> guard(lock);
            ++imported;
            done.notify_all();
        });
    }
    ~ImportBench()
    {
        Kernel::Destroy();
        wxUninitialize();
    }

    // Writes the model into a file of the temporary folder, once.
    std::string File(const std::string& name, const std::string& bytes)
    {
        const std::string path = (wxFileName::GetTempDir() + "/kelo-bench-" + name).ToStdString();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Imports the file into a new scene and returns when the import is announced.
    std::uint16_t Import(const std::string& path)
    {
        std::unique_lock<std::mutex> guard(lock);
        const std::size_t before = imported;
        guard.unlock();
        const std::uint16_t sceneID = kernel->GetIOManager()->ImportScene(wxString::FromUTF8(path), 0xFFFF, 0);
        guard.lock();
        done.wait(guard, [&] { return imported > before; });
        return sceneID;
    }

    CountedPtr<Scene> GetScene(std::uint16_t sceneID) { return kernel->GetSceneManager()->GetScene(sceneID); }

    // The thread pool the imports run their parallel work on.
    std::shared_ptr<ThreadPool> Pool() const { return kernel->GetEventHandler()->SharedPool(); }

    // Returns once every job queued on the pool before the call is over (an import hands the release of
    // its working memory to the pool after it is announced): each pool thread takes one fence, and no
    // fence ends before all of them have been taken.
    void Settle()
    {
        class Fence : public ThreadPoolJob {
        public:
            explicit Fence(std::shared_ptr<std::latch> all) : all(std::move(all)) {}
            void Run() override { all->arrive_and_wait(); }

        private:
            std::shared_ptr<std::latch> all;
        };
        const std::shared_ptr<ThreadPool> pool = Pool();
        if (!pool || pool->PoolSize() == 0) return;
        auto all = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(pool->PoolSize()));
        for (unsigned k = 0; k < pool->PoolSize(); ++k) pool->AddJob(std::make_unique<Fence>(all));
        all->wait();
    }

    // Returns once the memory the imports freed has gone back to the system: a large import frees its
    // working memory on the pool and hands it over to go back once the imports are idle (a second later,
    // IdleMemoryRelease), on a job thread that ends when it has.
    void ReleaseAfterImports()
    {
        Settle();
        const std::shared_ptr<ThreadPool> pool = Pool();
        while (pool && pool->RunningJobThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Drops the scene and the log records that piled up for the GUI thread there is not.
    void Clear(std::uint16_t sceneID)
    {
        kernel->GetSceneManager()->RemoveScene(sceneID);
        while (kernel->GetEventHandler()->ProcessMainQueue()) {
        }
    }

private:
    Kernel* kernel = nullptr;   // made by the constructor, gone with the destructor
    std::mutex lock;
    std::condition_variable done;
    std::size_t imported = 0;
};

}  // namespace KELO::Bench
