#include "raytracer/core/mirror/sceneshadow.h"
#include "raytracer/core/render/pathrenderer.h"
#include "raytracer/core/render/workerbuffers.h"
#include "raytracertesting.h"
#include "scene/geometry/geometrytext.h"
#include "scene/materials/material.h"
#include "support/waituntil.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace KELO::Testing {
namespace {

using RayTracerModule = RayTracerFixture;

TEST_F(RayTracerModule, RegistersItsParametersInOrderAtTheFrontOfTheMainQueue)
{
    Parameters().Set(ParameterID("RayTracer", "maxLights", "predef"), "7", "");
    Parameters().Set(ParameterID("RayTracer", "sceneID", "predef"), "0", "");
    std::vector<wxString> names;
    auto module = std::make_shared<RayTracer>(ModuleID(SERVER_RENDER, 8, 0), "RayTracer", kernel, host);
    modules.push_back(module);
    while (EventPtr event = Handler().MainQueue().Pop(0))
        if (event->type == Event::GUI_PARAM_REGISTER) {
            const auto& registration = PayloadOf<Event::GUI_PARAM_REGISTER>(*event);
            if (registration.info.id.pool == "RayTracer" && registration.info.id.name != "sceneID" &&
                registration.info.id.name != "cameraID" && registration.info.id.name != "eventTimeout")
                names.push_back(registration.info.id.name);
            if (registration.info.id.name == "maxLights") {
                EXPECT_EQ(registration.value, "7");   // the predef wins
            }
            if (registration.info.id.name == "shadows") {
                EXPECT_EQ(registration.info.step, double(0.09f));
            }
        }
    ASSERT_EQ(names.size(), 36u);
    EXPECT_EQ(names.front(), "maxLights");
    EXPECT_EQ(names[11], "drawTimeouts");
    EXPECT_EQ(names.back(), "openVrSubsampling");
    EXPECT_EQ(module->GetRenderer()->GetMaxLights(), 7);
    EXPECT_EQ(module->getDescription(), "Ray tracing renderer");
    EXPECT_TRUE(module->GetShadow() && module->GetSceneBVH()) << "a scene preset before construction is mirrored at once";
}

TEST_F(RayTracerModule, WithoutAVX2TheModuleStaysInert)
{
    host->avx2 = false;
    auto module = std::make_shared<RayTracer>(ModuleID(SERVER_RENDER, 8, 0), "RayTracer", kernel, host);
    modules.push_back(module);
    EXPECT_TRUE(log.Has("<RayTracer>AVX2 is not supported by the HW but it is needed by module. Please recompile "
                        "RayTracer without AVX2 support.",
                        LOG_ERROR));
    EXPECT_TRUE(module->IsInert());
    EXPECT_EQ(module->GetRenderer(), nullptr);
    EXPECT_TRUE(Parameters().Get(ParameterID("RayTracer", "maxLights", "0")).empty());
    module->run();
    module->DrawFrame(0);
    Deliver(*module, NewEvent<Event::RENDER_TILE_REQUEST>(std::uint16_t(0), RT_CAMERA, RenderTileData{}));
    EXPECT_EQ(module->processEventSync(Event::RENDER_TILE_DATA, nullptr), 0);
    EXPECT_EQ(module->GetShadow(), nullptr);
}

// One parameter change: the text, the level-1 message it gives (empty: none), whether it redraws, and
// what it leaves behind.
struct ParamCase {
    const char* name;
    const char* value;
    const char* message;
    bool redraw;
    std::function<void(RayTracer&)> check;
};

TEST_F(RayTracerModule, ParameterChangesFollowTheirRules)
{
    const ParamCase cases[] = {
        {"maxLights", "abc", "<Param>Invalid parameter type (INT)RayTracer.maxLights.0", true,
         [](RayTracer& m) { EXPECT_EQ(m.GetRenderer()->GetMaxLights(), 3); }},
        {"maxLights", "5", "", true, [](RayTracer& m) { EXPECT_EQ(m.GetRenderer()->GetMaxLights(), 5); }},
        {"shadows", "x", "<Param>Invalid parameter type (FLOAT) RayTracer.shadows.0 x", true,
         [](RayTracer& m) { EXPECT_EQ(m.GetRenderer()->GetShadowIntensity(), 1.0f); }},
        {"optimization", "0,5,5,5", "", false, [](RayTracer& m) { EXPECT_EQ(m.GetOptimization().ratio, 1); }},
        {"optimization", "2,3,4,5", "", false,
         [](RayTracer& m) {
             EXPECT_EQ(m.GetOptimization().ratio, 2);
             EXPECT_EQ(m.GetOptimization().randomThreshold, 5);
         }},
        {"viewConeAngles", "90,120,30,-5", "", true,
         [](RayTracer& m) { EXPECT_EQ(m.GetRenderer()->GetViewConeCosines().size(), 4u); }},
        {"trianglesPerLeaf", "1", "", false, [](RayTracer& m) { EXPECT_EQ(m.GetRenderer()->GetTrianglesPerLeaf(), 1); }},
        {"trianglesPerLeaf", "4", "", true,
         [](RayTracer& m) {
             EXPECT_EQ(m.GetRenderer()->GetTrianglesPerLeaf(), 4);
         }},
        {"headlight", "1,1,1", "<Param>Invalid parameter type (VECTOR)RayTracer.headlight.0", true,
         [](RayTracer& m) {
             EXPECT_FALSE(m.GetRenderer()->GetHeadlightOn());
         }},
        {"Stereo", "Left", "", true,
         [](RayTracer& m) {
             EXPECT_EQ(m.GetStereoIndex(), 2);
             EXPECT_TRUE(m.GetStereo());
         }},
        {"Stereo", "Nothing", "", true,
         [](RayTracer& m) {
             EXPECT_EQ(m.GetStereoIndex(), -1);
             EXPECT_TRUE(m.GetStereo());
         }},
        {"Stereo", "Mono", "", true, [](RayTracer& m) { EXPECT_FALSE(m.GetStereo()); }},
        {"cameraType", "Spherical Camera", "", true, [](RayTracer& m) { EXPECT_EQ(m.GetCameraType(), 2); }},
        {"cameraType", "Bogus", "", true, [](RayTracer& m) { EXPECT_EQ(m.GetCameraType(), 2); }},
        {"horizontalFOV", "", "<Param>Invalid parameter type (INT)RayTracer.horizontalFOV.0", true,
         [](RayTracer& m) { EXPECT_EQ(m.GetHorizontalFOV(), 120); }},
        {"drawTimeouts", "5", "", false,
         [](RayTracer& m) {
             EXPECT_EQ(m.GetDrawTimeout(0), 5);
             EXPECT_EQ(m.GetDrawTimeout(1), 0);
             EXPECT_EQ(m.GetEventWait(), 0u);
         }},
        {"rayOffset", "", "", false, [](RayTracer&) {}},
        {"samplingStrategy", "Nope", "", true, [](RayTracer& m) { EXPECT_EQ(m.GetRenderer()->GetSamplingStrategy(), 0); }},
        {"useTemporalPathTracing", "on", "", true, [](RayTracer& m) { EXPECT_EQ(m.GetDisplayChannels(), 3); }},
        {"useTemporalPathTracing", "off", "", true, [](RayTracer& m) { EXPECT_EQ(m.GetDisplayChannels(), 1); }},
        {"showAlbedo", "0", "", false, [](RayTracer& m) { EXPECT_FALSE(m.GetShowAlbedo()); }},
        {"whitePoint", "250", "", false, [](RayTracer& m) { EXPECT_EQ(m.GetWhitePointValue(), 250); }},
        {"keyValue", "z", "<Param>Invalid parameter type (INT)RayTracer.keyValue.0", false,
         [](RayTracer& m) { EXPECT_EQ(m.GetKeyValueValue(), 50); }},
        {"sceneUnits", "1.0", "", false, [](RayTracer& m) { EXPECT_EQ(m.GetSceneUnits(), 1.0f); }},
        {"trackingEnable", "no", "", false, [](RayTracer& m) { EXPECT_FALSE(m.GetTrackingEnable()); }},
        {"eventTimeout", "500", "", false, [](RayTracer&) {}},
    };
    auto module = Start();
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        module->ClearFlags();
        log.Clear();
        SetParameter(*module, c.name, c.value);
        EXPECT_EQ(module->GetRedraw(), c.redraw);
        std::size_t errors = 0;
        for (const LogRecord& record : log.Records())
            if (record.level == LOG_ERROR) {
                ++errors;
                EXPECT_EQ(record.text, c.message);
            }
        EXPECT_EQ(errors, std::string(c.message).empty() ? 0u : 1u);
        // A new leaf size rebuilds the scene; a new headlight the lights.
        EXPECT_EQ(module->GetSceneUpdate(), std::string(c.name) == "trianglesPerLeaf" && c.redraw);
        EXPECT_EQ(module->GetLightUpdate(), std::string(c.name) == "headlight");
        NextFrame(*module);   // the renderer takes the settings when a frame starts
        c.check(*module);
    }
}

