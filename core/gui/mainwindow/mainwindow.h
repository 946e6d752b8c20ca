#pragma once
// The main frame: a ribbon bar (pages File, Logging, View, Modules and Help) above a main panel whose
// pane manager holds the "Render" notebook of render windows and the "Parameters" pane. The log view
// and the console sit in panels of the Logging and Help pages and can float in frames of their own.
// The frame lays out, routes the ribbon's commands to the kernel's queues (mainwindowcommands.cpp) and
// shows what the kernel asks it to; it owns the log target, the icons and the dialogs its commands use.

#include "kernel/events/event.h"
#include "kernel/kernelgui.h"

#include <wx/aui/aui.h>
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class wxAuiNotebook;
class wxAuiNotebookEvent;
class wxMenu;
class wxPanel;
class wxRibbonBar;
class wxRibbonButtonBarEvent;
class wxRibbonPanel;
class wxRibbonToolBar;
class wxRibbonToolBarEvent;
class wxTextCtrl;

namespace KELO {

class Console;
struct Event;
class FlexiLog;
class GUIEnvironment;
class Kernel;
class LogTextPane;
class ShortcutRegistry;

// The modal dialogs of the main window's commands. Tests replace them with scripted answers.
class CommandDialogs {
public:
    virtual ~CommandDialogs() = default;
    // Files to open, in the dialog's order; empty when cancelled.
    virtual std::vector<wxString> ChooseFilesToOpen(wxWindow* parent, const wxString& message, const wxString& wildcard) = 0;
    // The file to save to, or nothing when cancelled.
    virtual std::optional<wxString> ChooseFileToSave(wxWindow* parent, const wxString& message, const wxString& folder,
                                                     const wxString& file, const wxString& wildcard) = 0;
    // The index chosen (the first one preselected), or -1 when cancelled.
    virtual int ChooseOne(wxWindow* parent, const wxString& message, const wxString& caption,
                          const std::vector<wxString>& choices) = 0;
    // The indices marked (none preselected); empty when cancelled.
    virtual std::vector<int> ChooseSeveral(wxWindow* parent, const wxString& message, const wxString& caption,
                                           const std::vector<wxString>& choices) = 0;
    // Yes or No, No being the default.
    virtual bool AskYesNo(wxWindow* parent, const wxString& message, const wxString& caption) = 0;
    // Opens a document with the desktop's application for it.
    virtual void OpenDocument(const wxString& path) = 0;
    virtual void ShowAbout() = 0;
    // Shows the rows (module name, shortcut, description) of the application's shortcuts.
    virtual void ShowShortcuts(wxWindow* parent, const std::vector<std::vector<wxString>>& rows) = 0;
    // Pops the menu up under the tool of the event and returns when it is dismissed.
    virtual void PopupMenu(wxRibbonToolBarEvent& event, wxMenu& menu);
};

// One tool of the Modules page: a module kind of one server.
struct ModuleToolInfo {
    wxString moduleName;        // as its server lists it
    std::int32_t serverType;    // SERVER_TYPE
    int toolID;                 // the tool's window identifier, unique among all tools
    std::uint16_t moduleIndex;  // the kind's index in its server
    wxBitmap picture;           // what the tool shows now
};

// The toolkit's dialogs.
std::unique_ptr<CommandDialogs> MakeCommandDialogs();

class MainWindow : public wxFrame, public KernelGui {
public:
    // Window identifiers of the ribbon and its tools.
    enum ID : int {
        ID_RIBBON = 6001,
        ID_LOGGING = 6002,
        ID_LOG_DISABLE = 6003,
        ID_LOG_ERRORS = 6004,
        ID_LOG_WARNINGS = 6005,
        ID_LOG_MESSAGES = 6006,
        ID_LOG_ALL = 6007,
        ID_VIEW_CONSOLE = 6008,
        ID_VIEW_LOG = 6009,
        ID_VIEW_RENDER = 6010,
        ID_VIEW_PARAMETERS = 6011,
        ID_VIEW_SHORTCUTS = 6013,
        ID_RENDER_NOTEBOOK = 6014,
        ID_VIEW_SAVE_LAYOUT = 6015,
        ID_HELP_CZ = 6016,
        ID_FILE_NEW = 6017,
        ID_FILE_OPEN_NO_RENDER = 6018,
        ID_FILE_SAVE = 6019,
        ID_FILE_SAVE_AS = 6020,
        ID_FILE_SAVE_ACTIVE = 6021,
        ID_FILE_SAVE_ALL = 6022,
        ID_FILE_ADD = 6023,
        ID_FILE_ADD_ACTIVE = 6024,
        ID_FILE_CLOSE_ACTIVE = 6025,
        ID_FILE_CLOSE_ALL = 6026,
        ID_BAR_FILE = 6027,
        ID_BAR_LOGGING = 6028,
        ID_BAR_VIEW = 6029,
        ID_BAR_HELP = 6030,
        ID_BAR_IO_MODULES = 6031,
        ID_BAR_RENDER_MODULES = 6032,
        ID_BAR_MANIPULATORS = 6033,
        ID_BAR_GENERAL_MODULES = 6034,
        // The first identifiers of the module tools, by server, and of the instance menu's items. A
        // server with more kinds than its range holds pushes the later ranges up.
        ID_FIRST_IO_MODULE = 6035,
        ID_FIRST_RENDER_MODULE = 6055,
        ID_FIRST_MANIPULATOR = 6075,
        ID_FIRST_GENERAL_MODULE = 6095,
        ID_FIRST_INSTANCE_ITEM = 6125,
    };

