#pragma once
// The "Parameters" pane: a notebook with one page per parameter pool and instance ("kernel" for the
// kernel, "RayTracer.0" for a module instance). Modules describe each parameter's control
// (GUIParamInfo); the pane makes the control on the page, or takes over one that the page's XRC layout
// placed, shows every value change made elsewhere, and turns the user's edits into parameter changes
// in the registry, sent as "core.GUIEnvironment" so they are not shown back. It keeps each
// parameter's first description, so that a hidden page can be built again. Pages can be torn off into
// frames of their own; closing a page's tab releases the module instance it belongs to.
//
// Everything here runs on the GUI thread.

#include "gui/controls/controlcontext.h"
#include "kernel/params/guiparaminfo.h"
#include "kernel/params/parameterpages.h"

#include <wx/aui/auibook.h>
#include <wx/weakref.h>

#include <functional>
#include <unordered_map>
#include <vector>

class wxCloseEvent;
class wxConfigBase;
class wxGrid;

namespace KELO {

class EventHandler;
class Kernel;
class ParameterRegistry;
class ParametersWindow;
class SceneManager;

class GUIEnvironment : public wxAuiNotebook, public ParameterPages {
public:
    // Where the pane finds the kernel's parts when it needs them (null: none, and the pane only shows).
    using KernelSource = std::function<Kernel*()>;
    // The sender of every parameter change the pane makes.
    static const wxString SENDER;

    // frameParent: the parent of the frames of undocked pages (the main window).
    GUIEnvironment(wxWindow* parent, wxWindow* frameParent, KernelSource kernel);
    ~GUIEnvironment() override;

    // ParameterPages
    bool RegisterGUIParam(const GUIParamInfo& info, const wxString& value) override;
    void SetGUIParamValue(const ParameterID& id, const wxString& value) override;
    bool ShowGUIParam(const ParameterID& id, std::uint8_t flag) override;
    bool EnableGUIParam(const ParameterID& id, std::uint8_t flag) override;
    void AddGroup(const wxString& label, const wxString& pool, const wxString& instance) override;
    void SetLayout(const ParameterID& id, const wxString& fileName) override;
    void ShowPage(const ParameterID& id) override;
    std::size_t HidePage(const ParameterID& id, bool forget) override;
    void BringToFront(const wxString& key) override;

    // Updates the control a registration found.
    bool ChangeGUIParam(const GUIParamInfo& info, const wxString& value);
    // The control of a parameter, or null.
    wxWindow* FindParamControl(const ParameterID& id) const;
    // The page of that key, docked or undocked, or null.
    ParametersWindow* FindPage(const wxString& key) const;
    using wxAuiNotebook::FindPage;   // the notebook's index of a page window
    ParametersWindow* CreatePage(const wxString& key);
    // The first description registered under a registration key, or null.
    const GUIParamInfo* FindRegistration(const wxString& key) const;
    std::size_t GetRegistrationCount() const { return registrations.size(); }

    // Moves a page (not the first) into a frame of its own.
    void UndockPage(int index);
    // Writes which pages are undocked, and where, into the GUI settings.
    void SaveUndockedPages();
    // Puts every undocked page back into the notebook (the main window closes).
    void DockAllPages();
    std::vector<ParametersWindow*> GetUndockedPages() const;

    // Builds a grid control's table from its specification (refill: a later registration resizes and
    // rewrites it).
    void FillGrid(wxGrid& grid, const wxArrayString& items, bool refill);

    // What the controls the pane makes reach of the current kernel: its scenes, its events and the
    // shortcut table of its GUI (all null without a kernel).
    ControlContext GetControlContext() const;

    // The edit handler bound to every parameter control.
    void OnControlEdit(wxCommandEvent& event);

private:
    friend class QuietEdits;
    void OnPageClose(wxAuiNotebookEvent& event);
    void OnTabRightDown(wxAuiNotebookEvent& event);
    void OnUndockedClose(wxCloseEvent& event);

    // Makes (or takes over from the page's XRC layout) the control of a new registration.
    wxWindow* MakeControl(ParametersWindow& page, const GUIParamInfo& info, const wxString& value, bool& reused);
    // What every kind does when its control is updated or first filled, for created and reused controls.
    void ApplyListItems(wxWindow& control, const GUIParamInfo& info, const wxString& value, bool replace);
    void SetStaticBitmap(wxWindow& control, const wxString& path);
    void PlaceControl(ParametersWindow& page, wxWindow& control, const GUIParamInfo& info);
    // A registration that is refused before anything is made for it; logs why.
    bool IsRefused(const GUIParamInfo& info) const;
    void AttachDropTarget(wxWindow& control, const GUIParamInfo& info);
    int FindNotebookPage(const wxWindow* page) const;
    void PruneUndocked();

    Kernel* GetKernel() const { return kernel ? kernel() : nullptr; }
    ParameterRegistry* GetRegistry() const;
    wxConfigBase* GetSettings() const;

    wxWindow* frameParent;
    KernelSource kernel;
    // First description per registration key, kept in the order of registration so that rebuilt pages
    // keep their order.
    std::vector<std::pair<wxString, GUIParamInfo>> registrations;
    std::unordered_map<wxString, std::size_t, wxStringHash, wxStringEqual> registrationIndex;
    std::vector<wxWeakRef<ParametersWindow>> undocked;
    // Keys of pages the user asked for that are not made yet: they come to the front when they are.
    std::vector<wxString> frontRequests;
    // Above 0 while the pane itself changes controls: what they send then is no user edit.
    int quiet = 0;
};

// While it lives, what the pane's controls send is taken as the pane's own doing, not as user edits.
class QuietEdits {
public:
    explicit QuietEdits(GUIEnvironment& pane) : pane(pane) { ++pane.quiet; }
    ~QuietEdits() { --pane.quiet; }
    QuietEdits(const QuietEdits&) = delete;
    QuietEdits& operator=(const QuietEdits&) = delete;

private:
    GUIEnvironment& pane;
};

// The settings group of a page key: the key up to its last point (a key without one, or whose only
// point is its first character, is its own group).
wxString PageSettingsGroup(const wxString& pageKey);

}  // namespace KELO