TEST_F(RayTracerModule, SubsamplingRestoresTheStrategyOfItsStart)
{
    auto module = Start();
    SetParameter(*module, "samplingStrategy", "Halton");
    SetParameter(*module, "openVrSubsampling", "1");
    NextFrame(*module);
    EXPECT_EQ(module->GetRenderer()->GetSamplingStrategy(), 2);
    EXPECT_EQ(module->GetDownscaleRatio(), 4u);
    SetParameter(*module, "samplingStrategy", "FPS");   // lost when subsampling ends
    SetParameter(*module, "openVrSubsampling", "0");
    NextFrame(*module);
    EXPECT_EQ(module->GetRenderer()->GetSamplingStrategy(), 6);
    EXPECT_EQ(module->GetDownscaleRatio(), 1u);
}

TEST_F(RayTracerModule, AZeroOptimizationRatioNeverReachesTheHierarchy)
{
    Parameters().Set(ParameterID("RayTracer", "optimization", "predef"), "0,1,1,0", "");
    auto module = Start();
    EXPECT_EQ(module->GetOptimization().ratio, 1);
    EXPECT_TRUE(log.Contains("<RayTracer>Invalid optimization values"));
    ASSERT_NE(module->GetSceneBVH(), nullptr);
    Deliver(*module, NewEvent<Event::SCENE_BVH_OPTIMIZE>());   // runs the passes with the kept values
    EXPECT_TRUE(module->GetSceneUpdate());
}

TEST_F(RayTracerModule, AnUnknownCameraTypeKeepsAUsableCamera)
{
    Parameters().Set(ParameterID("RayTracer", "cameraType", "predef"), "Fisheye", "");
    auto module = Start();
    EXPECT_EQ(module->GetCameraType(), 0);
    for (int type = 0; type < 5; ++type) {
        SetParameter(*module, "cameraType", RT_CAMERA_TYPES[std::size_t(type)]);
        auto camera = module->CreateRayTracerCamera(64, 48, RT_CAMERA, 0, 0);
        ASSERT_NE(camera, nullptr) << type;
        const Ray ray = camera->GenerateRay(32, 24, 64, 48);
        EXPECT_TRUE(std::isfinite(ray.direction.x) && std::isfinite(ray.direction.y) && std::isfinite(ray.direction.z));
    }
}

// A scene change and what it does to the module: flags, and the leaves of its scene BVH.
struct EventCase {
    const char* what;
    std::function<void(Scene&)> change;   // on the module's scene, or on the other scene
    bool sameScene;
    bool scene, light, redraw;
    int leafChange;
};

