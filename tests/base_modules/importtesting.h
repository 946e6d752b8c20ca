#pragma once
// Imports through the real kernel, headless: the module servers create the built-in module by name,
// the import job runs on its own thread and the event thread applies its requests. The fixture watches
// the dispatcher, so a test can wait for SCENE_IMPORTED and see what the scene held at that moment.

#include "image/image.h"
#include "image/imagefactory.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/iomanager.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/modules/builtinmodules.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KELO::Testing {

// Stands in for the decoders of the formats the headless build has none for: it reads nothing and
// keeps the path of each load the scene manager asks of it, so a test sees which textures were loaded.
class RecordingImage : public Image {
public:
    bool IsOk() const override { return true; }
    bool Load(const wxString& path, int, std::uint32_t) override
    {
        std::lock_guard<std::mutex> guard(Lock());
        Loads().push_back(path);
        return true;
    }
    static CountedPtr<Image> Create() { return MakeCounted<RecordingImage>(); }
    static std::vector<wxString> Taken()
    {
        std::lock_guard<std::mutex> guard(Lock());
        return Loads();
    }
    static void Forget()
    {
        std::lock_guard<std::mutex> guard(Lock());
        Loads().clear();
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<wxString>& Loads()
    {
        static std::vector<wxString> loads;
        return loads;
    }
};

class ImportFixture : public testing::Test {
protected:
    // What the scene held when its SCENE_IMPORTED came through.
    struct Imported {
        std::uint16_t sceneID = 0xFFFF;
        std::uint32_t rootNodeID = NODE_ID_NONE;
        wxString fileName;
        std::size_t geometryNodes = 0;
        std::size_t nodesWithGeometry = 0;   // geometry nodes whose geometry the scene holds
    };

    ImportFixture(const char* moduleName, BuiltinModuleFactory factory) : moduleName(moduleName)
    {
        RegisterBuiltinModule(moduleName, factory);
        RecordingImage::Forget();
        previousImages = ImageFactory::SetFallback(&RecordingImage::Create);
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(4);
        kernel->GetEventHandler()->SetDispatcher([this](const Event& event) { Watch(event); });
    }
    ~ImportFixture() override
    {
        Kernel::Destroy();
        ImageFactory::SetFallback(previousImages);
        RegisterBuiltinModule(moduleName, nullptr);
    }

    IOManager& IO() { return *kernel->GetIOManager(); }
    CountedPtr<Scene> GetScene(std::uint16_t sceneID) { return kernel->GetSceneManager()->GetScene(sceneID); }

    // Imports into a new scene and waits until the import is announced; the scene, or null.
    CountedPtr<Scene> Import(const std::string& file)
    {
        const std::uint16_t sceneID = IO().ImportScene(wxString::FromUTF8(file), 0xFFFF, 0);
        if (sceneID == 0xFFFF || !WaitImported(sceneID)) return CountedPtr<Scene>();
        return GetScene(sceneID);
    }

    // Imports into a scene made beforehand (a failed import keeps what it read there, even nothing).
    CountedPtr<Scene> ImportIntoExistingScene(const std::string& file)
    {
        const std::uint16_t made = kernel->GetSceneManager()->CreateScene("existing", SceneManager::SCENE_ID_NONE);
        const std::uint16_t sceneID = IO().ImportScene(wxString::FromUTF8(file), made, NODE_ID_NONE);
        if (sceneID == 0xFFFF || !WaitImported(sceneID)) return CountedPtr<Scene>();
        return GetScene(sceneID);
    }

    bool WaitImported(std::uint16_t sceneID)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(60), [&] {
            for (const Imported& i : imported)
                if (i.sceneID == sceneID) return true;
            return false;
        });
    }

    Imported ImportedOf(std::uint16_t sceneID)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const Imported& i : imported)
            if (i.sceneID == sceneID) return i;
        return {};
    }

    // The texture files the scene manager loaded, in the order the loads began.
    static std::vector<wxString> ImagesRequested() { return RecordingImage::Taken(); }

    // The geometry nodes under the import's root, in child order.
    static std::vector<CountedPtr<GeometryNode>> GeometryNodes(const Scene& scene)
    {
        std::vector<CountedPtr<SceneNode>> nodes;
        scene.GetSubtreeNodes(nodes, scene.GetRootID(), false);
        std::vector<CountedPtr<GeometryNode>> out;
        for (const auto& node : nodes)
            if (node->type == SceneNode::GEOMETRY) out.emplace_back(static_cast<GeometryNode*>(node.Get()));
        return out;
    }

    static CountedPtr<GeometryTriangles> MeshOf(const Scene& scene, const GeometryNode& node)
    {
        CountedPtr<Geometry> geometry = scene.GetGeometry(node.geometryID.load());
        return CountedPtr<GeometryTriangles>(dynamic_cast<GeometryTriangles*>(geometry.Get()));
    }

    static CountedPtr<Material> MaterialOf(const Scene& scene, const GeometryNode& node)
    {
        return scene.GetMaterial(node.materialID.load());
    }

    // Log lines from job threads travel through the main queue, which no GUI thread drains here.
    void DrainLog()
    {
        while (kernel->GetEventHandler()->ProcessMainQueue()) {
        }
    }

    // Whether exactly this message was logged at this level, from any thread: a record from another
    // thread carries its own time stamp before the text and the thread after it.
    bool Logged(const std::string& text, int level)
    {
        DrainLog();
        for (const LogRecord& record : log.Records()) {
            if (record.level != level) continue;
            if (record.text == text) return true;
            const std::size_t start = record.text.find(' ');
            const std::size_t tail = record.text.rfind(" [async thread=");
            if (start != std::string::npos && tail != std::string::npos && tail > start &&
                record.text.compare(start + 1, tail - start - 1, text) == 0)
                return true;
        }
        return false;
    }

private:
    void Watch(const Event& event)
    {
        KernelEventDispatch(*kernel, event);
        if (event.type != Event::SCENE_IMPORTED) return;
        const auto& payload = PayloadOf<Event::SCENE_IMPORTED>(event);
        Imported record{payload.sceneID, payload.rootNodeID, payload.fileName};
        if (CountedPtr<Scene> scene = GetScene(payload.sceneID)) {
            for (const auto& node : GeometryNodes(*scene)) {
                ++record.geometryNodes;
                if (scene->GetGeometry(node->geometryID.load())) ++record.nodesWithGeometry;
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        imported.push_back(record);
        changed.notify_all();
    }

    const char* moduleName;
    ImageFactory::Creator previousImages = nullptr;

protected:
    Kernel* kernel = nullptr;   // made by the constructor, gone with the destructor
    // Made before the kernel, so the modules log into it too.
    LogCapture log;
    TempDir dir;

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Imported> imported;
};

}  // namespace KELO::Testing
