// The main window's commands against the kernel's queues: the event thread and the GUI thread's idle
// handling are held, so every record a command posts stays where it was put, in order.
#include "core/gui/guitesting.h"
#include "gui/mainwindow/mainwindow.h"
#include "kernel/shortcutservice.h"
#include "gui/render/glwindow.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/managers.h"
#include "modules/testrendermodule.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/ribbon/toolbar.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <thread>

namespace KELO {
namespace {

using Testing::PumpUntil;

// Answers the dialogs as scripted and notes what each one showed.
class ScriptedDialogs : public CommandDialogs {
public:
    // Each answer comes from the front of its script. With nothing scripted the result is an empty
    // list, which the window reads as a cancelled dialog, so a test scripts a cancel by pushing
    // nothing.
    std::vector<wxString> ChooseFilesToOpen(wxWindow*, const wxString& message, const wxString& wildcard) override
    {
        shown.push_back("open: " + message);
        EXPECT_TRUE(wildcard.EndsWith("All files (*.*)|*.*")) << wildcard;   // the import manager's
        return Next(files);
    }
    // The proposed folder and file are noted along with the message, so a test can check where the
    // dialog would start. An empty script gives no value, which means cancelled.
    std::optional<wxString> ChooseFileToSave(wxWindow*, const wxString& message, const wxString& folder, const wxString& file,
                                             const wxString&) override
    {
        shown.push_back("save: " + message + " in " + folder + " as " + file);
        return Next(saveAs);
    }
    // The answer is a position in the choices. Unlike the other dialogs, an empty script does not
    // cancel here: it returns 0, the first choice. A cancel has to be pushed as -1.
    int ChooseOne(wxWindow*, const wxString& message, const wxString& caption, const std::vector<wxString>& choices) override
    {
        shown.push_back("one: " + message + " / " + caption + " / " + Join(choices));
        return Next(one);
    }
    std::vector<int> ChooseSeveral(wxWindow*, const wxString& message, const wxString& caption,
                                   const std::vector<wxString>& choices) override
    {
        shown.push_back("several: " + message + " / " + caption + " / " + Join(choices));
        return Next(several);
    }
    // An empty script answers false, so a question that no test expected counts as a no.
    bool AskYesNo(wxWindow*, const wxString& message, const wxString& caption) override
    {
        shown.push_back("ask: " + message + " / " + caption);
        return Next(answers);
    }
    void OpenDocument(const wxString& path) override { shown.push_back("document: " + path); }
    void ShowAbout() override { shown.push_back("about"); }
    void ShowShortcuts(wxWindow*, const std::vector<std::vector<wxString>>& rows) override
    {
        // One entry per row, with the cells joined by bars. A row whose first cell is empty
        // therefore reads "shortcut: |Ctrl-'C'|Copy".
        for (const auto& row : rows) shown.push_back("shortcut: " + Join(row));
    }

    std::deque<std::vector<wxString>> files;
    std::deque<std::optional<wxString>> saveAs;
    std::deque<int> one;
    std::deque<std::vector<int>> several;
    std::deque<bool> answers;
    // Grows over all commands of a test, in the order the dialogs came. Tests either compare the
    // whole list, clear it first, or look at back() only.
    std::vector<wxString> shown;

private:
    // Takes the next scripted answer, or a value-initialised one when the script has run out: an
    // empty vector, no value, 0 or false.
    template <class T> static T Next(std::deque<T>& queue)
    {
        if (queue.empty()) return T{};
        // Copied before pop_front, which destroys the element that front() refers to.
        T value = queue.front();
        queue.pop_front();
        return value;
    }
    static wxString Join(const std::vector<wxString>& texts)
    {
        wxString out;
        for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "|" : "") + texts[i];
        return out;
    }
};

class MainWindowCommands : public Testing::MainWindowFixture {
protected:
    void SetUp() override
    {
        // Registered before the base set-up, so whatever that builds already finds this factory
        // for the render module.
        RegisterBuiltinModule("RayTracer", &Testing::CreateTestRenderModule);
        MainWindowFixture::SetUp();
        auto scripted = std::make_unique<ScriptedDialogs>();
        // The plain pointer has to be taken before the move, because the window owns the dialogs
        // afterwards. It may be used only as long as the window keeps them.
        dialogs = scripted.get();
        window->SetDialogs(std::move(scripted));
        // The threads stop before the queues are emptied. The other way round, they could still
        // post or take records after the drain, and the exact lists the tests compare would vary.
        K().GetEventHandler()->StopThreads();
        Drain();
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        // The registration is not tied to a kernel, so it is taken back here, after the base class
        // has finished with it; otherwise the test module would remain registered for later tests.
        RegisterBuiltinModule("RayTracer", nullptr);
    }

