#include "kernel/io/iomanager.h"

#include "base/text/floattostring.h"
#include "base/text/textparser.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/importjob.h"
#include "kernel/kernelgui.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/statusline.h"
#include "platform/platform.h"
#include "kernel/modules/modulethread.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "scene/nodes/scenenode.h"

#include <wx/filename.h>
#include <wx/stopwatch.h>

#include <algorithm>
#include <set>

namespace KELO {

IOManager::IOManager(Kernel& kernel) : ServerBase<IOModule>(kernel, SERVER_IO, 0), kernel(kernel) {}

IOManager::~IOManager() { ServerBase<IOModule>::Clear(); }

void IOManager::EnsureRunning(const std::shared_ptr<IOModule>& instance)
{
    if (instance && ModuleThread::Start(instance))
        LogHelper("<ModuleHandle>Starting module thread '" + instance->GetName() + " (" +
                      instance->GetModuleID().ToString() + ")'",
                  LOG_MESSAGE_LEVEL);
}

ModuleID IOManager::RunModule(const wxString& name, bool logFailure)
{
    std::lock_guard<std::recursive_mutex> guard(ioLock);
    const ModuleID id = CreateInstanceByName(name, false);
    if (auto instance = InstanceFor(id)) {
        EnsureRunning(instance);
        if (EventHandler* handler = kernel.GetEventHandler())
            handler->PostToSecondQueue(Event::CreateModuleStarted(name, id));
        return id;
    }
    if (logFailure) LogHelper("<IOManager::Module '" + name + "' could not be started", LOG_ERROR);
    return ModuleID();
}

bool IOManager::ExtensionListContains(const wxString& extension, const wxString& list)
{
    const wxScopedCharBuffer utf8 = list.utf8_str();
    TextParser parser(utf8.data());
    const char* separators = " \t\r\n,;|";
    for (;;) {
        parser.SkipSpace(separators);
        if (parser.Cursor() >= parser.End()) return false;
        const wxString token = parser.ReadWordUTF8(separators, false);
        if (token.empty()) {
            parser.Skip(1);   // a quote or similar that gave no word: move on
            continue;
        }
        if (token.length() == extension.length() && token.CmpNoCase(extension) == 0) return true;
    }
}

std::shared_ptr<IOModule> IOManager::GetModuleForExtension(std::uint16_t index, const wxString& extension)
{
    std::lock_guard<std::recursive_mutex> guard(ioLock);
    auto handle = HandleAt(index);
    if (!handle) return nullptr;
    if (index < extensionLists.size() && !extensionLists[index].empty()) {
        if (!ExtensionListContains(extension, extensionLists[index])) return nullptr;
        return InstanceFor(CreateInstanceByName(handle->GetFileName().GetName(), false));
    }
    auto instance = InstanceFor(CreateInstanceByName(handle->GetFileName().GetName(), false));
    if (!instance) return nullptr;
    if (extensionLists.size() <= index) extensionLists.resize(std::size_t(index) + 1);
    extensionLists[index] = instance->getExtensions();
    EnsureRunning(instance);
    return ExtensionListContains(extension, extensionLists[index]) ? instance : nullptr;
}

std::shared_ptr<IOModule> IOManager::FindModuleForExtension(const wxString& extension)
{
    std::lock_guard<std::recursive_mutex> guard(ioLock);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A preferred module first, when it takes the extension.
        const std::vector<wxString> used = kernel.GetUsedModules();
        for (const auto& [prefix, suffix] : {std::pair{"", ""}, std::pair{"", "*"}, std::pair{"*", "*"}}) {
            bool found = false;
            for (const wxString& name : used) {
                const ModuleID id = FindOrCreateInstance(prefix + name + suffix, false);
                auto instance = InstanceFor(id);
                if (!instance) continue;
                found = true;
                if (ExtensionListContains(extension, instance->getExtensions())) return instance;
                if (auto handle = HandleAt(id.ModuleIndex())) handle->ReleaseInstance(std::uint16_t(id.Instance()));
                break;
            }
            if (found) break;
        }

        std::vector<std::uint16_t> indices = FindModuleIndices("*");
        const wxString pattern = "*" + extension.Upper() + "*";
        // Modules named after the extension ("IOCSB" for "csb") are asked first.
        for (auto it = indices.begin(); it != indices.end();) {
            auto handle = HandleAt(*it);
            if (handle && handle->GetFileName().GetName().Upper().Matches(pattern)) {
                const std::uint16_t index = *it;
                it = indices.erase(it);
                if (auto instance = GetModuleForExtension(index, extension)) return instance;
            } else {
                ++it;
            }
        }
        for (std::uint16_t index : indices)
            if (auto instance = GetModuleForExtension(index, extension)) return instance;
        if (attempt == 0 && ScanModules(FolderPath()) == 0) break;
    }
    return nullptr;
}