TEST_F(RayTracerModule, SceneNotificationsMapToFlagsAndHierarchyChanges)
{
    auto cube = [] { return RTCube(0.5f); };
    const EventCase cases[] = {
        {"geometry node added", [&](Scene& s) { AddGeometry(s, cube(), RT_ROOT); }, true, true, false, true, 1},
        {"geometry node added elsewhere", [&](Scene& s) { AddGeometry(s, cube(), RT_ROOT); }, false, false, false, false, 0},
        {"light added", [](Scene& s) { s.Insert(CountedPtr<SceneNode>(new LightNode("l")), RT_ROOT); }, true, false, true,
         true, 0},
        {"geometry node removed", [](Scene& s) { s.Remove(RT_CUBE); }, true, true, false, true, -1},
        {"light removed", [](Scene& s) { s.Remove(RT_LIGHT); }, true, true, true, true, 0},
        {"assembly removed", [](Scene& s) {
             const std::uint32_t id = s.Insert(CountedPtr<SceneNode>(new SceneNode("a", SceneNode::ASSEMBLY)), RT_ROOT);
             s.Remove(id);
         },
         true, false, false, false, 0},
        {"cube moved", [](Scene& s) {
             Matrix4 m;
             m[12] = 2;
             s.SetLocalMatrix(RT_CUBE, m);
         },
         true, true, false, true, 0},
        {"cube moved elsewhere", [](Scene& s) {
             Matrix4 m;
             m[12] = 2;
             s.SetLocalMatrix(RT_CUBE, m);
         },
         false, false, false, false, 0},
        {"light moved", [](Scene& s) {
             Matrix4 m;
             m[13] = 3;
             s.SetLocalMatrix(RT_LIGHT, m);
         },
         true, false, true, true, 0},
        {"camera moved", [](Scene& s) {
             Matrix4 m;
             m[14] = 20;
             s.SetLocalMatrix(RT_CAMERA, m);
         },
         true, false, false, true, 0},
        {"light changed", [](Scene& s) { s.SetLight(RT_LIGHT, Light()); }, true, true, true, true, 0},
        {"light changed elsewhere", [](Scene& s) { s.SetLight(RT_LIGHT, Light()); }, false, false, false, false, 0},
        {"node deactivated", [](Scene& s) { s.SetActive(RT_CUBE, 0, 0); }, true, true, true, true, 0},
        {"geometry replaced", [&](Scene& s) { s.SetGeometry(RT_CUBE, s.AddGeometry(cube())); }, true, true, false, true, 0},
        {"geometry removed", [&](Scene& s) { s.RemoveGeometry(s.AddGeometry(cube()), NODE_ID_NONE); }, true, true, false,
         true, 0},
        {"camera changed", [](Scene& s) { s.SetCameraParameters(RT_CAMERA, 0, 0, 0.0f, 0.0f, 33.0f, -1); }, true, false,
         false, true, 0},
        // The running frame's single view has no use for the eyes' separation.
        {"camera changed, view kept", [](Scene& s) { s.SetEyeSeparation(RT_CAMERA, 0.5f); }, true, false, false, false, 0},
        {"another camera changed", [](Scene& s) {
             const std::uint32_t id = s.Insert(CountedPtr<SceneNode>(new Camera("c2")), RT_ROOT);
             s.SetEyeSeparation(id, 0.5f);
         },
         true, false, false, false, 0},
        {"material added", [](Scene& s) { s.AddMaterial(CountedPtr<Material>(new Material("m"))); }, true, true, false, true, 0},
        {"material added elsewhere", [](Scene& s) { s.AddMaterial(CountedPtr<Material>(new Material("m"))); }, false, false,
         false, false, 0},
        {"cube reparented", [](Scene& s) {
             const std::uint32_t id = s.Insert(CountedPtr<SceneNode>(new SceneNode("a", SceneNode::ASSEMBLY)), RT_ROOT);
             s.Move(RT_CUBE, id);
         },
         true, true, false, true, 0},
    };
    std::uint16_t next = 2;
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh pair of scenes per case; the module renders the first.
        const std::uint16_t own = next++, other = next++;
        for (std::uint16_t id : {own, other}) {
            kernel->GetSceneManager()->CreateScene(wxString::Format("s%u", unsigned(id)), id);
            CountedPtr<Scene> s = kernel->GetSceneManager()->GetScene(id);
            s->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
            s->Insert(CountedPtr<SceneNode>(new Camera("camera")), RT_ROOT);
            AddGeometry(*s, RTCube(1), RT_ROOT);
            s->Insert(CountedPtr<SceneNode>(new LightNode("light")), RT_ROOT);
        }
        Pump();
        auto module = Start(own, own);
        // The renderer knows the scene's lights once a frame took them.
        SetParameter(*module, "headlight", "1,1,1,1");
        module->DrawFrame(0);
        module->ClearFlags();
        ASSERT_NE(module->GetSceneBVH(), nullptr);
        const std::size_t leaves = module->GetSceneBVH()->GetLeafCount();
        c.change(*kernel->GetSceneManager()->GetScene(c.sameScene ? own : other));
        Pump();
        EXPECT_EQ(module->GetSceneUpdate(), c.scene);
        EXPECT_EQ(module->GetLightUpdate(), c.light);
        EXPECT_EQ(module->GetRedraw(), c.redraw);
        EXPECT_EQ(std::int64_t(module->GetSceneBVH()->GetLeafCount()) - std::int64_t(leaves), c.leafChange);
    }
}

TEST_F(RayTracerModule, MovedGeometryIsRefittedAtTheNextFrame)
{
    auto module = Start();
    module->DrawFrame(0);
    const BoundingBox before = module->GetSceneBVH()->GetRoot()->box;
    Matrix4 m;
    m[12] = 5;
    scene->SetLocalMatrix(RT_CUBE, m);
    Pump();
    ASSERT_TRUE(module->GetRedraw());
    module->DrawFrame(0);
    const BoundingBox after = module->GetSceneBVH()->GetRoot()->box;
    EXPECT_FLOAT_EQ(after.min.x, before.min.x + 5);
    EXPECT_FALSE(module->GetRedraw());
    EXPECT_EQ(module->GetPhase(), 0);
}

// The first frame of a new geometry is traced while its hierarchy is built, and may miss it. Once the
// build is published, the next step starts a frame even though nothing in the scene changed; after that
// one, steps start no more frames.
TEST_F(RayTracerModule, APublishedBuildStartsAnotherFrame)
{
    auto module = Start();
    AddGeometry(*scene, RTCube(0.5f), RT_ROOT);   // an import's model arrives
    Pump();
    ASSERT_TRUE(module->GetRedraw());
    module->DrawFrame(0);
    const std::int32_t first = module->GetRenderer()->GetFrameNumber();
    ASSERT_FALSE(module->GetRedraw());
    // The first frame's workers publish the cube's build.
    ASSERT_TRUE(Testing::WaitUntil([&] { return module->GetRenderer()->BuildPublishedSinceFrameStart(); }));
    module->DrawFrame(0);
    EXPECT_EQ(module->GetRenderer()->GetFrameNumber(), first + 1);
    EXPECT_EQ(module->GetPhase(), 0);
    module->DrawFrame(0);
    EXPECT_EQ(module->GetRenderer()->GetFrameNumber(), first + 1);
    EXPECT_EQ(module->GetPhase(), 1);
}

