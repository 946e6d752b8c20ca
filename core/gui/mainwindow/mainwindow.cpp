/*
 * Builds the program's main frame: a ribbon on top, below it a docking panel with the render
 * notebook and the parameters pane, and a status bar. The constructor works in order of
 * dependency: icons, then the ribbon, then the log view and the console that live in ribbon
 * panels. The kernel is bound later with SetKernel and looked up anew through TheKernel at each
 * use, so the code here has to cope with null. While the window is open, idle time drains the
 * kernel's main queue; onClose finishes pending work, stops that draining and clears the render
 * windows before the frame goes.
 */
#include "gui/mainwindow/mainwindow.h"

#include "base/loghelper.h"
#include "gui/controls/droptarget.h"
#include "gui/controls/shortcutregistry.h"
#include "gui/mainwindow/console.h"
#include "gui/mainwindow/embeddedfile.h"
#include "gui/mainwindow/logtextpane.h"
#include "gui/params/guienvironment.h"
#include "gui/render/glwindow.h"
#include "gui/render/renderpage.h"
#include "gui/services/windowgeometry.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/runningimports.h"
#include "kernel/kernel.h"
#include "kernel/log/flexilog.h"
#include "kernel/modules/managers.h"
#include "kernel/processexit.h"

#include <wx/aui/auibook.h>
#include <wx/config.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/ribbon/toolbar.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstdlib>

