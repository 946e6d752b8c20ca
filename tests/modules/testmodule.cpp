// A module library for the tests: one source, built in several flavours that the tests load at run time.
#include "kernel/event.h"
#include "kernel/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/module.h"
#include "kernel/modulelibrary.h"

#include <atomic>
#include <stdexcept>

namespace {

// Counts what it receives; the tests read the counts through the kernel's parameter registry.
class LibraryModule : public KELO::Module {
public:
    LibraryModule(const KELO::ModuleID& id, KELO::Kernel* kernel) : Module(id, "LibraryModule", 0, kernel)
    {
        if (kernel && kernel->GetEventHandler())
            kernel->GetEventHandler()->RegisterListener(moduleID, KELO::Event::COMMAND_EXECUTE);
    }
    ~LibraryModule() override { Report("destroyed", "1"); }
    wxString getDescription() override { return "Library test module"; }
    void processEvent(KELO::Event* event) override
    {
        Module::processEvent(event);
        if (event->type == KELO::Event::COMMAND_EXECUTE)
            Report("received", KELO::PayloadOf<KELO::Event::COMMAND_EXECUTE>(*event).commandLine);
    }

private:
    void Report(const char* what, const wxString& value)
    {
        if (KELO::Kernel* kernel = KELO::Kernel::Get())
            kernel->GetParameters().Set(KELO::ParameterID("LibraryModule", what, "0"), value, "");
    }
};

}  // namespace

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

#if !defined(KELO_TEST_FLAVOUR_NORELEASE)
extern "C" __attribute__((visibility("default"))) void RELEASE_INSTANCE_FUNC(KELO::Module* instance) { delete instance; }
#endif
