#pragma once
// Ray tracer module tests: a headless kernel whose queues the test serves itself, two scenes with a
// camera, a cube and a light each, and RayTracer modules bound to them through a fake host (window,
// clock, processor check). Pump runs what the modules and scenes posted through the kernel's dispatcher
// and back into the modules, as the program's threads would, only in a fixed order.

#include "base/math/matrix4.h"
#include "image/glyphatlas.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/params/parameterregistry.h"
#include "raytracer/core/cpusupport.h"
#include "raytracer/displayrules/moduledisplay.h"
#include "raytracer/raytracer.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/nodes/lightnode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KELO::Testing {

constexpr std::uint32_t RT_ROOT = 0;
constexpr std::uint32_t RT_CAMERA = 1;
constexpr std::uint32_t RT_CUBE = 2;
constexpr std::uint32_t RT_LIGHT = 3;
constexpr std::uint16_t RT_WINDOW = 3;

class FakeRayTracerHost : public RayTracerHost {
public:
    bool HasAVX2() override { return avx2; }
    bool FindWindow(const RenderModule&, RayTracerWindow& out) override
    {
        if (!hasWindow) return false;
        if (!burst.empty()) {
            out = burst.front();
            burst.pop_front();
            return true;
        }
        out = window;
        return true;
    }
    std::unique_ptr<ModuleDisplay> CreateDisplay(const RenderModule&) override
    {
        return makeDisplay ? makeDisplay() : nullptr;
    }
    std::uint64_t NowMicroseconds() override { return now.load(); }
    unsigned WorkerCount() override { return 2; }
    std::shared_ptr<GlyphAtlas> FontAtlas(const wxString& fontDescription) override
    {
        std::lock_guard<std::mutex> guard(lock);
        askedFonts.push_back(fontDescription);
        return atlas;
    }

    bool avx2 = true;
    bool hasWindow = true;
    RayTracerWindow window{RT_WINDOW, 64, 48};
    // Sizes the window passes through on the way to window's, one a look: a resize's burst.
    std::deque<RayTracerWindow> burst;
    // The module's display; none: the module renders into buffers of its own.
    std::function<std::unique_ptr<ModuleDisplay>()> makeDisplay;
    std::atomic<std::uint64_t> now{1000000};
    // Handed to every font the renderer asks for (from its worker threads).
    std::shared_ptr<GlyphAtlas> atlas;
    std::mutex lock;
    std::vector<wxString> askedFonts;
};

inline CountedPtr<GeometryTriangles> RTCube(float half)
{
    CountedPtr<GeometryTriangles> cube(new GeometryTriangles(NODE_ID_NONE));
    for (int corner = 0; corner < 8; ++corner)
        cube->vertices.push_back({corner & 1 ? half : -half, corner & 2 ? half : -half, corner & 4 ? half : -half});
    const std::uint32_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& face : faces)
        for (std::uint32_t index : {face[0], face[2], face[1], face[0], face[3], face[2]}) cube->indices.push_back(index);
    cube->primitives = {{0, GeometryTriangles::TRI_LIST}};
    cube->UpdateBoundingBox();
    return cube;
}

class RayTracerFixture : public testing::Test {
protected:
    void SetUp() override
    {
        if (!RayTracerCoreSupported()) GTEST_SKIP() << "the renderer needs AVX2";
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        Handler().StopThreads();
        Handler().SetModuleResolver([this](ModuleID id) -> std::shared_ptr<Module> {
            for (const auto& module : modules)
                if (module->GetModuleID() == id) return module;
            return nullptr;
        });
        for (std::uint16_t id : {std::uint16_t(0), std::uint16_t(1)}) {
            kernel->GetSceneManager()->CreateScene(id == 0 ? "rt" : "other", id);
            CountedPtr<Scene> s = kernel->GetSceneManager()->GetScene(id);
            s->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
            s->Insert(CountedPtr<SceneNode>(new Camera("camera")), RT_ROOT);
            Matrix4 at;
            at[14] = 10;
            s->SetLocalMatrix(RT_CAMERA, at);
            AddGeometry(*s, RTCube(1), RT_ROOT);
            CountedPtr<LightNode> light(new LightNode("light"));
            s->Insert(light, RT_ROOT);
        }
        scene = kernel->GetSceneManager()->GetScene(0);
        Pump();
        host = std::make_shared<FakeRayTracerHost>();
    }
    void TearDown() override
    {
        for (const auto& module : modules) module->onDone();
        modules.clear();
        if (kernel) Kernel::Destroy();
    }

