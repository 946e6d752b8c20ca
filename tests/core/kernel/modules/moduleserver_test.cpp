/*
 * Runs the kernel's module servers end to end: finding modules by name, loading libraries,
 * creating and numbering instances, running them on their threads and releasing them. The fixture
 * empties the process-wide table of built-in factories, puts an echo module under "SceneGraph" and
 * starts a kernel on a temporary folder. Modules report what happens to them as kernel parameters,
 * which tests poll because the reports come from other threads. Kernel-side effects are read from
 * the main queue, which reading empties, and from the captured log. Factories and the wait limit
 * outlive a kernel, so they are restored at the end.
 */
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/iomanager.h"
#include "kernel/kernel.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/managers.h"
#include "kernel/modules/module.h"
#include "kernel/modules/modulekinds.h"
#include "kernel/modules/serverbase.h"
#include "platform/dynamiclibrary.h"
#include "platform/platform.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace KELO {
namespace {

// What a test module reports: "<pool>.<what>.<instance>" in the kernel's parameters.
ParameterID Report(const wxString& pool, const char* what, std::uint32_t instance)
{
    return ParameterID(pool, what, wxString::Format("%u", unsigned(instance)));
}

// A built-in stand-in that behaves as the test library's module does: it reports the thread it runs on
// and the one it is destroyed on, the commands it receives, its stop and its end, and holds its thread in onStop while
// its "hold" parameter is "1" (a module that does not stop when asked).
class EchoModule : public Module {
public:
    // Listens from construction on, so a command distributed as soon as RunModule returns already
    // finds the instance.
    EchoModule(const ModuleID& id, const wxString& name, Kernel* kernel) : Module(id, name, 0, kernel)
    {
        kernel->GetEventHandler()->RegisterListener(moduleID, Event::COMMAND_EXECUTE);
    }
    // Runs on whichever thread lets go of the instance last, which is what the release tests tell
    // apart. Name and ID belong to the base class and are still valid here.
    ~EchoModule() override { Set("destroyed", ThreadText()); }
    void onStart() override { Set("thread", ThreadText()); }
    void onStop() override
    {
        // Polls the parameter, so a test ends the wait by setting "hold" to something else. The
        // wait is capped at one minute, and without a kernel Get returns empty text, which ends it
        // too.
        Testing::WaitUntil([this] { return Get("hold") != "1"; }, std::chrono::minutes(1));
        Set("stopped", "1");
    }
    void onDone() override { Set("done", "1"); }
    void processEvent(Event* event) override
    {
        Module::processEvent(event);
        if (event->type == Event::COMMAND_EXECUTE) Set("received", PayloadOf<Event::COMMAND_EXECUTE>(*event).commandLine);
    }

private:
    // Tests format their own thread's number the same way, since the reports are compared as text.
    static wxString ThreadText() { return wxString::Format("%lu", static_cast<unsigned long>(Platform::CurrentThreadID())); }
    wxString Get(const char* what) const
    {
        Kernel* kernel = GetKernel();
        return kernel ? kernel->GetParameters().Get(Report(name, what, moduleID.Instance())) : wxString();
    }
    void Set(const char* what, const wxString& value)
    {
        // The kernel is asked for at each report, and a module without one drops the report.
        if (Kernel* kernel = GetKernel()) kernel->GetParameters().Set(Report(name, what, moduleID.Instance()), value, "");
    }
};

Module* MakeEcho(const ModuleID& id, const wxString& name, Kernel* kernel) { return new EchoModule(id, name, kernel); }
// This and the next two factories throw a C string, a standard exception and an int. The first two
// carry a text for the log, the third has none to show.
Module* ThrowText(const ModuleID&, const wxString&, Kernel*) { throw "out of coffee"; }
Module* ThrowError(const ModuleID&, const wxString&, Kernel*) { throw std::runtime_error("no milk"); }
Module* ThrowOther(const ModuleID&, const wxString&, Kernel*) { throw 7; }

// The order in which instances are stopped and deleted.
std::mutex orderLock;
// Shared by the Ordered modules of one test. A test clears it before the step it measures, as it
// is not reset between tests.
std::vector<std::string> order;
void Note(const std::string& what)
{
    // Stops and deletions may be noted from different threads, so the list is extended under the
    // lock.
    std::lock_guard<std::mutex> guard(orderLock);
    order.push_back(what);
}

// Adds the same two notes to any module kind. The name is reached through "this" because the base
// class depends on the template parameter and would not be searched otherwise.
template <class Kind> class Ordered : public Kind {
public:
    using Kind::Kind;
    void onStop() override { Note("stop " + this->GetName().utf8_string()); }
    ~Ordered() override { Note("delete " + this->GetName().utf8_string()); }
};
class OrderedRender : public Ordered<RenderModule> {
public:
    using Ordered<RenderModule>::Ordered;
    void onWindowClose() override {}
};
class OrderedIO : public Ordered<IOModule> {
public:
    using Ordered<IOModule>::Ordered;
    wxString getExtensions() override { return "ORD"; }
    bool importFile(const wxString&, std::uint16_t, std::uint32_t&) override { return false; }
    bool exportFile(CountedPtr<Scene>, std::uint32_t, const wxString&) override { return false; }
};
// A manipulator that is not a CameraModule, for the case where a window asks for a camera and gets
// something else.
class PlainManipulator : public ManipulatorModule {
public:
    using ManipulatorModule::ManipulatorModule;
};

class ModuleServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The factory table belongs to the process, not to the kernel. Each entry is saved and
        // then emptied, which leaves the names known but nothing to create, so that SceneGraph is
        // the single built-in that can run.
        for (std::size_t i = 0; i < BUILTIN_MODULE_COUNT; ++i) {
            savedFactories[i] = GetBuiltinFactory(i);
            RegisterBuiltinModule(BUILTIN_MODULE_NAMES[i], nullptr);
        }
        RegisterBuiltinModule("SceneGraph", MakeEcho);
        // Has to exist before the libraries are copied in, as copying a file does not create its
        // folder.
        std::filesystem::create_directories(appDir.Path() / "modules");
        StartKernel();
    }
    void TearDown() override
    {
        // The kernel goes first, while the test's factories are still registered. The wait limit
        // goes back to 10000 ms because one test shortens it for the whole process.
        Kernel::Destroy();
        for (std::size_t i = 0; i < BUILTIN_MODULE_COUNT; ++i) RegisterBuiltinModule(BUILTIN_MODULE_NAMES[i], savedFactories[i]);
        ModuleHandleBase::SetWaitLimit(10000);
    }
    // The log exists before the kernel, as in the program, so it is the kernel's log target.
    void StartKernel()
    {
        kernel = &Kernel::Create(nullptr, wxString::FromUTF8(appDir.Path().string() + "/"));
        kernel->Init(1);
    }
    void RestartKernel()
    {
        // The new kernel starts with fresh servers, instance numbers, parameters and forbidden
        // list. The temporary folder stays, so libraries installed before are found by its first
        // scan.
        Kernel::Destroy();
        StartKernel();
    }
    GeneralManager& Server() { return *kernel->GetGeneralManager(); }
    ParameterRegistry& Params() { return kernel->GetParameters(); }
    std::filesystem::path InstallLibrary(const char* flavour, const std::string& as = std::string())
    {
        // A name in "as" may contain a subfolder, such as "manip/Manip.so", which must exist
        // already. copy_file throws when the target is there, so a name can be installed once per
        // test.
        const std::filesystem::path target = appDir.Path() / "modules" / (as.empty() ? std::string("TestLib") + flavour + ".so" : as);
        std::filesystem::copy_file(std::string(KELO_TEST_MODULES_DIR) + "/TestLib" + flavour + ".so", target);
        return target;
    }
    wxString Reported(const wxString& pool, const char* what, std::uint32_t instance)
    {
        // Gives empty text until the module has reported, so emptiness means "not yet" in the
        // tests.
        return Params().Get(Report(pool, what, instance));
    }
    static bool Eventually(const std::function<bool()>& done, int ms = 5000)
    {
        // Module threads report in their own time, so the condition is tried repeatedly, for up to
        // five seconds by default.
        return Testing::WaitUntil(done, std::chrono::milliseconds(ms));
    }
    // The main queue's records, as "TYPE detail".
    std::vector<std::string> MainQueue()
    {
        // Empties the queue: record types without a case below are dropped. Calling it without
        // using the result discards what earlier steps queued.
        std::vector<std::string> out;
        while (EventPtr e = kernel->GetEventHandler()->MainQueue().Pop(0)) {
            switch (e->type) {
            case Event::PARAM_REMOVE: out.push_back("PARAM_REMOVE " + PayloadOf<Event::PARAM_REMOVE>(*e).id.ToString().utf8_string()); break;
            case Event::GUI_PARAMS_REMOVE:
                out.push_back("GUI_PARAMS_REMOVE " + PayloadOf<Event::GUI_PARAMS_REMOVE>(*e).id.ToString().utf8_string());
                break;
            case Event::MODULE_RELEASED: {
                const auto& released = PayloadOf<Event::MODULE_RELEASED>(*e);
                out.push_back("MODULE_RELEASED " + released.name.utf8_string() + " " + released.id.ToString().utf8_string());
                break;
            }
            case Event::LOG_MESSAGE: out.push_back("LOG_MESSAGE " + PayloadOf<Event::LOG_MESSAGE>(*e).text.utf8_string()); break;
            case Event::MODULE_CREATED: {
                const auto& created = PayloadOf<Event::MODULE_CREATED>(*e);
                out.push_back("MODULE_CREATED " + created.name.utf8_string() + " " + created.id.ToString().utf8_string());
                break;
            }
            default: break;
            }
            e.reset();
        }
        return out;
    }
    // The records from the first one with this text on.
    std::vector<std::string> LogFrom(const std::string& first)
    {
        // Nothing is taken before the first match; from then on the list is no longer empty, which
        // lets each later record through. If the text was not logged, the result is empty.
        std::vector<std::string> texts;
        for (const auto& record : log.Records())
            if (!texts.empty() || record.text == first) texts.push_back(record.text);
        return texts;
    }

    Testing::LogCapture log;
    Testing::TempDir appDir;
    std::array<BuiltinModuleFactory, BUILTIN_MODULE_COUNT> savedFactories{};
    Kernel* kernel = nullptr;
};

