/*
 * Shows parameters on the pages of a tabbed notebook and lets a page move into a frame of its own
 * and back. A page is found by its key, made of pool and instance, which is the tab text while it
 * is docked and the frame title while it is not. AddGroup and SetLayout make a missing page
 * through CreatePage, which also honours the stored undocked state and waiting BringToFront
 * requests. Undocked pages are held by weak references, so the list is pruned before code walks it
 * without testing them. Closing a tab only asks for the module's release.
 */
#include "gui/params/guienvironment.h"

#include "base/loghelper.h"
#include "gui/controls/shortcutregistry.h"
#include "gui/params/parameterswindow.h"
#include "gui/params/paramxmlhandlers.h"
#include "gui/services/windowgeometry.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/kernelgui.h"
#include "kernel/modules/module.h"
#include "kernel/params/parameterregistry.h"

#include <wx/config.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

namespace KELO {

const wxString GUIEnvironment::SENDER = "core.GUIEnvironment";

namespace {
// Pool, name and instance of a stored description against the patterns of an ID ('*' and '?').
bool Matches(const ParameterID& stored, const ParameterID& pattern)
{
    // The stored ID is the text and the other one the mask; swapped, the wildcards would be taken
    // literally.
    return stored.pool.Matches(pattern.pool) && stored.name.Matches(pattern.name) && stored.inst.Matches(pattern.inst);
}

// A page key against the patterns of an ID: the key's pool and instance, and the name "*".
bool PageMatches(const wxString& key, const ParameterID& pattern)
{
    wxString pool, instance;
    SplitPageKey(key, pool, instance);
    // A page stands for all names of its pool, so a pattern with a plain name such as "gain"
    // matches no page, while "*" does.
    return pool.Matches(pattern.pool) && wxString("*").Matches(pattern.name) && instance.Matches(pattern.inst);
}

// Built from the group and not the whole key, so the pages Foo.1 and Foo.2 both keep their
// settings under "/Foo/".
wxString SettingsPrefix(const wxString& pageKey) { return "/" + PageSettingsGroup(pageKey) + "/"; }

const wxPoint UNDOCKED_POSITION(0, 0);
const wxSize UNDOCKED_SIZE(500, 400);
}  // namespace

wxString PageSettingsGroup(const wxString& pageKey)
{
    // Only the part after the last point is cut off: "A.B.3" gives "A.B". A key without a point,
    // or with its only point in front, is returned whole, so the group is not empty for a key like
    // ".3".
    const std::size_t point = pageKey.rfind('.');
    if (point == wxString::npos || point == 0) return pageKey;
    return pageKey.substr(0, point);
}

GUIEnvironment::GUIEnvironment(wxWindow* parent, wxWindow* frameParent_, KernelSource kernel_)
    : wxAuiNotebook(parent, wxID_ANY, wxDefaultPosition, wxSize(480, 170),
                    wxAUI_NB_TOP | wxAUI_NB_TAB_SPLIT | wxAUI_NB_TAB_MOVE | wxAUI_NB_TAB_EXTERNAL_MOVE |
                        wxAUI_NB_SCROLL_BUTTONS | wxAUI_NB_WINDOWLIST_BUTTON | wxAUI_NB_CLOSE_ON_ACTIVE_TAB |
                        wxAUI_NB_MIDDLE_CLICK_CLOSE),
      frameParent(frameParent_), kernel(std::move(kernel_))
{
    // The registrations stay in a vector in their order, and registrationIndex maps each key to
    // its position there. Code that removes or moves entries must bring the index up to date.
    registrations.reserve(100);
    registrationIndex.max_load_factor(0.85f);
    registrationIndex.reserve(100);
    Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, &GUIEnvironment::OnPageClose, this);
    Bind(wxEVT_AUINOTEBOOK_TAB_RIGHT_DOWN, &GUIEnvironment::OnTabRightDown, this);
}

