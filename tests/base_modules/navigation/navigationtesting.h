#pragma once
// Navigation tests: a headless kernel whose queues the test serves itself, a scene with a camera, and a
// Navigation module bound to them that the test feeds with the kernel's plain input records. Pump runs
// everything the module posted through the kernel's dispatcher and back into the module, as the GUI
// thread, the event thread and the module's own loop would, so parameter round trips happen as in the
// program, only in a fixed order.

#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/params/parameterregistry.h"
#include "navigation/navigation.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace KELO::Testing {

constexpr float PI = 3.14159265358979f;
constexpr std::uint16_t SCENE = 0;
constexpr std::uint32_t ROOT = 0;
constexpr std::uint32_t CAMERA = 1;
constexpr std::uint32_t CUBE = 2;
constexpr std::uint16_t WINDOW = 3;
constexpr int WINDOW_WIDTH = 200;
constexpr int WINDOW_HEIGHT = 100;

class FakeShortcuts : public NavigationShortcuts {
public:
    bool Register(int keyCode, std::uint32_t modifiers, int ownerTag, const wxString& ownerName,
                  const wxString& description) override
    {
        calls.push_back(wxString::Format("register %i %u %i ", keyCode, unsigned(modifiers), ownerTag) + ownerName + " / " +
                        description);
        return true;
    }
    void Unregister(int keyCode, std::uint32_t modifiers, int ownerTag) override
    {
        calls.push_back(wxString::Format("unregister %i %u %i", keyCode, unsigned(modifiers), ownerTag));
    }
    std::vector<wxString> calls;
};

class FakeNavigationHost : public NavigationHost {
public:
    bool GetWindowSize(std::uint16_t windowID, int& w, int& h) override
    {
        if (!hasWindow || windowID != WINDOW) return false;
        w = width;
        h = height;
        return true;
    }
    std::uint64_t NowMicroseconds() override { return now; }
    NavigationShortcuts* GetShortcuts() override { return shortcuts; }
    std::size_t CountOtherInstances(const wxString& moduleName, ModuleID) override
    {
        askedFor.push_back(moduleName);
        return otherInstances;
    }

    bool hasWindow = true;
    int width = WINDOW_WIDTH;
    int height = WINDOW_HEIGHT;
    std::uint64_t now = 1000000;
    NavigationShortcuts* shortcuts = nullptr;
    std::size_t otherInstances = 0;
    std::vector<wxString> askedFor;
};

// One input record for the module.
struct Input {
    bool key = false;
    MouseInput mouse;
    KeyInput keyInput;
};

struct Buttons {
    bool left = false, middle = false, right = false;
};
inline constexpr Buttons NONE{};
inline constexpr Buttons LEFT{true, false, false};
inline constexpr Buttons MIDDLE{false, true, false};
inline constexpr Buttons RIGHT{false, false, true};
inline constexpr Buttons MIDDLE_LEFT{true, true, false};
inline constexpr Buttons MIDDLE_RIGHT{false, true, true};

inline Input Mouse(MouseInput::Kind kind, int x, int y, Buttons held, int wheel = 0, int window = WINDOW)
{
    Input in;
    in.mouse.kind = kind;
    in.mouse.id = window;
    in.mouse.x = x;
    in.mouse.y = y;
    in.mouse.leftDown = held.left;
    in.mouse.middleDown = held.middle;
    in.mouse.rightDown = held.right;
    in.mouse.wheelRotation = wheel;
    return in;
}
// The button's press at (x, y), with the buttons held after it.
inline Input Press(MouseInput::Kind kind, int x, int y, Buttons held) { return Mouse(kind, x, y, held); }
inline Input Move(int x, int y, Buttons held = NONE) { return Mouse(MouseInput::MOTION, x, y, held); }
inline Input Wheel(int rotation, int x = 100, int y = 50) { return Mouse(MouseInput::WHEEL, x, y, NONE, rotation); }

inline Input Key(KeyInput::Kind kind, int keyCode, std::uint32_t unicode = 0, int window = WINDOW)
{
    Input in;
    in.key = true;
    in.keyInput.kind = kind;
    in.keyInput.id = window;
    in.keyInput.keyCode = keyCode;
    in.keyInput.unicodeKey = unicode;
    return in;
}
inline Input KeyDown(int keyCode, std::uint32_t unicode = 0) { return Key(KeyInput::KEY_DOWN, keyCode, unicode); }
inline Input KeyUp(int keyCode, std::uint32_t unicode = 0) { return Key(KeyInput::KEY_UP, keyCode, unicode); }