// Every glyph a full cell: text drawn with this atlas is opaque.
std::shared_ptr<GlyphAtlas> SolidAtlas()
{
    auto atlas = std::make_shared<GlyphAtlas>();
    atlas->glyphCount = 128;
    atlas->cellSize = 4;
    atlas->cellScale = 2;
    atlas->metrics.assign(128, GlyphAtlas::GlyphMetrics{0.0f, 0.0f, 1.0f});
    atlas->maxHeight = 1;
    atlas->coverage.assign(128 * 4 * 4, 1.0f);
    return atlas;
}

TEST_F(RayTracerModule, TextIsTracedWithTheHostsGlyphAtlas)
{
    // Two views of the scene: one whose host has no atlas, one whose host has a solid one.
    auto plain = Start();
    const std::shared_ptr<FakeRayTracerHost> plainHost = host;
    host = std::make_shared<FakeRayTracerHost>();
    host->atlas = SolidAtlas();
    auto lettered = Start(0, 1);

    // "HH" is added beside the cube, between it and the camera.
    CountedPtr<GeometryText> text(new GeometryText(NODE_ID_NONE));
    text->SetText("HH");
    text->SetSize(1);
    text->UpdateBoundingBox();
    CountedPtr<GeometryNode> node(new GeometryNode("text"));
    node->geometryID = scene->AddGeometry(text);
    Matrix4 at;
    at[12] = -2.5f;
    at[14] = 5;
    node->SetMatrix(at);
    scene->Insert(node, RT_ROOT);
    Pump();

    auto frameOf = [&](RayTracer& module) {
        NextFrame(module);
        module.GetRenderer()->WaitForFrame();
        return module.GetColour();
    };
    auto textTriangles = [](const RayTracer& module) {
        for (const auto& bottom : module.GetRenderer()->GetTop().GetBottomBVHs())
            if (bottom && bottom->GetTriangleCount() == 4) return true;   // two glyphs, two triangles each
        return false;
    };
    auto asked = [](FakeRayTracerHost& from) {
        std::lock_guard<std::mutex> guard(from.lock);
        return from.askedFonts;
    };

    // Without an atlas the text has no triangles and no texture: it is not drawn.
    const std::vector<Vector4> without = frameOf(*plain);
    EXPECT_FALSE(textTriangles(*plain));
    EXPECT_EQ(plain->GetRenderer()->GetMaterials().GetFontTextureCount(), 0u);
    EXPECT_FALSE(asked(*plainHost).empty());   // asked, from the workers' threads, and given none

    const std::vector<Vector4> with = frameOf(*lettered);
    EXPECT_TRUE(textTriangles(*lettered));
    EXPECT_EQ(lettered->GetRenderer()->GetMaterials().GetFontTextureCount(), 1u);
    const std::vector<wxString> fonts = asked(*host);
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(fonts.front(), text->GetFont().description);
    ASSERT_EQ(with.size(), without.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < with.size(); ++i)
        if (std::fabs(with[i].x - without[i].x) + std::fabs(with[i].y - without[i].y) + std::fabs(with[i].z - without[i].z) > 0.05f)
            ++changed;
    EXPECT_GT(changed, with.size() / 50) << "the text covers a part of the view";
}

TEST_F(RayTracerModule, WindowRequestsAndResizes)
{
    auto module = Start();
    // A paint of the window outside a sync: routine, and not this module's sync group.
    Deliver(*module, NewEvent<Event::RENDER_REQUEST>(RT_WINDOW, std::uint32_t(0)));
    EXPECT_FALSE(module->GetRedraw());
    Deliver(*module, NewEvent<Event::RENDER_WINDOW_RESIZED>(std::uint16_t(RT_WINDOW + 1)));
    EXPECT_FALSE(module->GetRedraw());
    Deliver(*module, NewEvent<Event::RENDER_WINDOW_RESIZED>(RT_WINDOW));
    EXPECT_TRUE(module->GetRedraw());
    module->ClearFlags();
    log.Clear();
    Deliver(*module, NewEvent<Event::RENDER_REQUEST>(std::uint16_t(0xFFFF), std::uint32_t(0)));
    EXPECT_TRUE(module->GetRedraw());
    EXPECT_EQ(log.Count(), 0u) << log.FileContents();   // as frequent as the frames while the window moves

    // Sync: only this window begins it; a request above the acknowledged frame draws at once.
    Deliver(*module, NewEvent<Event::RENDER_SYNC_BEGIN>(std::uint16_t(RT_WINDOW + 1), std::uint16_t(9)));
    EXPECT_FALSE(module->GetSyncMode());
    Deliver(*module, NewEvent<Event::RENDER_SYNC_BEGIN>(RT_WINDOW, std::uint16_t(9)));
    EXPECT_TRUE(module->GetSyncMode());
    module->GetQueue().Push(Event::CreateRenderFrameAck(9, 1));
    Deliver(*module, NewEvent<Event::RENDER_REQUEST>(std::uint16_t(9), std::uint32_t(1)));
    EXPECT_EQ(module->GetRequestedFrame(), 1);
    EXPECT_EQ(module->GetAcknowledgedFrame(), 1);
    Deliver(*module, NewEvent<Event::RENDER_SYNC_END>(std::uint16_t(9)));
    EXPECT_FALSE(module->GetSyncMode());
}

// A display in memory that notes what the module asks of it, in order.
class RecordingDisplay : public ModuleDisplay {
public:
    explicit RecordingDisplay(std::vector<std::string>& calls) : calls(calls) {}

    bool Init(const DisplaySettings&) override { return true; }
    bool Prepare(std::uint32_t width, std::uint32_t height, std::uint32_t ratio, std::int32_t stereoIndex) override
    {
        const ViewLayout next = LayOutViews(width, height, ratio, stereoIndex);
        if (!channels[0].empty() && next.bufferPixels == layout.bufferPixels && width == shownWidth &&
            height == shownHeight)
            return false;
        calls.push_back("prepare " + std::to_string(width) + "x" + std::to_string(height));
        if (onPrepare) onPrepare();
        layout = next;
        shownWidth = width;
        shownHeight = height;
        for (std::vector<Vector4>& channel : channels) channel.assign(layout.bufferPixels, Vector4{0, 0, 0, 0});
        return true;
    }
    void SetResizePending() override {}
    ViewLayout StartFrame(Vector4* table[6], std::int32_t) override
    {
        for (int k = 0; k < 6; ++k) table[k] = nullptr;
        if (channels[0].empty()) return ViewLayout{};
        for (int i = 0; i < 3; ++i) {
            table[i] = channels[std::size_t(i)].data() + layout.viewOffset[0];
            if (layout.viewCount == 2) table[i + 3] = channels[std::size_t(i)].data() + layout.viewOffset[1];
        }
        return layout;
    }
    bool HasBuffers() const override { return !channels[0].empty(); }
    bool Draw(const DisplaySettings&, const FrameFacts&) override
    {
        calls.push_back("draw " + std::to_string(shownWidth) + "x" + std::to_string(shownHeight));
        return false;
    }
    void Finish() override {}
    void Shutdown() override {}
    void WindowClosed() override {}