// The frames of undocked pages belong to the main window, which docks them back when it closes.
GUIEnvironment::~GUIEnvironment()
{
    // Undocked pages sit in frames of the main window, yet their controls send their edits here: they
    // go with the pane, the page at once so that no control outlives the pane it reports to.
    for (ParametersWindow* page : GetUndockedPages()) {
        // The handler is unbound first because a frame's Destroy is deferred: a close event
        // arriving in between would otherwise call into a pane that is gone. The page, a child
        // window, is destroyed at once.
        wxWindow* frame = page->GetParent();
        frame->Unbind(wxEVT_CLOSE_WINDOW, &GUIEnvironment::OnUndockedClose, this);
        page->Destroy();
        frame->Destroy();
    }
}

ParameterRegistry* GUIEnvironment::GetRegistry() const
{
    Kernel* k = GetKernel();
    return k ? &k->GetParameters() : nullptr;
}

ControlContext GUIEnvironment::GetControlContext() const
{
    ControlContext context;
    // Asked for when used: a colour dialog saves its position when it goes, which may be after the kernel.
    context.settings = [source = kernel]() -> wxConfigBase* {
        Kernel* current = source ? source() : nullptr;
        return current ? current->GetGUISettings() : nullptr;
    };
    // Without a kernel the context carries only the settings callback; the fields set below keep
    // their defaults.
    Kernel* k = GetKernel();
    if (!k) return context;
    context.scenes = k->GetSceneManager();
    context.events = k->GetEventHandler();
    // The table belongs to the main window, which outlives this pane.
    if (KernelGui* gui = k->GetGui()) context.shortcuts = dynamic_cast<const ShortcutRegistry*>(gui->GetShortcuts().get());
    return context;
}

wxConfigBase* GUIEnvironment::GetSettings() const
{
    Kernel* k = GetKernel();
    return k ? k->GetGUISettings() : nullptr;
}

const GUIParamInfo* GUIEnvironment::FindRegistration(const wxString& key) const
{
    // The result points into the registrations vector, so it must not be kept across a call that
    // adds or removes registrations.
    auto found = registrationIndex.find(key);
    return found == registrationIndex.end() ? nullptr : &registrations[found->second].second;
}

// ---- Pages -----------------------------------------------------------------------------------------

void GUIEnvironment::PruneUndocked()
{
    // A weak reference turns null when its page is destroyed, for instance together with its
    // frame. HidePage and OnUndockedClose dereference the entries unchecked and depend on this
    // call before their loops.
    std::erase_if(undocked, [](const wxWeakRef<ParametersWindow>& page) { return !page; });
}

std::vector<ParametersWindow*> GUIEnvironment::GetUndockedPages() const
{
    // The result is a copy, so callers can dock or destroy the pages while they go through it.
    std::vector<ParametersWindow*> pages;
    for (const auto& page : undocked)
        if (page) pages.push_back(page.get());
    return pages;
}

int GUIEnvironment::FindNotebookPage(const wxWindow* page) const
{
    for (std::size_t i = 0; i < GetPageCount(); ++i)
        if (GetPage(i) == page) return int(i);
    return wxNOT_FOUND;
}

ParametersWindow* GUIEnvironment::FindPage(const wxString& key) const
{
    // Docked pages are searched first, by tab text, then the undocked ones by the label of their
    // frame. Both texts must therefore stay equal to the page key.
    for (std::size_t i = 0; i < GetPageCount(); ++i)
        if (GetPageText(i) == key) return dynamic_cast<ParametersWindow*>(GetPage(i));
    for (const auto& page : undocked)
        if (page && page->GetParent() && page->GetParent()->GetLabel() == key) return page.get();
    return nullptr;
}

ParametersWindow* GUIEnvironment::CreatePage(const wxString& key)
{
    auto* page = new ParametersWindow(this, wxID_ANY);
    // The main window's instance menu looks for a docked page by this window name, so it has to
    // equal the key.
    page->SetName(key);
    page->SetScrollRate(20, 20);
    // Only a page the user asked for (or the first) comes to the front; the others come in behind it.
    const auto asked = std::find(frontRequests.begin(), frontRequests.end(), key);
    // The request is used up here, so it brings the page to the front once and not again when the
    // page is made anew later.
    const bool front = GetPageCount() == 0 || asked != frontRequests.end();
    if (asked != frontRequests.end()) frontRequests.erase(asked);
    AddPage(page, key, front);
    bool undock = false;
    if (wxConfigBase* settings = GetSettings()) undock = settings->ReadBool(SettingsPrefix(key) + "undocked", false);
    // AddPage appends, so the new page has the last index. UndockPage refuses index 0, so the
    // first page stays docked even if its stored setting says otherwise. The pointer returned
    // below holds in either case, as undocking only changes the page's parent.
    if (undock) UndockPage(int(GetPageCount()) - 1);
    return page;
}