namespace KELO {

namespace {
// One entry of a fixed ribbon bar. AddTools creates the buttons from these tables and ResizeIcons
// walks the same tables to redraw them, so a new entry is covered by both.
struct ToolInfo {
    int id;        // 0: a separator
    // A key for GetIcon, which ignores case and falls back to the "module_unknown" picture.
    const char* icon;
    const char* help;
};

const ToolInfo FILE_TOOLS[] = {
    {MainWindow::ID_FILE_NEW, "file_new", "New scene and render"},
    {wxID_OPEN, "file_open", "Open and render"},
    {MainWindow::ID_FILE_OPEN_NO_RENDER, "file_open_no_render", "Open without rendering"},
    {0, nullptr, nullptr},
    {MainWindow::ID_FILE_ADD, "file_add", "Add to selected scene"},
    {MainWindow::ID_FILE_ADD_ACTIVE, "file_add_active", "Add to active scene"},
    {0, nullptr, nullptr},
    {MainWindow::ID_FILE_SAVE, "file_save", "Save selected scenes"},
    {MainWindow::ID_FILE_SAVE_AS, "file_save_as", "Save as selected scenes"},
    {MainWindow::ID_FILE_SAVE_ACTIVE, "file_save_active", "Save active scene"},
    {MainWindow::ID_FILE_SAVE_ALL, "file_save_all", "Save all scenes"},
    {0, nullptr, nullptr},
    {MainWindow::ID_FILE_CLOSE_ACTIVE, "file_close_active", "Close active scene"},
    {MainWindow::ID_FILE_CLOSE_ALL, "file_close_all", "Close all scenes"},
    {0, nullptr, nullptr},
    {wxID_EXIT, "file_exit", "Exit application"},
};

const ToolInfo VIEW_TOOLS[] = {
    {MainWindow::ID_VIEW_CONSOLE, "view_console", "Show/hide console"},
    {MainWindow::ID_VIEW_LOG, "view_log", "Show/hide log window"},
    {MainWindow::ID_VIEW_RENDER, "view_render", "Show/hide Render window"},
    {MainWindow::ID_VIEW_PARAMETERS, "view_parameters", "Show/hide Parameters window"},
    {0, nullptr, nullptr},
    {MainWindow::ID_VIEW_SAVE_LAYOUT, "view_save_layout", "Save Window Layout"},
    {0, nullptr, nullptr},
    {MainWindow::ID_VIEW_SHORTCUTS, "view_shortcuts", "View application shortcuts"},
};

const ToolInfo HELP_TOOLS[] = {
    {wxID_HELP, "help_help_en", "Help english"},
    {MainWindow::ID_HELP_CZ, "help_help_cz", "Help czech"},
    {0, nullptr, nullptr},
    {wxID_ABOUT, "help_about", "About"},
};

struct LoggingItem {
    int id;
    const char* label;
    const char* help;
};

// The order matters: CheckLogLevel computes an item as ID_LOG_DISABLE plus the level, so the ids
// of the first four entries must be consecutive and in this order. Level 2, for example, has to
// land on ID_LOG_WARNINGS.
const LoggingItem LOGGING_ITEMS[] = {
    {MainWindow::ID_LOG_DISABLE, "&Disable", "Stop logging"},
    {MainWindow::ID_LOG_ERRORS, "&Errors", "Log error messages only"},
    {MainWindow::ID_LOG_WARNINGS, "&Warnings", "Log warnings and errors"},
    {MainWindow::ID_LOG_MESSAGES, "&Messages", "Log standard messages and higher priority messages"},
    {MainWindow::ID_LOG_ALL, "&All", "Log all messages"},
};

// Fills the bar from the half-open range first to last. The bar is not realized here, so the
// caller does that once its tools are in.
void AddTools(wxRibbonToolBar* bar, const MainWindow& window, const ToolInfo* first, const ToolInfo* last, bool toggles)
{
    for (const ToolInfo* tool = first; tool != last; ++tool) {
        if (tool->id == 0) {
            bar->AddSeparator();
            continue;
        }
        // The id range decides what becomes a toggle, so the numbering of the ids in the class
        // matters: a plain command numbered between these two would turn into a toggle button in
        // the view bar.
        const bool toggle = toggles && tool->id >= MainWindow::ID_VIEW_CONSOLE && tool->id <= MainWindow::ID_VIEW_PARAMETERS;
        bar->AddTool(tool->id, window.GetIcon(tool->icon), tool->help, toggle ? wxRIBBON_BUTTON_TOGGLE : wxRIBBON_BUTTON_NORMAL);
    }
}
}  // namespace

// Keeps the plain pointer together with the kernel's life token. The pointer alone could not tell
// that the kernel has been destroyed; the token can.
void MainWindow::SetKernel(Kernel& owner)
{
    boundKernel = &owner;
    boundKernelLife = owner.GetLifeToken();
}

// Null before SetKernel, when the token is still empty and counts as expired, and null again once
// the bound kernel has gone. Callers ask at each use and do not store the answer.
Kernel* MainWindow::TheKernel() const { return boundKernelLife.expired() ? nullptr : boundKernel; }

// No kernel is bound yet while this runs. The controls that need one therefore get a closure
// calling TheKernel, not a pointer.
MainWindow::MainWindow(const wxString& title, const wxPoint& position, const wxSize& size, const wxString& appDir_)
    : wxFrame(nullptr, wxID_ANY, title, position, size, wxDEFAULT_FRAME_STYLE, "frame"), appDir(appDir_),
      dialogs(MakeCommandDialogs()), shortcuts(std::make_shared<ShortcutRegistry>())
{
    // Reserved: the keys reach the focused window (the scene tree, text fields), never another owner.
    for (const auto& [code, description] : {std::pair<int, const char*>{'C', "Copy"}, {'V', "Paste"}, {'X', "Cut"}})
        shortcuts->Register(ShortcutKey{ShortcutKey::MOD_CTRL, code}, 0, {}, nullptr, wxString(), description);
    shortcuts->SetVariantStateAction([this](int ownerTag, void* userData) { ActivateVariantStateShortcut(ownerTag, userData); });

    // The size and the pictures must be there before BuildRibbon: GetIcon scales to iconSize and
    // gives an empty bitmap when the size is not positive or no picture is found.
    iconSize = 32;
    LoadIcons();
    if (HasIcon("frame")) {
        wxIcon frameIcon;
        frameIcon.CopyFromBitmap(wxBitmap(icons["frame"]));
        SetIcon(frameIcon);
    }

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    mainPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    // The manager gets the inner panel, not the frame, so that docked panes share the space below
    // the ribbon and cannot push the ribbon about.
    paneManager.SetManagedWindow(mainPanel);

    // The toolkit cannot give a GTK radio item a picture, so the items show only their radio mark.
    loggingMenu = std::make_unique<wxMenu>();
    for (const LoggingItem& item : LOGGING_ITEMS) loggingMenu->AppendRadioItem(item.id, item.label, item.help);
    // Radio items appended in a row form one group whose first item starts checked, so "All" has
    // to be checked explicitly.
    loggingMenu->Check(ID_LOG_ALL, true);

    // Also creates logHolder and consoleHolder, the parents of the two controls made next.
    BuildRibbon();

    // The log view, and the log target writing to it and to the log file.
    auto* logSizer = new wxBoxSizer(wxVERTICAL);
    logControl = new wxTextCtrl(logHolder, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxTE_AUTO_URL | wxTE_NOHIDESEL,
                                wxDefaultValidator, "text");
    logSizer->Add(logControl, 1, wxEXPAND);
    logHolder->SetSizer(logSizer);
    logPane = std::make_unique<LogTextPane>(logControl);
    // The log gets a bare pointer to the pane, and ReleaseLog can let the log outlive this window.
    // That is why the destructor unhooks the pane from the active log.
    log = std::make_unique<FlexiLog>(logPane.get());
    FlexiLog::Install(log.get());   // the library's previous target is not deleted

    auto* consoleSizer = new wxBoxSizer(wxVERTICAL);
    consoleControl = new Console(consoleHolder, Kernel::DefaultUserDir() + "console.log", [this] { return TheKernel(); });
    consoleSizer->Add(consoleControl, 0, wxEXPAND);
    consoleHolder->SetSizer(consoleSizer);
    consoleControl->SetDropTarget(new DropTarget(consoleControl, DropTarget::FORMAT_FILES, false, false, [this] { return TheKernel(); }));
    // The log view and the console joined their panels after BuildRibbon had realized the bar, so
    // its layout is worked out again with them in it.
    ribbonBar->Realize();

    renderNotebook = new wxAuiNotebook(mainPanel, ID_RENDER_NOTEBOOK, wxDefaultPosition, wxDefaultSize,
                                       wxAUI_NB_TOP | wxAUI_NB_TAB_SPLIT | wxAUI_NB_TAB_MOVE | wxAUI_NB_TAB_EXTERNAL_MOVE |
                                           wxAUI_NB_SCROLL_BUTTONS | wxAUI_NB_WINDOWLIST_BUTTON | wxAUI_NB_CLOSE_ON_ALL_TABS);
    // This must stay equal to the pane name given below: onPaneClose compares the two to release
    // the Render button.
    renderNotebook->SetName("Render");
    renderNotebook->SetDropTarget(new DropTarget(this, DropTarget::FORMAT_FILES, true, false, [this] { return TheKernel(); }));
    renderNotebook->Show();
    paneManager.AddPane(renderNotebook,
                        wxAuiPaneInfo().DefaultPane().Name("Render").Caption("Render").Centre().PinButton().BestSize(640, 480));
    paneManager.Update();

    sizer->Add(ribbonBar, 0, wxEXPAND);
    sizer->Add(mainPanel, 1, wxEXPAND);
    SetSizer(sizer);
    // Why a file did not open is told here, not only in the log pane on its own ribbon page.
    CreateStatusBar(1, wxSTB_DEFAULT_STYLE, wxID_ANY, "status");
    Layout();

    Bind(wxEVT_CLOSE_WINDOW, &MainWindow::onClose, this);
    Bind(wxEVT_IDLE, &MainWindow::onIdle, this);
    Bind(wxEVT_CHAR_HOOK, &MainWindow::onCharHook, this);
    // The logging menu pops up from a ribbon bar, and its command events travel up the parents to
    // this frame, where they are caught.
    for (const LoggingItem& item : LOGGING_ITEMS) Bind(wxEVT_MENU, &MainWindow::onLogging, this, item.id);
    // The pane manager sends its events to the window it manages, which is the panel.
    mainPanel->Bind(wxEVT_AUI_PANE_CLOSE, &MainWindow::onPaneClose, this);
    mainPanel->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &MainWindow::onRenderPageChanged, this, ID_RENDER_NOTEBOOK);
    mainPanel->Bind(wxEVT_AUINOTEBOOK_TAB_RIGHT_DOWN, &MainWindow::onRenderTabRightDown, this, ID_RENDER_NOTEBOOK);
    logControl->Bind(wxEVT_KEY_UP, &MainWindow::onLogKeyUp, this);