    Kernel& K() { return *kernel; }
    // Makes a scene, with a root node only if rootName is given; without one the scene stays
    // empty, which the "save as" test needs. The root's name doubles as the scene's file. Scenes
    // are numbered 0, 1, 2 in order of creation, and the expected texts rely on that.
    CountedPtr<Scene> NewScene(const wxString& name, const wxString& rootName = wxString(),
                               SceneNode::SCENENODE_TYPE rootType = SceneNode::ROOT)
    {
        SceneManager& scenes = *K().GetSceneManager();
        CountedPtr<Scene> scene = scenes.GetScene(scenes.CreateScene(name, 0xFFFF));
        if (!rootName.empty()) scene->Insert(CountedPtr<SceneNode>(new SceneNode(rootName, rootType)), scene->GetRootID());
        return scene;
    }
    // The records a queue holds, as texts, front first; the queue is emptied.
    static std::vector<std::string> Texts(EventQueue& queue)
    {
        std::vector<std::string> texts;
        // Pop gives a null record once the queue is empty, which ends the loop. Because the
        // records are consumed, a second call sees only what was posted in between.
        while (EventPtr record = queue.Pop(0)) {
            switch (record->type) {
            case Event::SCENE_IMPORT:
            case Event::SCENE_EXPORT: {
                // Imports and exports share one payload type, so the record is cast by hand. The
                // cast is unchecked and holds only for these two labels; another type added here
                // must carry a SceneFilePayload as well.
                const auto& p = static_cast<EventRecord<SceneFilePayload>&>(*record).data;
                // The file name is printed even when empty, which leaves two spaces in a row:
                // "SCENE_EXPORT  1 5" is scene 1, node 5, with no file name given.
                texts.push_back(std::string(Event::TypeName(record->type)) + " " + p.fileName.utf8_string() + " " +
                                std::to_string(p.sceneID) + " " + std::to_string(p.nodeID));
                break;
            }
            case Event::SCENE_RENDER: {
                const auto& p = PayloadOf<Event::SCENE_RENDER>(*record);
                // The order is scene, camera, window, stereo. "SCENE_RENDER 0 4294967295 65535 0"
                // asks for scene 0 with the largest 32-bit value as camera and the largest 16-bit
                // value as window, and stereo off.
                texts.push_back("SCENE_RENDER " + std::to_string(p.sceneID) + " " + std::to_string(p.cameraID) + " " +
                                std::to_string(p.windowID) + " " + std::to_string(p.stereo));
                break;
            }
            case Event::SCENE_VARIANT_ACTIVE_STATE_SET: {
                const auto& p = PayloadOf<Event::SCENE_VARIANT_ACTIVE_STATE_SET>(*record);
                texts.push_back("SCENE_VARIANT_ACTIVE_STATE_SET " + std::to_string(p.sceneID) + " " + std::to_string(p.variantID) +
                                " " + std::to_string(p.state));
                break;
            }
            case Event::SCENE_REMOVE:
                texts.push_back("SCENE_REMOVE " + std::to_string(PayloadOf<Event::SCENE_REMOVE>(*record).sceneID));
                break;
            case Event::RENDER_WINDOW_ACTIVATED: {
                const auto& p = PayloadOf<Event::RENDER_WINDOW_ACTIVATED>(*record);
                texts.push_back("RENDER_WINDOW_ACTIVATED " + std::to_string(p.windowID) + " " + std::to_string(p.sceneID));
                break;
            }
            case Event::SCENE_CAMERA_FIT: {
                const auto& p = PayloadOf<Event::SCENE_CAMERA_FIT>(*record);
                texts.push_back("SCENE_CAMERA_FIT " + std::to_string(p.sceneID) + " " + std::to_string(p.cameraID) + " " +
                                std::to_string(p.nodeID));
                break;
            }
            case Event::QUIT: texts.push_back("QUIT"); break;
            // Such records are removed from the queue without leaving a text. A test about another
            // record type needs a case of its own above, or it will see an empty list.
            default: break;   // registrations, parameter changes and the like
            }
        }
        return texts;
    }
    std::vector<std::string> Main() { return Texts(K().GetEventHandler()->MainQueue()); }
    std::vector<std::string> Second() { return Texts(K().GetEventHandler()->SecondQueue()); }
    void Drain()
    {
        K().GetEventHandler()->MainQueue().ReleaseAll();
        K().GetEventHandler()->SecondQueue().ReleaseAll();
    }
    // Opens a render window on the GUI thread, as the dispatcher does for SCENE_RENDER.
    GLWindow* OpenWindow(const CountedPtr<Scene>& scene)
    {
        // Called directly because the event thread is stopped: a posted SCENE_RENDER would just
        // stay in the queue and no window would appear.
        const std::uint16_t id = K().GetRenderManager()->RenderScene(scene, NODE_ID_NONE, 0xFFFF, false);
        // Null if the manager has no such window or it is of another class, which is why callers
        // assert the result before going on.
        return dynamic_cast<GLWindow*>(K().GetRenderManager()->GetWindow(id));
    }