    // Runs when the buffers are made anew (a set-up that takes time, say).
    std::function<void()> onPrepare;

protected:
    bool OpenStep() override { return true; }
    void EndStep(bool swap) override
    {
        if (swap) calls.push_back("swap");
    }

private:
    std::vector<std::string>& calls;
    ViewLayout layout;
    std::uint32_t shownWidth = 0, shownHeight = 0;
    std::array<std::vector<Vector4>, 3> channels;
};

// At a new window size the last frame would fill only part of the canvas: the step that sees the resize
// draws nothing of it, and starts the frame at the window's latest size, however many sizes the resize
// passed through.
TEST_F(RayTracerModule, AResizeStartsTheFrameAtTheLatestSizeWithoutDrawingTheOldOne)
{
    std::vector<std::string> calls;
    host->makeDisplay = [&] { return std::make_unique<RecordingDisplay>(calls); };
    auto module = Start();
    NextFrame(*module);
    module->DrawFrame(0);
    ASSERT_EQ(calls, (std::vector<std::string>{"prepare 64x48", "swap", "draw 64x48", "swap"}));
    calls.clear();

    host->window = RayTracerWindow{RT_WINDOW, 80, 60};
    Deliver(*module, NewEvent<Event::RENDER_WINDOW_RESIZED>(RT_WINDOW));
    host->now += RayTracer::RESIZE_SETTLE_MICROSECONDS;
    host->burst = {RayTracerWindow{RT_WINDOW, 81, 61}};
    module->DrawFrame(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"prepare 80x60", "swap"}));
    EXPECT_EQ(module->GetPhase(), 0);
    // The next step shows the new frame.
    calls.clear();
    module->DrawFrame(0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "draw 80x60");
}

// Making the buffers at a new size may take long (a large window on a loaded machine). The frame at
// the new size is still drawn first one interval after its tracing began, when its coarse passes are
// in: not in the step right after the set-up, which would show it with nothing traced, and not later.
TEST_F(RayTracerModule, TheFirstPictureAfterAResizeComesOneIntervalAfterTheFramesTracingBegan)
{
    std::vector<std::string> calls;
    bool slowSetUp = false;
    host->makeDisplay = [&] {
        auto display = std::make_unique<RecordingDisplay>(calls);
        display->onPrepare = [&] {
            if (slowSetUp) host->now += 500000;
        };
        return display;
    };
    auto module = Start();
    SetParameter(*module, "drawTimeouts", "30,100");
    NextFrame(*module);
    module->DrawFrame(0);
    calls.clear();

    slowSetUp = true;
    host->window = RayTracerWindow{RT_WINDOW, 80, 60};
    Deliver(*module, NewEvent<Event::RENDER_WINDOW_RESIZED>(RT_WINDOW));
    host->now += 1000000;
    module->run();
    EXPECT_EQ(calls, (std::vector<std::string>{"prepare 80x60", "swap"}));
    EXPECT_EQ(module->GetPhase(), 0);
    EXPECT_EQ(module->GetEventWait(), 30u);
    calls.clear();
    module->run();
    EXPECT_TRUE(calls.empty()) << calls.front();
    host->now += 30000;
    module->run();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "draw 80x60");
}

// A burst of sizes that spans two frame starts (a window manager's correction after the first size, a
// drag) remakes the display's buffers once, for the last size; the old frame stays unseen meanwhile,
// and the loop comes back no later than the sizes settle, so a lone resize is barely held up.
TEST_F(RayTracerModule, ABurstOfSizesAcrossFrameStartsRemakesTheBuffersOnceForTheLast)
{
    std::vector<std::string> calls;
    host->makeDisplay = [&] { return std::make_unique<RecordingDisplay>(calls); };
    auto module = Start();
    SetParameter(*module, "drawTimeouts", "30,100");
    NextFrame(*module);
    module->DrawFrame(0);
    ASSERT_EQ(calls, (std::vector<std::string>{"prepare 64x48", "swap", "draw 64x48", "swap"}));
    calls.clear();

    const std::uint64_t settle = RayTracer::RESIZE_SETTLE_MICROSECONDS;
    host->now += 1000000;   // the next frame is due
    struct Size {
        std::int32_t width, height;
    };
    for (const Size size : {Size{81, 61}, Size{80, 60}}) {
        host->window = RayTracerWindow{RT_WINDOW, size.width, size.height};
        Deliver(*module, NewEvent<Event::RENDER_WINDOW_RESIZED>(RT_WINDOW));
        host->now += settle / 2;
        module->run();
        EXPECT_TRUE(calls.empty()) << calls.front();
        EXPECT_GT(module->GetEventWait(), 0u);
        EXPECT_LE(module->GetEventWait(), (settle / 2 + 999) / 1000);
    }
    host->now += settle / 2;
    module->run();
    EXPECT_EQ(calls, (std::vector<std::string>{"prepare 80x60", "swap"}));
    calls.clear();
    module->DrawFrame(0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "draw 80x60");
}