TEST_F(ModuleServerTest, ServersRegisterTheirBuiltinsInOrder)
{
    using Files = std::vector<wxString>;
    // The names are listed although their factories were emptied, so a server's list does not
    // depend on which classes the program can create.
    EXPECT_EQ(kernel->GetManipulatorManager()->GetModuleFiles(), Files{"Navigation"});
    EXPECT_EQ(kernel->GetIOManager()->GetModuleFiles(),
              (Files{"IOFhs", "IOCsb", "IOStl", "IOVrml", "IOObj", "IODof", "IOKelo"}));
    EXPECT_EQ(kernel->GetRenderManager()->GetModuleFiles(), Files{"RayTracer"});
    // The general server also lists the other servers' built-ins ahead of its own. Positions are
    // the module indices used throughout: Navigation is 0, the IO modules 1 to 7, RayTracer 8,
    // LightEditor 9 and SceneGraph 12.
    EXPECT_EQ(Server().GetModuleFiles(),
              (Files{"Navigation", "IOFhs", "IOCsb", "IOStl", "IOVrml", "IOObj", "IODof", "IOKelo", "RayTracer",
                     "LightEditor", "MaterialAssign", "MaterialEditor", "SceneGraph"}));
}

TEST_F(ModuleServerTest, EachServerScansItsOwnFolder)
{
    for (const char* folder : {"modules/manip", "modules/io", "modules/render"})
        std::filesystem::create_directories(appDir.Path() / folder);
    InstallLibrary("GOOD", "manip/Manip.so");
    InstallLibrary("GOOD", "io/IOThing.so");
    InstallLibrary("GOOD", "render/Renderer.so");
    InstallLibrary("GOOD", "General.so");
    // The first kernel scanned before these files were there, so a new one is started to let each
    // server find its folder at start-up.
    RestartKernel();
    // Drops the built-in names, which have no extension, and cuts the paths to file names, so that
    // the temporary folder does not matter.
    const auto libraries = [](std::vector<wxString> files) {
        files.erase(std::remove_if(files.begin(), files.end(), [](const wxString& file) { return !file.EndsWith(".so"); }), files.end());
        for (wxString& file : files) file = wxFileName(file).GetFullName();
        return files;
    };
    using Files = std::vector<wxString>;
    EXPECT_EQ(libraries(kernel->GetManipulatorManager()->GetModuleFiles()), Files{"Manip.so"});
    EXPECT_EQ(libraries(kernel->GetIOManager()->GetModuleFiles()), Files{"IOThing.so"});
    EXPECT_EQ(libraries(kernel->GetRenderManager()->GetModuleFiles()), Files{"Renderer.so"});
    // The libraries in the subfolders do not show up here: the general server's scan stays in its
    // own folder.
    EXPECT_EQ(libraries(Server().GetModuleFiles()), Files{"General.so"});
    EXPECT_TRUE(log.Has("<EventManager>1 module added", 3));
    EXPECT_TRUE(log.Has("<IOManager>1 module added", 3));
    EXPECT_TRUE(log.Has("<RenderManager>1 module added", 3));
    // A library module of another kind than its server deals in is not handed out.
    EXPECT_TRUE(kernel->GetManipulatorManager()->RunModule("Manip", false).IsNone());
    EXPECT_TRUE(log.Has("<EventManager> module 'Manip' is invalid, adding to forbidden list", 2));
}

