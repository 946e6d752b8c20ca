/*
 * Checks a module's on/off parameter against a real kernel: what its construction registers and
 * how it then follows change records. Both tests use the fixture's IO module, whose instance
 * number 2 ends the parameter's name. Building the flag reaches the parameter registry and the
 * main event queue, and the tests read both back. Later changes are handed straight to Apply.
 */
#include "kernel/modules/moduleflag.h"

#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/modules/module.h"
#include "kernel/params/guiparaminfo.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

class ModuleFlagTest : public testing::Test {
protected:
    ModuleFlagTest()
    {
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        module = std::make_unique<Module>(ModuleID(SERVER_IO, 3, 2), "IOTest", MODULE_IO, kernel);
    }
    // The module was built on the kernel, so it goes first; left to member destruction it would
    // outlive Kernel::Destroy.
    ~ModuleFlagTest() override
    {
        module.reset();
        Kernel::Destroy();
    }
    Kernel* kernel = nullptr;
    std::unique_ptr<Module> module;
};

TEST_F(ModuleFlagTest, RegistersACheckBoxInTheModulesPool)
{
    // Drains what start-up and the module's construction queued, so that the next Pop yields the
    // flag's own record.
    EventQueue& queue = kernel->GetEventHandler()->MainQueue();
    while (EventPtr old = queue.Pop(0)) old.reset();
    const ModuleFlag flag(*module, "optimize", true, "optimize geometries during import");
    EXPECT_TRUE(flag.Get());
    EXPECT_EQ(flag.ID().ToString(), "IOTest.optimize.2");
    EXPECT_EQ(kernel->GetParameters().Get(flag.ID()), "1");

    EventPtr record = queue.Pop(0);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->type, Event::GUI_PARAM_REGISTER);
    const auto& registration = PayloadOf<Event::GUI_PARAM_REGISTER>(*record);
    EXPECT_EQ(registration.info.id.ToString(), "IOTest.optimize.2");
    EXPECT_EQ(registration.info.id.description, "optimize geometries during import");
    EXPECT_EQ(registration.info.type, CONTROL_CHECKBOX);
    EXPECT_EQ(registration.value, "1");
    record.reset();
}

TEST_F(ModuleFlagTest, TakesAValueSetBeforeAndFollowsChanges)
{
    // Set for instance "*" before the flag exists, "off" wins over the flag's default of true.
    kernel->GetParameters().Set(ParameterID("IOTest", "saveBinary", "*"), "off", wxString());
    ModuleFlag flag(*module, "saveBinary", true, "Use binary format for saving.");
    EXPECT_FALSE(flag.Get());

    // The rows run in order on one flag: rows two and three are not applied and leave the true of
    // row one standing, while "nonsense" is applied and reads as false.
    const struct {
        ParameterID id;
        const char* value;
        bool applies;
        bool want;
    } changes[] = {
        {ParameterID("IOTest", "saveBinary", "2"), "yes", true, true},
        {ParameterID("IOTest", "saveBinary", "1"), "0", false, true},   // another instance's
        {ParameterID("IOTest", "other", "2"), "0", false, true},
        {ParameterID("IOTest", "saveBinary", "2"), "nonsense", true, false},
    };
    for (const auto& c : changes) {
        EventPtr change(NewEvent<Event::PARAM_CHANGED>(c.id, wxString(c.value), wxString()));
        EXPECT_EQ(flag.Apply(*change), c.applies) << c.id.ToString() << " = " << c.value;
        EXPECT_EQ(flag.Get(), c.want) << c.id.ToString() << " = " << c.value;
    }
}

}  // namespace
}  // namespace KELO
