#pragma once
// What the parameter controls reach of the kernel, handed to them when they are made (by the GUI
// environment, or by their XRC handlers, which are given it in turn). Every part may be null: a control
// without a scene manager lists no scenes and loads no icons, one without an event handler posts
// nothing, and a shortcut picker without a registry shows every key as free.

class wxWindow;
class wxString;

namespace KELO {

class EventHandler;
class SceneManager;
class ShortcutRegistry;

struct ControlContext {
    SceneManager* scenes = nullptr;
    EventHandler* events = nullptr;
    const ShortcutRegistry* shortcuts = nullptr;
};

// Posts PARAM_CHANGED for the parameter that the control's window name names (pool.name.instance),
// with the value and an empty sender, to the end of the main-thread queue. Nothing is posted when the
// name is no exact parameter name (a control that no registration took over) or there is no event
// handler. The registry is not written: the module that owns the parameter reads the value.
void PostControlParamChanged(const ControlContext& context, const wxWindow& control, const wxString& value);

}  // namespace KELO