TEST_F(ModuleServerTest, ModuleIndicesAreNotHandedOutTwice)
{
    // Module indices have 12 bits: a server holds at most 4096 modules.
    for (std::size_t i = Server().HandleCount(); i < 0x1000; ++i)
        ASSERT_TRUE(Server().AddModule(wxString::Format("SceneGraph%zu", i), true));
    EXPECT_FALSE(Server().AddModule("SceneGraphOneTooMany", true));
    EXPECT_TRUE(log.Has("<GeneralManager> too many modules, 'SceneGraphOneTooMany' not added", 2));
    // Names were numbered by index, so SceneGraph4095 sits at the last index, 4095. The second
    // 4095 is the instance number, where this server starts counting; the two agree by
    // coincidence.
    EXPECT_EQ(Server().RunModule("SceneGraph4095", false).ToString(), "4:4095:4095");
}

struct LifeCase {
    const char* what;
    const char* library;   // flavour to install, or null for the built-in
    const char* byName;
    const char* byPrefix;   // the server tries the name, then name*, then *name*
    const char* byWildcard;
    const char* pool;       // the instance's name
    std::uint32_t moduleIndex;
};

TEST_F(ModuleServerTest, ModulesAreFoundCreatedNumberedRunAndReleased)
{
    // The patterns differ from the real names in case, as lookup for running ignores it. With
    // built-ins at 0 to 12, the first library found gets index 13.
    const LifeCase cases[] = {
        {"built-in", nullptr, "SceneGraph", "Scene", "*graph*", "SceneGraph", 12},
        // Installed after the server's first scan: the failed lookup scans again.
        {"library", "GOOD", "TestLibGOOD", "testlibg", "*LIBGOOD*", "LibraryModule", 13},
    };
    const wxString testThread = wxString::Format("%lu", static_cast<unsigned long>(Platform::CurrentThreadID()));
    for (const LifeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.library ? InstallLibrary(c.library).string() : std::string(c.byName);
        std::vector<ModuleID> ids;
        // Each of the three lookups creates an instance of its own, so the numbers run from 4095
        // to 4097.
        for (const char* name : {c.byName, c.byPrefix, c.byWildcard}) ids.push_back(kernel->RunModule(name));
        for (std::uint32_t i = 0; i < ids.size(); ++i) {
            // Server type in the top four bits, module index in the next twelve, instance number
            // in the low sixteen. For SceneGraph's first instance that is 4, 12 and 4095, or
            // 0x400C0FFF.
            EXPECT_EQ(ids[i].value, (4u << 28) | (c.moduleIndex << 16) | (4095 + i));
            EXPECT_EQ(ids[i].ToString(), wxString::Format("4:%u:%u", c.moduleIndex, 4095 + i));
        }
        EXPECT_EQ(Server().GetModuleInstance(ModuleID(SERVER_GENERAL, c.moduleIndex, 0)), nullptr);   // reserved entry
        std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> found;
        EXPECT_TRUE(Server().FindModuleInstances(found, c.pool, 0xFFFF));
        EXPECT_EQ(found.size(), 3u);
        // These pointers share ownership. Kept until the release below, they would hold the
        // instance alive and it would not be deleted there.
        found.clear();

        // Each runs its loop on a thread of its own and receives what is distributed to it.
        kernel->GetEventHandler()->DistributeEvent(NewEvent<Event::COMMAND_EXECUTE>(wxString("ping")));
        std::set<wxString> threads;
        for (ModuleID id : ids) {
            EXPECT_TRUE(Eventually([&] { return Reported(c.pool, "received", id.Instance()) == "ping"; }));
            threads.insert(Reported(c.pool, "thread", id.Instance()));
        }
        EXPECT_EQ(threads.size(), 3u);
        EXPECT_EQ(threads.count(testThread), 0u);

        // Released: stopped, its thread ended and only then deleted, by the release itself; the number
        // is not given out again.
        MainQueue();
        kernel->ReleaseModule(ids[0]);
        for (const char* what : {"stopped", "done"}) EXPECT_EQ(Reported(c.pool, what, 4095), "1") << what;
        // The instance ran on its own thread but is deleted on the one that called ReleaseModule,
        // here the test's.
        EXPECT_EQ(Reported(c.pool, "destroyed", 4095), testThread);
        EXPECT_EQ(Server().GetModuleInstance(ids[0]), nullptr);
        const std::string tail = std::string(c.pool) + ".*.4095";
        // The parameters go first, then their controls, and the release is announced last, when
        // both removals are already in the queue.
        EXPECT_EQ(MainQueue(), (std::vector<std::string>{"PARAM_REMOVE " + tail, "GUI_PARAMS_REMOVE " + tail,
                                                         "MODULE_RELEASED " + std::string(c.pool) + " " +
                                                             ids[0].ToString().utf8_string()}));
        // 4095 to 4097 have been used, so the next number is 4098 although 4095 is free by now.
        EXPECT_EQ(kernel->RunModule(c.byName).Instance(), 4098u);
        const std::string label = std::string(c.pool) + " (" + ids[0].ToString().utf8_string() + ")'";
        EXPECT_TRUE(log.Has("<ModuleHandle>Starting module thread '" + label, 3));
        EXPECT_TRUE(log.Has("<ModuleHandle>Module thread finished '" + label, 3));
        if (c.library) {
            EXPECT_TRUE(log.Has("<ModuleHandle>Loaded '" + path + "'", 3));
        }
    }
    EXPECT_TRUE(log.Has("<GeneralManager>1 module added", 3));
    // Asks the second library instance, which is still running; number 4095 of that module was
    // released in the loop.
    EXPECT_EQ(kernel->GetModule(ModuleID(SERVER_GENERAL, 13, 4096))->getDescription(), "Library test module");
}

