#include "gui/mainwindow/mainwindow.h"

#include "gui/graphics/fontglyphstexture.h"
#include "gui/graphics/glextensions.h"
#include "gui/mainwindow/console.h"
#include "gui/mainwindow/logtextpane.h"
#include "image/rgbimage.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/runningimports.h"
#include "kernel/kernel.h"
#include "kernel/log/flexilog.h"
#include "kernel/modules/managers.h"
#include "kernel/processexit.h"

#include <wx/aui/auibook.h>
#include <wx/config.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>

namespace KELO {

MainWindow::MainWindow(const wxString& title, const wxPoint& position, const wxSize& size, const wxString& appDir_)
    : wxFrame(nullptr, wxID_ANY, title, position, size), appDir(appDir_)
{
    paneManager.SetManagedWindow(this);

    renderNotebook = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxAUI_NB_DEFAULT_STYLE | wxAUI_NB_CLOSE_ON_ALL_TABS);
    paneManager.AddPane(renderNotebook, wxAuiPaneInfo().Name("Render").Caption("Render").CenterPane());

    consoleControl = new Console(this, Kernel::DefaultUserDir() + "console.log");
    paneManager.AddPane(consoleControl, wxAuiPaneInfo().Name("Console").Caption("Console").Bottom().Layer(1)
                                            .Position(0).BestSize(480, 60).PinButton());

    logControl = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(480, 170),
                                wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
    paneManager.AddPane(logControl, wxAuiPaneInfo().Name("Log").Caption("Log").Bottom().Layer(1).Position(1)
                                        .BestSize(480, 170).PinButton());
    paneManager.Update();

    // From here on every message reaches the log pane and the log file.
    logPane = std::make_unique<LogTextPane>(logControl);
    log = std::make_unique<FlexiLog>(logPane.get());
    FlexiLog::Install(log.get());   // the library's previous target is not deleted

    Bind(wxEVT_CLOSE_WINDOW, &MainWindow::OnClose, this);
    Bind(wxEVT_IDLE, &MainWindow::OnIdle, this);
}

MainWindow::~MainWindow()
{
    // Records from here on go to the file only: the pane's control is about to go. A window is deleted
    // at idle time, when another window's sink may already be the active one: only its own is touched.
    if (FlexiLog* active = FlexiLog::GetActive(); active && active->GetPane() == logPane.get()) {
        active->SetPaneOutput(false);
        active->SetPane(nullptr);
    }
    paneManager.UnInit();
}

std::unique_ptr<FlexiLog> MainWindow::ReleaseLog() { return std::move(log); }

// Shortcuts are registered through the ribbon; until it exists no key is one.
bool MainWindow::ProcessShortcut(int, int) { return false; }

void MainWindow::OnClose(wxCloseEvent& event)
{
    if (closing) {
        event.Skip();   // the first close goes on; a further one changes nothing
        return;
    }
    closing = true;
    Kernel* kernel = Kernel::Get();
    if (kernel && kernel->GetEventHandler()) {
        // What the user asked for before the end is done first: queued exports, running imports.
        const int exitCode = kernel->FinishPendingWork(RunningImports::WAIT_BOUND);
        if (kernel->IsFastExit()) EndProcess(exitCode);   // with every log record still queued written
        // The queue is no longer drained, and the render windows go while their notebook still exists.
        drainMainQueue = false;
        if (RenderManager* render = kernel->GetRenderManager()) render->Clear();
    }
    event.Skip();
}

void MainWindow::OnIdle(wxIdleEvent& event)
{
    Kernel* kernel = Kernel::Get();
    if (!drainMainQueue || !kernel) return;
    if (EventHandler* handler = kernel->GetEventHandler(); handler && handler->ProcessMainQueue()) event.RequestMore();
}

bool MainWindow::CreateParametersPane()
{
    // The module-parameter notebook arrives with the GUI environment; until then an empty panel.
    parametersPane = new wxPanel(this, wxID_ANY);
    parametersPane->SetName("Parameters");
    paneManager.AddPane(parametersPane, wxAuiPaneInfo().Name("Parameters").Caption("Parameters").Bottom()
                                            .Layer(0).PinButton().BestSize(480, 170));
    paneManager.Update();
    return true;
}