void GUIEnvironment::AddGroup(const wxString&, const wxString& pool, const wxString& instance)
{
    // Instances of one pool have separate keys and thus separate pages; a further group for the
    // same key lands on the page already there.
    const wxString key = ParamPageKey(pool, instance);
    ParametersWindow* page = FindPage(key);
    if (!page) page = CreatePage(key);
    page->NewGroup();
}

void GUIEnvironment::SetLayout(const ParameterID& id, const wxString& fileName)
{
    Kernel* k = GetKernel();
    // The file name is appended as it is, with no separator put in between. A pattern ID or a file
    // that does not exist ends the call without a message.
    const wxString path = (k ? k->GetAppDir() : wxString()) + fileName;
    if (!id.IsExact() || !wxFileName::FileExists(path)) return;
    const wxString key = ParamPageKey(id);
    // The layout's own controls reach the kernel that is current now.
    InstallParamXmlHandlers(GetControlContext());
    wxXmlResource& resources = *wxXmlResource::Get();
    if (!resources.Load(path)) {
        LogHelper("<GUIEnvironment>::SetLayout: xrc file not loaded successfully - " + fileName, LOG_WARNING);
        return;
    }
    LogHelper("<GUIEnvironment>::SetLayout: layout file loaded - " + fileName, LOG_MESSAGE_LEVEL);
    // The layout's controls are looked up by name while the page lives; the file itself is needed
    // only while the panel is built, so it is unloaded whatever happens.
    const auto unload = [&] {
        if (!resources.Unload(path))
            LogHelper("<GUIEnvironment>::SetLayout: xrc file was not unloaded successfully - " + fileName, LOG_WARNING);
    };

    ParametersWindow* page = FindPage(key);
    const bool newPage = !page;
    if (newPage) {
        page = CreatePage(key);
        page->NewGroup();
    }
    // The panel is made without a window, as LoadPanel creates the window from the resource, with
    // the page as its parent.
    auto* panel = new wxPanel();
    if (!resources.LoadPanel(panel, page, "editorLayout")) {
        delete panel;
        LogHelper("<GUIEnvironment>::SetLayout: panel with name 'editorLayout' was not created.", LOG_WARNING);
        // A page made only for the layout would stay behind empty.
        if (newPage) {
            // CreatePage may have undocked the new page already because of its stored setting. It
            // then has no tab, and its frame is destroyed instead, which takes the page along.
            if (const int index = FindNotebookPage(page); index != wxNOT_FOUND) DeletePage(index);
            else if (page->GetParent() && page->GetParent() != this) page->GetParent()->Destroy();
            PruneUndocked();
        }
        unload();
        return;
    }
    panel->SetName(id.ToString());
    panel->SetToolTip(id.description);
    // Positions 0 and 1 put the layout and its dividing line ahead of the groups the page already
    // has. The panel's proportion of 1 lets it take spare room, while the line keeps its own
    // height.
    page->GetTopSizer()->Insert(0, panel, 1, wxALIGN_CENTER_HORIZONTAL, 0);
    auto* line = new wxStaticLine(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine");
    page->GetTopSizer()->Insert(1, line, 0, wxEXPAND | wxALL, 0);
    page->SetLayout(fileName);
    // FitInside sets the virtual size from the sizer, so that the scrollbars cover the inserted
    // panel; Layout then places the children.
    page->GetTopSizer()->FitInside(page);
    page->Layout();
    unload();
}

// With forget the registrations go too and ShowPage cannot bring the page back; without it only
// the windows go. The result is the number of undocked pages left, not of pages hidden, and 0 also
// when the call is refused.
std::size_t GUIEnvironment::HidePage(const ParameterID& id, bool forget)
{
    if (forget) {
        if (id.name != "*") {
            LogHelper("<GUIEnvironment>Only whole pool page with parameters can be hidden, use 'pool' or "
                      "'pool.*.inst' ('?' and '*' allowed)",
                      LOG_WARNING);
            return 0;
        }
        std::erase_if(registrations, [&](const auto& entry) { return Matches(entry.second.id, id); });
        registrationIndex.clear();
        // Erasing moves later entries forward: with the second of three gone, the third is at
        // position 1, not 2. The index is therefore built again from scratch.
        for (std::size_t i = 0; i < registrations.size(); ++i) registrationIndex.emplace(registrations[i].first, i);
    }
    for (std::size_t i = 0; i < GetPageCount();) {
        if (PageMatches(GetPageText(i), id)) DeletePage(i);   // the next page moves into its place
        else ++i;
    }
    PruneUndocked();
    for (auto page = undocked.begin(); page != undocked.end();) {
        wxWindow* frame = (*page)->GetParent();
        if (frame && PageMatches(frame->GetLabel(), id)) {
            // The entry leaves the list before the frame goes. The frame's Destroy is deferred, so
            // the weak reference would still be set for a while and lookups would find a dying
            // page.
            page = undocked.erase(page);
            frame->Destroy();
        } else {
            ++page;
        }
    }
    return undocked.size();
}

void GUIEnvironment::ShowPage(const ParameterID& id)
{
    ParameterRegistry* registry = GetRegistry();
    if (!registry) return;
    // Registering may add entries: the matching ones are taken first.
    std::vector<GUIParamInfo> matching;
    for (const auto& [key, info] : registrations)
        if (Matches(info.id, id)) matching.push_back(info);
    for (const GUIParamInfo& info : matching) {
        // A registration says how a parameter is shown but not its current value, so that is read
        // from the registry and the parameter registered again with it. One the registry has no
        // value for is left out.
        std::vector<std::pair<wxString, wxString>> values;
        registry->List(info.id, values);
        if (!values.empty()) RegisterGUIParam(info, values.front().second);
    }
}

void GUIEnvironment::BringToFront(const wxString& key)
{
    for (std::size_t i = 0; i < GetPageCount(); ++i) {
        if (GetPageText(i) != key) continue;
        SetSelection(i);
        return;
    }
    // A key without a tab is remembered for CreatePage, once however often it is asked for. The
    // main window calls this straight after starting a module, when its page may not be there yet.
    if (std::find(frontRequests.begin(), frontRequests.end(), key) == frontRequests.end()) frontRequests.push_back(key);
}

// ---- Undocking -------------------------------------------------------------------------------------

void GUIEnvironment::OnTabRightDown(wxAuiNotebookEvent& event) { UndockPage(event.GetSelection()); }

void GUIEnvironment::UndockPage(int index)
{
    // The first page, the kernel's, always stays.
    if (index <= 0 || std::size_t(index) >= GetPageCount()) return;
    auto* page = dynamic_cast<ParametersWindow*>(GetPage(std::size_t(index)));
    if (!page) return;
    // The title is read before RemovePage, after which the index stands for another page or none.
    // RemovePage only takes the page out of the notebook, whereas DeletePage would destroy it.
    const wxString title = GetPageText(std::size_t(index));
    auto* frame = new wxFrame(frameParent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame");
    RemovePage(std::size_t(index));
    page->Reparent(frame);
    // A page behind another tab is hidden by the notebook, so it has to be shown explicitly or the
    // frame would look empty.
    page->Show();
    undocked.emplace_back(page);
    if (wxConfigBase* settings = GetSettings())
        RestoreWindowGeometry(*settings, *frame, SettingsPrefix(title), UNDOCKED_POSITION, UNDOCKED_SIZE, true);
    else
        frame->SetSize(wxRect(UNDOCKED_POSITION, UNDOCKED_SIZE));
    frame->Show();
    frame->Bind(wxEVT_CLOSE_WINDOW, &GUIEnvironment::OnUndockedClose, this);
}

void GUIEnvironment::OnUndockedClose(wxCloseEvent& event)
{
    event.Skip();   // the frame closes in any case
    auto* frame = dynamic_cast<wxFrame*>(event.GetEventObject());
    if (!frame) return;
    const wxString title = frame->GetTitle();
    // The geometry is saved while the frame still exists, under the prefix that UndockPage
    // restores it from.
    if (wxConfigBase* settings = GetSettings()) SaveWindowGeometry(*settings, *frame, SettingsPrefix(title), true);
    PruneUndocked();
    for (auto page = undocked.begin(); page != undocked.end(); ++page) {
        if ((*page)->GetParent() != frame) continue;
        // Erasing makes the iterator invalid, so the window is taken from it first and the loop is
        // left by the return. Reparenting comes before the frame's end, as a frame destroys its
        // children with it.
        ParametersWindow* window = page->get();
        undocked.erase(page);
        window->Reparent(this);
        AddPage(window, title, false);
        return;
    }
}

void GUIEnvironment::SaveUndockedPages()
{
    wxConfigBase* settings = GetSettings();
    if (!settings) return;
    // The docked pages are written first so that an undocked one wins where instances share a
    // group: with Foo.1 docked and Foo.2 undocked, "/Foo/undocked" ends as true. Page 0 is left
    // out, since it cannot be undocked.
    for (std::size_t i = 1; i < GetPageCount(); ++i) settings->Write(SettingsPrefix(GetPageText(i)) + "undocked", false);
    for (ParametersWindow* page : GetUndockedPages()) {
        wxWindow* frame = page->GetParent();
        const wxString prefix = SettingsPrefix(frame->GetLabel());
        settings->Write(prefix + "undocked", true);
        SaveWindowGeometry(*settings, *frame, prefix, true);
    }
}

// Nothing is stored here, so SaveUndockedPages has to run before this if the undocked state is to
// be kept; afterwards the pages count as docked. Destroy sends no close event, so OnUndockedClose
// does not dock the pages a second time.
void GUIEnvironment::DockAllPages()
{
    for (ParametersWindow* page : GetUndockedPages()) {
        wxWindow* frame = page->GetParent();
        const wxString title = frame->GetLabel();
        // The page has to leave the frame before the frame is destroyed, or it would go with it.
        page->Reparent(this);
        AddPage(page, title, false);
        frame->Destroy();
    }
    undocked.clear();
}

// ---- Closing a page --------------------------------------------------------------------------------

void GUIEnvironment::OnPageClose(wxAuiNotebookEvent& event)
{
    event.Veto();   // the page goes when its module has been released
    const int index = event.GetSelection();
    // The first page belongs to the kernel and has no module to release, so its close request ends
    // with the veto.
    if (index <= 0) return;
    wxString moduleName, instanceText;
    SplitPageKey(GetPageText(std::size_t(index)), moduleName, instanceText);
    long instance = 0;
    // An instance part that is not wholly a number counts as instance 0, even if it starts with
    // digits, like "12x".
    if (!instanceText.ToLong(&instance)) instance = 0;
    Kernel* k = GetKernel();
    std::vector<std::pair<std::shared_ptr<Module>, std::uint16_t>> found;
    if (k) k->FindModuleInstances(found, moduleName, std::uint16_t(instance));
    // Only a single match is released. No match, which is also the outcome without a kernel, or
    // several end in a warning, and the page stays.
    if (found.size() != 1) {
        LogHelper(wxString::Format("<GUIEnvironment> Can't release module (inst.size()=%lu)", static_cast<unsigned long>(found.size())), LOG_WARNING);
        return;
    }
    // The release is posted, not carried out here, so the notebook finishes its own close event
    // first. Exactly one match also means that k is not null.
    if (EventHandler* handler = k->GetEventHandler())
        handler->PostToMainThread(NewEvent<Event::MODULE_RELEASE>(found.front().first->GetModuleID()));
}

}  // namespace KELO