// The keys held, then a drag with the button from (100, 50) through the motions, each from the point
// before.
inline std::vector<Input> Drag(std::initializer_list<int> keys, MouseInput::Kind press, Buttons held,
                               std::initializer_list<NavigationPoint> motions)
{
    std::vector<Input> out{Move(100, 50)};
    for (int key : keys) out.push_back(KeyDown(key));
    out.push_back(Press(press, 100, 50, held));
    NavigationPoint at{100, 50};
    for (NavigationPoint m : motions) {
        at = {at.x + m.x, at.y + m.y};
        out.push_back(Move(at.x, at.y, held));
    }
    return out;
}

// A world matrix from its axes and position, for the closed forms the tests expect.
inline Matrix4 Pose(const Vector3& right, const Vector3& up, const Vector3& back, const Vector3& position)
{
    Matrix4 m;
    const Vector3 rows[4] = {right, up, back, position};
    for (int i = 0; i < 4; ++i) {
        m[4 * i] = rows[i].x;
        m[4 * i + 1] = rows[i].y;
        m[4 * i + 2] = rows[i].z;
    }
    return m;
}
inline Matrix4 At(float x, float y, float z) { return Pose({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}); }
// A camera turned by angle about the vertical through center, at radius from it (looking at it when
// the camera started on the +Z side looking down -Z).
inline Matrix4 YawedAbout(float angle, const Vector3& center, float radius)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return Pose({c, 0, -s}, {0, 1, 0}, {s, 0, c}, center + Vector3{radius * s, 0, radius * c});
}
// The same for a turn about the camera's horizontal axis (-X for the starting camera).
inline Matrix4 PitchedAbout(float angle, const Vector3& center, float radius)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return Pose({1, 0, 0}, {0, c, -s}, {0, s, c}, center + Vector3{0, radius * s, radius * c});
}

inline ::testing::AssertionResult MatrixNear(const Matrix4& actual, const Matrix4& expected, float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i) {
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure() << "element " << i << ": " << actual[i] << " instead of " << expected[i]
                                                 << "\nactual:\n"
                                                 << actual.ToString().ToStdString() << "expected:\n"
                                                 << expected.ToString().ToStdString();
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult VectorNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f)
{
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.ToString().ToStdString() << " instead of "
                                         << expected.ToString().ToStdString();
}

// A square of side 2 * half in the plane y = height, facing up.
inline CountedPtr<GeometryTriangles> Floor(float half, float height)
{
    CountedPtr<GeometryTriangles> floor(new GeometryTriangles(NODE_ID_NONE));
    floor->vertices = {{-half, height, -half}, {half, height, -half}, {half, height, half}, {-half, height, half}};
    floor->indices = {0, 2, 1, 0, 3, 2};
    floor->primitives = {{0, GeometryTriangles::TRI_LIST}};
    return floor;
}

// The cube from (-1, -1, -1) to (1, 1, 1).
inline CountedPtr<GeometryTriangles> UnitCube()
{
    CountedPtr<GeometryTriangles> cube(new GeometryTriangles(NODE_ID_NONE));
    for (int corner = 0; corner < 8; ++corner)
        cube->vertices.push_back({corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 1.0f : -1.0f});
    const std::uint32_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& face : faces)
        for (std::uint32_t index : {face[0], face[1], face[2], face[0], face[2], face[3]}) cube->indices.push_back(index);
    cube->primitives = {{0, GeometryTriangles::TRI_LIST}};
    return cube;
}

// Scene 0: the root (0), the camera (1) at (0, 0, 30) looking down -Z with its orbit centre at the
// origin, and a cube (2) around the origin. The module sees window 3, 200 x 100 pixels.
class NavigationFixture : public testing::Test {
protected:
    NavigationFixture()
    {
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        // The test serves the second queue itself, in order.
        Handler().StopThreads();
        Handler().SetModuleResolver([this](ModuleID id) -> std::shared_ptr<Module> {
            return nav && nav->GetModuleID() == id ? nav : nullptr;
        });
        kernel->GetSceneManager()->CreateScene("nav", SCENE);
        scene = kernel->GetSceneManager()->GetScene(SCENE);
        scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
        CountedPtr<Camera> camera(new Camera("camera"));
        scene->Insert(camera, ROOT);
        scene->SetLocalMatrix(CAMERA, At(0, 0, 30));
        AddGeometry("cube", UnitCube(), ROOT);
        host = std::make_shared<FakeNavigationHost>();
    }
    ~NavigationFixture() override
    {
        nav.reset();
        Kernel::Destroy();
    }

