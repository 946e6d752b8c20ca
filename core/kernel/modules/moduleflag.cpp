/*
 * Ties an atomic flag to a registry parameter: construction registers it and reads its value, and
 * later change events passed to Apply update it.
 */
#include "kernel/modules/moduleflag.h"

#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/modules/module.h"
#include "kernel/params/guiparaminfo.h"

namespace KELO {

ModuleFlag::ModuleFlag(const Module& module, const wxString& name, bool defaultValue, const wxString& description)
    : id(module.GetName(), name, std::uint16_t(module.GetModuleID().Instance()), description), value(defaultValue)
{
    Kernel* kernel = module.GetKernel();
    if (!kernel) return;
    const wxString text = kernel->GetParameters().Set(id, defaultValue ? "1" : "0", wxString());
    // Parses the text the registry returned, not the default, so the flag and the check box posted
    // below start from the same value.
    value = ParseBoolParam(text);
    if (EventHandler* handler = kernel->GetEventHandler())
        handler->PostToMainThread(NewEvent<Event::GUI_PARAM_REGISTER>(GUIParamInfo(id, CONTROL_CHECKBOX), text), true);
}

bool ModuleFlag::Apply(const Event& event)
{
    // The type is checked first because the payload is read as a parameter change.
    if (event.type != Event::PARAM_CHANGED) return false;
    const auto& change = PayloadOf<Event::PARAM_CHANGED>(event);
    if (!(change.id == id)) return false;
    value = ParseBoolParam(change.value);
    return true;
}

}  // namespace KELO
