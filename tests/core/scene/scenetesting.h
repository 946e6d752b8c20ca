#pragma once
// Scene test helpers: small scenes and meshes, and test listeners of scene notifications (an event
// handler whose modules are plain queues that the test reads, with short texts of the records that let
// a test compare whole sequences at once).

#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/modules/module.h"
#include "kernel/params/parameterregistry.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace KELO::Testing {

// A scene that reports to the handler's listeners (none without a handler) and finds textures through
// images (none without it).
inline CountedPtr<Scene> NewScene(std::uint16_t id = 0, const wxString& name = "a", EventHandler* handler = nullptr,
                                  std::shared_ptr<const SceneImageLookup> images = nullptr)
{
    CountedPtr<Scene> scene(new Scene(id, handler ? handler->GetSceneListener() : nullptr, std::move(images)));
    scene->SetName(name);
    return scene;
}

// A node of the kind, with an ID carried in (NODE_ID_NONE: the scene assigns one).
template <class Kind>
CountedPtr<Kind> Node(const wxString& name, std::uint32_t id = NODE_ID_NONE)
{
    CountedPtr<Kind> node(new Kind(name));
    node->id = id;
    return node;
}

inline CountedPtr<SceneNode> Assembly(const wxString& name, std::uint32_t id = NODE_ID_NONE)
{
    CountedPtr<SceneNode> node(new SceneNode(name, SceneNode::ASSEMBLY));
    node->id = id;
    return node;
}

// The translation by (x, y, z) and the scale by (x, y, z) along the axes, set element by element so
// that scene tests do not lean on the matrix operations they check results with.
inline Matrix4 Translation(float x, float y, float z)
{
    Matrix4 m;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

inline Matrix4 Scale(float x, float y, float z)
{
    Matrix4 m;
    m[0] = x;
    m[5] = y;
    m[10] = z;
    return m;
}

// The cube from (-1, -1, -1) to (1, 1, 1) as twelve listed triangles, bounds not yet computed.
inline CountedPtr<GeometryTriangles> Cube(std::uint32_t id = NODE_ID_NONE)
{
    CountedPtr<GeometryTriangles> cube(new GeometryTriangles(id));
    for (int corner = 0; corner < 8; ++corner)
        cube->vertices.push_back({corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 1.0f : -1.0f});
    // Each face as two triangles over its four corners (bit masks of the fixed axis).
    const std::uint32_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& face : faces)
        for (std::uint32_t index : {face[0], face[1], face[2], face[0], face[2], face[3]}) cube->indices.push_back(index);
    cube->primitives = {{0, GeometryTriangles::TRI_LIST}};
    return cube;
}

// A module that never runs: records wait in its queue, and synchronous offers go to a callback.
class ListeningModule : public Module {
public:
    explicit ListeningModule(std::uint32_t instance)
        : Module(ModuleID(SERVER_GENERAL, 2, instance), "SceneListener", 0, nullptr)
    {}
    int processEventSync(int type, void* data) override
    {
        ++offers;
        return onSync ? onSync(type, data) : 0;
    }

    std::function<int(int, void*)> onSync;
    std::atomic<int> offers{0};   // offers may come from several threads at once
};