TEST_F(RayTracerModule, FramesArePacedByTheEventWait)
{
    auto module = Start();
    SetParameter(*module, "drawTimeouts", "30,100");
    module->run();   // the first frame is due only 30 ms after the start
    EXPECT_EQ(module->GetEventWait(), 30u);
    host->now += 40000;
    SetParameter(*module, "maxLights", "2");
    const auto frames = [&] { return module->GetRenderer()->GetFrameNumber(); };
    std::int32_t started = frames();
    module->run();
    EXPECT_EQ(frames(), started + 1);
    EXPECT_FALSE(module->GetRedraw());
    EXPECT_EQ(module->GetPhase(), 0);
    EXPECT_EQ(module->GetEventWait(), 30u);
    // While events wait, the step returns at once.
    host->now += 40000;
    module->GetQueue().Push(NewEvent<Event::SCENE_BVH_OPTIMIZE>());
    started = frames();
    module->run();
    EXPECT_EQ(module->GetPhase(), 0);
    Pump();
    // Then the frame is refined, and shown every 100 ms.
    module->run();
    EXPECT_EQ(frames(), started);
    EXPECT_EQ(module->GetPhase(), 1);
    EXPECT_EQ(module->GetEventWait(), 100u);
    // A change while refining starts the next frame without waiting.
    SetParameter(*module, "maxLights", "3");
    module->run();
    EXPECT_EQ(frames(), started + 1);
    EXPECT_EQ(module->GetPhase(), 0);
    EXPECT_FALSE(module->GetRedraw());
    SetParameter(*module, "drawTimeouts", "0,0");
    module->run();
    EXPECT_EQ(module->GetEventWait(), 0u);
}

// At the program's start level every level is written: a module drawing frame after frame, its window
// painted before each, writes no line of its own per frame or per paint. What its renderer writes is
// the pass line, once per cycle through the tiles.
TEST_F(RayTracerModule, FramesAndPaintsWriteNoLineButTheRenderersPassLine)
{
    auto module = Start();
    SetParameter(*module, "drawTimeouts", "30,100");
    ASSERT_EQ(GetLogLevel(), 10000u);
    host->now += 40000;
    module->run();   // the first frame: the role is settled and said once
    log.Clear();
    const std::int32_t first = module->GetRenderer()->GetFrameNumber();
    for (int step = 0; step < 40; ++step) {
        Deliver(*module, NewEvent<Event::RENDER_REQUEST>(std::uint16_t(0xFFFF), std::uint32_t(0)));
        host->now += 40000;
        module->run();
    }
    EXPECT_EQ(module->GetRenderer()->GetFrameNumber(), first + 40);
    Pump();   // what the workers said, through the main queue
    for (const LogRecord& record : log.Records())
        EXPECT_NE(record.text.find("<RayTracer> (64x48) Avg. Samples "), std::string::npos) << record.text;
}

// Started where it has no window (from the general modules), the module draws nothing of its own: its
// loop waits for events and writes nothing, however long it runs.
TEST_F(RayTracerModule, WithoutAWindowTheLoopIsIdleAndSilent)
{
    host->hasWindow = false;
    auto module = Start();
    SetParameter(*module, "drawTimeouts", "30,100");
    const auto steps = [&](int count) {
        for (int step = 0; step < count; ++step) {
            host->now += 40000;
            module->run();
        }
    };
    steps(5);   // the role is settled at the first frame that is due
    EXPECT_TRUE(module->IsSlave());
    EXPECT_EQ(module->GetEventWait(), module->GetEventTimeout());
    log.Clear();
    steps(100);
    EXPECT_EQ(log.Count(), 0u) << log.FileContents();
    EXPECT_EQ(module->GetEventWait(), module->GetEventTimeout());
}

TEST_F(RayTracerModule, OffLineImageFailuresAreReported)
{
    auto module = Start();
    // No image toolkit in a headless test: the image cannot be made.
    Deliver(*module, NewEvent<Event::RENDER_IMAGE>(0u, RT_CAMERA, 16, 12, wxString("out.png"), std::uint8_t(1),
                                                   std::uint8_t(0), std::int32_t(-1), wxString()));
    EXPECT_TRUE(log.Contains("No image of 16 x 12 pixels was rendered for 'out.png'"));
    EXPECT_TRUE(module->GetRedraw());
    // No frame yet: -1 x -1 is the render size 0 x 0, and no camera is made.
    log.Clear();
    Deliver(*module, NewEvent<Event::RENDER_IMAGE>(0u, RT_CAMERA, -1, -1, wxString("none.png"), std::uint8_t(1),
                                                   std::uint8_t(0), std::int32_t(-1), wxString()));
    EXPECT_TRUE(log.Contains("No image of 0 x 0 pixels was rendered for 'none.png'"));
    // Another camera's request is not this module's.
    log.Clear();
    Deliver(*module, NewEvent<Event::RENDER_IMAGE>(0u, RT_CUBE, 16, 12, wxString("other.png"), std::uint8_t(1),
                                                   std::uint8_t(0), std::int32_t(-1), wxString()));
    EXPECT_FALSE(log.Contains("other.png"));
    Pump();
    ASSERT_EQ(imageDone.size(), 2u);
    EXPECT_EQ(imageDone[1].width, -1);
    EXPECT_EQ(imageDone[1].fileName, "none.png");
}

RenderTileData Tile(std::int32_t frame, std::int32_t index = 0)
{
    RenderTileData tile;
    tile.frame = frame;
    tile.tileIndex = index;
    tile.x0 = 0, tile.y0 = 0, tile.x1 = 32, tile.y1 = 32;
    tile.imageWidth = 64, tile.imageHeight = 48;
    tile.cameraIndex = 0;
    tile.claimCount = 1;
    return tile;
}