TEST_F(ModuleServerTest, BuiltinClassesAreChosenByNamePrefix)
{
    // A built-in matches when its whole name starts the given name, case included. "IOStlFast"
    // begins with "IOStl" and gives 3, while "Nav" is shorter than "Navigation" and gives -1.
    const std::pair<const char*, int> cases[] = {
        {"Navigation", 0}, {"NavigationPlus", 0}, {"navigation", -1}, {"Nav", -1}, {"IOStlFast", 3},
        {"IOObj", 5}, {"RayTracer2", 8}, {"SceneGraph", 12}, {"", -1},
    };
    for (const auto& [name, index] : cases) EXPECT_EQ(MatchBuiltinModule(name), index) << name;

    // A built-in handle named with a suffix creates the class under its built-in name.
    ASSERT_TRUE(Server().AddModule("SceneGraphViewer", true));
    EXPECT_FALSE(Server().AddModule("SceneGraphViewer", true));
    const ModuleID id = Server().RunModule("SceneGraphViewer", false);
    ASSERT_FALSE(id.IsNone());
    EXPECT_EQ(id.ModuleIndex(), 13u);
    EXPECT_EQ(Server().GetModuleInstance(id)->GetName(), "SceneGraph");
    // The handle is accepted because its name differs in case from those present, but no built-in
    // class matches it, so creating an instance fails.
    ASSERT_TRUE(Server().AddModule("scenegraph", true));
    EXPECT_TRUE(Server().HandleAt(14)->CreateInstance() == ModuleHandleBase::NO_INSTANCE);
    EXPECT_TRUE(log.Has("<ModuleHandle>Module instance creation failed", 1));
}

TEST_F(ModuleServerTest, AnyModuleIsThePreferredOrElseTheFirstUsable)
{
    // With no preference the first module that this program was built with is used; the built-in
    // modules it was built without are passed over without a word, and are not forbidden.
    EXPECT_EQ(Server().RunModule("*", false).ToString(), "4:12:4095");
    EXPECT_FALSE(log.Contains("is invalid, adding to forbidden list"));
    EXPECT_FALSE(log.Contains("Module instance creation failed"));
    EXPECT_FALSE(kernel->IsModuleForbidden("MaterialEditor"));
    EXPECT_FALSE(kernel->IsModuleForbidden("SceneGraph"));

    // Naming a module again takes it off the forbidden list and makes it the preferred one.
    RegisterBuiltinModule("LightEditor", MakeEcho);
    kernel->UseModule("LightEditor");
    EXPECT_EQ(Server().RunModule("*", false).ToString(), "4:9:4095");
    kernel->UseModule("Light");   // a preference matches as name, name* and *name*
    EXPECT_EQ(Server().RunModule("*", false).ToString(), "4:9:4096");
}

struct ThrowCase {
    BuiltinModuleFactory factory;
    const char* message;
};

