/*
 * Runs a real kernel on a temporary application folder and checks how modules are found, started,
 * fed with events and released. The fixture builds the kernel before each test, with an echo
 * module behind the built-in name "SceneGraph", and takes it down afterwards. A test asks the
 * server or the kernel for a module by name or wildcard, gets back an ID, and uses that ID to
 * fetch or release the instance. Events reach a module asynchronously, so results are polled with
 * a time limit. Failures are read from the captured log.
 */
#include "kernel/builtinmodules.h"
#include "kernel/event.h"
#include "kernel/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/module.h"
#include "kernel/managers.h"
#include "kernel/serverbase.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace KELO {
namespace {

// Instances built and not yet destroyed. It is atomic because the last reference may be dropped on
// a module's own thread.
std::atomic<int> liveTestModules{0};
std::atomic<bool> releaseStubborn{false};

// A built-in stand-in: counts the records it receives.
class EchoModule : public Module {
public:
    EchoModule(const ModuleID& id, const wxString& name, Kernel* kernel) : Module(id, name, 0, kernel)
    {
        ++liveTestModules;
        // Without this registration a distributed COMMAND_EXECUTE would not be addressed to the
        // module and the count would stay 0.
        kernel->GetEventHandler()->RegisterListener(moduleID, Event::COMMAND_EXECUTE);
    }
    ~EchoModule() override { --liveTestModules; }
    void processEvent(Event* event) override
    {
        Module::processEvent(event);
        // The base class sees each event first; only COMMAND_EXECUTE is counted, so other events
        // cannot disturb an expected count of 1.
        if (event->type == Event::COMMAND_EXECUTE) ++received;
    }
    std::atomic<int> received{0};
};

// Ignores every request to stop until the test lets it go.
class StubbornModule : public EchoModule {
public:
    using EchoModule::EchoModule;
    // Blocks the calling thread, looking at the flag every 5 ms. A test that starts this module
    // has to set releaseStubborn to true, or the loop never ends.
    void onStop() override
    {
        while (!releaseStubborn) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

Module* MakeEcho(const ModuleID& id, const wxString& name, Kernel* kernel) { return new EchoModule(id, name, kernel); }
Module* MakeStubborn(const ModuleID& id, const wxString& name, Kernel* kernel) { return new StubbornModule(id, name, kernel); }
// Throws a plain string rather than a std::exception, so a handler for std::exception alone would
// miss it.
Module* MakeThrowing(const ModuleID&, const wxString&, Kernel*) { throw "out of coffee"; }

class ModuleServerTest : public testing::Test {
protected:
    // The modules folder has to exist before the kernel starts and before InstallLibrary copies
    // into it. The factory is registered after Init, so the server has to look factories up when a
    // module is run.
    void SetUp() override
    {
        std::filesystem::create_directories(appDir.Path() / "modules");
        Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
        Kernel::Get()->Init(1);
        RegisterBuiltinModule("SceneGraph", MakeEcho);
    }
    void TearDown() override
    {
        Kernel::Destroy();
        // Factories and the wait limit belong to no kernel object and would carry over into the
        // next test. They are reset only after the kernel, which may still use them, is gone.
        for (const char* name : BUILTIN_MODULE_NAMES) RegisterBuiltinModule(name, nullptr);
        ModuleHandleBase::SetWaitLimit(10000);
    }
    GeneralManager& Server() { return *Kernel::Get()->GetGeneralManager(); }
    // copy_file throws if the target exists, so each flavour can be installed once per test.
    void InstallLibrary(const char* flavour)
    {
        const std::string name = std::string("TestLib") + flavour + ".so";
        std::filesystem::copy_file(std::string(KELO_TEST_MODULES_DIR) + "/" + name, appDir.Path() / "modules" / name);
    }
    // Empties the main queue and returns the event types in order of arrival. The type is read
    // before ReleaseEvent, since the event must not be touched afterwards.
    std::vector<std::int32_t> MainQueueTypes()
    {
        std::vector<std::int32_t> types;
        while (Event* e = Kernel::Get()->GetEventHandler()->MainQueue().Pop(0)) {
            types.push_back(e->type);
            ReleaseEvent(e);
        }
        return types;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the folder
    // object outlives the kernel that works in it.
    Testing::TempDir appDir;
};

TEST_F(ModuleServerTest, BuiltinsAreFoundByNameAndWildcardAndNumbered)
{
    EXPECT_EQ(Server().HandleCount(), BUILTIN_MODULE_COUNT);
    const ModuleID first = Server().RunModule("Scene", false);   // "Scene" alone matches nothing, "Scene*" does
    ASSERT_FALSE(first.IsNone());
    EXPECT_EQ(first.ToString(), "4:12:4095");
    EXPECT_EQ(Server().RunModule("*Graph*", false).ToString(), "4:12:4096");
    EXPECT_TRUE(Server().RunModule("Nav", false).IsNone());   // no factory for the navigation module here
    // Instance numbers here start at 4095, so 0 belongs to no instance and gives null.
    EXPECT_EQ(Server().GetModuleInstance(ModuleID(SERVER_GENERAL, 12, 0)), nullptr);

    auto module = std::dynamic_pointer_cast<EchoModule>(Server().GetModuleInstance(first));
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetName(), "SceneGraph");
    Kernel::Get()->GetEventHandler()->DistributeEvent(NewEvent<Event::COMMAND_EXECUTE>(wxString("hello")));
    // The module handles the event on another thread, hence up to 2000 waits of 1 ms; the loop
    // ends early once the event is counted.
    for (int i = 0; i < 2000 && module->received == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(module->received, 1);

    std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> found;
    EXPECT_TRUE(Server().FindModuleInstances(found, "SceneGraph", 0xFFFF));
    EXPECT_EQ(found.size(), 2u);
    // Both shared pointers to the instance, this one and the one in the result list, are dropped
    // so that the test does not keep it alive past the release.
    module.reset();
    found.clear();

    // Throws away the events left from starting the modules, so that the next reading holds only
    // those of the release.
    MainQueueTypes();
    Kernel::Get()->ReleaseModule(first);
    EXPECT_EQ(Server().GetModuleInstance(first), nullptr);
    EXPECT_EQ(MainQueueTypes(), (std::vector<std::int32_t>{Event::PARAM_REMOVE, Event::GUI_PARAMS_REMOVE, Event::MODULE_RELEASED}));
    // Numbers are never reused.
    EXPECT_EQ(Server().RunModule("SceneGraph", false).ToString(), "4:12:4097");
}

TEST_F(ModuleServerTest, ConstructorThatThrowsIsLoggedAndForbidden)
{
    Testing::LogCapture log;
    RegisterBuiltinModule("SceneGraph", MakeThrowing);
    EXPECT_TRUE(Server().RunModule("SceneGraph", false).IsNone());
    EXPECT_TRUE(log.Has("Module crashed in constructor <out of coffee> SceneGraph", 1));
    EXPECT_TRUE(log.Has("<ModuleHandle>Module instance creation failed", 1));
    EXPECT_TRUE(log.Has("<GeneralManager> module 'SceneGraph' is invalid, adding to forbidden list", 2));
    EXPECT_TRUE(Kernel::Get()->IsModuleForbidden("SceneGraph"));
    RegisterBuiltinModule("SceneGraph", MakeEcho);
    EXPECT_TRUE(Server().RunModule("SceneGraph", false).IsNone());   // forbidden from now on
    // Lifts the ban; registering a working factory was not enough by itself.
    Kernel::Get()->UseModule("SceneGraph");
    EXPECT_FALSE(Server().RunModule("SceneGraph", false).IsNone());
}

TEST_F(ModuleServerTest, LibraryModulesAreLoadedFoundAndReleased)
{
    Testing::LogCapture log;
    InstallLibrary("GOOD");
    InstallLibrary("NORELEASE");
    // The library arrived after the server's first scan: the failed lookup scans again.
    const ModuleID id = Kernel::Get()->RunModule("testlibg*");
    ASSERT_FALSE(id.IsNone());
    // Library modules are numbered after the built-in ones, so the first gets the index equal to
    // their count. The lower-case pattern also shows that lookup ignores case.
    EXPECT_EQ(id.ModuleIndex(), BUILTIN_MODULE_COUNT);
    EXPECT_TRUE(log.Contains("<GeneralManager>2 modules added"));
    EXPECT_TRUE(log.Contains("<ModuleHandle>Loaded '"));
    auto module = Kernel::Get()->GetModule(id);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetName(), "LibraryModule");
    EXPECT_EQ(module->getDescription(), "Library test module");

    Kernel::Get()->GetEventHandler()->DistributeEvent(NewEvent<Event::COMMAND_EXECUTE>(wxString("ping")));
    ParameterRegistry& params = Kernel::Get()->GetParameters();
    for (int i = 0; i < 2000 && params.Get(ParameterID("LibraryModule", "received", "0")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(params.Get(ParameterID("LibraryModule", "received", "0")), "ping");

    // The destructor's parameter is read straight after the release, so the test must not hold the
    // last reference.
    module.reset();
    Kernel::Get()->ReleaseModule(id);
    EXPECT_EQ(params.Get(ParameterID("LibraryModule", "destroyed", "0")), "1");

    // A library without its release entry cannot hand out instances it could never take back.
    EXPECT_TRUE(Kernel::Get()->RunModule("TestLibNORELEASE").IsNone());
    EXPECT_TRUE(log.Contains("library does not provide release function"));
}

TEST_F(ModuleServerTest, LibraryFailuresAreReported)
{
    Testing::LogCapture log;
    InstallLibrary("THROWS");
    InstallLibrary("MISMATCH");
    Server().ScanModules(Server().FolderPath());
    EXPECT_TRUE(Server().RunModule("TestLibTHROWS", false).IsNone());
    EXPECT_TRUE(log.Contains("Module crashed in constructor <library refuses> "));
    EXPECT_TRUE(Server().RunModule("TestLibMISMATCH", false).IsNone());
    EXPECT_TRUE(log.Has("<ModuleHandle>Module version incompatible, update needed", 1));
}

TEST_F(ModuleServerTest, LibrariesEndingInUnderscoreDAreSkipped)
{
    InstallLibrary("GOOD");
    std::filesystem::copy_file(appDir.Path() / "modules" / "TestLibGOOD.so", appDir.Path() / "modules" / "Debug_d.so");
    std::filesystem::copy_file(appDir.Path() / "modules" / "TestLibGOOD.so", appDir.Path() / "modules" / "Debug_D.so");
    // Three files are present but two are added: "Debug_d" is skipped while "Debug_D" is not, so
    // the suffix test is case-sensitive. A second scan adds nothing, as known libraries are not
    // counted again.
    EXPECT_EQ(Server().ScanModules(Server().FolderPath()), 2);
    EXPECT_EQ(Server().ScanModules(Server().FolderPath()), 0);
    EXPECT_EQ(Server().FindModuleIndices("DEBUG*").size(), 1u);
}

TEST_F(ModuleServerTest, ModuleThatIgnoresStopIsForceReleasedSafely)
{
    Testing::LogCapture log;
    // Shortens the wait from the 10000 that TearDown restores, so the test need not sit through
    // the full limit.
    ModuleHandleBase::SetWaitLimit(2500);
    releaseStubborn = false;
    RegisterBuiltinModule("SceneGraph", MakeStubborn);
    const int before = liveTestModules;
    const ModuleID id = Server().RunModule("SceneGraph", false);
    ASSERT_FALSE(id.IsNone());
    Kernel::Get()->ReleaseModule(id);
    EXPECT_TRUE(log.Contains("<ModuleHandle>Waiting 1 seconds for 'SceneGraph (4:12:4095)' module's detached thread to finish"));
    EXPECT_TRUE(log.Has("<ModuleHandle>Module has not finished in time, forcing release", 2));
    EXPECT_EQ(Server().GetModuleInstance(id), nullptr);
    // The forced release only makes the ID unknown to the server. Destroying the object now would
    // pull it from under the thread still looping in onStop.
    EXPECT_EQ(liveTestModules, before + 1);   // still alive: its thread is still inside it
    releaseStubborn = true;
    for (int i = 0; i < 5000 && liveTestModules != before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(liveTestModules, before);   // its thread let it go when it ended
}

TEST_F(ModuleServerTest, NewInstanceStartsWithTheLogLevel)
{
    const unsigned long saved = GetLogLevel();
    SetLogLevel(3);
    // Index 12 is SceneGraph, as in the ID 4:12:4095.
    auto handle = Server().HandleAt(12);
    const std::uint16_t number = handle->CreateInstance();
    ASSERT_NE(number, ModuleHandleBase::NO_INSTANCE);
    // The log level must come before any other event, so the first one popped is checked.
    Event* first = handle->GetInstance(number)->GetQueue().Pop(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, Event::LOG_LEVEL_SET);
    EXPECT_EQ(PayloadOf<Event::LOG_LEVEL_SET>(*first).level, 3);
    ReleaseEvent(first);
    SetLogLevel(saved);
}

TEST_F(ModuleServerTest, UnknownServerTypesAreReported)
{
    Testing::LogCapture log;
    // The first part of an ID selects the server, 4 being the general one. None of these three has
    // a server, so the lookup gives null and logs the ID, such as 5:0:0.
    for (std::uint32_t type : {0u, 5u, 15u}) {
        EXPECT_EQ(Kernel::Get()->GetModule(ModuleID(type, 0, 0)), nullptr);
        EXPECT_TRUE(log.Has("<Kernel>Unknown module server type, module ID '" + ModuleID(type, 0, 0).ToString().utf8_string() + "'", 1));
    }
    EXPECT_TRUE(Kernel::Get()->RunModule("NoSuchModule").IsNone());
    EXPECT_TRUE(log.Has("<Kernel::RunModule>Module 'NoSuchModule' could not be started", 1));
}

}  // namespace
}  // namespace KELO