    SetDropTarget(new DropTarget(this, DropTarget::FORMAT_FILES, true, false, [this] { return TheKernel(); }));
}

MainWindow::~MainWindow()
{
    // Records from here on go to the file only: the log view is about to go. A window is deleted at
    // idle time, when another window's log may already be the active one: only its own is touched.
    if (FlexiLog* active = FlexiLog::GetActive(); active && active->GetPane() == logPane.get()) {
        active->SetPaneOutput(false);
        active->SetPane(nullptr);
    }
    // The manager has hooked itself into the panel's event handling and must let go while the
    // panel still exists; the child windows are destroyed only after this body.
    paneManager.UnInit();
}

// Passes ownership to the caller and leaves log null, so the window no longer deletes it. The
// destructor still recognises this log as its own, because it compares the pane and not the log
// pointer.
std::unique_ptr<FlexiLog> MainWindow::ReleaseLog() { return std::move(log); }

// ---- Ribbon ---------------------------------------------------------------------------------------------

wxRibbonToolBar* MainWindow::AddToolBar(wxRibbonPanel* panel, int id) { return new wxRibbonToolBar(panel, id); }

// Builds the pages and their bars, then the two holder panels. The module bars stay empty here.
// The icons must be loaded first, since the tools take their bitmaps while they are added.
void MainWindow::BuildRibbon()
{
    ribbonBar = new wxRibbonBar(this, ID_RIBBON, wxDefaultPosition, wxDefaultSize,
                                wxRIBBON_BAR_SHOW_PAGE_LABELS | wxRIBBON_BAR_SHOW_PANEL_EXT_BUTTONS | wxRIBBON_BAR_SHOW_TOGGLE_BUTTON);
    ribbonBar->GetArtProvider()->SetColourScheme(*wxLIGHT_GREY, *wxWHITE, *wxWHITE);
    auto* filePage = new wxRibbonPage(ribbonBar, wxID_ANY, "File");
    auto* loggingPage = new wxRibbonPage(ribbonBar, wxID_ANY, "Logging");
    auto* viewPage = new wxRibbonPage(ribbonBar, wxID_ANY, "View");
    auto* modulesPage = new wxRibbonPage(ribbonBar, wxID_ANY, "Modules");
    auto* helpPage = new wxRibbonPage(ribbonBar, wxID_ANY, "Help");
    const auto panel = [](wxRibbonPage* page, const wxString& label) {
        return new wxRibbonPanel(page, wxID_ANY, label, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                 wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    };

    wxRibbonToolBar* fileBar = AddToolBar(panel(filePage, wxEmptyString), ID_BAR_FILE);
    AddTools(fileBar, *this, std::begin(FILE_TOOLS), std::end(FILE_TOOLS), false);
    fileBar->Bind(wxEVT_RIBBONTOOLBAR_CLICKED, &MainWindow::onFile, this);

    wxRibbonToolBar* loggingBar = AddToolBar(panel(loggingPage, wxEmptyString), ID_BAR_LOGGING);
    // A hybrid tool has two parts with separate events: the button itself goes to
    // onLoggingClicked, its arrow to onLoggingDropdown, which opens the level menu.
    loggingBar->AddHybridTool(ID_LOGGING, GetIcon("logging"), "Set logging level");
    loggingBar->Bind(wxEVT_RIBBONTOOLBAR_CLICKED, &MainWindow::onLoggingClicked, this);
    loggingBar->Bind(wxEVT_RIBBONTOOLBAR_DROPDOWN_CLICKED, &MainWindow::onLoggingDropdown, this);

    viewToolBar = AddToolBar(panel(viewPage, wxEmptyString), ID_BAR_VIEW);
    AddTools(viewToolBar, *this, std::begin(VIEW_TOOLS), std::end(VIEW_TOOLS), true);
    viewToolBar->Bind(wxEVT_RIBBONTOOLBAR_CLICKED, &MainWindow::onView, this);
    // These two buttons start pressed. The console and log buttons start released, because both
    // controls begin docked in the ribbon; LoadLayout sets them again from the restored state.
    viewToolBar->ToggleTool(ID_VIEW_RENDER, true);
    viewToolBar->ToggleTool(ID_VIEW_PARAMETERS, true);

    generalModulesToolBar = AddToolBar(panel(modulesPage, "General modules"), ID_BAR_GENERAL_MODULES);
    renderModulesToolBar = AddToolBar(panel(modulesPage, "Render modules"), ID_BAR_RENDER_MODULES);
    manipulatorsToolBar = AddToolBar(panel(modulesPage, "Manipulators"), ID_BAR_MANIPULATORS);
    ioModulesToolBar = AddToolBar(panel(modulesPage, "IO modules"), ID_BAR_IO_MODULES);

    wxRibbonToolBar* helpBar = AddToolBar(panel(helpPage, wxEmptyString), ID_BAR_HELP);
    AddTools(helpBar, *this, std::begin(HELP_TOOLS), std::end(HELP_TOOLS), false);
    helpBar->Bind(wxEVT_RIBBONTOOLBAR_CLICKED, &MainWindow::onHelp, this);

    ribbonBar->Realize();
    instanceMenu.reset();
    loggingBar->AddSeparator();
    loggingBar->Realize();
    // This panel and consoleHolder are the docked homes of the log view and the console.
    // SetUndocked moves the controls out of them and back, and IsLogUndocked and IsConsoleUndocked
    // compare parents with them.
    logHolder = new wxRibbonPanel(loggingPage, wxID_ANY, wxEmptyString);
    helpBar->AddSeparator();
    helpBar->Realize();
    consoleHolder = new wxRibbonPanel(helpPage, wxID_ANY, wxEmptyString);
}

// Searches this window's descendants by id. The cast gives null both when there is no such window
// and when it is of another type.
wxRibbonToolBar* MainWindow::GetRibbonToolBar(int id) const { return dynamic_cast<wxRibbonToolBar*>(FindWindow(id)); }

// ---- Icons ----------------------------------------------------------------------------------------------

void MainWindow::LoadIcons()
{
    // The result is not checked: a picture that cannot be decoded is simply left out, and GetIcon
    // falls back for its name.
    for (std::size_t i = 0; i < RIBBON_ICONS_COUNT; ++i) AddIcon(RIBBON_ICONS[i].data, RIBBON_ICONS[i].size, RIBBON_ICONS[i].name);
}

// Decodes a PNG from memory into the icon map. The stream reads the caller's bytes in place, but
// the image holds its own pixels, so the data is needed only during the call.
bool MainWindow::AddIcon(const unsigned char* data, std::size_t length, const wxString& name)
{
    wxMemoryInputStream stream(data, length);
    wxImage image;
    {
        wxLogNull quiet;   // a broken picture is reported by the false answer
        if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG) || !image.IsOk()) return false;
    }
    // Names are stored in lower case to match GetIcon, so a later picture under the same name in
    // any case replaces the earlier one.
    icons[name.Lower()] = image;
    return true;
}