TEST_F(ModuleServerTest, ConstructorThatThrowsIsLoggedAndForbidden)
{
    const ThrowCase cases[] = {
        {ThrowText, "Module crashed in constructor <out of coffee> SceneGraph"},
        {ThrowError, "Module crashed in constructor <no milk> SceneGraph"},
        {ThrowOther, "Module crashed in constructor SceneGraph"},
    };
    for (const ThrowCase& c : cases) {
        log.Clear();
        RegisterBuiltinModule("SceneGraph", c.factory);
        EXPECT_TRUE(Server().RunModule("SceneGraph", false).IsNone()) << c.message;
        // The whole rest of the log from the crash message on is compared, so the order is checked
        // too: the crash, then the failed creation, then the ban.
        EXPECT_EQ(LogFrom(c.message), (std::vector<std::string>{c.message, "<ModuleHandle>Module instance creation failed",
                                                                "<GeneralManager> module 'SceneGraph' is invalid, adding to forbidden list"}));
        EXPECT_TRUE(log.Has(c.message, 1));
        EXPECT_TRUE(kernel->IsModuleForbidden("SceneGraph"));
        // The factory works again, but the name stays on the forbidden list until UseModule is
        // called, so the first try below still gives nothing.
        RegisterBuiltinModule("SceneGraph", MakeEcho);
        EXPECT_TRUE(Server().RunModule("SceneGraph", false).IsNone()) << "forbidden from now on";
        kernel->UseModule("SceneGraph");
        EXPECT_EQ(Server().RunModule("SceneGraph", false).Instance(), 4095u) << "the failed number is free again";
        // Instance number 0xFFFF stands for all instances of the module.
        kernel->ReleaseModule(ModuleID(SERVER_GENERAL, 12, 0xFFFF));
        // Gives the next case a new handle and an empty forbidden list; otherwise its first
        // instance would not be 4095.
        RestartKernel();
    }
}

struct LibraryFailure {
    const char* flavour;
    std::vector<std::string> messages;   // "%s": the library's path
};