    MainWindow(const wxString& title, const wxPoint& position, const wxSize& size, const wxString& appDir);
    ~MainWindow() override;

    wxAuiManager& GetPaneManager() { return paneManager; }
    wxAuiNotebook* GetRenderNotebook() const { return renderNotebook; }
    wxPanel* GetMainPanel() const { return mainPanel; }
    wxRibbonBar* GetRibbonBar() const { return ribbonBar; }
    wxRibbonToolBar* GetRibbonToolBar(int id) const;
    wxMenu* GetLoggingMenu() const { return loggingMenu.get(); }
    wxTextCtrl* GetLogControl() const { return logControl; }
    Console* GetConsole() const { return consoleControl; }
    FlexiLog* GetLog() const { return log.get(); }
    // The log target leaves with the application, after the kernel: BaseApp takes it over.
    std::unique_ptr<FlexiLog> ReleaseLog();
    // The kernel is made after the frame (it takes the frame as its GUI): its maker hands it over before
    // the kernel's Init, which builds the panes that reach it.
    void SetKernel(Kernel& kernel);
    void SetDialogs(std::unique_ptr<CommandDialogs> replacement) { dialogs = std::move(replacement); }

    // The icon of that name (any letter case; "module_unknown" when there is none) at size x size
    // pixels (-1: the current icon size).
    wxBitmap GetIcon(const wxString& name, int size = -1) const;
    // Decodes a PNG image and keeps it under the name, replacing an earlier one.
    bool AddIcon(const unsigned char* data, std::size_t length, const wxString& name);
    bool HasIcon(const wxString& name) const { return icons.count(name.Lower()) != 0; }

    // Runs the shortcut registered for the key (modifier mask: Alt 1, Control 2, Shift 4, Meta 8); false
    // when none runs, and the key event then goes on to its window.
    bool ProcessShortcut(int modifiers, int keyCode);
    // The action of variant-state keys (owner tag 1, no callback): user data is a VariantStateShortcut,
    // and the switch goes to the back of the second queue.
    void ActivateVariantStateShortcut(int ownerTag, void* userData);
    // The application's shortcut table (GUI thread); modules reach it through GetShortcuts.
    ShortcutRegistry& GetShortcutRegistry() { return *shortcuts; }
    std::shared_ptr<ShortcutService> GetShortcuts() override;
    // Moves the console or the log view into a frame of its own, or back into its ribbon panel.
    void SetConsoleUndocked(bool undock);
    void SetLogUndocked(bool undock);
    bool IsConsoleUndocked() const;
    bool IsLogUndocked() const;
    wxFrame* GetConsoleFrame() const { return consoleFrame; }
    wxFrame* GetLogFrame() const { return logFrame; }

    // Module tools.
    // The module's name without a trailing "_D" (any case): its help text, icon and what a click runs.
    static wxString ModuleDisplayName(const wxString& moduleName);
    // The tool's picture at the icon size: in colour or grey, with a dotted frame when the module is
    // used and a dotted cross when it is forbidden.
    wxImage GetModuleToolImage(const wxString& name, bool grey) const;
    const std::vector<ModuleToolInfo>& GetModuleTools() const { return moduleTools; }
    // The menu of the last drop-down (null before the first) and the identifier of its first item.
    wxMenu* GetInstanceMenu() const { return instanceMenu.get(); }
    int GetFirstInstanceItem() const { return firstInstanceItem; }
    int GetIconSize() const { return iconSize; }

    // KernelGui
    bool CreateParametersPane() override;
    void DestroyParametersPane() override;
    void LoadLayout(wxConfigBase& settings) override;
    void CreateModuleTools() override;
    void RequestClose() override;
    void CheckLogLevel(int level) override;
    void ResizeIcons(int size) override;
    void UpdateModuleToolIcon(ModuleID id) override;
    ParameterPages* GetParameterPages() override;
    void ShowPane(int pane, bool show) override;
    void ShowStatus(const wxString& text) override;
    void CallOnGuiThread(std::function<void()> work) override;
    RenderWindow* CreateRenderWindow(RenderManager& owner, const std::shared_ptr<RenderModule>& module, std::uint16_t windowID,
                                     const wxString& title, bool stereo, bool& stereoGranted) override;
    RenderWindow* GetSelectedRenderWindow() override;
    void FocusConsole() override;

