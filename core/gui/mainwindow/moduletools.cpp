// The Modules page of the ribbon: one hybrid tool per module kind that this program can create (a
// built-in name it was built without has none), on the bar of the server that runs it. The button runs
// the module there (a render module in a window of the current scene), the drop-down lists its running
// instances and jumps to an instance's parameter page, and the picture tells the state: in colour while
// an instance runs, grey otherwise, framed when the module is used and crossed out when it is forbidden.
#include "gui/mainwindow/mainwindow.h"

#include "base/loghelper.h"
#include "gui/params/guienvironment.h"
#include "kernel/currentscene.h"
#include "kernel/events/event.h"
#include "kernel/io/iomanager.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/modules/managers.h"

#include <wx/menu.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/toolbar.h>

#include <algorithm>

namespace KELO {

namespace {

// Calls work with the server of that type; false when there is no such server.
template <class Work> bool WithServer(Kernel* kernel, std::int32_t serverType, Work&& work)
{
    if (!kernel) return false;
    switch (serverType) {
    case SERVER_IO:
        if (IOManager* server = kernel->GetIOManager()) return work(*server), true;
        return false;
    case SERVER_RENDER:
        if (RenderManager* server = kernel->GetRenderManager()) return work(*server), true;
        return false;
    case SERVER_MANIPULATOR:
        if (ManipulatorManager* server = kernel->GetManipulatorManager()) return work(*server), true;
        return false;
    case SERVER_GENERAL:
        if (GeneralManager* server = kernel->GetGeneralManager()) return work(*server), true;
        return false;
    default: return false;
    }
}

struct ServerTools {
    std::int32_t serverType;
    int firstID;
};

// The servers in the order their tools are made, each with its first tool identifier.
const ServerTools SERVER_TOOLS[] = {
    {SERVER_IO, MainWindow::ID_FIRST_IO_MODULE},
    {SERVER_RENDER, MainWindow::ID_FIRST_RENDER_MODULE},
    {SERVER_MANIPULATOR, MainWindow::ID_FIRST_MANIPULATOR},
    {SERVER_GENERAL, MainWindow::ID_FIRST_GENERAL_MODULE},
};

// The kind's name as its first instance gave it, else its file's name part (a library not loaded yet).
template <class Handle> wxString KindName(const Handle& handle)
{
    const wxString name = handle.GetModuleName();
    return name.empty() ? handle.GetFileName().GetName() : name;
}
}  // namespace

wxString MainWindow::ModuleDisplayName(const wxString& moduleName)
{
    if (moduleName.length() >= 2 && moduleName.Right(2).CmpNoCase("_D") == 0) return moduleName.Left(moduleName.length() - 2);
    return moduleName;
}

wxRibbonToolBar* MainWindow::ModuleToolBar(std::int32_t serverType) const
{
    switch (serverType) {
    case SERVER_IO: return ioModulesToolBar;
    case SERVER_RENDER: return renderModulesToolBar;
    case SERVER_MANIPULATOR: return manipulatorsToolBar;
    case SERVER_GENERAL: return generalModulesToolBar;
    default: return nullptr;
    }
}

wxImage MainWindow::GetModuleToolImage(const wxString& name, bool grey) const
{
    const int size = iconSize;
    auto it = icons.find(name.Lower());
    if (it == icons.end()) it = icons.find("module_unknown");
    wxImage image = it == icons.end() ? wxImage(size, size) : it->second.Scale(size, size, wxIMAGE_QUALITY_HIGH);
    if (grey) image = image.ConvertToGreyscale(0.299, 0.587, 0.114);
    Kernel* kernel = TheKernel();
    if (!kernel) return image;
    // Dots alternate white and black, so the mark shows on any picture; drawn after the grey step.
    const auto dot = [&](int x, int y, int i) {
        const unsigned char value = i % 2 == 0 ? 255 : 0;
        image.SetRGB(x, y, value, value, value);
        if (image.HasAlpha()) image.SetAlpha(x, y, wxIMAGE_ALPHA_OPAQUE);
    };
    if (kernel->IsModuleUsed(name)) {
        for (int i = 0; i < size; ++i) {
            dot(i, 0, i);
            dot(i, size - 1, i);
            dot(0, i, i);
            dot(size - 1, i, i);
        }
    } else if (kernel->IsModuleForbidden(name)) {
        for (int i = 0; i < size; ++i) {
            dot(i, i, i);
            dot(size - 1 - i, i, i);
        }
    }
    return image;
}

std::vector<std::pair<wxString, std::uint16_t>> MainWindow::RunningInstances(const ModuleToolInfo& tool) const
{
    std::vector<std::pair<wxString, std::uint16_t>> running;
    WithServer(TheKernel(), tool.serverType, [&](auto& server) {
        const auto handle = server.HandleAt(tool.moduleIndex);
        if (!handle) return;
        typename std::remove_reference_t<decltype(server)>::Instances instances;
        handle->GetInstances(instances);
        for (const auto& [instance, number] : instances) running.emplace_back(instance->GetName(), number);
    });
    return running;
}

void MainWindow::RedrawModuleTool(ModuleToolInfo& tool)
{
    wxRibbonToolBar* bar = ModuleToolBar(tool.serverType);
    if (!bar) return;
    tool.picture = wxBitmap(GetModuleToolImage(ModuleDisplayName(tool.moduleName), RunningInstances(tool).empty()));
    bar->SetToolNormalBitmap(tool.toolID, tool.picture);
    bar->Refresh();
}

void MainWindow::RemoveModuleTools()
{
    for (const ModuleToolInfo& tool : moduleTools) {
        if (wxRibbonToolBar* bar = ModuleToolBar(tool.serverType)) {
            bar->Unbind(wxEVT_RIBBONTOOLBAR_DROPDOWN_CLICKED, &MainWindow::onModule, this, tool.toolID);
            bar->Unbind(wxEVT_RIBBONTOOLBAR_CLICKED, &MainWindow::onModuleClick, this, tool.toolID);
            bar->DeleteTool(tool.toolID);
        }
    }
    moduleTools.clear();
}

void MainWindow::CreateModuleTools()
{
    // A later kernel on the same window brings its own servers: their tools replace the earlier ones.
    RemoveModuleTools();
    Kernel* kernel = TheKernel();
    // Each server's tools follow on from the last one's, however many kinds it has: identifiers of
    // different tools never meet, and the instance menu's items come after them all.
    int nextID = 0;
    for (const ServerTools& server : SERVER_TOOLS) {
        nextID = std::max(nextID, server.firstID);
        wxRibbonToolBar* bar = ModuleToolBar(server.serverType);
        WithServer(kernel, server.serverType, [&](auto& modules) {
            for (std::uint16_t index : modules.FindModuleIndices("*")) {
                const auto handle = modules.HandleAt(index);
                // A tool that could only log that its module cannot be started is not offered.
                if (!handle || !handle->IsAvailable()) continue;
                // The general server knows every built-in module; one that another server runs has its
                // tool there, where a click runs it as the program does (a render module in a window).
                const wxString kind = KindName(*handle);
                if (server.serverType == SERVER_GENERAL &&
                    std::any_of(moduleTools.begin(), moduleTools.end(), [&](const ModuleToolInfo& made) { return made.moduleName == kind; }))
                    continue;
                ModuleToolInfo tool{kind, server.serverType, nextID++, index, wxBitmap()};
                typename std::remove_reference_t<decltype(modules)>::Instances instances;
                handle->GetInstances(instances);
                const wxString displayName = ModuleDisplayName(tool.moduleName);
                tool.picture = wxBitmap(GetModuleToolImage(displayName, instances.empty()));
                bar->AddHybridTool(tool.toolID, tool.picture, displayName);
                bar->Bind(wxEVT_RIBBONTOOLBAR_DROPDOWN_CLICKED, &MainWindow::onModule, this, tool.toolID);
                bar->Bind(wxEVT_RIBBONTOOLBAR_CLICKED, &MainWindow::onModuleClick, this, tool.toolID);
                moduleTools.push_back(std::move(tool));
            }
        });
        bar->Realize();
    }
    firstInstanceItem = std::max(nextID, int(ID_FIRST_INSTANCE_ITEM));
    ribbonBar->Realize();
    Layout();
}

void MainWindow::UpdateModuleToolIcon(ModuleID id)
{
    const auto tool = std::find_if(moduleTools.begin(), moduleTools.end(), [&](const ModuleToolInfo& t) {
        return std::uint32_t(t.serverType) == id.ServerType() && t.moduleIndex == id.ModuleIndex();
    });
    if (tool != moduleTools.end()) RedrawModuleTool(*tool);
}

const ModuleToolInfo* MainWindow::FindModuleTool(int toolID) const
{
    const ModuleToolInfo* found = nullptr;
    for (const ModuleToolInfo& tool : moduleTools) {
        if (tool.toolID != toolID) continue;
        if (found) LogHelper("<MainWindow::onModule> toolID assigned twice.", LOG_ERROR);
        found = &tool;
    }
    if (!found) LogHelper("MainWindow::onModule() - invalid tool data pointer.", LOG_ERROR);
    return found;
}

void MainWindow::onModule(wxRibbonToolBarEvent& event)
{
    instanceList.clear();
    if (instanceMenu) instanceMenu->Unbind(wxEVT_MENU, &MainWindow::onModuleInstance, this);
    instanceMenu = std::make_unique<wxMenu>();
    const ModuleToolInfo* tool = FindModuleTool(event.GetId());
    if (!tool) return;
    instanceList = RunningInstances(*tool);
    if (instanceList.empty()) return;
    for (std::size_t k = 0; k < instanceList.size(); ++k)
        instanceMenu->Append(firstInstanceItem + int(k),
                             instanceList[k].first + "." + wxString::Format("%lu", static_cast<unsigned long>(instanceList[k].second)),
                             wxEmptyString);
    instanceMenu->Bind(wxEVT_MENU, &MainWindow::onModuleInstance, this, firstInstanceItem,
                       firstInstanceItem + int(instanceList.size()) - 1);
    dialogs->PopupMenu(event, *instanceMenu);
}

void MainWindow::onModuleInstance(wxCommandEvent& event)
{
    const int k = event.GetId() - firstInstanceItem;
    if (k < 0 || std::size_t(k) >= instanceList.size()) return;
    const wxString pageName =
        instanceList[std::size_t(k)].first + "." + wxString::Format("%lu", static_cast<unsigned long>(instanceList[std::size_t(k)].second));
    if (!parametersPane) return;
    for (std::size_t i = 0; i < parametersPane->GetPageCount(); ++i) {
        wxWindow* page = parametersPane->GetPage(i);
        if (page->GetName() != pageName) continue;
        parametersPane->SetSelection(i);
        page->SetFocus();
    }
}

void MainWindow::onModuleClick(wxRibbonToolBarEvent& event)
{
    const ModuleToolInfo* tool = FindModuleTool(event.GetId());
    if (!tool) return;
    const wxString name = ModuleDisplayName(tool->moduleName);
    Kernel* kernel = TheKernel();
    switch (tool->serverType) {
    case SERVER_RENDER: {
        // A render module shows a scene in a window of its own: the scene the user works on.
        if (!kernel) return;
        const std::uint16_t sceneID = CurrentSceneID(*kernel);
        if (sceneID == 0xFFFF) {
            LogHelper("MainWindow: Currently there is no scene to render.", LOG_WARNING);
            return;
        }
        SceneRenderPayload request;
        request.sceneID = sceneID;
        RenderSceneRequest(*kernel, request, name);
        return;
    }
    case SERVER_IO:
    case SERVER_MANIPULATOR:
        // Run on its own server: an import/export module's one shared instance, whose page holds its
        // options; a manipulator as its server makes it.
        WithServer(kernel, tool->serverType, [&](auto& server) {
            const ModuleID id = server.RunModule(name, true);
            const auto instance = server.GetModuleInstance(id);
            if (instance && parametersPane)
                parametersPane->BringToFront(instance->GetName() + wxString::Format(".%u", unsigned(id.Instance())));
        });
        return;
    default: PostMain(Event::CreateModuleRun(name), false); return;
    }
}

}  // namespace KELO
