#pragma once
// A main window with its kernel that a test can end and start again, as quitting and starting the
// program does: its own per-user folder (where "kelo.gui" is written) and application folder (where
// the module servers look for libraries).

#include "core/gui/guitesting.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>

#include <filesystem>
#include <string>

namespace KELO::Testing {

class RestartableWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        stderrTarget = wxLog::GetActiveTarget();
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
    }
    void TearDown() override { Stop(); }

    // Builds the window and the kernel as the application does, and shows the window.
    void Start()
    {
        window = new MainWindow("KELO", wxDefaultPosition, wxSize(800, 800), AppDir());
        log = window->ReleaseLog();
        kernel = &Kernel::Create(window, AppDir(), &services);
        window->SetKernel(*kernel);
        ASSERT_TRUE(kernel->Init(1));
        window->Show();
        ASSERT_TRUE(PumpUntil([&] { return window->IsShownOnScreen(); }));
    }
    // Ends them again (the slow way out, which never writes the settings file).
    void Stop()
    {
        if (!window && !kernel) return;
        Kernel::Destroy();
        kernel = nullptr;
        if (window) window->Destroy();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        FlexiLog::SetActive(nullptr);
        wxLog::SetActiveTarget(stderrTarget);
        log.reset();
    }
    // Serves the kernel's main queue and the toolkit until nothing is left.
    void Drain()
    {
        PumpGui();
        while (kernel->GetEventHandler()->ProcessMainQueue()) PumpGui();
    }

    wxString AppDir() const { return wxString::FromUTF8(appFolder.Path().string() + "/"); }
    std::filesystem::path SettingsFile() const { return userData.Path() / "KELO" / "kelo.gui"; }

    TempDir userData, appFolder;
    ScopedEnv userFolder{"XDG_DATA_HOME", userData.Path().string()};
    wxLog* stderrTarget = nullptr;
    WxGuiServices services;
    std::unique_ptr<FlexiLog> log;
    wxWeakRef<MainWindow> window;
    Kernel* kernel = nullptr;   // the window's kernel while it runs
};

}  // namespace KELO::Testing
