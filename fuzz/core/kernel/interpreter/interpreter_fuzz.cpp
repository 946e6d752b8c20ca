// Drives the interpreter's line check over hostile bytes, and runs the commands whose only effect is
// reading their arguments and posting records (there is no kernel here, so the records are released).
// Commands that touch files, displays or the clock are only checked.
#include "kernel/interpreter/interpreter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
bool MayRun(const wxString& line)
{
    static const char* const SAFE[] = {"exit", "usemodule", "forbidmodule", "runmodule", "importscene", "exportscene",
                                       "listscenes", "renderscene", "renderimage", "setparam", "getparam", "fit",
                                       "fullscreen", "fullscreenset", "resetview", "setloglevel", "showpane",
                                       "showparam", "help", "getvideomodes", "setvideomode", "switchvideoouts"};
    const wxString word = line.BeforeFirst(' ');
    for (const char* safe : SAFE)
        if (word == safe) return true;
    return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static KELO::Interpreter interpreter;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const wxString& line : {wxString::FromUTF8(bytes.data(), bytes.size()), wxString(bytes.data(), wxConvISO8859_1, bytes.size())}) {
        interpreter.CheckCommand(line);
        if (MayRun(line)) interpreter.Execute(line);
    }
    return 0;
}