TEST_F(ModuleServerTest, LibraryFailuresAreReportedAndForbidden)
{
    const LibraryFailure cases[] = {
        {"THROWS", {"Module crashed in constructor <library refuses> %s", "<ModuleHandle>Module instance creation failed"}},
        {"MISMATCH", {"<ModuleHandle>Module version incompatible, update needed"}},
        {"NOCREATE", {"<ModuleHandle>Could not instantiate module, library does not provide create function, module '%s' is corrupt"}},
        // An instance that the library could never take back is not handed out.
        {"NORELEASE", {"<ModuleHandle>Could not release module instance, library does not provide release function, module '%s' is corrupt",
                       "<ModuleHandle>Module instance creation failed"}},
    };
    // A file with the library's extension that is no library at all.
    {
        const std::filesystem::path path = appDir.Path() / "modules" / "TestLibJUNK.so";
        // The literal is split because a hex escape takes as many hex digits as follow, and the E
        // of ELF is one. The stream is a temporary, so the file is written and closed when the
        // statement ends.
        std::ofstream(path) << "\x7f" "ELF, or so it says";
    }
    for (const LibraryFailure& c : cases) {
        SCOPED_TRACE(c.flavour);
        const std::string path = InstallLibrary(c.flavour).string();
        log.Clear();
        const std::string name = std::string("TestLib") + c.flavour;
        EXPECT_TRUE(kernel->RunModule(name).IsNone());
        // Taken by value, since the placeholder is replaced in the copy and the table stays as it
        // is.
        for (std::string message : c.messages) {
            if (const auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
            EXPECT_TRUE(log.Has(message, 1)) << message;
        }
        EXPECT_TRUE(log.Has("<GeneralManager> module '" + name + "' is invalid, adding to forbidden list", 2));
        EXPECT_TRUE(kernel->IsModuleForbidden(name));
    }
    log.Clear();
    EXPECT_TRUE(kernel->RunModule("TestLibJUNK").IsNone());
    const std::string junkPath = (appDir.Path() / "modules" / "TestLibJUNK.so").string();
    // The rest of this message is not fixed here, so the test looks for the start of it instead of
    // the whole text.
    EXPECT_TRUE(log.Contains("<ModuleHandle>Cannot load '" + junkPath + "': "));
    EXPECT_TRUE(log.Has("<GeneralManager> module 'TestLibJUNK' is invalid, adding to forbidden list", 2));
}

TEST_F(ModuleServerTest, FolderScans)
{
    InstallLibrary("GOOD");
    InstallLibrary("GOOD", "Debug_d.so");    // debug builds are skipped, by a case-sensitive test
    InstallLibrary("GOOD", "Debug_D.so");
    InstallLibrary("GOOD", "SceneGraph.so");   // named like a built-in module
    InstallLibrary("GOOD", "libEcho.so");
    std::filesystem::create_directories(appDir.Path() / "modules" / "sub.so");
    // Four of the six entries count: TestLibGOOD, Debug_D, SceneGraph and libEcho. Debug_d.so is
    // skipped by its ending, and sub.so is a folder.
    EXPECT_EQ(Server().ScanModules(Server().FolderPath()), 4);
    EXPECT_TRUE(log.Has("<GeneralManager>4 modules added", 3));
    EXPECT_TRUE(log.Has((appDir.Path() / "modules" / "SceneGraph.so").string(), 3));
    log.Clear();
    // Files that already have a handle are not added again, and a scan that finds nothing new
    // writes nothing to the log.
    EXPECT_EQ(Server().ScanModules(Server().FolderPath()), 0);
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_EQ(Server().ScanModules(Server().FolderPath() + "/missing"), 0);

    // The pattern ignores case, unlike the test for debug builds, so the single match is
    // Debug_D.so.
    EXPECT_EQ(Server().FindModuleIndices("DEBUG*").size(), 1u);
    EXPECT_EQ(Server().FindModuleIndices("ECHO").size(), 1u);   // libEcho.so: "lib" and the module's name
    const std::vector<std::uint16_t> sceneGraphs = Server().FindModuleIndices("SCENEGRAPH");
    ASSERT_EQ(sceneGraphs.size(), 2u);
    // Indices come back in ascending order with the built-in ahead of the library of the same
    // name, which decides the choice below.
    EXPECT_EQ(sceneGraphs[0], 12u);
    EXPECT_GT(sceneGraphs[1], 12u);
    EXPECT_EQ(Server().RunModule("SceneGraph", false).ModuleIndex(), 12u);   // the built-in comes first
}

struct StubbornCase {
    const char* what;
    const char* library;
    const char* name;
    const char* pool;
    unsigned limit;                   // the wait limit, shortened from 10 s
    std::vector<int> countdown;       // the seconds the waiting messages count down
};

TEST_F(ModuleServerTest, ModuleThatIgnoresStopIsForceReleasedSafely)
{
    // Whole seconds left are counted down: a limit of 3000 ms gives messages for 2 and 1, and a
    // limit of 1000 ms ends before there is one to give.
    const StubbornCase cases[] = {
        {"built-in", nullptr, "SceneGraph", "SceneGraph", 3000, {2, 1}},
        {"library", "GOOD", "TestLibGOOD", "LibraryModule", 1000, {}},
    };
    for (const StubbornCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the numbering and the parameters afresh for the case. The library is copied in
        // afterwards, so it is found by the scan that follows a failed lookup.
        RestartKernel();
        if (c.library) InstallLibrary(c.library);
        log.Clear();
        ModuleHandleBase::SetWaitLimit(c.limit);
        const ModuleID id = kernel->RunModule(c.name);
        ASSERT_FALSE(id.IsNone());
        const std::string label = std::string(c.pool) + " (" + id.ToString().utf8_string() + ")";
        // Must be set before the release, as the module looks at it in onStop and then blocks its
        // thread.
        Params().Set(Report(c.pool, "hold", id.Instance()), "1", "");

        kernel->ReleaseModule(id);
        std::vector<std::string> expected;
        for (int seconds : c.countdown)
            expected.push_back("<ModuleHandle>Waiting " + std::to_string(seconds) + " seconds for '" + label +
                               "' module's detached thread to finish");
        expected.push_back("<ModuleHandle>Module has not finished in time, forcing release");
        // Starts at the first expected message and compares everything after it, so an extra or
        // missing countdown step shows.
        EXPECT_EQ(LogFrom(expected.front()), expected);
        EXPECT_TRUE(log.Has("<ModuleHandle>Module has not finished in time, forcing release", 2));
        EXPECT_EQ(Server().GetModuleInstance(id), nullptr);
        // Its thread is still inside it: it lives on, and so does its library, even with its handle gone.
        EXPECT_EQ(Reported(c.pool, "destroyed", id.Instance()), "");
        Server().Clear();
        EXPECT_EQ(Server().HandleCount(), 0u);
        Params().Set(Report(c.pool, "hold", id.Instance()), "0", "");
        // Deleted by its own thread, the last to hold it, once that is through.
        EXPECT_TRUE(Eventually([&] { return !Reported(c.pool, "destroyed", id.Instance()).empty(); }));
        // The reverse of a normal release, where the releasing thread deletes the instance.
        EXPECT_EQ(Reported(c.pool, "destroyed", id.Instance()), Reported(c.pool, "thread", id.Instance()));
        for (const char* what : {"stopped", "done"}) EXPECT_EQ(Reported(c.pool, what, id.Instance()), "1") << what;
    }
}

TEST_F(ModuleServerTest, ReleasingNothingStillTellsTheGui)
{
    auto navigation = Server().HandleAt(0);
    auto sceneGraph = Server().HandleAt(12);
    MainQueue();
    // Releasing with 0xFFFF sends all three records even when there was no instance, and with no
    // instance to name them the pool name is empty, hence ".*.*". The two calls with a single
    // number find nothing and just announce the release.
    navigation->ReleaseInstance(0xFFFF);   // never had an instance
    sceneGraph->ReleaseInstance(5000);      // beyond the table
    sceneGraph->ReleaseInstance(0);         // a reserved, empty entry
    EXPECT_EQ(MainQueue(), (std::vector<std::string>{"PARAM_REMOVE .*.*", "GUI_PARAMS_REMOVE .*.*", "MODULE_RELEASED  4:0:65535",
                                                     "MODULE_RELEASED  4:12:5000", "MODULE_RELEASED  4:12:0"}));

    // CreateInstance on the handle makes the object without starting its thread, which RunModule
    // would do.
    const std::uint16_t first = sceneGraph->CreateInstance();
    const std::uint16_t second = sceneGraph->CreateInstance();
    EXPECT_EQ(MainQueue(), (std::vector<std::string>{"MODULE_CREATED SceneGraph 4:12:4095", "MODULE_CREATED SceneGraph 4:12:4096"}));
    EXPECT_EQ(sceneGraph->GetActiveInstances(), 2);
    sceneGraph->ReleaseInstance(0xFFFF);   // never started: stopped and waited for at once
    EXPECT_EQ(sceneGraph->GetActiveInstances(), 0);
    // Both instances are covered by one set of records with a wildcard for the number, not by one
    // set each.
    EXPECT_EQ(MainQueue(), (std::vector<std::string>{"PARAM_REMOVE SceneGraph.*.*", "GUI_PARAMS_REMOVE SceneGraph.*.*",
                                                     "MODULE_RELEASED SceneGraph 4:12:65535"}));
    for (std::uint16_t number : {first, second}) EXPECT_FALSE(Reported("SceneGraph", "destroyed", number).empty());
}

TEST_F(ModuleServerTest, NewInstanceStartsWithTheLogLevel)
{
    // The log level is set for the whole process, so it is kept here and put back after the loop.
    const unsigned long saved = GetLogLevel();
    auto handle = Server().HandleAt(12);
    // The level travels as an index: 3 and 0 stay as they are, while 10000 becomes 4.
    for (const auto& [level, index] : {std::pair{3ul, 3}, std::pair{10000ul, 4}, std::pair{0ul, 0}}) {
        SetLogLevel(level);
        const std::uint16_t number = handle->CreateInstance();
        ASSERT_NE(number, ModuleHandleBase::NO_INSTANCE);
        // The instance's thread has not been started, so its queue is untouched and the level is
        // the first thing its loop would read.
        EventPtr first = handle->GetInstance(number)->GetQueue().Pop(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->type, Event::LOG_LEVEL_SET);
        EXPECT_EQ(PayloadOf<Event::LOG_LEVEL_SET>(*first).level, index) << level;
        first.reset();
    }
    SetLogLevel(saved);
}

TEST_F(ModuleServerTest, FindsInstancesByFileOrModuleName)
{
    std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> found;
    // The result says whether a module matches the name; whether an instance is live shows in the
    // list alone.
    EXPECT_TRUE(Server().FindModuleInstances(found, "SceneGraph", 0xFFFF));   // matches, nothing live
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(Server().FindModuleInstances(found, "scenegraph", 0xFFFF));   // case-sensitive
    const ModuleID id = Server().RunModule("SceneGraph", false);
    // The last argument narrows the search to one instance number, and 0xFFFF takes any. Asking
    // for 4096 below still returns true, with an empty list.
    EXPECT_TRUE(Server().FindModuleInstances(found, "Scene*", 4095));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first->GetModuleID(), id);
    EXPECT_EQ(found[0].second, 4095);
    found.clear();
    EXPECT_TRUE(Server().FindModuleInstances(found, "Scene*", 4096));
    EXPECT_TRUE(found.empty());
    // A library handle counts once loaded, by its file name or by its module's name.
    InstallLibrary("GOOD");
    Server().ScanModules(Server().FolderPath());
    // The file has a handle after the scan but is not loaded until RunModule, so it does not match
    // yet.
    EXPECT_FALSE(Server().FindModuleInstances(found, "TestLibGOOD", 0xFFFF));
    Server().RunModule("TestLibGOOD", false);
    EXPECT_TRUE(Server().FindModuleInstances(found, "LibraryModule", 0xFFFF));
    EXPECT_EQ(found.size(), 1u);
}