    EventHandler& Handler() { return *kernel->GetEventHandler(); }
    ParameterRegistry& Parameters() { return kernel->GetParameters(); }

    std::uint32_t AddGeometry(const wxString& name, CountedPtr<GeometryTriangles> mesh, std::uint32_t parent)
    {
        CountedPtr<GeometryNode> node(new GeometryNode(name));
        node->geometryID = scene->AddGeometry(mesh);
        return scene->Insert(node, parent);
    }

    // Presets for the module's bindings (as the render manager sets them), then the module; its first
    // run step puts the pivot at the scene's centre. The queues are emptied of what construction posted.
    void Start(const wxString& style = wxString(), std::uint32_t node = CAMERA)
    {
        SetPreset("sceneID", "0");
        SetPreset("nodeID", wxString::Format("%u", unsigned(node)));
        SetPreset("windowID", wxString::Format("%u", unsigned(WINDOW)));
        if (!style.empty()) SetPreset("navigationStyle", style);
        nav = std::make_shared<Navigation>(ModuleID(SERVER_MANIPULATOR, 0, 0), "Navigation", kernel, host);
        nav->run();
        Pump();
        startup = main;
        main.clear();
        second.clear();
    }
    // Releases the module as its server would, parameters included.
    void Stop()
    {
        nav.reset();
        Parameters().Remove(ParameterID("Navigation", "*", "0"));
        Pump();
    }
    void SetPreset(const wxString& name, const wxString& value)
    {
        Parameters().Set(ParameterID("Navigation", name, "predef"), value, wxString());
    }
    static ParameterID ID(const wxString& name) { return ParameterID("Navigation", name, "0"); }

    void Feed(const Input& in)
    {
        Deliver(in.key ? NewEvent<Event::INPUT_KEY>(in.keyInput) : NewEvent<Event::INPUT_MOUSE>(in.mouse));
    }
    void Feed(std::initializer_list<Input> inputs)
    {
        for (const Input& in : inputs) Feed(in);
    }
    void Feed(const std::vector<Input>& inputs)
    {
        for (const Input& in : inputs) Feed(in);
    }
    void Deliver(EventPtr event) { nav->processEvent(event.get()); }
    // A parameter set as the console or the page would, with everything it causes.
    void SetParameter(const wxString& name, const wxString& value)
    {
        Parameters().Set(ID(name), value, wxString());
        Pump();
    }
    // Presses a page button: its parameter goes one up.
    void PressButton(const wxString& name)
    {
        long count = 0;
        Parameters().Get(ID(name)).ToLong(&count);
        SetParameter(name, wxString::Format("%li", count + 1));
    }

    // Serves both kernel queues and the module's own until all are empty; false when that never
    // happens (records that keep causing each other). Texts of the records taken from the kernel's
    // queues are kept in main and second.
    bool Pump(int limit = 10000)
    {
        for (int steps = 0; steps < limit; ++steps) {
            if (EventPtr event = Handler().MainQueue().Pop(0)) {
                main.push_back(Describe(*event));
                KernelEventDispatch(*kernel, *event);
                Handler().DistributeEvent(std::move(event));
            } else if (EventPtr event = Handler().SecondQueue().Pop(0)) {
                second.push_back(Describe(*event));
                KernelEventDispatch(*kernel, *event);
                Handler().DistributeEvent(std::move(event));
            } else if (EventPtr event = nav ? nav->GetQueue().Pop(0) : nullptr) {
                nav->processEvent(event.get());
            } else {
                return true;
            }
        }
        return false;
    }