// "<type name> <scene ID> <values...>": the payload's values after the scene ID, in record order
// (matrices by their translation). Types without a case here give only the name.
inline std::string DescribeRecord(const Event& event)
{
    const std::string name = Event::TypeName(event.type);
    auto text = [&](auto... values) {
        std::string out = name;
        ((out += ' ' + std::to_string(values)), ...);
        return out;
    };
    switch (event.type) {
    case Event::SCENE_CREATED:
    case Event::SCENE_REMOVED:
        return text(PayloadOf<Event::SCENE_CREATED>(event).sceneID);
    case Event::SCENE_MATERIAL_ADDED:
    case Event::SCENE_GEOMETRY_ADDED:
    case Event::SCENE_ENVIRONMENT_PROBE_ADDED:
    case Event::SCENE_CLIPPING_PLANE_ADDED: {
        const auto& p = PayloadOf<Event::SCENE_MATERIAL_ADDED>(event);
        return text(p.sceneID, p.objectID);
    }
    case Event::SCENE_NODE_ADDED:
    case Event::SCENE_NODE_MOVED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_ADDED>(event);
        return text(p.sceneID, p.nodeID, p.parentID);
    }
    case Event::SCENE_NODE_REMOVED:
    case Event::SCENE_NODE_NAME_CHANGED:
    case Event::SCENE_NODE_LIGHT_CHANGED:
    case Event::SCENE_CAMERA_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_REMOVED>(event);
        return text(p.sceneID, p.nodeID);
    }
    case Event::SCENE_NODE_CHILD_INDEX_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_CHILD_INDEX_CHANGED>(event);
        return text(p.sceneID, p.nodeID, p.index);
    }
    case Event::SCENE_NODE_MATRIX_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_MATRIX_CHANGED>(event);
        return text(p.sceneID, p.nodeID, p.matrix[12], p.matrix[13], p.matrix[14]);
    }
    case Event::SCENE_NODE_GEOMETRY_CHANGED:
    case Event::SCENE_NODE_MATERIAL_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_GEOMETRY_CHANGED>(event);
        return text(p.sceneID, p.nodeID, p.objectID);
    }
    case Event::SCENE_NODE_SWITCH_CHILD_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_CHANGED>(event);
        return text(p.sceneID, p.nodeID, p.activeChild);
    }
    case Event::SCENE_NODE_ACTIVE_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_ACTIVE_CHANGED>(event);
        return text(p.sceneID, p.nodeID, int(p.active), int(p.switchFlag));
    }
    case Event::SCENE_IMAGE_ADDED: {
        const auto& p = PayloadOf<Event::SCENE_IMAGE_ADDED>(event);
        return name + ' ' + p.name.ToStdString() + ' ' + std::to_string(int(p.flag)) + ' ' + std::to_string(p.index);
    }
    case Event::SCENE_CARPET_ADDED:
    case Event::SCENE_CARPET_REMOVED: {
        const auto& p = PayloadOf<Event::SCENE_CARPET_ADDED>(event);
        return text(p.sceneID, p.index);
    }
    default:
        return name;
    }
}

// An event handler whose listeners are test modules. Modules made by Listen hear the given types;
// Take drains one module's queue into record texts.
class SceneEvents {
public:
    SceneEvents() : handler(registry, 1)
    {
        handler.SetModuleResolver([this](ModuleID id) -> std::shared_ptr<Module> {
            std::lock_guard<std::mutex> guard(modulesLock);
            const auto found = modules.find(id.value);
            return found == modules.end() ? nullptr : found->second;
        });
    }
    ~SceneEvents() { handler.Shutdown(); }

    std::shared_ptr<ListeningModule> Listen(const std::vector<Event::EVENT_TYPE>& types)
    {
        auto module = std::make_shared<ListeningModule>(nextInstance++);
        {
            std::lock_guard<std::mutex> guard(modulesLock);
            modules[module->GetModuleID().value] = module;
        }
        for (Event::EVENT_TYPE type : types) handler.RegisterListener(module->GetModuleID(), type);
        return module;
    }

    // Every record waiting in the module's queue, oldest first; waits up to waitMs for the first.
    static std::vector<std::string> Take(ListeningModule& module, unsigned long waitMs = 0)
    {
        std::vector<std::string> texts;
        for (EventPtr event = module.GetQueue().Pop(waitMs); event; event = module.GetQueue().Pop(0)) {
            texts.push_back(DescribeRecord(*event));
            event.reset();
        }
        return texts;
    }

    EventHandler* Handler() { return &handler; }
    SceneListener* Listener() { return handler.GetSceneListener(); }

private:
    ParameterRegistry registry;
    EventHandler handler;
    std::mutex modulesLock;
    std::map<std::uint32_t, std::shared_ptr<Module>> modules;
    std::uint32_t nextInstance = 0;
};

// The random choices of one stress test thread, from its own seed.
class StressRandom {
public:
    explicit StressRandom(unsigned seed) : engine(seed) {}
    std::uint32_t Below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(engine); }
    float Between(float low, float high) { return std::uniform_real_distribution<float>(low, high)(engine); }
    // Mostly IDs in use, now and then one just past the counter.
    std::uint32_t NodeID(const Scene& scene) { return Below(scene.GetNextNodeID() + 2); }

private:
    std::mt19937 engine;
};

// A fixture: a scene on a handler whose test module hears the given types of record; Take drains them.
class ListenedSceneTest : public testing::Test {
protected:
    ListenedSceneTest(const std::vector<Event::EVENT_TYPE>& types, std::uint16_t sceneID, const wxString& name)
        : listener(events.Listen(types)), scene(NewScene(sceneID, name, events.Handler()))
    {}
    std::vector<std::string> Take() { return SceneEvents::Take(*listener); }

    SceneEvents events;
    std::shared_ptr<ListeningModule> listener;
    CountedPtr<Scene> scene;
};

}  // namespace KELO::Testing