void MainWindow::DestroyParametersPane()
{
    if (!parametersPane) return;
    paneManager.DetachPane(parametersPane);
    parametersPane->Destroy();
    parametersPane = nullptr;
}

void MainWindow::LoadLayout(wxConfigBase& settings)
{
    wxString perspective;
    if (settings.Read("/MainWindow/aui_perspective", &perspective) && !perspective.empty())
        paneManager.LoadPerspective(perspective, true);
    int x = 0, y = 0, w = 0, h = 0;
    if (settings.Read("/MainWindow/x", &x) && settings.Read("/MainWindow/y", &y)) SetPosition(wxPoint(x, y));
    if (settings.Read("/MainWindow/w", &w) && settings.Read("/MainWindow/h", &h) && w > 0 && h > 0)
        SetSize(wxSize(w, h));
    bool maximized = false;
    if (settings.Read("/MainWindow/maximized", &maximized) && maximized) Maximize(true);
    // The log and the console may have been torn off into windows of their own.
    bool changed = false;
    const std::pair<const char*, const char*> UNDOCKED[] = {{"/MainWindow/LOGundocked", "Log"},
                                                             {"/MainWindow/CONSOLEundocked", "Console"}};
    for (const auto& [key, pane] : UNDOCKED) {
        bool undocked = false;
        if (!settings.Read(key, &undocked)) continue;
        wxAuiPaneInfo& info = paneManager.GetPane(pane);
        if (!info.IsOk()) continue;
        if (undocked) info.Float();
        else info.Dock();
        changed = true;
    }
    if (changed) paneManager.Update();
}

void MainWindow::CreateModuleTools() {}

std::shared_ptr<FontGlyphsTexture> MainWindow::CreateFontGlyphsTexture(const wxString& fontDescription)
{
    return MakeFontGlyphsTexture(fontDescription);
}

bool MainWindow::InitGLEW() { return InitGLEWForCurrentContext(); }

void MainWindow::RequestClose() { Close(); }

void MainWindow::CheckLogLevel(int) {}

void MainWindow::ResizeIcons(int) {}

void MainWindow::SetGUIParamValue(const ParameterID&, const wxString&) {}

// The closure travels as a pending event of this window: wxWidgets queues it thread-safely, and a window
// that is destroyed first drops it.
void MainWindow::CallOnGuiThread(std::function<void()> work) { CallAfter(std::move(work)); }

void MainWindow::ShowPane(int pane, bool show)
{
    const char* name = nullptr;
    switch (pane) {
    case PANE_CONSOLE: name = "Console"; break;
    case PANE_LOG: name = "Log"; break;
    case PANE_RENDER: name = "Render"; break;
    case PANE_PARAMETERS: name = "Parameters"; break;
    default: return;
    }
    wxAuiPaneInfo& info = paneManager.GetPane(name);
    if (!info.IsOk()) return;
    info.Show(show);
    paneManager.Update();
}

bool MainWindow::ReadImage(wxInputStream& input, RGBImage& image)
{
    wxLogNull quiet;   // the caller reports a picture it cannot read
    wxImage picture;
    if (!picture.LoadFile(input, wxBITMAP_TYPE_ANY) || !picture.IsOk()) return false;
    image.width = picture.GetWidth();
    image.height = picture.GetHeight();
    const std::size_t bytes = std::size_t(image.width) * std::size_t(image.height) * 3;
    image.pixels.assign(picture.GetData(), picture.GetData() + bytes);
    return true;
}

bool MainWindow::WritePNG(const RGBImage& image, wxOutputStream& output)
{
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 3)
        return false;
    wxImage picture(image.width, image.height, false);
    if (!picture.IsOk()) return false;
    std::memcpy(picture.GetData(), image.pixels.data(), image.pixels.size());
    wxLogNull quiet;   // the caller reports a file it cannot write
    return picture.SaveFile(output, wxBITMAP_TYPE_PNG);
}

}  // namespace KELO
