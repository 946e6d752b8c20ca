#pragma once
// The main frame: the "Render" notebook in the centre, the "Console" and "Log" panes docked below,
// and the log sink on the log pane.

#include "gui/services/wxdisplaymodes.h"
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
    std::shared_ptr<FontGlyphsTexture> CreateFontGlyphsTexture(const wxString& fontDescription) override;
    bool InitGLEW() override;
    void RequestClose() override;
    void CheckLogLevel(int level) override;
    void ResizeIcons(int size) override;
    void SetGUIParamValue(const ParameterID& id, const wxString& value) override;
    void ShowPane(int pane, bool show) override;
    void CallOnGuiThread(std::function<void()> work) override;
    Platform::DisplayModes* GetDisplayModes() override { return &displayModes; }
    bool ReadImage(wxInputStream& input, RGBImage& image) override;
    bool WritePNG(const RGBImage& image, wxOutputStream& output) override;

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
    bool closing = false;         // the close handler runs: a QUIT handled meanwhile adds nothing
    std::unique_ptr<LogTextPane> logPane;
    std::unique_ptr<FlexiLog> log;
    WxDisplayModes displayModes;
};

}  // namespace KELO