struct CameraCase {
    const char* what;
    BuiltinModuleFactory factory;
    bool kept;
};

Module* MakeCamera(const ModuleID& id, const wxString& name, Kernel* kernel)
{
    // Inherits the constructors and adds nothing, so the object has the camera type that the
    // server looks for.
    struct Camera : CameraModule {
        using CameraModule::CameraModule;
    };
    return new Camera(id, name, 0, kernel);
}
Module* MakePlainManipulator(const ModuleID& id, const wxString& name, Kernel* kernel)
{
    return new PlainManipulator(id, name, 0, kernel);
}

TEST_F(ModuleServerTest, CameraManipulatorOfAWindow)
{
    const CameraCase cases[] = {
        {"camera module", MakeCamera, true},
        {"a manipulator that is no camera module is started and released again", MakePlainManipulator, false},
    };
    for (const CameraCase& c : cases) {
        SCOPED_TRACE(c.what);
        RestartKernel();
        RegisterBuiltinModule("Navigation", c.factory);
        MainQueue();
        ManipulatorManager& manipulators = *kernel->GetManipulatorManager();
        const ModuleID id = manipulators.RunCameraManipulator(3, 17, 2);
        // The window number is stored under the instance name "predef", where a new instance picks
        // up its starting values. It is there even when the module turns out to be unsuitable.
        EXPECT_EQ(Params().Get(ParameterID("Navigation", "windowID", "predef")), "2");
        if (!c.kept) {
            EXPECT_TRUE(id.IsNone());
            EXPECT_EQ(manipulators.GetModuleInstance(ModuleID(SERVER_MANIPULATOR, 0, 0)), nullptr);
            const std::vector<std::string> records = MainQueue();
            // The last record shows that the unsuitable instance was released again. Manipulator
            // instances are numbered from 0, unlike the general server's, which start at 4095.
            EXPECT_EQ(records.back(), "MODULE_RELEASED Navigation 1:0:0");
            continue;
        }
        ASSERT_EQ(id.ToString(), "1:0:0");
        auto camera = std::dynamic_pointer_cast<CameraModule>(manipulators.GetModuleInstance(id));
        ASSERT_TRUE(camera);
        // The window's scene, camera node and window came as predefined values.
        EXPECT_EQ(camera->GetSceneID(), 3);
        EXPECT_EQ(camera->GetNodeID(), 17u);
        EXPECT_EQ(camera->GetWindowID(), 2);
        EXPECT_TRUE(Eventually([&] { return !camera->IsThreadFinished(); }));
        // A second request starts another instance and does not reuse the running one, so the
        // number goes up to 1.
        EXPECT_EQ(manipulators.RunCameraManipulator(3, 18, 4).ToString(), "1:0:1");
    }
}