// A size of -1 means the current iconSize. With iconSize 32, an unknown name gives
// "module_unknown" scaled to 32 by 32, while a size of 0 gives an empty bitmap, as does an unknown
// name when the fallback is missing too.
wxBitmap MainWindow::GetIcon(const wxString& name, int size) const
{
    const int edge = size == -1 ? iconSize : size;
    auto it = icons.find(name.Lower());
    if (it == icons.end()) it = icons.find("module_unknown");
    if (it == icons.end() || edge <= 0) return wxBitmap();
    return wxBitmap(it->second.Scale(edge, edge, wxIMAGE_QUALITY_HIGH));
}

// ---- Requests of the kernel ----------------------------------------------------------------------------------

bool MainWindow::CreateParametersPane()
{
    if (parametersPane) return true;   // a later kernel on the same window finds it there
    parametersPane = new GUIEnvironment(mainPanel, this, [this] { return TheKernel(); });
    parametersPane->SetName("Parameters");
    paneManager.AddPane(parametersPane, wxAuiPaneInfo().DefaultPane().Name("Parameters").Caption("Parameters").Bottom()
                                            .Layer(0).PinButton().BestSize(480, 170));
    parametersPane->SetDropTarget(new DropTarget(this, DropTarget::FORMAT_FILES, true, false, [this] { return TheKernel(); }));
    paneManager.Update();
    return true;
}