    // Not owned; the window holds the object.
    ScriptedDialogs* dialogs = nullptr;
};

TEST_F(MainWindowCommands, NewSceneAndRenderMakesAnEmptySceneWithARootThatNamesItsFile)
{
    window->RunFileCommand(6017);
    std::vector<CountedPtr<Scene>> scenes;
    K().GetSceneManager()->GetScenes(scenes);
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes[0]->GetName(), "NewScene");
    CountedPtr<SceneNode> root = scenes[0]->GetNode(scenes[0]->GetRootID());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->type, SceneNode::ROOT);
    EXPECT_EQ(root->name, "NewScene.kelo");
    // The scene is made at once, while the rendering is only posted. Scene 0 in the record is the
    // one just created.
    EXPECT_EQ(Main(), std::vector<std::string>{"SCENE_RENDER 0 4294967295 65535 0"});
}

TEST_F(MainWindowCommands, OpenAndRenderImportsEveryFileBeforeRenderingAny)
{
    // Takes number 0, so the imported files must land in scenes 1 to 3. A command that counted its
    // own files from 0 would show up in the expected texts.
    NewScene("existing");
    Drain();
    dialogs->files.push_back({"/d/a.obj", "/d/b.stl", "/d/c.obj"});
    window->RunFileCommand(wxID_OPEN);
    // Every file gets a scene of its own, and all imports stand ahead of the first render record.
    // As the queue is worked off from the front, no render is reached before the last import.
    EXPECT_EQ(Main(), (std::vector<std::string>{"SCENE_IMPORT /d/a.obj 1 4294967295", "SCENE_IMPORT /d/b.stl 2 4294967295",
                                                 "SCENE_IMPORT /d/c.obj 3 4294967295", "SCENE_RENDER 1 4294967295 65535 0",
                                                 "SCENE_RENDER 2 4294967295 65535 0", "SCENE_RENDER 3 4294967295 65535 0"}));
    EXPECT_EQ(dialogs->shown, std::vector<wxString>{"open: Import and render selected scenes"});

    dialogs->files.push_back({"/d/e.obj", "/d/f.obj"});
    window->RunFileCommand(6018);
    // This command only imports: no scene is made beforehand, so the records carry 65535 in place
    // of a scene number, and no render record follows.
    EXPECT_EQ(Main(), (std::vector<std::string>{"SCENE_IMPORT /d/e.obj 65535 4294967295", "SCENE_IMPORT /d/f.obj 65535 4294967295"}));
    window->RunFileCommand(6018);   // cancelled
    EXPECT_TRUE(Main().empty());
}

