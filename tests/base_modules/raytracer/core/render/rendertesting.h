#pragma once
// Renderer test helpers: a host that records what the renderer posts, scenes with a quad, a mesh and
// lights, and frames rendered start to end into owned buffers.

#include "../raytracing.h"
#include "../tracingscene.h"
#include "kernel/events/event.h"
#include "kernel/threads/threadpool.h"
#include "raytracer/core/render/rendererhost.h"
#include "raytracer/core/render/whittedrenderer.h"
#include "scene/nodes/lightnode.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace KELO::Testing {

// Keeps every record and job the renderer hands over; runs jobs on the spot when asked to.
class RecordingHost : public RendererHost {
public:
    ~RecordingHost() override { Clear(); }

    bool SyncRendering() const override { return sync; }
    std::int32_t KeyValue() const override { return keyValue; }
    std::int32_t WhitePoint() const override { return whitePoint; }
    std::uint32_t CameraNodeID() const override { return cameraID; }
    std::uint64_t TimeMicroseconds() const override
    {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
    }
    void PostToSecondQueue(EventPtr event) override { Keep(secondQueue, event.release()); }
    void PostToMainThread(EventPtr event) override { Keep(mainQueue, event.release()); }
    void DistributeEvent(EventPtr event) override { Keep(distributed, event.release()); }
    void AddJob(ThreadPoolJobPtr owned) override
    {
        if (runJobs) owned->Run();
        std::lock_guard<std::mutex> hold(lock);
        ++jobs;
    }
    PixelImageToolkit* ImageToolkit() const override { return toolkit; }

    // Records of a type in one list, in posting order (the host keeps owning them).
    std::vector<Event*> OfType(const std::vector<Event*>& list, std::int32_t type) const
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<Event*> found;
        for (Event* event : list)
            if (event->type == type) found.push_back(event);
        return found;
    }
    std::size_t Count(const std::vector<Event*>& list, std::int32_t type) const { return OfType(list, type).size(); }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(lock);
        for (auto* list : {&secondQueue, &mainQueue, &distributed}) {
            for (Event* event : *list) ReleaseEvent(event);
            list->clear();
        }
    }

    bool sync = false;
    std::int32_t keyValue = 18;
    std::int32_t whitePoint = 100;
    std::uint32_t cameraID = 7;
    bool runJobs = true;
    PixelImageToolkit* toolkit = nullptr;
    std::vector<Event*> secondQueue, mainQueue, distributed;
    std::size_t jobs = 0;

private:
    void Keep(std::vector<Event*>& list, Event* event)
    {
        if (!event) return;
        std::lock_guard<std::mutex> hold(lock);
        list.push_back(event);
    }
    mutable std::mutex lock;
};

// A scene for the renderer: TracingScene's pipeline plus lights, handed to a renderer frame by frame.
struct RenderScene : TracingScene {
    std::uint32_t AddLight(const Light& light, const Matrix4& matrix = Matrix4(), std::uint32_t parentID = NODE_ID_NONE)
    {
        CountedPtr<LightNode> node(new LightNode("light"));
        node->light = light;
        node->localMatrix = matrix;
        return scene->Insert(node, parentID == NODE_ID_NONE ? rootID : parentID);
    }
    // The quad [-size, size]^2 in the plane z = 0, facing +z, as two triangles. Its material is the
    // scene's material of that name: a quad of another colour needs another name.
    std::uint32_t AddQuad(float size, const Vector4& diffuse, const Vector4& specular = {0, 0, 0, 1}, float shininess = 0,
                          const wxString& materialName = "quad")
    {
        CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
        mesh->vertices = {{-size, -size, 0}, {size, -size, 0}, {size, size, 0}, {-size, size, 0}};
        mesh->indices = {0, 1, 2, 0, 2, 3};
        mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
        mesh->UpdateBoundingBox();
        const std::uint32_t geometry = AddGeometry(mesh);
        CountedPtr<Material> material(new Material(materialName));
        material->diffuse = diffuse;
        material->specular = specular;
        material->shininess = shininess;
        const std::uint32_t materialID = scene->AddMaterial(material);
        return AddInstance(geometry, Matrix4(), materialID);
    }
};

// One view's three output buffers.
struct FrameBuffers {
    FrameBuffers(std::uint32_t width, std::uint32_t height)
        : width(width), height(height), colour(std::size_t(width) * height, Vector4{0, 0, 0, 0}),
          feature1(colour.size(), Vector4{0, 0, 0, 0}), feature2(colour.size(), Vector4{0, 0, 0, 0})
    {
        pointers[0] = colour.data();
        pointers[1] = feature1.data();
        pointers[2] = feature2.data();
    }
    // Pixel (x, y), y from the top.
    const Vector4& At(std::uint32_t x, std::uint32_t y) const { return colour[x + std::size_t(height - 1 - y) * width]; }
    static std::uint32_t Count(const Vector4& pixel)
    {
        std::uint32_t word;
        std::memcpy(&word, &pixel.w, 4);
        return word;
    }

    std::uint32_t width, height;
    std::vector<Vector4> colour, feature1, feature2;
    Vector4* pointers[3];
};

// A renderer of the given workers that render every frame, its construction's frame end consumed so
// that RenderFrame can wait for each frame it starts.
template <class Renderer = WhittedRenderer>
std::unique_ptr<Renderer> MakeRenderer(RendererHost& host, unsigned workers)
{
    auto renderer = std::make_unique<Renderer>(host, nullptr, GlyphAtlasSource{}, workers);
    renderer->SetRenderThreads(std::int32_t(workers));
    renderer->SetHeadlight(0, 0, 0, 0);
    renderer->WaitForFrame();
    return renderer;
}

// Renders one frame start to end (the scene committed first) with a renderer from MakeRenderer. With
// rebuild, the hierarchies and lights are refreshed by a first frame: the workers build the bottom
// hierarchies while they render it, so tiles taken before a build is done miss that geometry. The
// frame kept is a second one.
inline void RenderFrame(WhittedRenderer& renderer, RenderScene& scene, const RayTracerCamera& camera, FrameBuffers& out,
                        bool rebuild = true)
{
    if (!scene.shadow) scene.Commit();
    const RayTracerCamera* views[1] = {&camera};
    for (int pass = rebuild ? 0 : 1; pass < 2; ++pass) {
        bool rebuildBVH = pass == 0, rebuildLights = pass == 0;
        renderer.Render(scene.shadowPointer, 1, views, out.width, out.height, out.pointers, scene.sceneBVH.get(),
                        rebuildBVH, rebuildLights);
        renderer.WaitForFrame();
    }
}

inline Light PointLight(const Vector4& colour)
{
    Light light;
    light.type = Light::POINT;
    light.diffuse = colour;
    return light;
}

}  // namespace KELO::Testing
