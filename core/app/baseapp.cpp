#include "app/baseapp.h"

#include "app/linkedmodules.h"
#include "base/loghelper.h"
#include "gui/graphics/graphicsbackends.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/services/wxguiservices.h"
#include "gui/services/wxrgbhandler.h"
#include "kernel/commandline.h"
#include "kernel/events/inputevents.h"
#include "kernel/kernel.h"
#include "kernel/log/flexilog.h"
#include "platform/platform.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>

#include <cstdio>

namespace KELO {

BaseApp::BaseApp()
{
    // The per-user folder is the plain user-local data folder; the kernel appends "KELO" itself.
    wxStandardPaths::Get().UseAppInfo(wxStandardPaths::AppInfo_None);
    timerRaised = Platform::BeginTimerResolution(1);
}

BaseApp::~BaseApp()
{
    if (timerRaised) Platform::EndTimerResolution(1);
}

bool BaseApp::OnInit()
{
    // The toolkit cannot show a window before it is initialised, so the processor warning waits
    // until here; start-up goes on after it either way.
    if (!HasAVX2())
        wxMessageBox("This version of KELO needs AVX2 instructions but your HW don't supports them. Most probably it will crash.",
                     "KELO", wxOK | wxCENTRE);

    wxInitAllImageHandlers();
    wxImage::AddHandler(new wxRGBHandler);   // SGI RGB textures
    InstallGraphicsBackends();

    wxString appDir;
    if (argc >= 1) {
        appDir = wxFileName(wxString(argv[0])).GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
        if (!appDir.empty() && !wxFileName(appDir).IsAbsolute()) {
            wxFileName absolute(appDir);
            absolute.MakeAbsolute();
            appDir = absolute.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
        }
    }

    RegisterLinkedModules();   // the built-in modules, which the module servers create by name
    mainWindow = new MainWindow("KELO", wxDefaultPosition, wxSize(800, 800), appDir);
    log = mainWindow->ReleaseLog();   // the log outlives the window: the kernel logs while it shuts down
    services = std::make_unique<WxGuiServices>();
    kernel = &Kernel::Create(mainWindow, appDir, services.get());
    mainWindow->SetKernel(*kernel);
    kernel->Init();   // start-up goes on with whatever the kernel managed to create

    SetTopWindow(mainWindow);
    mainWindow->SetFocus();
    mainWindow->Show();

    Bind(wxEVT_CHAR_HOOK, &BaseApp::OnCharHook, this);
    return wxApp::OnInit();
}

void BaseApp::OnInitCmdLine(wxCmdLineParser& parser) { DescribeCommandLine(parser); }

bool BaseApp::OnCmdLineParsed(wxCmdLineParser&)
{
    std::vector<wxString> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
    if (kernel) kernel->ApplyCommandLine(arguments);
    return true;
}

bool BaseApp::OnCmdLineHelp(wxCmdLineParser&)
{
    std::fputs(USAGE_TEXT, stdout);
    std::fflush(stdout);
    return false;
}

bool BaseApp::OnCmdLineError(wxCmdLineParser& parser) { return OnCmdLineHelp(parser); }

void BaseApp::OnCharHook(wxKeyEvent& event)
{
    const int modifiers = (event.AltDown() ? int(MODIFIER_ALT) : 0) | (event.ControlDown() ? int(MODIFIER_CONTROL) : 0) |
                          (event.ShiftDown() ? int(MODIFIER_SHIFT) : 0) | (event.MetaDown() ? int(MODIFIER_META) : 0);
    // A key that is no shortcut goes on to its window.
    if (!kernel || !mainWindow || !mainWindow->ProcessShortcut(modifiers, event.GetKeyCode())) event.Skip();
}

int BaseApp::OnRun()
{
    const int code = wxApp::OnRun();
    return code != 0 || !kernel ? code : kernel->GetExitCode();
}

int BaseApp::OnExit()
{
    Unbind(wxEVT_CHAR_HOOK, &BaseApp::OnCharHook, this);
    Kernel::Destroy();
    kernel = nullptr;
    // The log sink goes last, after everything that could still log.
    wxLog::SetActiveTarget(nullptr);
    FlexiLog::SetActive(nullptr);
    log.reset();
    return wxApp::OnExit();
}

}  // namespace KELO