TEST_F(MainWindowCommands, AddToSelectedSceneAsksForTheSceneWhenThereAreSeveral)
{
    {
        Testing::LogCapture log;
        window->RunFileCommand(6023);
        EXPECT_TRUE(log.Has("MainWindow: Currently there is no scene to add into.", 2));
    }
    CountedPtr<Scene> first = NewScene("first.obj.0", "first.obj");
    window->RunFileCommand(6023);   // one scene: no question, and the file dialog is cancelled
    EXPECT_EQ(dialogs->shown, std::vector<wxString>{"open: Add Files into the Scene 0 (first.obj.0)"});

    CountedPtr<Scene> second = NewScene("second.stl.1", "second.stl");
    Drain();
    // The next check compares the whole list, so the file dialog noted above has to go first.
    dialogs->shown.clear();
    dialogs->one.push_back(-1);
    window->RunFileCommand(6023);   // cancelled: no file dialog
    EXPECT_EQ(dialogs->shown, std::vector<wxString>{"one: Select a scene into which you want to add a selected file. / "
                                                    "Please select a scene / 0 (first.obj.0)|1 (second.stl.1)"});
    // The 1 is a position in the offered list, which here is also the number of the second scene.
    dialogs->one.push_back(1);
    dialogs->files.push_back({"/d/wheel.obj"});
    window->RunFileCommand(6023);
    EXPECT_EQ(dialogs->shown.back(), "open: Add Files into the Scene 1 (second.stl.1)");
    // The import names the root of the chosen scene as its node, so the file is added to that
    // scene's tree. Opening a file as a new scene posts 4294967295 there instead.
    EXPECT_EQ(Main(), std::vector<std::string>{"SCENE_IMPORT /d/wheel.obj 1 " + std::to_string(second->GetRootID())});
}

TEST_F(MainWindowCommands, TheActiveSceneIsTheOneOfTheSelectedRenderPage)
{
    {
        Testing::LogCapture log;
        window->RunFileCommand(6024);
        window->RunFileCommand(6021);
        EXPECT_TRUE(log.Has("MainWindow: Currently there is no active renderer to select the scene to add into.", 2));
        EXPECT_TRUE(log.Has("Currently there is no active renderer to select the scene to save.", 2));
    }
    // A scene without a render window. It is there so that a command which simply took the first
    // scene would be caught.
    NewScene("first", "first.obj");
    CountedPtr<Scene> second = NewScene("second", "second.obj");
    ASSERT_TRUE(OpenWindow(second));
    // Opening a window can post records of its own; they are dropped so that the list below holds
    // only what the two commands post.
    Drain();
    dialogs->files.push_back({"/d/seat.obj"});
    window->RunFileCommand(6024);
    EXPECT_EQ(dialogs->shown.back(), "open: Add Files into the Active Scene 1 (second)");
    window->RunFileCommand(6021);
    const std::string root = std::to_string(second->GetRootID());
    EXPECT_EQ(Main(), (std::vector<std::string>{"SCENE_IMPORT /d/seat.obj 1 " + root, "SCENE_EXPORT  1 " + root}));
}

TEST_F(MainWindowCommands, SaveSelectedSavesTheOnlySceneAtOnceAndAsksWhenThereAreMore)
{
    {
        Testing::LogCapture log;
        window->RunFileCommand(6019);
        window->RunFileCommand(6022);
        window->RunFileCommand(6020);
        // Has only tells that a message came, not how often. The count adds that three commands
        // left exactly three records.
        EXPECT_EQ(log.Records().size(), 3u);
        EXPECT_TRUE(log.Has("MainWindow: Currently there is no scene to save.", 2));
        EXPECT_TRUE(log.Has("MainWindow: Currently there is no scene to save as.", 2));
    }
    CountedPtr<Scene> first = NewScene("first", "first.obj");
    Drain();
    window->RunFileCommand(6019);
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(Main(), std::vector<std::string>{"SCENE_EXPORT  0 " + std::to_string(first->GetRootID())});

    CountedPtr<Scene> second = NewScene("second", "second.stl");
    Drain();
    // The script for several choices is empty, so the dialog returns no positions.
    window->RunFileCommand(6019);   // cancelled: nothing
    EXPECT_TRUE(Main().empty());
    EXPECT_EQ(dialogs->shown.back(), "several: Select scenes you want to save. / Please select a scene / 0 (first)|1 (second)");
    dialogs->several.push_back({1});
    window->RunFileCommand(6019);
    EXPECT_EQ(Main(), std::vector<std::string>{"SCENE_EXPORT  1 " + std::to_string(second->GetRootID())});
    window->RunFileCommand(6022);
    // With two scenes present, this command exports both, in the order of their numbers.
    EXPECT_EQ(Main(), (std::vector<std::string>{"SCENE_EXPORT  0 " + std::to_string(first->GetRootID()),
                                                 "SCENE_EXPORT  1 " + std::to_string(second->GetRootID())}));
}

