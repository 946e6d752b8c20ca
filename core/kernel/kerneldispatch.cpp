#include "kernel/kerneldispatch.h"

#include "kernel/event.h"
#include "kernel/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kernelgui.h"
#include "kernel/loghelper.h"
#include "kernel/module.h"
#include "kernel/parameterregistry.h"

namespace KELO {

void KernelEventDispatch(Event* event)
{
    Kernel* kernel = Kernel::Get();
    if (!event || !kernel || kernel->IsShuttingDown()) return;
    EventHandler* handler = kernel->GetEventHandler();

    switch (event->type) {
    case Event::QUIT:
        if (KernelGui* gui = kernel->GetGui()) gui->RequestClose();
        break;
    case Event::LOG_MESSAGE: {
        const auto& log = PayloadOf<Event::LOG_MESSAGE>(*event);
        LogHelper(log.text, log.level);
        break;
    }
    case Event::LOG_LEVEL_SET: {
        const std::int32_t level = PayloadOf<Event::LOG_LEVEL_SET>(*event).level;
        if (level >= 0) ApplyLogLevel(static_cast<unsigned>(level));
        if (KernelGui* gui = kernel->GetGui()) gui->CheckLogLevel(level);
        break;
    }
    case Event::PARAM_SET:
    case Event::PARAM_REGISTER: {
        const auto& set = event->type == Event::PARAM_SET ? PayloadOf<Event::PARAM_SET>(*event)
                                                          : PayloadOf<Event::PARAM_REGISTER>(*event);
        kernel->GetParameters().Set(set.id, set.text, wxString());
        break;
    }
    case Event::PARAM_CHANGED: {
        const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
        if (handler && change.id.pool == "kernel") {
            for (int i = 0; i < 6; ++i) {
                if (!(EventHandler::KernelParameterID(i) == change.id)) continue;
                handler->ApplyKernelParameter(change.id, change.value);
                if (change.id.name == "iconsSize")
                    if (KernelGui* gui = kernel->GetGui()) gui->ResizeIcons(handler->GetIconsSize());
            }
        }
        if (change.sender != "core.GUIEnvironment")
            if (KernelGui* gui = kernel->GetGui()) gui->SetGUIParamValue(change.id, change.value);
        break;
    }
    case Event::PARAM_REMOVE:
        kernel->GetParameters().Remove(PayloadOf<Event::PARAM_REMOVE>(*event).id);
        break;
    case Event::MODULE_USE:
        kernel->UseModule(PayloadOf<Event::MODULE_USE>(*event).name);
        if (KernelGui* gui = kernel->GetGui()) gui->ResizeIcons(-1);
        break;
    case Event::MODULE_FORBID:
        kernel->ForbidModule(PayloadOf<Event::MODULE_FORBID>(*event).name);
        if (KernelGui* gui = kernel->GetGui()) gui->ResizeIcons(-1);
        break;
    case Event::MODULE_RELEASE:
        kernel->ReleaseModule(PayloadOf<Event::MODULE_RELEASE>(*event).id);
        break;
    case Event::MODULE_RUN:
        kernel->RunModule(PayloadOf<Event::MODULE_RUN>(*event).name);
        break;
    case Event::MODULE_MESSAGE: {
        const auto& message = PayloadOf<Event::MODULE_MESSAGE>(*event);
        if (auto module = kernel->GetModule(message.id)) {
            std::int32_t value = message.value;
            module->processEventSync(Event::MODULE_MESSAGE, &value);
        }
        break;
    }
    case Event::PANE_SHOW: {
        const auto& pane = PayloadOf<Event::PANE_SHOW>(*event);
        if (KernelGui* gui = kernel->GetGui()) gui->ShowPane(pane.pane, pane.show != 0);
        break;
    }
    case Event::COMMAND_EXECUTE:
        kernel->GetInterpreter().Execute(PayloadOf<Event::COMMAND_EXECUTE>(*event).commandLine);
        break;
    default:
        break;
    }
}

}  // namespace KELO