    static std::uint32_t AddGeometry(Scene& s, CountedPtr<GeometryTriangles> mesh, std::uint32_t parent)
    {
        CountedPtr<GeometryNode> node(new GeometryNode("cube"));
        node->geometryID = s.AddGeometry(mesh);
        return s.Insert(node, parent);
    }

    EventHandler& Handler() { return *kernel->GetEventHandler(); }
    ParameterRegistry& Parameters() { return kernel->GetParameters(); }

    // A module bound to the scene and camera (as the render server presets them); the queues are then
    // served and the module's flags cleared, so that a test sees only what it causes.
    // moduleHost: the module's own host instead of the shared one.
    std::shared_ptr<RayTracer> Start(std::uint16_t sceneID = 0, std::uint16_t instance = 0,
                                     std::shared_ptr<FakeRayTracerHost> moduleHost = nullptr)
    {
        const wxString inst = wxString::Format("%u", unsigned(instance));
        Parameters().Set(ParameterID("RayTracer", "sceneID", "predef"), wxString::Format("%u", unsigned(sceneID)), "");
        Parameters().Set(ParameterID("RayTracer", "cameraID", "predef"), wxString::Format("%u", unsigned(RT_CAMERA)), "");
        auto module = std::make_shared<RayTracer>(ModuleID(SERVER_RENDER, 8, instance), "RayTracer", kernel,
                                                  moduleHost ? moduleHost : host);
        modules.push_back(module);
        Pump();
        module->ClearFlags();
        main.clear();
        return module;
    }

    // Serves both kernel queues and the modules' own until all are empty.
    bool Pump(int limit = 10000)
    {
        for (int steps = 0; steps < limit; ++steps) {
            if (EventPtr event = Handler().MainQueue().Pop(0)) {
                main.push_back(event->type);
                KernelEventDispatch(*kernel, *event);
                Handler().DistributeEvent(std::move(event));
                continue;
            }
            if (EventPtr event = Handler().SecondQueue().Pop(0)) {
                second.push_back(event->type);
                if (event->type == Event::RENDER_IMAGE_DONE) imageDone.push_back(PayloadOf<Event::RENDER_IMAGE_DONE>(*event));
                KernelEventDispatch(*kernel, *event);
                Handler().DistributeEvent(std::move(event));
                continue;
            }
            bool any = false;
            for (const auto& module : modules)
                if (EventPtr event = module->GetQueue().Pop(0)) {
                    if (tap) tap(*module, *event);
                    module->processEvent(event.get());
                    any = true;
                    break;
                }
            if (!any) return true;
        }
        return false;
    }
    // Hands one record straight to the module.
    static void Deliver(RayTracer& module, EventPtr event) { module.processEvent(event.get()); }
    void SetParameter(RayTracer& module, const wxString& name, const wxString& value)
    {
        Parameters().Set(ParameterID("RayTracer", name, wxString::Format("%u", unsigned(module.GetModuleID().Instance()))),
                         value, "");
        Pump();
    }

    // Starts the next frame, which hands the changed settings to the renderer.
    static void NextFrame(RayTracer& module)
    {
        module.processEvent(NewEvent<Event::RENDER_REQUEST>(std::uint16_t(0xFFFF), std::uint32_t(0)).get());
        module.DrawFrame(0);
    }

    // Sees every record Pump hands to a module, before the module does.
    std::function<void(const RayTracer&, const Event&)> tap;
    LogCapture log;
    Kernel* kernel = nullptr;
    CountedPtr<Scene> scene;
    std::shared_ptr<FakeRayTracerHost> host;
    std::vector<std::shared_ptr<RayTracer>> modules;
    std::vector<std::int32_t> main, second;
    std::vector<RenderImageDonePayload> imageDone;
};

}  // namespace KELO::Testing