TEST_F(ModuleServerTest, ShutDownStopsAndThenReleasesInServerOrder)
{
    // The return type is written out because the factory type returns a Module pointer, while the
    // body yields a derived one. Without captures the lambda converts to a plain function pointer.
    RegisterBuiltinModule("Navigation", [](const ModuleID& id, const wxString& name, Kernel* kernel) -> Module* {
        return new Ordered<CameraModule>(id, name, 0, kernel);
    });
    RegisterBuiltinModule("IOFhs", [](const ModuleID& id, const wxString& name, Kernel* kernel) -> Module* {
        return new OrderedIO(id, name, kernel);
    });
    RegisterBuiltinModule("RayTracer", [](const ModuleID& id, const wxString& name, Kernel* kernel) -> Module* {
        return new OrderedRender(id, name, 0, kernel);
    });
    RegisterBuiltinModule("SceneGraph", [](const ModuleID& id, const wxString& name, Kernel* kernel) -> Module* {
        return new Ordered<Module>(id, name, 0, kernel);
    });
    ASSERT_FALSE(kernel->GetManipulatorManager()->RunModule("Navigation", false).IsNone());
    ASSERT_FALSE(kernel->GetIOManager()->RunModule("IOFhs", false).IsNone());
    ASSERT_FALSE(kernel->GetRenderManager()->RunModule("RayTracer", false).IsNone());
    ASSERT_FALSE(Server().RunModule("SceneGraph", false).IsNone());
    // Start-up notes nothing that matters here, so the list begins with what Destroy does.
    order.clear();
    Kernel::Destroy();
    // All four are stopped before the first is deleted. The orders differ at the end: IO stops
    // before the manipulators but is deleted after them.
    EXPECT_EQ(order, (std::vector<std::string>{"stop RayTracer", "stop SceneGraph", "stop IOFhs", "stop Navigation",
                                               "delete RayTracer", "delete SceneGraph", "delete Navigation", "delete IOFhs"}));
    // Stopped and awaited first; at the release their loops had ended already.
    EXPECT_TRUE(log.Has("<ModuleHandle>Module thread finished 'SceneGraph (4:12:4095)'", 3));
    EXPECT_TRUE(log.Has("<ModuleHandle>Module thread was already finished 'SceneGraph (4:12:4095)'", 3));
    // TearDown destroys the kernel once more, so one is started again for it.
    StartKernel();
}

TEST_F(ModuleServerTest, LibraryLogsThroughTheKernelsLogWhileItHasInstances)
{
    const std::filesystem::path path = InstallLibrary("GOOD");
    const ModuleID first = kernel->RunModule("TestLibGOOD");
    const ModuleID second = kernel->RunModule("TestLibGOOD");
    ASSERT_FALSE(second.IsNone());
    Platform::DynamicLibrary library;   // the same, already loaded library
    ASSERT_TRUE(library.Load(path.string()));
    const auto attached = library.GetFunction<int (*)()>("TESTLIB_LOG_ATTACHED");
    ASSERT_TRUE(attached);
    // Gives 1 with two instances running and still 1 with one left, so it tells whether the
    // library is attached to the log, not how many instances use it.
    EXPECT_EQ(attached(), 1);

    kernel->ReleaseModule(first);
    EXPECT_EQ(attached(), 1);   // the other instance still logs
    // A module thread's record travels to the log's writer through the main queue.
    kernel->GetEventHandler()->DistributeEvent(NewEvent<Event::COMMAND_EXECUTE>(wxString("still here")));
    // Kept outside the lambda because each poll empties the main queue; a record popped in one
    // round would otherwise be lost to the next.
    std::vector<std::string> records;
    EXPECT_TRUE(Eventually([&] {
        for (const std::string& record : MainQueue())
            if (record.find("LOG_MESSAGE ") == 0) records.push_back(record);
        return !records.empty();
    }));
    // One record, as the released instance no longer receives the command.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(" <LibraryModule>Received still here [async thread="), std::string::npos) << records[0];
    kernel->ReleaseModule(second);
    // The library is detached from the kernel's log when its last instance goes.
    EXPECT_EQ(attached(), 0);
}

TEST_F(ModuleServerTest, UnknownServerTypesAreReported)
{
    // The servers seen in these tests use type 1 for manipulators and 4 for general modules. 0 and
    // 5 lie just outside the range from 1 to 4, and 15 is the largest value the four type bits
    // hold.
    for (std::uint32_t type : {0u, 5u, 15u}) {
        EXPECT_EQ(kernel->GetModule(ModuleID(type, 0, 0)), nullptr);
        EXPECT_TRUE(log.Has("<Kernel>Unknown module server type, module ID '" + ModuleID(type, 0, 0).ToString().utf8_string() + "'", 1));
    }
    EXPECT_TRUE(kernel->RunModule("NoSuchModule").IsNone());
    EXPECT_TRUE(log.Has("<Kernel::RunModule>Module 'NoSuchModule' could not be started", 1));
    EXPECT_FALSE(log.Contains("<ServerBase<T>>"));   // the kernel asks its servers quietly
    // The second argument asks the server to log a failed start itself; with false it leaves that
    // to the caller.
    EXPECT_TRUE(Server().RunModule("NoSuchModule", true).IsNone());
    EXPECT_TRUE(log.Has("<ServerBase<T>>Module 'NoSuchModule' could not be started", 1));
}

}  // namespace
}  // namespace KELO
