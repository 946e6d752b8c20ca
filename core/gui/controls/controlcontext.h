#pragma once
// What the parameter controls reach of the kernel, handed to them when they are made (by the GUI
// environment, or by their XRC handlers, which are given it in turn). Every part may be null: a control
// without a scene manager lists no scenes and loads no icons, one without an event handler posts
// nothing, a shortcut picker without a registry shows every key as free, and a colour picker or script
// editor without settings opens its dialog at the default place and keeps no position.

//
// What a parameter row calls of each control (every setter below sends nothing; the user's edit sends
// the event named, whose text is the new value text unless said otherwise):
//   NumberInput      new + SetRange, SetStep, SetFlags, SetTextValue; EVT_NUMBER_INPUT_CHANGED, value
//                    text from GetTextValue (the number as typed)
//   SpinCtrlDouble   new (binds its wheel); wxEVT_TEXT / wxEVT_SPINCTRLDOUBLE as the toolkit's control
//   FileControl      new or Create + SetMode, SetWildcard, SetChooseFile, SetDescription, SetValue;
//                    wxEVT_TEXT_ENTER with the path
//   ShortCutPicker   new or Init(value, registry) + SetValue; wxEVT_TEXT_ENTER with "<modifiers>,<key>"
//   NodeIDControl    new + SetSceneID, SetNodeTypeMask, BindEvents(context), SetValue, SetAutoFromNode;
//                    posts PARAM_CHANGED itself (its choice and its auto mode)
//   SceneIDControl   new + BindEvents(context), SetValue, SetAutoMode; posts PARAM_CHANGED itself
//   ListCtrl         new or Create + SetContext, SetSceneID, AddItem / RemoveItem / UpdateItem / Clear,
//                    SelectFromValue; the toolkit's list selection events, value from GetSelectionText
//   DropSourceControl new or Init + SetDataObject (copied), SetToolTip, GetIcon, GetLabelControl
//   ColourPicker     new + SetSettings(context.settings), SetValue, SetColourFlags; wxEVT_TEXT_ENTER
//                    with "r, g, b, a"
//   ScriptEditor     new or Init(value) + SetSettings(context.settings), SetValue; wxEVT_TEXT_ENTER with
//                    the whole script
// The XRC handlers (controlxmlhandlers.h) make the same controls from a layout.

#include <functional>

class wxConfigBase;
class wxWindow;
class wxString;

namespace KELO {

class EventHandler;
class SceneManager;
class ShortcutRegistry;

// The GUI settings, asked for each time they are used: the kernel that holds them may go before a
// control does. Null (or a null answer): none.
using SettingsSource = std::function<wxConfigBase*()>;

struct ControlContext {
    SceneManager* scenes = nullptr;
    EventHandler* events = nullptr;
    const ShortcutRegistry* shortcuts = nullptr;
    SettingsSource settings;
};

// Posts PARAM_CHANGED for the parameter that the control's window name names (pool.name.instance),
// with the value and an empty sender, to the end of the main-thread queue. Nothing is posted when the
// name is no exact parameter name (a control that no registration took over) or there is no event
// handler. The registry is not written: the module that owns the parameter reads the value.
void PostControlParamChanged(const ControlContext& context, const wxWindow& control, const wxString& value);

}  // namespace KELO