TEST_F(RayTracerModule, ASlaveFollowsItsMastersFrames)
{
    host->hasWindow = false;
    auto module = Start();
    ASSERT_TRUE(module->initGL());
    ASSERT_TRUE(module->IsSlave());
    PathRenderer& renderer = *module->GetRenderer();
    auto request = [&](const RenderTileData& tile, std::uint16_t sceneID = 0) {
        Deliver(*module, NewEvent<Event::RENDER_TILE_REQUEST>(sceneID, RT_CAMERA, tile));
    };
    for (std::int32_t frame : {6, 7, 8}) request(Tile(frame));
    EXPECT_EQ(renderer.GetSlaveRequestCount(), 3u);
    log.Clear();
    Deliver(*module, NewEvent<Event::RENDER_REQUEST>(std::uint16_t(0), std::uint32_t(7)));
    EXPECT_TRUE(log.Has("RayTracer Dumping 1 tiles in queue, saving 2 (current renderer->frameId = 7)", LOG_WARNING));
    EXPECT_EQ(renderer.GetSlaveRequestCount(), 2u);
    EXPECT_EQ(renderer.GetFrameNumber(), 7);
    EXPECT_TRUE(module->GetFramePending());

    // Malformed requests are dropped before anything uses them; another scene's are not this module's.
    RenderTileData bad[5] = {Tile(7, -1), Tile(7), Tile(7), Tile(7), Tile(7, 100)};
    bad[1].imageWidth = 0;
    bad[2].x1 = 70;
    bad[3].x0 = 40;
    for (const RenderTileData& tile : bad) request(tile);
    request(Tile(7), 1);
    EXPECT_EQ(renderer.GetSlaveRequestCount(), 2u);
    EXPECT_TRUE(module->GetFramePending());

    log.Clear();
    request(Tile(5));
    EXPECT_TRUE(log.Has("RT Tile not from current state! CurrentFrame = 7, tile frame = 5, tileIndex = 0, LOD = 0, rank = 0",
                        LOG_ERROR));
    EXPECT_EQ(renderer.GetSlaveRequestCount(), 2u);
    EXPECT_TRUE(module->GetFramePending());

    // The first sound request of the frame starts the workers on the master's view.
    request(Tile(7, 1));
    EXPECT_FALSE(module->GetFramePending());
    EXPECT_FALSE(module->GetRedraw());
    // The next frame waits for the workers and frees the previous frame's camera when it starts.
    Deliver(*module, NewEvent<Event::RENDER_REQUEST>(std::uint16_t(0), std::uint32_t(8)));
    request(Tile(8));
    EXPECT_FALSE(module->GetFramePending());
    Deliver(*module, NewEvent<Event::RENDER_REQUEST>(std::uint16_t(0), std::uint32_t(9)));
}

TEST_F(RayTracerModule, MastersTakeOnlyTheirOwnTiles)
{
    auto first = Start(0, 0);
    auto second = Start(1, 1);
    ASSERT_TRUE(first->initGL() && second->initGL());
    ASSERT_FALSE(first->IsSlave());
    RenderTilePointerPayload payload;
    payload.sceneID = 1;
    payload.tile = std::make_shared<RenderTileData>(Tile(second->GetRenderer()->GetFrameNumber()));
    payload.tile->pixelCount = 32 * 32;
    payload.tile->pixels = std::make_shared<std::vector<Vector4>>(32 * 32);
    EXPECT_EQ(first->processEventSync(Event::RENDER_TILE_DATA, &payload), 0);
    EXPECT_EQ(second->processEventSync(Event::RENDER_TILE_DATA, &payload), 1);
    payload.tile->frame = 99;   // of an old frame: taken and dropped
    EXPECT_EQ(second->processEventSync(Event::RENDER_TILE_DATA, &payload), 1);
    payload.tile->pixelCount = 5000;   // more than the pixels there: taken, never used
    EXPECT_EQ(second->processEventSync(Event::RENDER_TILE_DATA, &payload), 1);
    EXPECT_EQ(second->processEventSync(Event::RENDER_TILE_REQUEST, &payload), 0);
    // After onDone the renderer is gone: late tiles are dropped.
    second->onDone();
    EXPECT_EQ(second->GetRenderer(), nullptr);
    EXPECT_EQ(second->processEventSync(Event::RENDER_TILE_DATA, &payload), 1);
    Deliver(*second, NewEvent<Event::RENDER_TILE_RESULT>(std::uint16_t(1), std::uint32_t(0), *payload.tile));
}


// Scene 1 told apart from scene 0 by what the renderer builds from it: a second light, a second
// geometry node and another colour for the material both cubes use.
class SceneSwitch : public RayTracerFixture {
protected:
    void SetUp() override
    {
        RayTracerFixture::SetUp();
        if (IsSkipped()) return;
        for (std::uint16_t id : {std::uint16_t(0), std::uint16_t(1)}) {
            CountedPtr<Scene> s = kernel->GetSceneManager()->GetScene(id);
            CountedPtr<Material> material(new Material("paint"));
            material->diffuse = id == 0 ? Vector4{1, 0, 0, 1} : Vector4{0, 1, 0, 1};
            paint[id] = s->AddMaterial(material);
            s->SetMaterial(RT_CUBE, paint[id]);
        }
        CountedPtr<Scene> other = kernel->GetSceneManager()->GetScene(1);
        other->Insert(CountedPtr<SceneNode>(new LightNode("second")), RT_ROOT);
        secondCube = AddGeometry(*other, RTCube(0.5f), RT_ROOT);
        Pump();
    }

    // A frame that builds everything: Start cleared the flags that would have asked for it.
    void FirstFrame(RayTracer& module)
    {
        Deliver(module, NewEvent<Event::SCENE_BVH_OPTIMIZE>());
        SetParameter(module, "headlight", "1,1,1,1");
        NextFrame(module);
    }

    // What the renderer's last frame start took from the scene.
    static std::size_t Lights(RayTracer& module) { return module.GetRenderer()->GetSceneLights().size(); }
    static const BVHInstance* Instance(RayTracer& module, std::uint32_t nodeID)
    {
        const auto& instances = module.GetRenderer()->GetTop().GetInstances();
        return nodeID < instances.size() && instances[nodeID].material ? &instances[nodeID] : nullptr;
    }
    static EventPtr Image(std::uint16_t sceneID, const char* file)
    {
        return NewEvent<Event::RENDER_IMAGE>(std::uint32_t(sceneID), RT_CAMERA, 16, 12, wxString(file), std::uint8_t(1),
                                             std::uint8_t(0), std::int32_t(-1), wxString());
    }

    std::uint32_t paint[2] = {NODE_ID_NONE, NODE_ID_NONE};
    std::uint32_t secondCube = NODE_ID_NONE;
};

TEST_F(SceneSwitch, ChangingTheSceneShowsItsGeometryMaterialsAndLights)
{
    auto module = Start();
    FirstFrame(*module);
    EXPECT_EQ(Lights(*module), 1u);
    ASSERT_NE(Instance(*module, RT_CUBE), nullptr);
    EXPECT_EQ(Instance(*module, RT_CUBE)->material->diffuse.x, 1.0f);

    SetParameter(*module, "sceneID", "1");
    EXPECT_EQ(module->GetShadow()->GetScene()->GetSceneID(), 1u);
    NextFrame(*module);
    EXPECT_EQ(Lights(*module), 2u);
    ASSERT_NE(Instance(*module, secondCube), nullptr);
    // Material 0 of scene 1 is green; the record built from scene 0's is not used again.
    EXPECT_EQ(Instance(*module, RT_CUBE)->material->diffuse.y, 1.0f);
    EXPECT_EQ(Instance(*module, RT_CUBE)->material->diffuse.x, 0.0f);
}