TEST_F(MainWindowCommands, SaveAsStartsAtTheRootsFileAndReportsAMissingRootReadably)
{
    CountedPtr<Scene> empty = NewScene("empty");
    CountedPtr<Scene> model = NewScene("model", "/models/car/model.obj");
    Drain();
    // Both scenes are chosen but only one file name is scripted. The scene without a root must
    // fail before its dialog opens; otherwise it would use up "/out/car.stl" and the model would
    // get a cancelled dialog.
    dialogs->several.push_back({0, 1});
    dialogs->saveAs.push_back(wxString("/out/car.stl"));
    Testing::LogCapture log;
    window->RunFileCommand(6020);
    EXPECT_TRUE(log.Has("Cannot save scene empty, root node does not exist", 1));
    // The root's name is split at its last slash: "/models/car/model.obj" gives the folder
    // "/models/car" and the file "model.obj".
    EXPECT_EQ(dialogs->shown.back(), "save: Save scene 1 (model) as ... in /models/car as model.obj");
    EXPECT_EQ(Main(), std::vector<std::string>{"SCENE_EXPORT /out/car.stl 1 " + std::to_string(model->GetRootID())});
    dialogs->several.push_back({1});
    window->RunFileCommand(6020);   // the save dialog cancelled
    EXPECT_TRUE(Main().empty());
}

TEST_F(MainWindowCommands, TwoScenesAreNeverWrittenToTheSameFile)
{
    Testing::TempDir out;
    const wxString target = wxString::FromUTF8(out.File("part.obj"));
    // Roots that are no file's root save under their own names: both would go to one file.
    CountedPtr<Scene> first = NewScene("first", target, SceneNode::ASSEMBLY);
    CountedPtr<Scene> second = NewScene("second", target, SceneNode::ASSEMBLY);
    CountedPtr<Scene> third = NewScene("third", wxString::FromUTF8(out.File("other.obj")), SceneNode::ASSEMBLY);
    Drain();
    Testing::LogCapture log;
    window->RunFileCommand(6022);
    // The first scene that claims a file keeps it. The second is refused, but the command goes on
    // and still saves the third, whose file differs.
    EXPECT_EQ(Main(), (std::vector<std::string>{"SCENE_EXPORT  0 " + std::to_string(first->GetRootID()),
                                                 "SCENE_EXPORT  2 " + std::to_string(third->GetRootID())}));
    EXPECT_TRUE(log.Has("Cannot save scene 1 (second): scene 0 (first) is saved to the same file '" + target.utf8_string() + "'", 1));

    // The same file chosen twice in one "Save as".
    dialogs->several.push_back({0, 2});
    dialogs->saveAs.push_back(wxString("/out/same.obj"));
    dialogs->saveAs.push_back(wxString("/out/same.obj"));
    window->RunFileCommand(6020);
    EXPECT_EQ(Main(), std::vector<std::string>{"SCENE_EXPORT /out/same.obj 0 " + std::to_string(first->GetRootID())});
    EXPECT_TRUE(log.Has("Cannot save scene 2 (third): scene 0 (first) is saved to the same file '/out/same.obj'", 1));
}

TEST_F(MainWindowCommands, CloseActiveClosesTheWindowThenRemovesItsSceneAndCloseAllRemovesEveryScene)
{
    {
        Testing::LogCapture log;
        window->RunFileCommand(6025);
        EXPECT_TRUE(log.Has("MainWindow: CloseActiveScene: no active window exists.", 2));
    }
    NewScene("first");
    CountedPtr<Scene> second = NewScene("second");
    ASSERT_TRUE(OpenWindow(second));
    Drain();
    window->RunFileCommand(6025);
    EXPECT_EQ(window->GetRenderNotebook()->GetPageCount(), 0u);
    // The removal is only posted. With the threads stopped nobody carries it out, so scene 1 still
    // exists and is listed again when all scenes are closed below.
    EXPECT_EQ(Second(), std::vector<std::string>{"SCENE_REMOVE 1"});

    // Close all with no window still removes every scene, each at the front of the second queue.
    K().GetEventHandler()->PostToSecondQueue(Event::CreateQuit());
    window->RunFileCommand(6026);
    // QUIT was posted first and yet comes out last, which shows that the removals were put ahead
    // of the records already waiting.
    EXPECT_EQ(Second(), (std::vector<std::string>{"SCENE_REMOVE 0", "SCENE_REMOVE 1", "QUIT"}));
}