    // The ribbon's command handlers (mainwindowcommands.cpp).
    void onFile(wxRibbonToolBarEvent& event);
    void onLogging(wxCommandEvent& event);
    void onView(wxRibbonToolBarEvent& event);
    void onHelp(wxRibbonToolBarEvent& event);
    // The drop-down of a module tool (its running instances), its click (runs the module) and the
    // choice of an instance (selects its parameter page).
    void onModule(wxRibbonToolBarEvent& event);
    void onModuleClick(wxRibbonToolBarEvent& event);
    void onModuleInstance(wxCommandEvent& event);
    // The same for a tool identifier (toggles pass their new state).
    void RunFileCommand(int id);
    void RunLoggingCommand(int id);
    void RunViewCommand(int id, bool pressed);
    void RunHelpCommand(int id);

private:
    void LoadIcons();
    void BuildRibbon();
    wxRibbonToolBar* AddToolBar(wxRibbonPanel* panel, int id);
    void onClose(wxCloseEvent& event);
    void onIdle(wxIdleEvent& event);
    // Every key press passes here first: a registered shortcut takes it, any other key goes on.
    void onCharHook(wxKeyEvent& event);
    void onLoggingDropdown(wxRibbonToolBarEvent& event);
    void onLoggingClicked(wxRibbonToolBarEvent& event);
    void onPaneClose(wxAuiManagerEvent& event);
    void onRenderPageChanged(wxAuiNotebookEvent& event);
    void onRenderTabRightDown(wxAuiNotebookEvent& event);
    void onLogKeyUp(wxKeyEvent& event);
    void onConsoleFrameClose(wxCloseEvent& event);
    void onLogFrameClose(wxCloseEvent& event);
    // Moves a docked control (the console with its hint) into a frame of its own or back.
    void SetUndocked(wxWindow* control, wxWindow* companion, wxRibbonPanel* holder, wxFrame*& frame, const wxString& title,
                     const wxString& settingsPrefix, const wxSize& size, void (MainWindow::*onFrameClose)(wxCloseEvent&),
                     bool undock);
    // The kernel's GUI settings, or null without a kernel.
    wxConfigBase* Settings() const;
    wxRibbonToolBar* ModuleToolBar(std::int32_t serverType) const;
    void RemoveModuleTools();
    // The record of a tool event's identifier (the last of several, each extra one logged), or null.
    const ModuleToolInfo* FindModuleTool(int toolID) const;
    // The running instances of a tool's module kind: (module name, instance number).
    std::vector<std::pair<wxString, std::uint16_t>> RunningInstances(const ModuleToolInfo& tool) const;
    void RedrawModuleTool(ModuleToolInfo& tool);

    // The kernel the frame works for: built after the frame, gone before it. Null before SetKernel and
    // from the moment the kernel starts to go.
    Kernel* TheKernel() const;
    // Command helpers (mainwindowcommands.cpp).
    void PostMain(EventPtr event, bool front);
    void PostSecond(EventPtr event, bool front);
    void NewSceneAndRender();
    void OpenFiles(bool render);
    void AddToSelectedScene();
    void AddToActiveScene();
    void SaveScenes(int id);
    void CloseActiveScene();
    void CloseAllScenes();
    void ExitApplication();
    void OpenHelp(const char* document, const char* language);
    void ShowShortcutList();
    void SaveLayout();

    wxString appDir;
    Kernel* boundKernel = nullptr;
    std::weak_ptr<const void> boundKernelLife;   // expires when the kernel starts to go
    std::unique_ptr<wxMenu> loggingMenu;
    std::unique_ptr<wxMenu> instanceMenu;
    std::vector<std::pair<wxString, std::uint16_t>> instanceList;   // what the instance menu's items stand for
    int firstInstanceItem = ID_FIRST_INSTANCE_ITEM;
    std::vector<ModuleToolInfo> moduleTools;
    wxAuiManager paneManager;
    wxAuiNotebook* renderNotebook = nullptr;
    Console* consoleControl = nullptr;
    wxRibbonPanel* consoleHolder = nullptr;
    wxRibbonPanel* logHolder = nullptr;
    wxTextCtrl* logControl = nullptr;
    GUIEnvironment* parametersPane = nullptr;
    wxPanel* mainPanel = nullptr;
    wxRibbonToolBar* viewToolBar = nullptr;
    wxRibbonToolBar* ioModulesToolBar = nullptr;
    wxRibbonToolBar* renderModulesToolBar = nullptr;
    wxRibbonToolBar* manipulatorsToolBar = nullptr;
    wxRibbonToolBar* generalModulesToolBar = nullptr;
    wxRibbonBar* ribbonBar = nullptr;
    std::map<wxString, wxImage> icons;
    int iconSize = 32;
    wxFrame* consoleFrame = nullptr;
    wxFrame* logFrame = nullptr;
    bool drainMainQueue = true;   // cleared when the window closes without a fast exit
    bool closing = false;         // the close handler runs: a QUIT handled meanwhile adds nothing
    std::unique_ptr<LogTextPane> logPane;
    std::unique_ptr<FlexiLog> log;
    std::unique_ptr<CommandDialogs> dialogs;
    // Shared with the modules that asked for it: their late requests find an empty table, not freed memory.
    std::shared_ptr<ShortcutRegistry> shortcuts;
};

}  // namespace KELO
