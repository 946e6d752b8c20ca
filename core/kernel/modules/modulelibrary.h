#pragma once
// What a module library exports. A library is a shared object in one of the module folders with two
// C entries:
//
//   extern "C" void CREATE_INSTANCE_FUNC(std::int32_t* status, KELO::Module** instance,
//                                        KELO::Kernel* kernel, KELO::ModuleID* id);
//   extern "C" void RELEASE_INSTANCE_FUNC(KELO::Module* instance);
//
// The create entry builds one instance of the library's module with the given ID and stores it; it leaves
// the instance empty to report a failure, and changes the status away from 1 to report a version
// mismatch. The release entry destroys an instance that the library created.

#include "kernel/modules/moduleid.h"

#include <cstdint>

namespace KELO {

class Kernel;
class Module;

using CreateInstanceFunc = void (*)(std::int32_t* status, Module** instance, Kernel* kernel, ModuleID* id);
using ReleaseInstanceFunc = void (*)(Module* instance);

inline constexpr const char* CREATE_INSTANCE_ENTRY = "CREATE_INSTANCE_FUNC";
inline constexpr const char* RELEASE_INSTANCE_ENTRY = "RELEASE_INSTANCE_FUNC";

}  // namespace KELO