TEST_F(MainWindowCommands, CloseAllClosesEveryRenderWindow)
{
    CountedPtr<Scene> scene = NewScene("model");
    ASSERT_TRUE(OpenWindow(scene));
    // A second window on the same scene, so closing has to go by windows; going by scenes could
    // leave one behind.
    ASSERT_TRUE(OpenWindow(scene));
    window->RunFileCommand(6026);
    EXPECT_EQ(window->GetRenderNotebook()->GetPageCount(), 0u);
    EXPECT_TRUE(K().GetRenderManager()->GetWindowIDs().empty());
}

TEST_F(MainWindowCommands, ExitAsksFirstAndQuitsOnlyOnYes)
{
    // A marker record; no scene 4 exists or is needed. After a no it must be alone in the queue,
    // and after a yes QUIT must stand before it.
    K().GetEventHandler()->PostToMainThread(NewEvent<Event::SCENE_REMOVE>(std::uint16_t(4)));
    window->RunFileCommand(wxID_EXIT);
    EXPECT_EQ(dialogs->shown, std::vector<wxString>{"ask: Really quit? / Really quit?"});
    EXPECT_EQ(Main(), std::vector<std::string>{"SCENE_REMOVE 4"});
    dialogs->answers.push_back(true);
    // Reading the queue above removed the marker, so it is posted again.
    K().GetEventHandler()->PostToMainThread(NewEvent<Event::SCENE_REMOVE>(std::uint16_t(4)));
    window->RunFileCommand(wxID_EXIT);
    EXPECT_EQ(Main(), (std::vector<std::string>{"QUIT", "SCENE_REMOVE 4"}));
}

TEST_F(MainWindowCommands, AnUnknownFileToolIsLogged)
{
    Testing::LogCapture log;
    wxRibbonToolBarEvent click(wxEVT_RIBBONTOOLBAR_CLICKED, 1234);
    click.SetInt(7);
    // The handler is called directly with a made-up event. The log text gives the event's
    // identifier first and its int value second.
    window->onFile(click);
    EXPECT_TRUE(log.Has("unknown menu item 1234, 7", 3));
}

TEST_F(MainWindowCommands, HelpOpensTheInstalledDocumentElseTheDevelopmentOneAndReportsWhatIsMissing)
{
    Testing::TempDir app;
    // The documents are looked for under the application folder given to the kernel, so the
    // fixture's kernel is replaced by one whose folder this test controls.
    Kernel::Destroy();
    // The trailing slash matters: the expected paths are the folder followed directly by "doc/..."
    // or "../documents/...".
    Kernel& kernel = Kernel::Create(window, wxString::FromUTF8(app.Path().string() + "/app/"), &services);
    // The window must be handed the new kernel before any command runs, since the earlier one is
    // gone.
    window->SetKernel(kernel);
    ASSERT_TRUE(kernel.Init(1));
    Testing::LogCapture log;
    window->RunHelpCommand(wxID_HELP);
    const std::string base = app.Path().string() + "/app/";
    EXPECT_TRUE(log.Has("EN documentation not found: " + base + "doc/doc_en.pdf", 1));
    EXPECT_TRUE(log.Has("EN development documentation not found: " + base + "../documents/doc_en.pdf", 1));
    EXPECT_TRUE(dialogs->shown.empty());

    app.Write("documents/doc_cz.pdf", "%PDF");
    // The development path runs through "app/../documents". Where the system resolves such a path
    // step by step, "app" has to exist even though the document lies beside it.
    std::filesystem::create_directories(app.Path() / "app");
    window->RunHelpCommand(6016);
    EXPECT_EQ(dialogs->shown, std::vector<wxString>{"document: " + wxString::FromUTF8(base + "../documents/doc_cz.pdf")});
    // Now both documents exist, and the one in "doc" under the application folder must win.
    app.Write("app/doc/doc_cz.pdf", "%PDF");
    window->RunHelpCommand(6016);
    EXPECT_EQ(dialogs->shown.back(), "document: " + wxString::FromUTF8(base + "doc/doc_cz.pdf"));
    window->RunHelpCommand(wxID_ABOUT);
    EXPECT_EQ(dialogs->shown.back(), "about");
}

TEST_F(MainWindowCommands, TheShortcutListShowsTheMainWindowsReservedKeys)
{
    window->RunViewCommand(6013, false);
    EXPECT_EQ(dialogs->shown,
              (std::vector<wxString>{"shortcut: |Ctrl-'C'|Copy", "shortcut: |Ctrl-'V'|Paste", "shortcut: |Ctrl-'X'|Cut"}));
}