std::uint16_t IOManager::ImportScene(const wxString& file, std::uint16_t sceneID, std::uint32_t parentID)
{
    LogHelper("<IOManager>Importing scene from '" + file + "'", LOG_MESSAGE_LEVEL);
    BeginAction();
    // Each way out before the import is handed to its module is a refusal, logged where it is known.
    const auto refused = [this](std::uint16_t answer) {
        kernel.NoteFailedWork();
        return answer;
    };
    if (!wxFileName::FileExists(file)) {
        if (wxFileName::DirExists(file)) LogHelper("<IOModule>File '" + file + "' is a folder, not a file", LOG_ERROR);
        else LogHelper("<IOModule>File '" + file + "' not found", LOG_ERROR);
        ReportFailedImport(file, wxFileName::DirExists(file) ? "it is a folder, not a file" : "no such file");
        return refused(0xFFFF);
    }
    std::shared_ptr<IOModule> module = FindModuleForExtension(EffectiveExtension(file));
    if (!module) {
        LogHelper("<IOManager>File '" + file + "' not supported", LOG_ERROR);
        ReportFailedImport(file, "no module reads this kind of file");
        return refused(0xFFFF);
    }
    EnsureRunning(module);

    SceneManager* scenes = kernel.GetSceneManager();
    if (!scenes) return refused(0xFFFF);
    if (sceneID == 0xFFFF) {
        sceneID = scenes->GetNextSceneID();
        parentID = NODE_ID_NONE;
        if (sceneID == 0xFFFF) return refused(0xFFFF);   // no scene ID left (logged)
    }
    CountedPtr<Scene> scene = scenes->GetScene(sceneID);
    const bool createdScene = !scene;
    if (!scene) {
        scenes->CreateScene(wxFileName(file).GetFullName() + wxString::Format(".%u", unsigned(sceneID)), sceneID);
        scene = scenes->GetScene(sceneID);
        if (!scene) return refused(sceneID);
    }
    if (!scene->GetNode(parentID)) parentID = scene->GetRootID();
    CountedPtr<SceneNode> root = MakeCounted<SceneNode>(file, SceneNode::ROOT);
    const std::uint32_t rootID = scene->Insert(root, parentID);
    if (rootID == NODE_ID_NONE) return refused(sceneID);   // refused by the scene (logged)
    // Running from here: the module's loop may hand it to its job before this call returns.
    imports->Begin(sceneID, rootID, file, createdScene);
    module->GetQueue().Push(NewEvent<Event::IO_IMPORT>(file, sceneID, rootID));
    return sceneID;
}

namespace {
// A node's name as one file name: names come from files and users, and a separator, a drive colon or a
// name of dots would lead the export out of the folder it belongs in.
wxString NodeFileName(const wxString& name)
{
    wxString out;
    for (const wxUniChar c : name) out += (c == '/' || c == '\\' || c == ':' || c == '\0') ? wxUniChar('_') : c;
    if (out.empty() || out == "." || out == "..") out = "_";
    return out;
}
}  // namespace

wxString IOManager::DeriveExportPath(const Scene& scene, std::uint32_t nodeID)
{
    CountedPtr<SceneNode> node = scene.GetNode(nodeID);
    if (!node) return wxString();
    wxString nodeName;
    {
        ReadLockGuard lock(*node);
        nodeName = node->name;
    }
    // The scene's own root names the scene's file, a path by design; any other node's name is one file
    // name in the folder the export goes to.
    if (nodeID != scene.GetRootID()) nodeName = NodeFileName(nodeName);
    // A file's root is named after the file it came from: writing there would replace the source.
    if (node->type == SceneNode::ROOT) return wxString();
    // Walk up to the nearest imported file's root: the subtree is saved beside that file.
    std::uint32_t parent = node->parentID;
    for (int guard = 0; parent != NODE_ID_NONE && guard < 1 << 20; ++guard) {
        CountedPtr<SceneNode> up = scene.GetNode(parent);
        if (!up) break;
        if (up->type == SceneNode::ROOT) {
            wxString sourceName;
            {
                ReadLockGuard lock(*up);
                sourceName = up->name;
            }
            wxFileName target(sourceName);
            target.SetName(nodeName);
            // Never write over the file the scene came from.
            if (target.GetFullPath() == wxFileName(sourceName).GetFullPath()) return wxString();
            return target.GetFullPath();
        }
        parent = up->parentID;
    }
    return nodeName;
}