void MainWindow::DestroyParametersPane()
{
    if (!parametersPane) return;
    // The manager must forget the pane before the window is destroyed, or its next Update would
    // lay out a window that has gone. Clearing the pointer afterwards lets CreateParametersPane
    // build a new one.
    paneManager.DetachPane(parametersPane);
    parametersPane->Destroy();
    parametersPane = nullptr;
}

void MainWindow::LoadLayout(wxConfigBase& settings)
{
    wxString perspective;
    // A perspective finds its panes by name, so only panes already added to the manager take up
    // their saved places; the parameters pane has to be created before this call to be among them.
    if (settings.Read("/MainWindow/aui_perspective", &perspective) && !perspective.empty())
        paneManager.LoadPerspective(perspective, true);
    RestoreWindowGeometry(settings, *this, "/MainWindow/", wxPoint(100, 100), wxSize(800, 600), true);
    bool maximized = false;
    // This comes after the normal geometry is restored, so that leaving the maximized state
    // returns to that size and position.
    if (settings.Read("/MainWindow/maximized", &maximized)) Maximize(maximized);
    bool undocked = false;
    // Read answers false when the key is missing, so without saved settings the log view stays in
    // the ribbon.
    if (settings.Read("/MainWindow/LOGundocked", &undocked) && undocked) SetLogUndocked(true);
    undocked = false;
    if (settings.Read("/MainWindow/CONSOLEundocked", &undocked) && undocked) SetConsoleUndocked(true);
    // The toggles show where the console and the log view really are, or the first press would do nothing.
    if (viewToolBar) {
        viewToolBar->ToggleTool(ID_VIEW_CONSOLE, IsConsoleUndocked());
        viewToolBar->ToggleTool(ID_VIEW_LOG, IsLogUndocked());
    }
    paneManager.Update();
}