    static std::string Describe(const Event& event)
    {
        std::string text = Event::TypeName(event.type);
        switch (event.type) {
        case Event::PARAM_SET:
        case Event::PARAM_REGISTER: {
            const auto& p = PayloadOf<Event::PARAM_SET>(event);
            return text + " " + p.id.name.ToStdString() + "=" + p.text.ToStdString();
        }
        case Event::PARAM_CHANGED: {
            const auto& p = PayloadOf<Event::PARAM_CHANGED>(event);
            return text + " " + p.id.name.ToStdString() + "=" + p.value.ToStdString();
        }
        case Event::GUI_PARAM_REGISTER: {
            const auto& p = PayloadOf<Event::GUI_PARAM_REGISTER>(event);
            return text + " " + p.info.id.name.ToStdString() + "=" + p.value.ToStdString();
        }
        case Event::GUI_PARAMS_REMOVE:
            return text + " " + PayloadOf<Event::GUI_PARAMS_REMOVE>(event).id.ToString().ToStdString();
        case Event::SCENE_CAMERA_PARAMETERS_SET: {
            const auto& p = PayloadOf<Event::SCENE_CAMERA_PARAMETERS_SET>(event);
            return text + wxString::Format(" %u %u %g %g %g %i", unsigned(p.sceneID), unsigned(p.cameraID),
                                           double(p.nearPlane), double(p.farPlane), double(p.fov), int(p.upFix))
                              .ToStdString();
        }
        case Event::SCENE_NODE_PICKED: {
            const auto& p = PayloadOf<Event::SCENE_NODE_PICKED>(event);
            return text + wxString::Format(" %u %u", unsigned(p.sceneID), unsigned(p.hit.nodeID)).ToStdString();
        }
        case Event::WINDOW_FULLSCREEN_SET: {
            const auto& p = PayloadOf<Event::WINDOW_FULLSCREEN_SET>(event);
            return text + wxString::Format(" %u %i %i %i %i %i %u", unsigned(p.windowID), p.mode, p.x, p.y, p.width,
                                           p.height, unsigned(p.colour))
                              .ToStdString();
        }
        case Event::WINDOW_FULLSCREEN_TOGGLE:
            return text + " " + std::to_string(PayloadOf<Event::WINDOW_FULLSCREEN_TOGGLE>(event).windowID);
        case Event::RENDER_SERVER_SET: {
            const auto& p = PayloadOf<Event::RENDER_SERVER_SET>(event);
            return text + wxString::Format(" %u %u", unsigned(p.windowID), unsigned(p.nodeID)).ToStdString();
        }
        case Event::SCENE_RENDER: {
            const auto& p = PayloadOf<Event::SCENE_RENDER>(event);
            return text + wxString::Format(" %u %u %u %u", unsigned(p.sceneID), unsigned(p.cameraID), unsigned(p.windowID),
                                           unsigned(p.stereo))
                              .ToStdString();
        }
        default:
            return text;
        }
    }
    // The records of one type, by their texts.
    static std::vector<std::string> Of(const std::vector<std::string>& records, const std::string& type)
    {
        std::vector<std::string> out;
        for (const std::string& r : records)
            if (r.compare(0, type.size(), type) == 0 && (r.size() == type.size() || r[type.size()] == ' '))
                out.push_back(r);
        return out;
    }

    Matrix4 CameraWorld() const { return scene->GetNodeWorldMatrix(CAMERA); }
    Camera& TheCamera() const { return static_cast<Camera&>(*scene->GetNode(CAMERA)); }
    float CenterDistance() const { return TheCamera().centerDistance; }

    LogCapture log;   // before the kernel, so its log goes here
    Kernel* kernel = nullptr;
    CountedPtr<Scene> scene;
    std::shared_ptr<FakeNavigationHost> host;
    std::shared_ptr<Navigation> nav;
    std::vector<std::string> main, second;
    std::vector<std::string> startup;   // what the main queue carried while the module started
};

// One row of a style's table: the page buttons pressed first, the input, and where the camera ends,
// starting at (0, 0, 30) looking at the origin, with the pivot at pivot.
struct StyleCase {
    const char* name;
    const char* style;
    std::vector<const char*> presses;
    std::vector<Input> inputs;
    Matrix4 expected;
    Vector3 pivot{0, 0, 0};
};

class NavigationStyle : public NavigationFixture, public testing::WithParamInterface<StyleCase> {};

inline std::string StyleCaseName(const testing::TestParamInfo<StyleCase>& info) { return info.param.name; }

// Where the camera's ray through the window pixel (x, 50) meets the cube's front face (z = 1), for
// 0 < |x - 100| small: the vertical field of view is 45 degrees and the window twice as wide as high.
inline Vector3 FrontFaceAt(int x)
{
    const float nx = (2.0f * float(x) / float(WINDOW_WIDTH) - 1) * std::tan(PI / 8) * 2;
    return {29 * nx, 0, 1};
}

// The camera fitted to the cube, looking down -Z.
inline Matrix4 FittedToCube() { return At(0, 0, 2 * std::sqrt(3.0f)); }

}  // namespace KELO::Testing