namespace {
// Whether a failed import left nothing that holds data under its root: no node but geometry nodes
// whose geometry never arrived (an STL file that failed leaves its node and material) and cameras (a
// window opened for the file while it was read puts its camera there).
bool ImportLeftNothing(const Scene& scene, std::uint32_t rootID)
{
    std::vector<CountedPtr<SceneNode>> nodes;
    scene.GetSubtreeNodes(nodes, rootID, false);
    for (const CountedPtr<SceneNode>& node : nodes) {
        if (node->type == SceneNode::CAMERA) continue;
        if (node->type != SceneNode::GEOMETRY) return false;
        if (scene.GetGeometry(static_cast<const GeometryNode&>(*node).geometryID.load())) return false;
    }
    return true;
}
}  // namespace

void IOManager::BeginAction()
{
    bool moreWaiting = false;
    if (EventHandler* handler = kernel.GetEventHandler())
        handler->MainQueue().ForEach([&](const Event& event) { moreWaiting = moreWaiting || event.type == Event::SCENE_IMPORT; });
    std::lock_guard<std::mutex> guard(actionLock);
    // The imports of one action begin one after another from the main queue; one that failed fast may
    // be over before the next begins, so the action goes on while its requests wait there.
    if (imports->Count() == 0 && !actionGoesOn) actionFailures.clear();
    actionGoesOn = moreWaiting;
}

void IOManager::ReportFailedImport(const wxString& file, const wxString& reason)
{
    if (!kernel.GetGui()) return;
    wxString text;
    {
        std::lock_guard<std::mutex> guard(actionLock);
        actionFailures.emplace_back(file, StatusLineText(reason, 200));
        // One line: the file and its reason; for several, each file's name and the start of its reason.
        if (actionFailures.size() == 1) {
            const auto& [name, why] = actionFailures.front();
            text = "Could not import '" + LogToken(name, 160) + "'" + (why.empty() ? wxString() : ": " + why);
        } else {
            text = wxString::Format("Could not import %zu files: ", actionFailures.size());
            for (std::size_t i = 0; i < actionFailures.size(); ++i) {
                const auto& [name, why] = actionFailures[i];
                text << (i ? ", '" : "'") << LogToken(wxFileName(name).GetFullName(), 80) << "'";
                if (!why.empty()) text << " (" << StatusLineText(why, 80) << ")";
            }
            text = StatusLineText(text, 1000);
        }
    }
    ShowStatusLine(kernel, text);
}

void IOManager::FitWhenImported(std::uint16_t sceneID, std::uint32_t cameraID)
{
    std::lock_guard<std::mutex> guard(fitLock);
    if (!imports->WaitUntilDone(sceneID, RunningImports::Clock::now())) pendingFits.emplace_back(sceneID, cameraID);
}

void IOManager::ImportFinished(std::uint16_t sceneID, std::uint32_t rootID)
{
    SceneManager* scenes = kernel.GetSceneManager();
    // A failed import is reported, and the scene it made for itself taken away, while it still counts as
    // running: whoever waits for it (a script listing the scenes, an export) never sees that scene.
    const RunningImports::Ended ending = imports->Ending(sceneID, rootID);
    if (ending.found && ending.failed) {
        ReportFailedImport(ending.file, ending.reason);
        // Nothing was read into the scene that this import made for itself: the scene goes with it, and
        // so do the windows opened to show it, which would stay empty.
        const CountedPtr<Scene> scene =
            ending.sceneIsItsOwn && scenes ? scenes->GetScene(sceneID) : CountedPtr<Scene>();
        if (scene && ImportLeftNothing(*scene, rootID)) {
            if (RenderManager* render = kernel.GetRenderManager()) render->CloseWindowsOfScene(sceneID);
            scenes->RemoveScene(sceneID);
            LogHelper(wxString::Format("<IOManager>Scene %u removed: nothing could be imported from '", unsigned(sceneID)) +
                          ending.file + "'",
                      LOG_MESSAGE_LEVEL);
        } else if (scene) {
            // What was read before the failure stays to be looked at, but its windows say that it is
            // not the model whole.
            if (RenderManager* render = kernel.GetRenderManager()) render->MarkImportFailed(scene);
        }
    }
    std::vector<std::uint32_t> fits;
    {
        std::lock_guard<std::mutex> guard(fitLock);
        imports->End(sceneID, rootID);
        if (imports->WaitUntilDone(sceneID, RunningImports::Clock::now())) {
            for (auto it = pendingFits.begin(); it != pendingFits.end();) {
                if (it->first != sceneID) {
                    ++it;
                    continue;
                }
                fits.push_back(it->second);
                it = pendingFits.erase(it);
            }
        }
    }
    if (!fits.empty())
        if (const CountedPtr<Scene> scene = scenes ? scenes->GetScene(sceneID) : CountedPtr<Scene>())
            for (std::uint32_t cameraID : fits) scene->FitCamera(cameraID, false, NODE_ID_NONE);
}