TEST_F(MainWindowCommands, ModulesRegisterShortcutsFromTheirThreadsAndTheListShowsThem)
{
    std::shared_ptr<ShortcutService> service = window->GetShortcuts();
    ASSERT_TRUE(service);
    // Atomic because the answers may be counted on another thread than the one that waits for
    // them.
    std::atomic<int> answers{0};
    // Both flags start at the opposite of what is expected, so an answer that never arrives cannot
    // pass for the right one.
    bool spaceTaken = false;
    bool copyTaken = true;
    std::thread module([&] {
        service->RequestRegister({0, 32}, 2, {}, nullptr, "Navigation", "Fullscreen mode on/off", [&](bool ok) {
            spaceTaken = ok;
            ++answers;
        });
        service->RequestRegister({2, 'C'}, 2, {}, nullptr, "Navigation", "Mine", [&](bool ok) {
            copyTaken = ok;
            ++answers;
        });
    });
    // The module thread can be joined before any event is handled, so a request has to return
    // without waiting for the GUI thread, which is blocked here.
    module.join();
    ASSERT_TRUE(Testing::WaitUntil([&] {
        // No event loop runs while the test waits, so pending events are handed out by hand;
        // answers that travel as events arrive this way.
        wxTheApp->ProcessPendingEvents();
        return answers == 2;
    }));
    EXPECT_TRUE(spaceTaken);
    EXPECT_FALSE(copyTaken);   // reserved by the main window
    EXPECT_FALSE(window->ProcessShortcut(2, 'C'));   // a reserved key goes on to the focused window
    window->RunViewCommand(6013, false);
    // The refused request leaves no row: "Mine" is missing, and Ctrl-'C' is still listed as Copy.
    EXPECT_EQ(dialogs->shown, (std::vector<wxString>{"shortcut: |Ctrl-'C'|Copy", "shortcut: |Ctrl-'V'|Paste",
                                                     "shortcut: |Ctrl-'X'|Cut", "shortcut: Navigation|SPACE|Fullscreen mode on/off"}));
}

TEST_F(MainWindowCommands, VariantStateKeysPostTheirSwitchAndOtherOwnersNothing)
{
    Drain();
    VariantStateShortcut target;
    target.sceneID = 3;
    // Chosen to need more than 16 bits: cut to 16 it would come out as 4464.
    target.variantID = 70000;
    // Needs more than 32 bits: cut to 32 it would come out as 705032704. The full number in the
    // record shows that the state keeps its width all the way.
    target.state = 5000000000;
    window->ActivateVariantStateShortcut(1, &target);
    window->ActivateVariantStateShortcut(2, &target);   // another owner's entry
    window->ActivateVariantStateShortcut(1, nullptr);   // no record to switch
    // Three calls, one record: only the first has both the right owner and a target.
    EXPECT_EQ(Second(), std::vector<std::string>{"SCENE_VARIANT_ACTIVE_STATE_SET 3 70000 5000000000"});
}

TEST_F(MainWindowCommands, RenderTabsActivateTheirWindowAndARightClickFitsItsCamera)
{
    NewScene("first");
    CountedPtr<Scene> second = NewScene("second");
    GLWindow* a = OpenWindow(K().GetSceneManager()->GetScene(0));
    GLWindow* b = OpenWindow(second);
    ASSERT_TRUE(a && b);
    Drain();
    wxAuiNotebook* notebook = window->GetRenderNotebook();
    // The window opened last is the selected one, so going back to page 0 is a real change;
    // choosing the page already selected would not count as one.
    notebook->SetSelection(0);   // sends the page-changed event
    EXPECT_EQ(Second(), std::vector<std::string>{"RENDER_WINDOW_ACTIVATED 0 0"});

    auto module = b->GetRenderModule();
    ASSERT_TRUE(module);
    wxAuiNotebookEvent right(wxEVT_AUINOTEBOOK_TAB_RIGHT_DOWN, 6014);
    // The click is on page 1 while page 0 is selected. The record must name scene 1 and the camera
    // of window b, so the page comes from the event and not from the selection.
    right.SetSelection(1);
    right.SetEventObject(notebook);
    // ProcessEvent runs the handlers before it returns, so the record is already in the queue at
    // the next line.
    notebook->GetEventHandler()->ProcessEvent(right);
    EXPECT_EQ(Second(), std::vector<std::string>{"SCENE_CAMERA_FIT 1 " + std::to_string(module->GetCameraID()) + " 4294967295"});
}

}  // namespace
}  // namespace KELO