void MainWindow::ResizeIcons(int size)
{
    // A size of -1 redraws at the present size, for example after pictures have changed. With
    // iconSize 32, a call with 32 or 0 returns at once, 48 becomes the new size, and -1 redraws at
    // 32.
    if (size == iconSize || (size < 1 && size != -1)) return;
    if (size != -1) iconSize = size;
    // Sets new bitmaps on the existing tools of one bar, skipping separators, which have no
    // picture. A bar that is not found is passed over.
    const auto redraw = [&](int barID, const ToolInfo* first, const ToolInfo* last) {
        wxRibbonToolBar* bar = GetRibbonToolBar(barID);
        if (!bar) return;
        for (const ToolInfo* tool = first; tool != last; ++tool)
            if (tool->id != 0) bar->SetToolNormalBitmap(tool->id, GetIcon(tool->icon));
    };
    redraw(ID_BAR_FILE, std::begin(FILE_TOOLS), std::end(FILE_TOOLS));
    if (wxRibbonToolBar* bar = GetRibbonToolBar(ID_BAR_LOGGING)) bar->SetToolNormalBitmap(ID_LOGGING, GetIcon("logging"));
    redraw(ID_BAR_VIEW, std::begin(VIEW_TOOLS), std::end(VIEW_TOOLS));
    redraw(ID_BAR_HELP, std::begin(HELP_TOOLS), std::end(HELP_TOOLS));
    for (ModuleToolInfo& tool : moduleTools) {
        // A tool whose type has no bar is logged and skipped, so the remaining tools still get
        // their new size.
        if (!ModuleToolBar(tool.serverType)) {
            LogHelper("MainWindow::ResizeIcons: unknown module type", LOG_ERROR);
            continue;
        }
        RedrawModuleTool(tool);
    }
    // Other bitmaps change the size of the bars, so the ribbon is measured again first, and then
    // its parent gives the panel below the space that is left.
    if (auto* ribbon = dynamic_cast<wxRibbonBar*>(FindWindow(ID_RIBBON))) {
        ribbon->Realize();
        if (wxWindow* parent = ribbon->GetParent()) parent->Layout();
    }
    Refresh();
}

// Null until CreateParametersPane has run and again after DestroyParametersPane.
ParameterPages* MainWindow::GetParameterPages() { return parametersPane; }

// Sends a normal close event, so a request from the kernel takes the same path through onClose as
// the user's click.
void MainWindow::RequestClose() { Close(); }

void MainWindow::CheckLogLevel(int)
{
    // The menu shows the level in force, whatever number the request carried: 0 to 3 mark their items,
    // every higher level (the "all" level is 10000) marks "All".
    const unsigned long level = GetLogLevel();
    const int item = level <= 3 ? ID_LOG_DISABLE + int(level) : ID_LOG_ALL;
    if (loggingMenu && loggingMenu->FindItem(item)) loggingMenu->Check(item, true);
}

void MainWindow::ShowStatus(const wxString& text)
{
    if (wxStatusBar* bar = GetStatusBar()) bar->SetStatusText(text);
}

// For the console and the log view, showing means taking them out into a frame of their own and
// hiding means docking them back into the ribbon. The other two are panes of the manager, and an
// unknown number changes nothing.
void MainWindow::ShowPane(int pane, bool show)
{
    switch (pane) {
    case PANE_CONSOLE: SetConsoleUndocked(show); break;
    case PANE_LOG: SetLogUndocked(show); break;
    case PANE_RENDER:
    case PANE_PARAMETERS: {
        wxAuiPaneInfo& info = paneManager.GetPane(pane == PANE_RENDER ? "Render" : "Parameters");
        // The parameters pane may not exist; the manager then answers with an info that is not OK.
        if (info.IsOk()) info.Show(show);
        break;
    }
    default: return;
    }
    // Show only marks the pane; the layout on screen changes with this call.
    paneManager.Update();
}

// The closure travels as a pending event of this window: wxWidgets queues it thread-safely, and a window
// that is destroyed first drops it.
void MainWindow::CallOnGuiThread(std::function<void()> work) { CallAfter(std::move(work)); }

RenderWindow* MainWindow::CreateRenderWindow(RenderManager& owner, const std::shared_ptr<RenderModule>& module,
                                             std::uint16_t windowID, const wxString& title, bool stereo, bool& stereoGranted)
{
    // Set before the early return, so that the caller reads a defined answer even when no window
    // is made.
    stereoGranted = false;
    Kernel* kernel = TheKernel();
    if (!kernel || !renderNotebook) return nullptr;
    return OpenRenderPage(*renderNotebook, *kernel, owner, module, windowID, title, stereo, stereoGranted);
}

RenderWindow* MainWindow::GetSelectedRenderWindow()
{
    if (!renderNotebook || renderNotebook->GetPageCount() == 0) return nullptr;
    const int selected = renderNotebook->GetSelection();
    // A page that is not a GLWindow gives null, just like an empty notebook or no selection.
    return selected == wxNOT_FOUND ? nullptr : dynamic_cast<GLWindow*>(renderNotebook->GetPage(std::size_t(selected)));
}

void MainWindow::FocusConsole()
{
    if (consoleControl) consoleControl->SetFocus();
}

bool MainWindow::ProcessShortcut(int modifiers, int keyCode) { return shortcuts->Execute(ShortcutKey{modifiers, keyCode}); }

std::shared_ptr<ShortcutService> MainWindow::GetShortcuts() { return shortcuts; }