bool IOManager::ExportScene(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& file)
{
    if (WriteScene(std::move(scene), nodeID, file)) return true;
    kernel.NoteFailedWork();
    return false;
}

bool IOManager::WriteScene(CountedPtr<Scene> scene, std::uint32_t nodeID, const wxString& file)
{
    if (!scene) {
        LogHelper("IOManager::ExportScene: Cannot save scene, scene not exists", LOG_ERROR);
        return false;
    }
    // An import still running into the scene would leave half of it out. The imports end on the event
    // thread, which therefore cannot wait for them itself.
    const EventHandler* handler = kernel.GetEventHandler();
    const bool onEventThread = handler && handler->GetThreadID() == Platform::CurrentThreadID();
    if (!onEventThread &&
        !imports->WaitUntilDone(scene->GetSceneID(), RunningImports::Clock::now() + RunningImports::WAIT_BOUND)) {
        LogHelper(wxString::Format("<IOManager> Scene %u could not be saved: its import is still running after %lld s",
                                   unsigned(scene->GetSceneID()), static_cast<long long>(RunningImports::WAIT_BOUND.count())),
                  LOG_ERROR);
        return false;
    }
    if (!scene->GetNode(nodeID)) nodeID = scene->GetRootID();
    if (!scene->GetNode(nodeID)) {
        LogHelper("Cannot save scene, root node not exists", LOG_ERROR);
        return false;
    }
    const wxString path = file.empty() ? DeriveExportPath(*scene, nodeID) : file;
    if (path.empty()) {
        LogHelper("<IOManager> Cannot save scene: no file name given, and the subtree would replace its source file", LOG_ERROR);
        return false;
    }
    const wxString fullPath = wxFileName(path).GetFullPath();
    LogHelper(wxString::Format("<IOManager> Saving scene (sceneID=%lu, nodeID=%lu) to '",
                               static_cast<unsigned long>(scene->GetSceneID()), static_cast<unsigned long>(nodeID)) +
                  fullPath + "'",
              LOG_MESSAGE_LEVEL);
    std::shared_ptr<IOModule> module = FindModuleForExtension(wxFileName(fullPath).GetExt());
    if (!module) {
        LogHelper("<IOManager> File '" + fullPath + "' not supported", LOG_ERROR);
        return false;
    }
    wxStopWatch clock;
    // Modules write through a temporary file that replaces the target only when every write
    // succeeded, so a failed export leaves an existing file as it was.
    if (module->exportFile(scene, nodeID, fullPath)) {
        LogHelper("<IOManager> Scene saved in " + FloatToString(float(clock.Time()) * 0.001f) + " secs", LOG_MESSAGE_LEVEL);
        return true;
    }
    LogHelper("<IOManager> Scene could not be saved to '" + fullPath + "'", LOG_ERROR);
    return false;
}

wxString IOManager::GetWildcard()
{
    std::lock_guard<std::recursive_mutex> guard(ioLock);
    for (std::uint16_t index : FindModuleIndices("*")) GetModuleForExtension(index, "dummyExtension");
    wxString parts, all;
    std::set<wxString> seen;
    for (std::size_t i = 0; i < extensionLists.size(); ++i) {
        const wxString& list = extensionLists[i];
        if (list.empty() || !seen.insert(list).second) continue;
        wxString patterns;
        const wxScopedCharBuffer utf8 = list.utf8_str();
        TextParser parser(utf8.data());
        for (;;) {
            parser.SkipSpace(" \t\r\n,;|");
            if (parser.Cursor() >= parser.End()) break;
            const wxString token = parser.ReadWordUTF8(" \t\r\n,;|", false);
            if (token.empty()) {
                parser.Skip(1);
                continue;
            }
            if (!patterns.empty()) patterns += ";";
            patterns += "*." + token.Lower();
        }
        auto handle = HandleAt(i);
        const wxString name = handle ? handle->GetModuleName() : wxString();
        if (!parts.empty()) parts += "|";
        parts += "Module " + name + " (" + patterns + ")|" + patterns;
        if (!all.empty()) all += ";";
        all += patterns;
    }
    wxString wildcard;
    if (!all.empty()) wildcard = "All supported (" + all + ")|" + all + "|";
    wildcard += parts;
    if (!wildcard.empty()) wildcard += "|";
    return wildcard + "All files (*.*)|*.*";
}

}  // namespace KELO
