#pragma once
// A scene run through the ray tracer's whole pipeline, as a frame runs it: mirror, scene BVH, material
// records, top level and the bottom builds; and batch-wise tracing of a ray list. Shared by the tests
// and the benchmarks.

#include "raytracer/core/bvh/bvhtop.h"
#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/bvh/traversal.h"
#include "raytracer/core/material/rtmaterialstore.h"
#include "raytracer/core/mirror/bvhscene.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/scene.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace KELO::Testing {

// A scene with its mirror, scene BVH, material records and top level, updated and built like a frame.
class TracingScene {
public:
    // images: the cache the material records take their textures from (none by default).
    explicit TracingScene(std::int64_t binnedThreshold = BVHBuilder::BINNED_THRESHOLD, SceneManager* images = nullptr,
                          std::int32_t optimizeMaxNodes = OPTIMIZE_MAX_NODES)
        : scene(new Scene(0, nullptr)), materials(images, {}), top(binnedThreshold, optimizeMaxNodes)
    {
        CountedPtr<SceneNode> root(new SceneNode("root", SceneNode::ROOT));
        rootID = scene->Insert(root, NODE_ID_NONE);
    }

    std::uint32_t AddGeometry(CountedPtr<GeometryTriangles> mesh)
    {
        mesh->id = NODE_ID_NONE;
        return scene->AddGeometry(mesh);
    }
    std::uint32_t AddMaterial(const wxString& name, const Vector4& diffuse)
    {
        CountedPtr<Material> material(new Material(name));
        material->diffuse = diffuse;
        return scene->AddMaterial(material);
    }
    std::uint32_t AddInstance(std::uint32_t geometryID, const Matrix4& matrix = Matrix4(),
                              std::uint32_t materialID = NODE_ID_NONE, std::uint32_t parentID = NODE_ID_NONE)
    {
        CountedPtr<GeometryNode> node(new GeometryNode("g"));
        node->geometryID = geometryID;
        node->materialID = materialID;
        node->localMatrix = matrix;
        return scene->Insert(node, parentID == NODE_ID_NONE ? rootID : parentID);
    }

    // Mirrors the scene, builds the scene BVH, updates the top level and runs every queued build, then
    // collapses the new hierarchies into their wide trees, and refines them and publishes the refined ones.
    void Commit(const BVHOptimizeSettings& settings = {})
    {
        if (!shadow) {
            shadow = std::make_unique<SceneShadow>(scene);
            shadowPointer = shadow.get();
            sceneBVH = std::make_unique<SceneBVH>(&shadowPointer, false);
        }
        top.BeginUpdate();
        top.Update(sceneBVH.get(), shadowPointer, materials);
        top.EndUpdate();
        while (top.BuildNextPending(scene, settings)) {}
        while (top.WidenNextPublished(top.GetPublishedBuilds())) {}
        while (top.RefineNextShown(top.GetPublishedBuilds())) {}
        top.PublishRefinedTrees();
    }

    CountedPtr<Scene> scene;
    std::uint32_t rootID = NODE_ID_NONE;
    std::unique_ptr<SceneShadow> shadow;
    SceneShadow* shadowPointer = nullptr;
    std::unique_ptr<SceneBVH> sceneBVH;
    RTMaterialStore materials;
    BVHTop top;
};

// Traces rays in batches of one stream and hands back their hits in ray order.
inline std::vector<StreamHit> TraceClosestAll(const std::vector<Ray>& rays, const BVHTop& top, bool rangeTop,
                                              bool rangeBottom)
{
    auto batch = std::make_unique<RayBatch>();
    auto stacks = std::make_unique<TraversalStacks>();
    TraversalOptions options;
    options.SetTop(rangeTop);
    options.SetBottom(rangeBottom);
    std::vector<StreamHit> hits;
    for (std::size_t start = 0; start < rays.size(); start += STREAM_RAYS) {
        batch->Clear();
        const std::size_t end = std::min(rays.size(), start + STREAM_RAYS);
        for (std::size_t i = start; i < end; ++i) batch->PushRay(rays[i], std::int32_t(i), 1.0f);
        TraceClosest(options, *batch, top, *stacks);
        hits.insert(hits.end(), batch->primary.hits, batch->primary.hits + (end - start));
    }
    return hits;
}

}  // namespace KELO::Testing