void MainWindow::onCharHook(wxKeyEvent& event)
{
    // Packs the held modifiers into one bit mask for the registry: Ctrl+Shift+S, for example,
    // becomes MOD_CTRL | MOD_SHIFT with the key code of S.
    const int modifiers = (event.AltDown() ? ShortcutKey::MOD_ALT : 0) | (event.ControlDown() ? ShortcutKey::MOD_CTRL : 0) |
                          (event.ShiftDown() ? ShortcutKey::MOD_SHIFT : 0) | (event.MetaDown() ? ShortcutKey::MOD_META : 0);
    // A key that no shortcut took goes on to the focused window as ordinary input. A key that was
    // taken stops here, so it is not typed as well.
    if (!ProcessShortcut(modifiers, event.GetKeyCode())) event.Skip();
}

// ---- Console and log view out of the ribbon -------------------------------------------------------------------

wxConfigBase* MainWindow::Settings() const
{
    // Null without a kernel; SetUndocked then uses its default size and saves nothing.
    Kernel* kernel = TheKernel();
    return kernel ? kernel->GetGUISettings() : nullptr;
}

// Moves a control between its ribbon panel and a frame of its own. The frame argument refers to
// the member that records the state: non-null means undocked. The companion, if given, changes
// parent along with the control but is not put into the sizer.
void MainWindow::SetUndocked(wxWindow* control, wxWindow* companion, wxRibbonPanel* holder, wxFrame*& frame,
                             const wxString& title, const wxString& settingsPrefix, const wxSize& size,
                             void (MainWindow::*onFrameClose)(wxCloseEvent&), bool undock)
{
    // A request for the state already in force ends here, so repeated calls neither open a second
    // frame nor dock twice.
    if (!control || !holder || undock == (frame != nullptr)) return;
    const auto moveInto = [&](wxWindow* parent, int proportion) {
        // The old sizer must let go first, or it would go on placing a control that now belongs to
        // another window.
        if (wxSizer* old = control->GetContainingSizer()) old->Detach(control);
        control->Reparent(parent);
        if (companion) companion->Reparent(parent);
        // A ribbon panel too small to show its controls hides them (as it does at start-up, before the
        // window has its size): the control is shown again wherever it goes, or it stays hidden there.
        control->Show();
        if (!parent->GetSizer()) parent->SetSizer(new wxBoxSizer(wxVERTICAL));
        parent->GetSizer()->Add(control, proportion, wxEXPAND);
        parent->Layout();
    };
    wxConfigBase* settings = Settings();
    if (undock) {
        frame = new wxFrame(this, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame");
        if (settings) RestoreWindowGeometry(*settings, *frame, settingsPrefix, wxPoint(0, 0), size, true);
        else frame->SetSize(wxRect(wxPoint(0, 0), size));
        moveInto(frame, 1);
        frame->Bind(wxEVT_CLOSE_WINDOW, onFrameClose, this);
        frame->Show();
    } else {
        // The geometry is saved while the frame still exists, under the prefix from which the next
        // undocking restores it.
        if (settings) SaveWindowGeometry(*settings, *frame, settingsPrefix, true);
        // Docked, the log view fills its panel while the console keeps its own height, the same
        // proportions as in the constructor.
        moveInto(holder, control == logControl ? 1 : 0);
        frame->Destroy();   // deferred, so that events still pending for it are handled first
        frame = nullptr;
    }
    // The ribbon's height follows its tallest page, which the control may just have left or joined.
    ribbonBar->Realize();
    Layout();
}

void MainWindow::SetConsoleUndocked(bool undock)
{
    // The hint window goes along as the companion, so that it shares the console's parent wherever
    // the console is.
    SetUndocked(consoleControl, consoleControl ? consoleControl->GetHintWindow() : nullptr, consoleHolder, consoleFrame, "Console",
                "/MainWindow/CONSOLE", wxSize(500, 60), &MainWindow::onConsoleFrameClose, undock);
}

void MainWindow::SetLogUndocked(bool undock)
{
    SetUndocked(logControl, nullptr, logHolder, logFrame, "Log", "/MainWindow/LOG", wxSize(500, 400), &MainWindow::onLogFrameClose,
                undock);
}

bool MainWindow::IsConsoleUndocked() const { return consoleControl && consoleControl->GetParent() != consoleHolder; }
bool MainWindow::IsLogUndocked() const { return logControl && logControl->GetParent() != logHolder; }

void MainWindow::onConsoleFrameClose(wxCloseEvent& event)
{
    // Closing the frame docks the console instead of destroying it. SetUndocked has already
    // scheduled the frame's destruction by then, so the close itself is vetoed, and the button is
    // released to match.
    SetConsoleUndocked(false);
    if (viewToolBar) viewToolBar->ToggleTool(ID_VIEW_CONSOLE, false);
    if (event.CanVeto()) event.Veto();
}

void MainWindow::onLogFrameClose(wxCloseEvent& event)
{
    SetLogUndocked(false);
    if (viewToolBar) viewToolBar->ToggleTool(ID_VIEW_LOG, false);
    if (event.CanVeto()) event.Veto();
}

// ---- Toolkit events ------------------------------------------------------------------------------------------

void MainWindow::onClose(wxCloseEvent& event)
{
    if (closing) {
        event.Skip();   // the first close goes on; a further one changes nothing
        return;
    }
    // Set before the waiting below, so that a close event arriving meanwhile takes the early way
    // out above and does not start the work again.
    closing = true;
    // Undocked parameter pages come back into the pane first, so they go with it as the window closes.
    if (parametersPane) parametersPane->DockAllPages();
    Kernel* kernel = TheKernel();
    if (kernel && kernel->GetEventHandler()) {
        // What the user asked for before the end is done first: queued exports, running imports.
        const int exitCode = kernel->FinishPendingWork(RunningImports::WAIT_BOUND);
        // The slow shut-down is skipped, the log is not: every record still queued is written first.
        // Exports replace their files only once complete, so none is cut in half.
        if (kernel->IsFastExit()) EndProcess(exitCode);
        drainMainQueue = false;   // from here on the kernel's events are no longer handled here
    }
    // The render windows go while their notebook still exists.
    if (RenderManager* render = kernel ? kernel->GetRenderManager() : nullptr) render->Clear();
    // Hands the event to the frame's default handling, which destroys the window.
    event.Skip();
}

void MainWindow::onIdle(wxIdleEvent& event)
{
    Kernel* kernel = TheKernel();
    if (!drainMainQueue || !kernel) return;
    // More idle time is requested as long as the queue answers true; otherwise the next idle event
    // would come only after some other event, and the remaining work would wait for it.
    if (EventHandler* handler = kernel->GetEventHandler(); handler && handler->ProcessMainQueue()) event.RequestMore();
}

void MainWindow::onLoggingDropdown(wxRibbonToolBarEvent& event) { event.PopupMenu(loggingMenu.get()); }

// Pressing the button itself shares the handler of the menu items, but arrives with the id
// ID_LOGGING instead of a level's id.
void MainWindow::onLoggingClicked(wxRibbonToolBarEvent& event) { onLogging(event); }

void MainWindow::onPaneClose(wxAuiManagerEvent& event)
{
    // A pane closed with its own button bypasses the ribbon, so the matching view button is
    // released here. The event is skipped on so that the closing proceeds.
    const wxAuiPaneInfo* pane = event.GetPane();
    if (pane && viewToolBar) {
        if (pane->name == "Parameters") viewToolBar->ToggleTool(ID_VIEW_PARAMETERS, false);
        if (renderNotebook && pane->name == renderNotebook->GetName()) viewToolBar->ToggleTool(ID_VIEW_RENDER, false);
    }
    event.Skip();
}

void MainWindow::onRenderPageChanged(wxAuiNotebookEvent& event)
{
    const int selected = renderNotebook ? renderNotebook->GetSelection() : wxNOT_FOUND;
    auto* window = selected == wxNOT_FOUND ? nullptr : dynamic_cast<GLWindow*>(renderNotebook->GetPage(std::size_t(selected)));
    // Pages without a render module post nothing. The shared pointer keeps the module alive while
    // its scene id is read.
    if (std::shared_ptr<RenderModule> module = window ? window->GetRenderModule() : nullptr)
        PostSecond(NewEvent<Event::RENDER_WINDOW_ACTIVATED>(window->GetWindowID(), module->GetSceneID()), false);
    event.Skip();
}

void MainWindow::onRenderTabRightDown(wxAuiNotebookEvent& event)
{
    const int page = event.GetSelection();
    // The page comes from the event and not from the notebook's selection, so a right click fits
    // the camera of the tab under the mouse even when another page is in front.
    auto* window = renderNotebook && page != wxNOT_FOUND && std::size_t(page) < renderNotebook->GetPageCount()
                       ? dynamic_cast<GLWindow*>(renderNotebook->GetPage(std::size_t(page)))
                       : nullptr;
    if (std::shared_ptr<RenderModule> module = window ? window->GetRenderModule() : nullptr)
        PostSecond(Event::CreateSceneCameraFit(module->GetSceneID(), module->GetCameraID(), NODE_ID_NONE), false);
    event.Skip();
}

void MainWindow::onLogKeyUp(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // Ctrl+Shift+Alt+C moves the focus from the log view to the console. The event is skipped in
    // either case, so the control still sees the key.
    if ((key == 'C' || key == 'c') && event.ControlDown() && event.ShiftDown() && event.AltDown()) FocusConsole();
    event.Skip();
}

}  // namespace KELO