// An image asked for right after a scene change, before the next frame starts (the window is hidden,
// or the frame pacing waits), renders the new scene; the interrupted frame starts again on the new
// mirror, never on the one the change deleted (which AddressSanitizer would report).
TEST_F(SceneSwitch, AnImageRightAfterASceneChangeRendersTheNewScene)
{
    for (const bool shown : {true, false}) {
        host->hasWindow = true;
        auto module = Start(0, shown ? 0 : 1);
        FirstFrame(*module);
        ASSERT_EQ(Lights(*module), 1u);
        host->hasWindow = shown;
        SetParameter(*module, "sceneID", "1");
        Deliver(*module, Image(1, shown ? "shown.png" : "hidden.png"));
        EXPECT_EQ(Lights(*module), 2u) << (shown ? "shown" : "hidden");
        EXPECT_NE(Instance(*module, secondCube), nullptr);
        if (shown) {
            NextFrame(*module);
            EXPECT_EQ(Lights(*module), 2u);
        }
    }
    Pump();
    EXPECT_EQ(imageDone.size(), 2u);
}

// Settings given before an off-line image are the image's, although no displayed frame started between.
TEST_F(SceneSwitch, AnImageUsesEverySettingGivenBeforeIt)
{
    auto module = Start();
    FirstFrame(*module);
    SetParameter(*module, "maxRecursionDepth", "2");
    SetParameter(*module, "samplingStrategy", "Uniform 2x2");
    SetParameter(*module, "shadows", "0");
    Deliver(*module, Image(0, "settings.png"));
    const PathRenderer& renderer = *module->GetRenderer();
    EXPECT_EQ(renderer.GetMaxRecursionDepth(), 2);
    EXPECT_EQ(renderer.GetSamplingStrategy(), 2);
    EXPECT_FALSE(renderer.GetShadowsOn());
    EXPECT_EQ(renderer.GetDeferredCount(), 0u);
}

// A changed material is marked for rebuilding at the next frame start: the running frame's workers
// read the record while they shade.
TEST_F(SceneSwitch, AMaterialChangeWaitsForTheNextFrame)
{
    auto module = Start();
    FirstFrame(*module);
    const RTMaterial* record = Instance(*module, RT_CUBE)->material;
    ASSERT_EQ(record->diffuse.x, 1.0f);
    scene->GetMaterial(paint[0])->diffuse = {0, 0, 1, 1};
    Deliver(*module, NewEvent<Event::SCENE_MATERIAL_ADDED>(std::uint16_t(0), paint[0]));
    EXPECT_TRUE(record->flags & RTMaterial::UP_TO_DATE);
    EXPECT_EQ(record->diffuse.x, 1.0f);
    NextFrame(*module);
    EXPECT_EQ(Instance(*module, RT_CUBE)->material->diffuse.z, 1.0f);
}

// A master and a slave in one process, the kernel's queues carrying the requests and the results (the
// master listens for results itself, and for the requests, which it ignores, to compare with). The
// slave renders every tile the master asks for, and each is what the master renders for that request,
// bit for bit.
TEST_F(RayTracerModule, ASlaveRendersTheTilesItsMasterAsksFor)
{
    auto slaveHost = std::make_shared<FakeRayTracerHost>();
    slaveHost->hasWindow = false;
    auto master = Start(0, 0);
    auto slave = Start(0, 1, slaveHost);
    ASSERT_TRUE(master->initGL() && slave->initGL());
    ASSERT_TRUE(slave->IsSlave());
    for (std::int32_t type : {Event::RENDER_TILE_REQUEST, Event::RENDER_TILE_RESULT})
        Handler().RegisterListener(master->GetModuleID(), type);
    // One pass a tile: a merged answer asks for no more passes of its tile.
    SetParameter(*master, "remoteTiles", "2");
    SetParameter(*master, "samplesPerPixel", "1");
    for (RayTracer* module : {master.get(), slave.get()}) {
        SetParameter(*module, "samplingStrategy", "Uniform 1x1");
        Deliver(*module, NewEvent<Event::SCENE_BVH_OPTIMIZE>());   // both build their hierarchies
    }

    std::map<std::int32_t, RenderTileData> requests, results;   // by tile index, of one master frame
    std::int32_t frame = -1;
    tap = [&](const RayTracer& to, const Event& event) {
        const bool request = event.type == Event::RENDER_TILE_REQUEST;
        if (&to != master.get() || (!request && event.type != Event::RENDER_TILE_RESULT)) return;
        const RenderTileData& tile =
            request ? PayloadOf<Event::RENDER_TILE_REQUEST>(event).tile : PayloadOf<Event::RENDER_TILE_RESULT>(event).tile;
        if (tile.frame == frame) (request ? requests : results)[tile.tileIndex] = tile;
    };
    auto serve = [&] {
        return WaitUntil([&] {
            Pump();
            return !requests.empty() && results.size() == requests.size();
        });
    };
    // The first frames build the bottom hierarchies while they trace: the second ones count.
    for (int round = 0; round < 2; ++round) {
        requests.clear();
        results.clear();
        NextFrame(*master);
        frame = master->GetRenderer()->GetFrameNumber();
        ASSERT_TRUE(serve()) << "frame " << frame << ": the slave answered " << results.size() << " of "
                             << requests.size() << " requests";
    }
    PathRenderer& renderer = *master->GetRenderer();
    renderer.AbortFrame();
    renderer.WaitForFrame();
    for (auto& [index, request] : requests) {
        const RenderTileData& result = results.at(index);
        WorkerBuffers buffers;
        ASSERT_TRUE(renderer.RenderRequestedTile(request, buffers));
        ASSERT_TRUE(result.pixels && request.pixels);
        EXPECT_EQ(result.pixelCount, request.pixelCount);
        EXPECT_EQ(result.LOD, request.LOD);
        ASSERT_EQ(result.pixels->size(), request.pixels->size());
        EXPECT_EQ(0, std::memcmp(result.pixels->data(), request.pixels->data(), request.pixels->size() * sizeof(Vector4)))
            << "tile " << index;
        EXPECT_TRUE(std::any_of(result.pixels->begin(), result.pixels->end(), [](const Vector4& p) { return p.x > 0; }))
            << "tile " << index << " shows nothing";
    }
}

}  // namespace
}  // namespace KELO::Testing
