/*
 * Checks the record that describes a parameter's control: its defaults, the text keys made from a
 * parameter ID, and what a copy owns. The registration key names pool, parameter and instance,
 * while the page key leaves the parameter out and can be split back into pool and instance.
 */
#include "kernel/params/guiparaminfo.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(GUIParamInfo, TheDefaultRecordMatchesEveryParameterAndHasTheUsualRanges)
{
    const GUIParamInfo info;
    EXPECT_EQ(info.id.ToString(), "*.*.*");
    EXPECT_EQ(info.type, CONTROL_TEXT);
    EXPECT_EQ(info.listAction, LIST_REPLACE);
    EXPECT_EQ(info.min, 0.0);
    EXPECT_EQ(info.max, 100.0);
    EXPECT_EQ(info.step, 1.0);
    EXPECT_EQ(info.sceneID, 0xFFFF);
    EXPECT_EQ(info.nodeTypeMask, 511u);
    EXPECT_FALSE(info.dataObject);
}

TEST(GUIParamInfo, KeysOfTheRegistrationTableAndThePages)
{
    // One ID with both of its keys. A wildcard or empty instance is registered as 0, so
    // "Nav.speed.1?" gives "Nav.speed.0", but the page key keeps the instance as written:
    // "Nav.1?". The pool "kernel" has a single page without an instance.
    struct KeyCase {
        ParameterID id;
        const char* registration;
        const char* page;
    };
    const KeyCase cases[] = {
        {ParameterID("IOStl", "saveBinary", "0"), "IOStl.saveBinary.0", "IOStl.0"},
        {ParameterID("IOStl", "saveBinary", "12"), "IOStl.saveBinary.12", "IOStl.12"},
        {ParameterID("Nav", "speed", "*"), "Nav.speed.0", "Nav.*"},
        {ParameterID("Nav", "speed", "1?"), "Nav.speed.0", "Nav.1?"},
        {ParameterID("Nav", "speed", ""), "Nav.speed.0", "Nav."},
        {ParameterID("kernel", "fastExit", "7"), "kernel.fastExit.7", "kernel"},
        {ParameterID("Kernel", "x", "7"), "Kernel.x.7", "Kernel.7"},   // only the kernel's own pool
        {ParameterID("My.Module", "depth", "3"), "My.Module.depth.3", "My.Module.3"},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(ParamRegistrationKey(c.id), c.registration) << c.id.ToString();
        EXPECT_EQ(ParamPageKey(c.id), c.page) << c.id.ToString();
    }
}

TEST(GUIParamInfo, APageKeySplitsAtItsLastPoint)
{
    // The last point counts because a pool name may contain points itself: "My.Module.3" gives
    // "My.Module" and "3". Without a point the instance becomes "*"; with nothing after it, the
    // instance is empty.
    struct SplitCase {
        const char* key;
        const char* pool;
        const char* instance;
    };
    const SplitCase cases[] = {
        {"IOStl.0", "IOStl", "0"}, {"My.Module.3", "My.Module", "3"}, {"kernel", "kernel", "*"}, {"Nav.", "Nav", ""},
    };
    for (const SplitCase& c : cases) {
        wxString pool, instance;
        SplitPageKey(c.key, pool, instance);
        EXPECT_EQ(pool, c.pool) << c.key;
        EXPECT_EQ(instance, c.instance) << c.key;
        // What is split is keyed again the same way.
        if (wxString(c.key) != "kernel") {
            EXPECT_EQ(ParamPageKey(pool, instance), c.key);
        }
    }
}

TEST(GUIParamInfo, CopiesHoldTheirOwnDragData)
{
    GUIParamInfo info(ParameterID("Probe", "drag", "0"), CONTROL_DROP_SOURCE);
    info.dataObject = ParamDragData{"KELO_Material", {1, 2, 3, 4}};
    GUIParamInfo copy = info;
    // The bytes are overwritten before the original is dropped. If the copy shared them it would
    // now hold 9, 9, which the reset alone would not reveal.
    info.dataObject->bytes.assign(2, 9);
    info.dataObject.reset();
    ASSERT_TRUE(copy.dataObject);
    EXPECT_EQ(copy.dataObject->bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(copy.dataObject->format, "KELO_Material");
}

}  // namespace
}  // namespace KELO
