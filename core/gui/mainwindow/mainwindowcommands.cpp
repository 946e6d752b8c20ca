// The main window's commands: the File tools become scene requests on the kernel's queues, the logging
// items set the log level, the View tools show and move panes, and the Help tools open the documents.
// Nothing here reads or writes a scene, except for the empty scene of "New scene and render".
#include "gui/mainwindow/mainwindow.h"

#include "base/loghelper.h"
#include "gui/controls/shortcutregistry.h"
#include "gui/params/guienvironment.h"
#include "gui/render/glwindow.h"
#include "gui/services/windowgeometry.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/iomanager.h"
#include "kernel/kernel.h"
#include "kernel/modules/managers.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <wx/aui/auibook.h>
#include <wx/config.h>
#include <wx/filename.h>
#include <wx/ribbon/toolbar.h>

namespace KELO {

namespace {
// A scene as the dialogs name it: "3 (engine.csb.3)".
wxString SceneText(const Scene& scene)
{
    // The name is joined on after Format has run, so it is never read as part of a format string.
    return wxString::Format("%lu (", static_cast<unsigned long>(scene.GetSceneID())) + scene.GetName() + ")";
}

// Without a kernel or a scene manager the list is empty, so callers meet that case in the same
// branch as "no scene loaded". A non-empty result therefore also proves that the kernel pointer
// passed in was not null.
std::vector<CountedPtr<Scene>> AllScenes(Kernel* kernel)
{
    std::vector<CountedPtr<Scene>> scenes;
    if (SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr) manager->GetScenes(scenes);
    return scenes;
}

// Keeps the order and length of the input: an index the dialog returns for these texts is used
// directly as an index into the scenes.
std::vector<wxString> SceneTexts(const std::vector<CountedPtr<Scene>>& scenes)
{
    std::vector<wxString> texts;
    for (const auto& scene : scenes) texts.push_back(SceneText(*scene));
    return texts;
}

// The render module of the window on the notebook's selected page, or null.
std::shared_ptr<RenderModule> SelectedModule(wxAuiNotebook* notebook)
{
    // A missing notebook, one without pages and one without a selection all end up as wxNOT_FOUND,
    // so GetPage is not reached with an invalid index.
    const int selected = notebook && notebook->GetPageCount() ? notebook->GetSelection() : wxNOT_FOUND;
    // A page that is not a GLWindow gives null here and counts as having no render module.
    auto* window = selected == wxNOT_FOUND ? nullptr : dynamic_cast<GLWindow*>(notebook->GetPage(std::size_t(selected)));
    return window ? window->GetRenderModule() : nullptr;
}
}  // namespace

// The kernel is looked up on each call because TheKernel turns null as soon as the kernel starts
// to go. Without a kernel or an event handler the event is dropped silently, so callers need no
// check of their own before posting.
void MainWindow::PostMain(EventPtr event, bool front)
{
    Kernel* kernel = TheKernel();
    if (EventHandler* handler = kernel ? kernel->GetEventHandler() : nullptr) handler->PostToMainThread(std::move(event), front);
}

// Same rules as PostMain, but for the second queue, which takes the scene removals and the variant
// switches.
void MainWindow::PostSecond(EventPtr event, bool front)
{
    Kernel* kernel = TheKernel();
    if (EventHandler* handler = kernel ? kernel->GetEventHandler() : nullptr) handler->PostToSecondQueue(std::move(event), front);
}

// ---- File -------------------------------------------------------------------------------------------------

void MainWindow::onFile(wxRibbonToolBarEvent& event)
{
    // These identifiers mirror the cases of RunFileCommand: a new File tool needs an entry in both
    // switches, or its click ends in the log message below.
    switch (event.GetId()) {
    case ID_FILE_NEW:
    case wxID_OPEN:
    case ID_FILE_OPEN_NO_RENDER:
    case ID_FILE_ADD:
    case ID_FILE_ADD_ACTIVE:
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_FILE_SAVE_ACTIVE:
    case ID_FILE_SAVE_ALL:
    case ID_FILE_CLOSE_ACTIVE:
    case ID_FILE_CLOSE_ALL:
    case wxID_EXIT: RunFileCommand(event.GetId()); break;
    default: LogHelper(wxString::Format("unknown menu item %i, %i", event.GetId(), event.GetInt()), LOG_MESSAGE_LEVEL); break;
    }
}

void MainWindow::RunFileCommand(int id)
{
    switch (id) {
    case ID_FILE_NEW: NewSceneAndRender(); break;
    case wxID_OPEN: OpenFiles(true); break;
    case ID_FILE_OPEN_NO_RENDER: OpenFiles(false); break;
    case ID_FILE_ADD: AddToSelectedScene(); break;
    case ID_FILE_ADD_ACTIVE: AddToActiveScene(); break;
    // The four save tools share one path; SaveScenes tells them apart by the identifier.
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_FILE_SAVE_ACTIVE:
    case ID_FILE_SAVE_ALL: SaveScenes(id); break;
    case ID_FILE_CLOSE_ACTIVE: CloseActiveScene(); break;
    case ID_FILE_CLOSE_ALL: CloseAllScenes(); break;
    case wxID_EXIT: ExitApplication(); break;
    default: LogHelper(wxString::Format("unknown menu item %i, %i", id, 0), LOG_MESSAGE_LEVEL); break;
    }
}

// Creates the scene and its root directly in this call and queues only the rendering. If the scene
// cannot be found again under its new ID, nothing is rendered.
void MainWindow::NewSceneAndRender()
{
    Kernel* kernel = TheKernel();
    SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr;
    if (!manager) return;
    const std::uint16_t id = manager->CreateScene("NewScene", 0xFFFF);
    CountedPtr<Scene> scene = manager->GetScene(id);
    if (!scene) return;
    // A new scene has no root yet, so this node becomes it: it gives a later save its file name and format.
    scene->Insert(MakeCounted<SceneNode>("NewScene.kelo", SceneNode::ROOT), scene->GetRootID());
    // Posted only after the root node is inserted, so the request cannot be handled while the
    // scene is still without one.
    PostMain(Event::CreateSceneRender(id, NODE_ID_NONE, WINDOW_ID_NONE, 0), false);
}

void MainWindow::OpenFiles(bool render)
{
    Kernel* kernel = TheKernel();
    IOManager* io = kernel ? kernel->GetIOManager() : nullptr;
    SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr;
    if (!io || !manager) return;
    // A cancelled dialog returns an empty list, and the loop then posts nothing.
    const std::vector<wxString> paths =
        dialogs->ChooseFilesToOpen(this, render ? "Import and render selected scenes" : "Import selected scenes", io->GetWildcard());
    // Imports go to the front of the main queue and renders to its back: every file of the choice is
    // imported before any of them is rendered.
    for (const wxString& path : paths) {
        // With no render request to match, the import needs no scene ID agreed in advance and is
        // sent with SCENE_ID_NONE.
        if (!render) {
            PostMain(NewSceneImportEvent(path, SceneManager::SCENE_ID_NONE, NODE_ID_NONE), true);
            continue;
        }
        // The ID is fetched before the import has run, so that the import and the render request
        // can name the same scene. With files a and b, and nothing taken from the queue meanwhile,
        // the order becomes import b, import a, then render a, render b.
        const std::uint16_t id = manager->GetNextSceneID();
        PostMain(NewSceneImportEvent(path, id, NODE_ID_NONE), true);
        PostMain(Event::CreateSceneRender(id, NODE_ID_NONE, WINDOW_ID_NONE, 0), false);
    }
}

void MainWindow::AddToSelectedScene()
{
    Kernel* kernel = TheKernel();
    const std::vector<CountedPtr<Scene>> scenes = AllScenes(kernel);
    if (scenes.empty()) {
        LogHelper("MainWindow: Currently there is no scene to add into.", LOG_WARNING);
        return;
    }
    // A single scene is taken without asking: index 0 stands unless there is a choice to make.
    int chosen = 0;
    if (scenes.size() > 1) {
        chosen = dialogs->ChooseOne(this, "Select a scene into which you want to add a selected file.", "Please select a scene",
                                    SceneTexts(scenes));
        // -1 means cancelled. The upper bound matters too, because the dialogs object can be
        // replaced and its answer is used as an index.
        if (chosen < 0 || std::size_t(chosen) >= scenes.size()) return;
    }
    const CountedPtr<Scene>& scene = scenes[std::size_t(chosen)];
    // The kernel needs no null check here: the scene list would have been empty without one.
    IOManager* io = kernel->GetIOManager();
    if (!io) return;
    for (const wxString& path : dialogs->ChooseFilesToOpen(this, "Add Files into the Scene " + SceneText(*scene), io->GetWildcard()))
        PostMain(NewSceneImportEvent(path, scene->GetSceneID(), scene->GetRootID()), true);
}

// The active scene is here the one shown on the notebook's selected page, whereas CloseActiveScene
// asks the render manager for its active window. The chosen files are imported below the root node
// of that scene.
void MainWindow::AddToActiveScene()
{
    Kernel* kernel = TheKernel();
    std::shared_ptr<RenderModule> module = SelectedModule(renderNotebook);
    if (!module) {
        LogHelper("MainWindow: Currently there is no active renderer to select the scene to add into.", LOG_WARNING);
        return;
    }
    SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr;
    // The module supplies only a scene ID, so the scene itself is looked up again; if the manager
    // no longer has it, the command ends without a message.
    CountedPtr<Scene> scene = manager ? manager->GetScene(module->GetSceneID()) : CountedPtr<Scene>();
    IOManager* io = kernel ? kernel->GetIOManager() : nullptr;
    if (!scene || !io) return;
    for (const wxString& path :
         dialogs->ChooseFilesToOpen(this, "Add Files into the Active Scene " + SceneText(*scene), io->GetWildcard()))
        PostMain(NewSceneImportEvent(path, scene->GetSceneID(), scene->GetRootID()), true);
}

// Works in two steps: first the scenes are collected according to the command, then each one gets
// its target file checked and an export request posted. The writing itself is left to the handler
// of that request.
void MainWindow::SaveScenes(int id)
{
    Kernel* kernel = TheKernel();
    // May stay null: it only supplies the file filter for the Save As dialog, which has a
    // fallback.
    IOManager* io = kernel ? kernel->GetIOManager() : nullptr;
    std::vector<CountedPtr<Scene>> chosen;
    if (id == ID_FILE_SAVE_ACTIVE) {
        std::shared_ptr<RenderModule> module = SelectedModule(renderNotebook);
        if (!module) {
            LogHelper("Currently there is no active renderer to select the scene to save.", LOG_WARNING);
            return;
        }
        SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr;
        CountedPtr<Scene> scene = manager ? manager->GetScene(module->GetSceneID()) : CountedPtr<Scene>();
        if (!scene) return;
        chosen.push_back(scene);
    } else {
        const std::vector<CountedPtr<Scene>> scenes = AllScenes(kernel);
        if (scenes.empty()) {
            LogHelper(id == ID_FILE_SAVE_AS ? "MainWindow: Currently there is no scene to save as."
                                            : "MainWindow: Currently there is no scene to save.",
                      LOG_WARNING);
            return;
        }
        // With just one scene there is nothing to select, so Save and Save As skip the selection
        // dialog as Save All does.
        if (id == ID_FILE_SAVE_ALL || scenes.size() == 1) {
            chosen = scenes;
        } else {
            const bool saveAs = id == ID_FILE_SAVE_AS;
            // Cancelling returns no indices, which leaves the chosen list empty, and the loop
            // further down then does nothing.
            for (int index : dialogs->ChooseSeveral(this, saveAs ? "Select scenes you want to save as." : "Select scenes you want to save.",
                                                    saveAs ? "Please select scenes" : "Please select a scene", SceneTexts(scenes)))
                if (index >= 0 && std::size_t(index) < scenes.size()) chosen.push_back(scenes[std::size_t(index)]);
        }
    }

    // Each scene goes to its own file: a second scene that would land in a file another one of this
    // command is written to is refused, naming both.
    std::vector<std::pair<wxString, wxString>> targets;   // full path, scene text
    for (const CountedPtr<Scene>& scene : chosen) {
        // Read once, so that the existence check, the derived path and the export request all
        // refer to the same node.
        const std::uint32_t root = scene->GetRootID();
        CountedPtr<SceneNode> rootNode = scene->GetNode(root);
        if (!rootNode) {
            LogHelper("Cannot save scene " + scene->GetName() + ", root node does not exist", LOG_ERROR);
            continue;
        }
        wxString path;
        if (id == ID_FILE_SAVE_AS) {
            wxString rootName;
            {
                // The lock covers only the copying of the name. It is released before the modal
                // dialog opens; otherwise the node would stay locked for as long as the user takes
                // to answer.
                ReadLockGuard lock(*rootNode);
                rootName = rootNode->name;
            }
            // Splits the root's name into the folder and file name the dialog starts with. On
            // Windows "D:\work\a.kelo" gives "D:\work" and "a.kelo"; the volume flag is what keeps
            // the drive.
            const wxFileName current(rootName);
            const std::optional<wxString> picked =
                dialogs->ChooseFileToSave(this, "Save scene " + SceneText(*scene) + " as ...", current.GetPath(wxPATH_GET_VOLUME),
                                          current.GetFullName(), io ? io->GetWildcard() : wxString("All files (*.*)|*.*"));
            // Cancelling skips this scene only; the dialogs for the remaining scenes still follow.
            if (!picked) continue;
            path = *picked;
        }
        // Only Save As fills in the path. For the other commands the derived path serves just the
        // duplicate check, and the request below still carries an empty path.
        const wxString target = path.empty() ? IOManager::DeriveExportPath(*scene, root) : path;
        if (!target.empty()) {
            const wxString full = wxFileName(target).GetFullPath();
            // Example: if scenes 1 and 2 both resolve to "/tmp/a.kelo", scene 1 is recorded and
            // exported, while scene 2 finds that entry, is logged with both names and skipped.
            const auto same = std::find_if(targets.begin(), targets.end(), [&](const auto& t) { return t.first == full; });
            if (same != targets.end()) {
                LogHelper("Cannot save scene " + SceneText(*scene) + ": scene " + same->second + " is saved to the same file '" +
                              full + "'",
                          LOG_ERROR);
                continue;
            }
            targets.emplace_back(full, SceneText(*scene));
        }
        // Also reached when no target could be derived: such a scene skips the duplicate check but
        // its request is still posted.
        PostMain(NewSceneExportEvent(scene->GetSceneID(), root, path), true);
    }
}

void MainWindow::CloseActiveScene()
{
    Kernel* kernel = TheKernel();
    RenderManager* render = kernel ? kernel->GetRenderManager() : nullptr;
    RenderWindow* window = render ? render->GetActiveWindow() : nullptr;
    if (!window) {
        LogHelper("MainWindow: CloseActiveScene: no active window exists.", LOG_WARNING);
        return;
    }
    auto* glWindow = dynamic_cast<GLWindow*>(window);
    std::shared_ptr<RenderModule> module = glWindow ? glWindow->GetRenderModule() : nullptr;
    // Read before the window is destroyed, since the module is reached through it.
    const std::uint16_t sceneID = module ? module->GetSceneID() : 0xFFFF;
    // Gives up this function's share of the module, so that it does not keep the module alive
    // while the window is being destroyed.
    module.reset();
    if (ManipulatorManager* manipulators = kernel->GetManipulatorManager())
        manipulators->ReleaseNavigationOfWindow(window->GetWindowID());
    // The window pointer must not be used after this call, which is why navigation is released by
    // window ID beforehand. The scene's removal is requested only once the window has been told to
    // go.
    window->DestroyWindow();
    PostSecond(NewEvent<Event::SCENE_REMOVE>(sceneID), false);
}

void MainWindow::CloseAllScenes()
{
    Kernel* kernel = TheKernel();
    RenderManager* render = kernel ? kernel->GetRenderManager() : nullptr;
    // Bounded: a window that would not go must not keep this loop running.
    const std::size_t bound = (renderNotebook ? renderNotebook->GetPageCount() : 0) + (render ? render->GetWindowIDs().size() : 0);
    // The active window is asked for anew in each round because the previous one was just
    // destroyed. With 3 pages and 3 window IDs the loop makes at most 6 rounds and normally stops
    // earlier, when no active window is left.
    for (std::size_t i = 0; render && i < bound; ++i) {
        RenderWindow* window = render->GetActiveWindow();
        if (!window) break;
        if (ManipulatorManager* manipulators = kernel->GetManipulatorManager())
            manipulators->ReleaseNavigationOfWindow(window->GetWindowID());
        window->DestroyWindow();
    }
    // The IDs come from the scene manager and not from the windows, so scenes that were not being
    // rendered are removed as well.
    std::vector<std::uint16_t> ids;
    if (SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr) manager->GetSceneIDs(ids);
    for (std::uint16_t id : ids) PostSecond(NewEvent<Event::SCENE_REMOVE>(id), true);
}

void MainWindow::ExitApplication()
{
    // The quit request goes to the front of the main queue, ahead of requests already waiting
    // there.
    if (dialogs->AskYesNo(this, "Really quit?", "Really quit?")) PostMain(Event::CreateQuit(), true);
}

// ---- Logging ---------------------------------------------------------------------------------------------

void MainWindow::onLogging(wxCommandEvent& event) { RunLoggingCommand(event.GetId()); }

void MainWindow::RunLoggingCommand(int id)
{
    // Indexed by the distance from ID_LOG_DISABLE, so the logging identifiers must stay
    // consecutive and in this order. ID_LOG_WARNINGS (6005) gives index 2 and level 2; ID_LOG_ALL
    // (6007) gives index 4 and level 10000.
    static const unsigned long LEVELS[] = {0, 1, 2, 3, 10000};
    if (id < ID_LOG_DISABLE || id > ID_LOG_ALL) {
        LogHelper("Unknown log level. Ignored.", LOG_WARNING);
        return;
    }
    SetLogLevel(LEVELS[id - ID_LOG_DISABLE]);
    // Takes the position among the logging items, not the level: 4 for "all", where SetLogLevel
    // received 10000.
    CheckLogLevel(id - ID_LOG_DISABLE);
}

// ---- View --------------------------------------------------------------------------------------------------

void MainWindow::onView(wxRibbonToolBarEvent& event)
{
    const int id = event.GetId();
    // Only the identifiers from ID_VIEW_CONSOLE to ID_VIEW_PARAMETERS are toggles whose state is
    // read; the other tools pass false, which their commands ignore.
    RunViewCommand(id, viewToolBar && id >= ID_VIEW_CONSOLE && id <= ID_VIEW_PARAMETERS && viewToolBar->GetToolState(id));
}

void MainWindow::RunViewCommand(int id, bool pressed)
{
    switch (id) {
    case ID_VIEW_CONSOLE: SetConsoleUndocked(pressed); break;
    case ID_VIEW_LOG: SetLogUndocked(pressed); break;
    case ID_VIEW_RENDER:
    case ID_VIEW_PARAMETERS: {
        // The panes are found by the names they were registered under. For an unknown name the
        // manager returns an invalid record, which IsOk filters out.
        wxAuiPaneInfo& pane = paneManager.GetPane(id == ID_VIEW_RENDER ? "Render" : "Parameters");
        if (pane.IsOk()) pane.Show(pressed);
        break;
    }
    case ID_VIEW_SAVE_LAYOUT: SaveLayout(); break;
    case ID_VIEW_SHORTCUTS: ShowShortcutList(); break;
    default: break;
    }
    // Show only changes the pane's record; the window follows when the manager updates its layout.
    paneManager.Update();
}

void MainWindow::SaveLayout()
{
    Kernel* kernel = TheKernel();
    wxConfigBase* settings = kernel ? kernel->GetGUISettings() : nullptr;
    if (!settings) {
        LogHelper("MainWindow: the window layout cannot be saved without GUI settings", LOG_ERROR);
        return;
    }
    settings->Write("/MainWindow/aui_perspective", paneManager.SavePerspective());
    settings->Write("/MainWindow/maximized", IsMaximized());
    SaveWindowGeometry(*settings, *this, "/MainWindow/", true);
    settings->Write("/MainWindow/LOGundocked", IsLogUndocked());
    // Geometry is written only while the frame exists. Otherwise the entries from an earlier save
    // stay in the settings untouched.
    if (logFrame) SaveWindowGeometry(*settings, *logFrame, "/MainWindow/LOG", true);
    settings->Write("/MainWindow/CONSOLEundocked", IsConsoleUndocked());
    if (consoleFrame) SaveWindowGeometry(*settings, *consoleFrame, "/MainWindow/CONSOLE", true);
    if (parametersPane) parametersPane->SaveUndockedPages();
    // Comes last, so that the entries written above are already in the settings when they are
    // saved. The kernel cannot be null here, because the settings came from it.
    kernel->SaveGUISettings();   // says itself when the file cannot be written
}

void MainWindow::ShowShortcutList()
{
    std::vector<std::vector<wxString>> rows;
    // The cells must keep the column order ShowShortcuts expects: module name, shortcut,
    // description.
    for (const ShortcutEntry& entry : shortcuts->GetEntries())
        rows.push_back({entry.ownerName, ShortcutKeyName(entry.key), entry.description});
    dialogs->ShowShortcuts(this, rows);
}

// ---- Help --------------------------------------------------------------------------------------------------

void MainWindow::onHelp(wxRibbonToolBarEvent& event) { RunHelpCommand(event.GetId()); }

void MainWindow::RunHelpCommand(int id)
{
    switch (id) {
    case wxID_HELP: OpenHelp("doc_en.pdf", "EN"); break;
    case ID_HELP_CZ: OpenHelp("doc_cz.pdf", "CZ"); break;
    case wxID_ABOUT: dialogs->ShowAbout(); break;
    default: break;
    }
}

// Tries the installed document first and the development folder second. For "/opt/app/" and
// "doc_en.pdf" these are "/opt/app/doc/doc_en.pdf" and "/opt/app/../documents/doc_en.pdf". A
// missing installed file is logged even if the second one then opens.
void MainWindow::OpenHelp(const char* document, const char* language)
{
    Kernel* kernel = TheKernel();
    // The frame's own copy lets the help work without a kernel. Either folder must end with a path
    // separator, since "doc" is appended directly.
    const wxString folder = kernel ? kernel->GetAppDir() : appDir;
    const wxString sep = wxFileName::GetPathSeparator();
    const wxString installed = folder + "doc" + sep + document;
    if (wxFileName::FileExists(installed)) {
        dialogs->OpenDocument(installed);
        return;
    }
    LogHelper(wxString(language) + " documentation not found: " + installed, LOG_ERROR);
    const wxString development = folder + ".." + sep + "documents" + sep + document;
    if (!wxFileName::FileExists(development)) {
        LogHelper(wxString(language) + " development documentation not found: " + development, LOG_ERROR);
        return;
    }
    dialogs->OpenDocument(development);
}

void MainWindow::ActivateVariantStateShortcut(int ownerTag, void* userData)
{
    // The tag is checked before the cast: only for this owner does the untyped pointer refer to a
    // VariantStateShortcut.
    if (ownerTag != ShortcutRegistry::VARIANT_STATE_OWNER || !userData) return;
    const auto& target = *static_cast<const VariantStateShortcut*>(userData);
    PostSecond(NewEvent<Event::SCENE_VARIANT_ACTIVE_STATE_SET>(target.sceneID, target.variantID, target.state), false);
}

}  // namespace KELO
