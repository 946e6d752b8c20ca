// Camera and rig operations on one rig from several threads at once. Some of them hold a rig camera's
// lock while they change it and then pass planes on to the screens (generic projection, parameters,
// fits), others hold the carpets lock while they lock the screens one by one (offsets, tracking,
// eye separation), and renderers lock the cameras to recompute projections. A lock taken the other way
// round by any of them shows up as a hang (the test's time-out), a field written without its lock in
// ThreadSanitizer.
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <random>
#include <thread>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::Node;

constexpr int ROUNDS = 10000;
constexpr std::uint32_t RIG = 1;
constexpr std::uint32_t FIRST_SCREEN = 2;
constexpr std::uint32_t SCREENS = 3;

TEST(SceneCamerasStress, RigOperationsFromSeveralThreadsNeverWaitForEachOther)
{
    Testing::SceneEvents events;
    auto listener = events.Listen({Event::SCENE_CAMERA_CHANGED});   // records pile up; the listener never reads
    CountedPtr<Scene> scene = Testing::NewScene(0, "rig", events.Handler());
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->Insert(Node<Camera>("rig"), 0);
    for (std::uint32_t i = 0; i < SCREENS; ++i) {
        auto screen = Node<Camera>("screen");
        screen->perspective = Camera::PERSPECTIVE_GENERIC;
        scene->Insert(screen, RIG);
        scene->SetLocalMatrix(screen->id.load(), Matrix4::Rotation({0, 1, 0}, 0.5f * float(i)));
    }
    auto shape = Node<GeometryNode>("shape");
    shape->geometryID = scene->AddGeometry(Testing::Cube());
    scene->Insert(shape, 0);
    scene->AddCarpet(RIG, 0, 0.06f, 1);

    std::latch start(6);
    std::atomic<int> finite{0};
    auto run = [&](unsigned seed, auto step) {
        return std::thread([&, seed, step] {
            std::mt19937 random(seed);
            start.arrive_and_wait();
            for (int round = 0; round < ROUNDS; ++round) step(random, round);
        });
    };
    auto between = [](std::mt19937& random, float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    std::vector<std::thread> threads;
    threads.push_back(run(1, [&](std::mt19937& random, int round) {
        const std::uint32_t camera = round % 4 ? RIG : FIRST_SCREEN;
        scene->SetGenericProjection(camera, between(random, 0.1f, 1), between(random, 10, 100), {0, 0, 0},
                                    Camera::EYE_STEREO, 0.06f, {-1, -1, -2}, {1, -1, -2}, {-1, 1, -2}, {1, 0, 0},
                                    {0, 0, -1});
    }));
    threads.push_back(run(2, [&](std::mt19937& random, int round) {
        if (round % 2)
            scene->UpdateCarpetOffset(RIG, {between(random, -1, 1), 0, between(random, -1, 1)});
        else
            scene->UpdateCarpetTracking(1, {between(random, -1, 1), 1.7f, 0}, Matrix4::Rotation({0, 1, 0}, 0.1f));
    }));
    threads.push_back(run(3, [&](std::mt19937& random, int round) {
        switch (round % 4) {
        case 0: scene->SetCarpet(RIG, between(random, 0, 0.1f), round % 8 ? 0 : 1, 1); break;
        case 1: scene->SetCameraParameters(RIG, 0, 0, between(random, 0.1f, 1), between(random, 10, 100), 0, -1); break;
        case 2: scene->AddCarpet(RIG, 0, 0.06f, 1); break;
        default: scene->RemoveCarpet(RIG); scene->AddCarpet(RIG, round % 3 ? 0 : 1, 0.06f, 1); break;
        }
    }));
    threads.push_back(run(4, [&](std::mt19937&, int round) {
        const std::uint32_t camera = round % 2 ? RIG : FIRST_SCREEN + std::uint32_t(round) % SCREENS;
        if (round % 3 == 0) scene->ResetView(camera);
        else scene->FitCamera(camera, round % 3 == 2, NODE_ID_NONE);
    }));
    threads.push_back(run(5, [&](std::mt19937&, int round) {
        const Matrix4 p = scene->GetCameraProjection(FIRST_SCREEN + std::uint32_t(round) % SCREENS, 1.5f, round % 2);
        if (std::isfinite(p[0]) && std::isfinite(p[14])) ++finite;
        scene->GetViewDirection(RIG);
    }));
    threads.push_back(run(6, [&](std::mt19937& random, int round) {
        const std::uint32_t screen = FIRST_SCREEN + std::uint32_t(round) % SCREENS;
        if (round % 2) scene->SetLocalMatrix(screen, Matrix4::Rotation({0, 1, 0}, between(random, -1, 1)));
        else scene->SetEyeSeparation(screen, between(random, 0, 0.1f));
    }));
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(finite.load(), ROUNDS);
}

}  // namespace
}  // namespace KELO
