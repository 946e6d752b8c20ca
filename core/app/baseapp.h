#pragma once
// The application object: checks the processor, builds the main window and the kernel, applies the
// command line, and tears the kernel and the log down again at the end.

#include <wx/app.h>
#include <wx/cmdline.h>

#include <memory>

namespace KELO {

class Kernel;

class FlexiLog;
class MainWindow;
class WxGuiServices;

class BaseApp : public wxApp {
public:
    BaseApp();
    ~BaseApp() override;

    bool OnInit() override;
    // The main loop; its result is the process's exit code, which also tells of work the end left
    // unfinished.
    int OnRun() override;
    int OnExit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    bool OnCmdLineHelp(wxCmdLineParser& parser) override;
    bool OnCmdLineError(wxCmdLineParser& parser) override;

    void OnCharHook(wxKeyEvent& event);

private:
    MainWindow* mainWindow = nullptr;
    std::unique_ptr<FlexiLog> log;   // outlives the main window: the kernel logs while it shuts down
    std::unique_ptr<WxGuiServices> services;   // outlives the kernel
    Kernel* kernel = nullptr;                  // made in OnInit, destroyed in OnExit
    bool timerRaised = false;
};

}  // namespace KELO
