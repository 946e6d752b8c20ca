#include "app/linkedmodules.h"

#include "kernel/modules/builtinmodules.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace KELO {
namespace {

// The program's registration, on a table cleared first and restored afterwards.
class LinkedModules : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::size_t i = 0; i < BUILTIN_MODULE_COUNT; ++i) {
            saved[i] = GetBuiltinFactory(i);
            RegisterBuiltinModule(BUILTIN_MODULE_NAMES[i], nullptr);
        }
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < BUILTIN_MODULE_COUNT; ++i) RegisterBuiltinModule(BUILTIN_MODULE_NAMES[i], saved[i]);
    }

    std::array<BuiltinModuleFactory, BUILTIN_MODULE_COUNT> saved{};
};

std::size_t IndexOf(const char* name)
{
    for (std::size_t i = 0; i < BUILTIN_MODULE_COUNT; ++i)
        if (std::strcmp(BUILTIN_MODULE_NAMES[i], name) == 0) return i;
    return BUILTIN_MODULE_COUNT;
}

// Each module that ships with the program declares itself from its own folder; one the build leaves
// out of the list cannot open its files or move a camera.
TEST_F(LinkedModules, EveryShippedModuleHasAFactory)
{
    RegisterLinkedModules();
    for (const char* name : {"IOCsb", "IOStl", "IOObj", "IODof", "IOKelo", "IOVrml", "Navigation", "RayTracer",
                             "LightEditor", "MaterialAssign", "MaterialEditor", "SceneGraph", "IOFhs"}) {
        SCOPED_TRACE(name);
        const std::size_t index = IndexOf(name);
        ASSERT_LT(index, BUILTIN_MODULE_COUNT);
        EXPECT_NE(GetBuiltinFactory(index), nullptr);
    }
}

}  // namespace
}  // namespace KELO
