// A navigation module on its own thread moves the camera by input from another thread, while four
// threads read the camera as a renderer does, the event thread applies the module's camera requests and
// the test's thread serves the main queue as the GUI thread does. Run under ThreadSanitizer: every read
// and write of the camera must be ordered by the scene's locks.
#include "base_modules/navigation/navigationtesting.h"
#include "support/waituntil.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace KELO {
namespace {

using namespace Testing;

bool Finite(const Matrix4& m)
{
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(NavigationStress, RenderingReadsOfTheCameraRaceWithNothing)
{
    LogCapture log;
    Kernel& kernel = Kernel::Create(nullptr, "");
    ASSERT_TRUE(kernel.Init(2));
    EventHandler& events = *kernel.GetEventHandler();
    kernel.GetSceneManager()->CreateScene("stress", SCENE);
    CountedPtr<Scene> scene = kernel.GetSceneManager()->GetScene(SCENE);
    scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
    scene->Insert(CountedPtr<SceneNode>(new Camera("camera")), ROOT);
    scene->SetLocalMatrix(CAMERA, At(0, 0, 30));
    CountedPtr<GeometryNode> cube(new GeometryNode("cube"));
    cube->geometryID = scene->AddGeometry(UnitCube());
    scene->Insert(cube, ROOT);

    ParameterRegistry& parameters = kernel.GetParameters();
    for (const auto& [name, value] : {std::pair{"sceneID", "0"}, {"nodeID", "1"}, {"windowID", "3"}})
        parameters.Set(ParameterID("Navigation", name, "predef"), value, wxString());
    auto nav = std::make_shared<Navigation>(ModuleID(SERVER_MANIPULATOR, 0, 0), "Navigation", &kernel, nullptr);
    events.SetModuleResolver([nav](ModuleID id) -> std::shared_ptr<Module> { return id == nav->GetModuleID() ? nav : nullptr; });

    std::atomic<bool> done{false};
    std::thread moduleThread([nav] { nav->loop(); });
    std::atomic<long> reads{0};
    std::atomic<bool> broken{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!done.load()) {
                const CountedPtr<SceneNode> node = scene->GetNode(CAMERA);
                Matrix4 local;
                float values[3] = {};
                {
                    ReadLockGuard guard(*node);
                    const auto& camera = static_cast<const Camera&>(*node);
                    local = camera.localMatrix;
                    values[0] = camera.centerDistance;
                    values[1] = camera.fov;
                    values[2] = float(camera.perspective + camera.eye);
                }
                const Matrix4 world = scene->GetNodeWorldMatrix(CAMERA);
                const Matrix4 projection = scene->GetCameraProjection(CAMERA, 1.5f, false);
                const Vector3 center = scene->GetCameraCenter(CAMERA);
                if (!Finite(local) || !Finite(world) || !Finite(projection) || !std::isfinite(values[0] + values[1] + values[2]) ||
                    !std::isfinite(center.x + center.y + center.z))
                    broken = true;
                ++reads;
                std::this_thread::yield();   // the locks prefer readers: leave the writers a gap, as frames do
            }
        });

    // Drags, wheel steps, picks, field-of-view drags and stereo switches, in every style that has them,
    // from a thread of their own as the render window's input would come.
    std::atomic<bool> fed{false};
    std::thread input([&] {
        auto mouse = [&](MouseInput::Kind kind, int x, int y, Buttons held, int wheel = 0) {
            events.OnMouse(Mouse(kind, x, y, held, wheel).mouse);
        };
        auto set = [&](const char* name, const wxString& value) {
            parameters.Set(ParameterID("Navigation", name, "0"), value, wxString());
        };
        const char* styles[] = {"KELO", "Cinema4D", "Maya", "Virtual Design 2"};
        for (int round = 0; round < 200; ++round) {
            set("navigationStyle", styles[round % 4]);
            if (round % 4 == 1) events.OnKey(KeyDown(KEY_NUMPAD2).keyInput);   // Cinema4D's right drag: the FOV
            if (round % 4 == 2) set("zoomMaya", wxString::Format("%i", round));
            for (const Buttons& held : {LEFT, MIDDLE, RIGHT}) {
                const auto press = held.left ? MouseInput::LEFT_DOWN : held.middle ? MouseInput::MIDDLE_DOWN : MouseInput::RIGHT_DOWN;
                const auto release = held.left ? MouseInput::LEFT_UP : held.middle ? MouseInput::MIDDLE_UP : MouseInput::RIGHT_UP;
                mouse(MouseInput::MOTION, 100, 50, NONE);
                mouse(press, 100, 50, held);
                for (int step = 1; step <= 10; ++step) mouse(MouseInput::MOTION, 100 + (step % 4) * 3, 50 + (step % 3) * 2, held);
                mouse(release, 100, 50, NONE);
            }
            mouse(MouseInput::WHEEL, 100, 50, NONE, round % 2 ? 120 : -120);
            mouse(MouseInput::LEFT_DCLICK, 100, 50, LEFT);
            set("activeStereo", round % 2 ? "1" : "0");
            set("cameraCenterDistance", wxString::Format("%i", 20 + round % 7));
        }
        fed = true;
    });

    // This thread made the kernel: it is the GUI thread that serves the main queue, until everything
    // queued has reached the module (sanitizer builds are slow).
    const auto settled = [&] {
        return fed.load() && nav->GetQueue().IsEmpty() && events.SecondQueue().IsEmpty() && events.MainQueue().IsEmpty() &&
               reads.load() > 100;
    };
    EXPECT_TRUE(Testing::WaitUntil(
        [&] {
            events.ProcessMainQueue();
            return settled();
        },
        std::chrono::seconds(120)));
    input.join();
    nav->GetQueue().Push(Event::CreateQuit());
    moduleThread.join();
    done = true;
    for (std::thread& reader : readers) reader.join();

    EXPECT_FALSE(broken.load());
    const Matrix4 world = scene->GetNodeWorldMatrix(CAMERA);
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(Length({world[4 * row], world[4 * row + 1], world[4 * row + 2]}), 1, 1e-3f) << "row " << row;
    events.SetModuleResolver(nullptr);
    nav.reset();
    Kernel::Destroy();
}

}  // namespace
}  // namespace KELO
