#pragma once
// An on/off setting of a module: a parameter in the module's pool, shown as a check box, and the flag
// that follows it. Import/export modules keep their options so ("saveBinary", "optimize", ...).

#include "kernel/params/parameterid.h"

#include <wx/string.h>

#include <atomic>

namespace KELO {

struct Event;
class Module;

class ModuleFlag {
public:
    // Registers the parameter (a value the registry holds already wins over the default), takes its
    // value, and posts the check box to the front of the main-thread queue, all with the module's
    // kernel. Without a kernel the flag keeps the default.
    ModuleFlag(const Module& module, const wxString& name, bool defaultValue, const wxString& description);

    bool Get() const { return value.load(); }
    const ParameterID& ID() const { return id; }

    // Follows a PARAM_CHANGED record of this parameter; true when the record was one.
    bool Apply(const Event& event);

private:
    ParameterID id;
    std::atomic<bool> value;
};

}  // namespace KELO
