#pragma once
// The main frame: the "Render" notebook in the centre, the "Console" and "Log" panes docked below,
// and the log sink on the log pane.

#include "kernel/kernelgui.h"

#include <wx/aui/aui.h>
#include <wx/frame.h>

#include <memory>

class wxAuiNotebook;
class wxTextCtrl;

namespace KELO {

class Console;
class FlexiLog;
class LogTextPane;

class MainWindow : public wxFrame, public KernelGui {
public:
    MainWindow(const wxString& title, const wxPoint& position, const wxSize& size, const wxString& appDir);
    ~MainWindow() override;

    wxAuiManager& GetPaneManager() { return paneManager; }
    wxAuiNotebook* GetRenderNotebook() const { return renderNotebook; }
    wxTextCtrl* GetLogControl() const { return logControl; }
    Console* GetConsole() const { return consoleControl; }
    FlexiLog* GetLog() const { return log.get(); }
    // The log sink leaves with the application, after the kernel: BaseApp takes it over.
    std::unique_ptr<FlexiLog> ReleaseLog();
    // Runs the shortcut registered for the key (modifier mask: Alt 1, Control 2, Shift 4, Meta 8); false
    // when none runs, and the key event then goes on to its window.
    bool ProcessShortcut(int modifiers, int keyCode);

    // KernelGui
    bool CreateParametersPane() override;
    void DestroyParametersPane() override;
    void LoadLayout(wxConfigBase& settings) override;
    void CreateModuleTools() override;
    void RequestClose() override;
    void CheckLogLevel(int level) override;
    void ResizeIcons(int size) override;
    void SetGUIParamValue(const ParameterID& id, const wxString& value) override;
    void ShowPane(int pane, bool show) override;
    void CallOnGuiThread(std::function<void()> work) override;
    RenderWindow* CreateRenderWindow(RenderManager& owner, const std::shared_ptr<RenderModule>& module, std::uint16_t windowID,
                                     const wxString& title, bool stereo, bool& stereoGranted) override;
    RenderWindow* GetSelectedRenderWindow() override;
    void FocusConsole() override;

private:
    void OnClose(wxCloseEvent& event);
    // Drains the kernel's main queue in slices while the GUI is idle.
    void OnIdle(wxIdleEvent& event);

    wxString appDir;
    wxAuiManager paneManager;
    wxAuiNotebook* renderNotebook = nullptr;
    Console* consoleControl = nullptr;
    wxTextCtrl* logControl = nullptr;
    wxWindow* parametersPane = nullptr;
    bool drainMainQueue = true;   // cleared when the window closes without a fast exit
    std::unique_ptr<LogTextPane> logPane;
    std::unique_ptr<FlexiLog> log;
};

}  // namespace KELO
