// A module library for the tests: one source, built in several flavours that the tests load at run time.
#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/log/flexilog.h"
#include "kernel/modules/module.h"
#include "kernel/modules/modulelibrary.h"
#include "platform/platform.h"
#include "support/waituntil.h"

#include <chrono>
#include <thread>

namespace {

// Tells the tests what it sees through the kernel's parameter registry, under its own instance number:
// "LibraryModule.<what>.<instance>" (the thread it runs on and the one it is destroyed on, the commands
// it receives, its stop and its end). While "hold" is "1" it keeps its thread in onStop, as a module
// that does not stop when asked.
class LibraryModule : public KELO::Module {
public:
    LibraryModule(const KELO::ModuleID& id, KELO::Kernel* kernel) : Module(id, "LibraryModule", 0, kernel)
    {
        if (kernel && kernel->GetEventHandler())
            kernel->GetEventHandler()->RegisterListener(moduleID, KELO::Event::COMMAND_EXECUTE);
    }
    ~LibraryModule() override { Report("destroyed", ThreadText()); }
    wxString getDescription() override { return "Library test module"; }
    void onStart() override { Report("thread", ThreadText()); }
    void onStop() override
    {
        KELO::Testing::WaitUntil([this] { return Value("hold") != "1"; }, std::chrono::minutes(1));
        Report("stopped", "1");
    }
    void onDone() override { Report("done", "1"); }
    void processEvent(KELO::Event* event) override
    {
        Module::processEvent(event);
        if (event->type != KELO::Event::COMMAND_EXECUTE) return;
        const wxString& text = KELO::PayloadOf<KELO::Event::COMMAND_EXECUTE>(*event).commandLine;
        KELO::LogHelper("<LibraryModule>Received " + text, KELO::LOG_MESSAGE_LEVEL);
        Report("received", text);
    }

private:
    static wxString ThreadText() { return wxString::Format("%lu", static_cast<unsigned long>(KELO::Platform::CurrentThreadID())); }
    KELO::ParameterID Named(const char* what) const
    {
        return KELO::ParameterID("LibraryModule", what, wxString::Format("%u", unsigned(moduleID.Instance())));
    }
    wxString Value(const char* what) const
    {
        KELO::Kernel* kernel = GetKernel();
        return kernel ? kernel->GetParameters().Get(Named(what)) : wxString();
    }
    void Report(const char* what, const wxString& value)
    {
        if (KELO::Kernel* kernel = GetKernel()) kernel->GetParameters().Set(Named(what), value, "");
    }
};

}  // namespace

#if !defined(KELO_TEST_FLAVOUR_NOCREATE)
extern "C" __attribute__((visibility("default"))) void CREATE_INSTANCE_FUNC(std::int32_t* status, KELO::Module** instance,
                                                                          KELO::Kernel* kernel, KELO::ModuleID* id)
{
#if defined(KELO_TEST_FLAVOUR_THROWS)
    (void)status;
    (void)instance;
    (void)kernel;
    (void)id;
    throw "library refuses";
#elif defined(KELO_TEST_FLAVOUR_MISMATCH)
    (void)instance;
    (void)kernel;
    (void)id;
    *status = 0;
#else
    (void)status;
    *instance = new LibraryModule(*id, kernel);
#endif
}
#endif

#if !defined(KELO_TEST_FLAVOUR_NORELEASE)
extern "C" __attribute__((visibility("default"))) void RELEASE_INSTANCE_FUNC(KELO::Module* instance) { delete instance; }
#endif

// Whether this library's own copy of the log pointer is set, for the tests that follow it.
extern "C" __attribute__((visibility("default"))) int TESTLIB_LOG_ATTACHED() { return KELO::FlexiLog::GetActive() != nullptr; }
