/*
 * Turns a control's edit into a queued kernel event, with the window name as the parameter's
 * address.
 */
#include "gui/controls/controlcontext.h"

#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/params/parameterid.h"

#include <wx/window.h>

#include <utility>

namespace KELO {

void PostControlParamChanged(const ControlContext& context, const wxWindow& control, const wxString& value)
{
    if (!context.events) return;
    const ParameterID id = ParameterID::FromText(control.GetName());
    if (!id.IsExact()) return;
    // A null event is silently dropped; otherwise ownership moves to the queue.
    if (EventPtr event = NewEvent<Event::PARAM_CHANGED>(id, value, wxString()))
        context.events->PostToMainThread(std::move(event));
}

}  // namespace KELO
