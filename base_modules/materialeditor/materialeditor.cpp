#include "materialeditor/materialeditor.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/events/scenerequests.h"
#include "kernel/kernel.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/params/guiparaminfo.h"
#include "kernel/params/parameterregistry.h"
#include "kernel/threads/threadpool.h"
#include "materialeditor/materialtables.h"
#include "scene/materials/material.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "scene/variants/variant.h"

#include <algorithm>

namespace KELO {

namespace {

// What the page's own registrations leave in a mirror before the first one: no text the page shows.
const wxChar* const UNSHOWN = wxT("\x01");
// The sender of the values the page shows of a material. They come back as changes, maybe after another
// material has been shown: never an edit.
const wxChar* const PAGE_SENDER = wxT("MaterialEditor.page");
// The sender of the list's own selections, followed by their number.
const wxChar* const LIST_SENDER = wxT("MaterialEditor.list.");

CountedPtr<Image> CacheOnly(const std::weak_ptr<SceneManager>& manager, const wxString& name)
{
    const std::shared_ptr<SceneManager> scenes = manager.lock();
    return scenes ? scenes->LoadImage(name, false, -1, wxString(), false, 0) : CountedPtr<Image>();
}

// Caches a preview under its key; false without an image toolkit (a headless run without one).
bool CachePreview(SceneManager& scenes, const PreviewImage& image, const wxString& key)
{
    PixelImageToolkit* toolkit = PixelImageToolkit::Get();
    CountedPtr<Image> picture = toolkit ? toolkit->FromPixels(ToPixelPicture(image), -1, false) : CountedPtr<Image>();
    if (!picture) return false;
    scenes.AddImage(key, picture, -1, wxString());
    return true;
}

// Renders one material's preview on the pool and puts it into the image cache; then the list item (and
// the page's picture, when it shows that material) is registered again so that the GUI reads it anew.
class PreviewJob : public ThreadPoolJob {
public:
    PreviewJob(std::shared_ptr<MaterialEditor::PreviewShared> shared, CountedPtr<Material> material, std::uint16_t sceneID,
               PreviewShape shape, std::shared_ptr<SceneManager> scenes, std::shared_ptr<EventHandler> events,
               GUIParamInfo listInfo, GUIParamInfo viewInfo)
        : shared(std::move(shared)), material(std::move(material)), sceneID(sceneID), shape(shape),
          scenes(std::move(scenes)), events(std::move(events)), listInfo(std::move(listInfo)), viewInfo(std::move(viewInfo))
    {
    }
    ~PreviewJob() override
    {
        // A job deleted without running (the pool stopped) is no longer pending either.
        if (!ran) Done();
    }

    void Run() override
    {
        ran = true;
        const PreviewImage image = shared->renderer.Render(material.Get(), sceneID, MaterialEditor::PREVIEW_SIZE,
                                                           MaterialEditor::PREVIEW_SIZE, shape);
        const wxString key = PreviewKey(*material, sceneID);
        std::lock_guard<std::mutex> guard(shared->lock);
        --shared->pending;
        // A module that went has taken its pictures out of the cache: nothing may come back in.
        if (!shared->alive || !scenes || !CachePreview(*scenes, image, key)) return;
        shared->cachedKeys.insert(key);
        if (!events) return;
        events->PostToMainThread(NewGUIParamRegisterEvent(listInfo, shared->listValue), true);
        if (shared->viewKey == key) events->PostToMainThread(NewGUIParamRegisterEvent(viewInfo, key), true);
    }
    wxString Describe() const override { return "material preview " + material->name; }

private:
    void Done()
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        --shared->pending;
    }

    std::shared_ptr<MaterialEditor::PreviewShared> shared;
    CountedPtr<Material> material;
    std::uint16_t sceneID;
    PreviewShape shape;
    std::shared_ptr<SceneManager> scenes;
    std::shared_ptr<EventHandler> events;
    GUIParamInfo listInfo;
    GUIParamInfo viewInfo;
    bool ran = false;
};

std::optional<std::size_t> PageIndex(const wxString& name)
{
    const auto& params = PageParams();
    for (std::size_t i = 0; i < params.size(); ++i)
        if (name == params[i].name) return i;
    return std::nullopt;
}

}  // namespace

Module* MaterialEditor::Create(const ModuleID& id, const wxString& name, Kernel* kernel)
{
    return new MaterialEditor(id, name, kernel);
}

void RegisterMaterialEditor() { RegisterBuiltinModule("MaterialEditor", &MaterialEditor::Create); }

MaterialEditor::MaterialEditor(const ModuleID& id, const wxString& name, Kernel* kernel)
    : SceneModule(id, name, MODULE_SCENE, kernel, "modules/MaterialEditorLayout.xrc")
{
    std::weak_ptr<SceneManager> scenes = kernel ? kernel->ShareSceneManager() : std::shared_ptr<SceneManager>();
    shared = std::make_shared<PreviewShared>([scenes](const wxString& texture) { return CacheOnly(scenes, texture); });
    FollowCurrentScene();
    listSceneID = GetSceneID();
    if (kernel && kernel->GetEventHandler())
        for (std::int32_t type : {std::int32_t(Event::SCENE_MATERIAL_ADDED), std::int32_t(Event::SCENE_MATERIAL_REMOVED),
                                  std::int32_t(Event::SCENE_NODE_PICKED), std::int32_t(Event::SCENE_IMAGE_ADDED)})
            kernel->GetEventHandler()->RegisterListener(moduleID, type);

    if (SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr)
        CachePreview(*manager, shared->renderer.Render(nullptr, 0xFFFF, PREVIEW_SIZE, PREVIEW_SIZE, PreviewShape::SPHERE),
                     NO_MATERIAL_KEY);

    for (const PageParam& param : PageParams()) {
        pageParams.push_back(Param(param.name, param.help));
        pageMirror.emplace_back(UNSHOWN);
    }
    shaderGridMirror.Add(" ");
    const wxString typesFile = (kernel ? kernel->GetAppDir() : wxString()) + "modules/MaterialTypes.xml";
    if (!ReadMaterialTypes(typesFile, materialTypes))
        LogHelper("<MaterialEditor> Xml file modules/MaterialTypes.xml with default material types not found.", LOG_ERROR);
    for (const MaterialType& type : materialTypes) materialTypeNames.Add(type.material.name);
    materialListParam = Param("materialList", "Material list");

    materialStatusParam = Param("materialStatus", "Status of the material regarding material library");
    copier = MaterialLibraryCopier([this](const wxString& path) {
        PostGui(NewSceneImageAddEvent(path, CountedPtr<Image>(), -1, wxString(), 0, 0), false);
    });

    UpdateMaterialList();
    // The page shows the material the list starts on (none without a scene).
    wxString listValue;
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        listValue = shared->listValue;
    }
    SelectMaterial(listValue);
    RegisterButtons();

    materialLibraryPathParam = Param("materialLibraryPath", "Material library path");
    GUIParamInfo path(materialLibraryPathParam, CONTROL_FILE);
    path.option = "open";
    path.wildcard = "*.*";
    materialLibraryPathValue = SetParam(materialLibraryPathParam, wxString());
    RegisterControl(path, materialLibraryPathValue);
    UpdateMaterialStatus(nullptr);
    PostGui(NewGUIParamShowEvent(GUIParamInfo(materialStatusParam, CONTROL_TEXT), 0));
    const auto button = [&](ParameterID& id, const char* paramName, const char* help) {
        id = Param(paramName, help);
        RegisterControl(GUIParamInfo(id, CONTROL_BUTTON), SetParam(id, wxString()));
    };
    button(updateAllParam, "updateAll", "Update all materials in the current scene from material library.");
    button(updateCurrentParam, "updateCurrent", "Update currently seected material from material library.");
    button(saveCurrentParam, "saveCurrent", "Save current material to material library.");
    if (kernel && kernel->GetEventHandler()) kernel->GetEventHandler()->RegisterListener(moduleID, Event::SCENE_IMPORTED);
    LoadMaterialLibrary();
}

MaterialEditor::~MaterialEditor()
{
    Kernel* kernel = GetKernel();
    std::set<wxString> keys;
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->alive = false;
        keys.swap(shared->cachedKeys);
    }
    if (!kernel) return;
    if (SceneManager* manager = kernel->GetSceneManager())
        for (const wxString& key : keys) manager->RemoveImage(key);
    // The page and the values go with the module: a later instance of the same number starts afresh.
    const ParameterID all(name, "*", std::uint16_t(moduleID.Instance()));
    kernel->GetParameters().Remove(all);
    if (EventHandler* events = kernel->GetEventHandler()) {
        events->UnregisterListener(moduleID, EventHandler::ALL_TYPES);
        events->PostToMainThread(NewEvent<Event::GUI_PARAMS_REMOVE>(all));
    }
}

std::size_t MaterialEditor::PendingPreviews() const
{
    std::lock_guard<std::mutex> guard(shared->lock);
    return shared->pending;
}

ParameterID MaterialEditor::Param(const wxString& paramName, const wxString& help) const
{
    return ParameterID(name, paramName, std::uint16_t(moduleID.Instance()), help);
}

wxString MaterialEditor::SetParam(const ParameterID& id, const wxString& value, const wxString& sender)
{
    Kernel* kernel = GetKernel();
    return kernel ? kernel->GetParameters().Set(id, value, sender) : value;
}

void MaterialEditor::PostGui(EventPtr event, bool front)
{
    Kernel* kernel = GetKernel();
    if (EventHandler* events = kernel ? kernel->GetEventHandler() : nullptr) events->PostToMainThread(std::move(event), front);
}

void MaterialEditor::RegisterControl(const GUIParamInfo& info, const wxString& value)
{
    PostGui(NewGUIParamRegisterEvent(info, value));
}

void MaterialEditor::RegisterButtons()
{
    shaderTypeParam = Param("shaderType", "Add / remove default shader parameter.");
    GUIParamInfo shaderType(shaderTypeParam, CONTROL_COMBOBOX);
    for (const ShaderPreset& preset : ShaderPresets()) shaderType.items.Add(preset.name);
    RegisterControl(shaderType, SetParam(shaderTypeParam, ShaderPresets().front().name));

    const auto button = [&](ParameterID& id, const char* paramName, const char* help) {
        id = Param(paramName, help);
        RegisterControl(GUIParamInfo(id, CONTROL_BUTTON), SetParam(id, wxString()));
    };
    button(selectGeometryParam, "selectGeometry", "Select geometry using this material (only the first one now).");
    button(defaultParam, "default", "Set default material values for the selected material type.");
    button(applyMaterialParam, "applyMaterial", "Apply current material to nodes selected in the SceneGraph.");

    viewTypeParam = Param("viewType", "View type");
    GUIParamInfo viewType(viewTypeParam, CONTROL_COMBOBOX);
    viewType.items.Add("Sphere");
    viewType.items.Add("Cube");
    viewTypeValue = SetParam(viewTypeParam, "Sphere");
    RegisterControl(viewType, viewTypeValue);
}

void MaterialEditor::ShowTextureMix(bool show)
{
    PostGui(NewGUIParamShowEvent(GUIParamInfo(pageParams[8], CONTROL_NUMBER_INPUT), show ? 1 : 0));
}

// ---- the list --------------------------------------------------------------------------------------

wxString MaterialEditor::MakeMaterialListItem(const CountedPtr<Material>& material, bool render)
{
    const wxString key = PreviewKey(*material, GetSceneID());
    const wxString item = wxString::Format("%lu ", static_cast<unsigned long>(material->id)) + material->name + "," + key + ",1";
    if (render) StartPreview(material, item);
    return item;
}

void MaterialEditor::StartPreview(const CountedPtr<Material>& material, const wxString& item)
{
    Kernel* kernel = GetKernel();
    if (!kernel) return;
    GUIParamInfo listInfo(materialListParam, CONTROL_LIST);
    listInfo.listAction = LIST_UPDATE;
    listInfo.items.Add(item);
    const GUIParamInfo viewInfo(pageParams[0], CONTROL_STATIC_BITMAP);
    const PreviewShape shape = viewTypeValue == "Sphere" ? PreviewShape::SPHERE : PreviewShape::CUBE;
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        ++shared->pending;
    }
    auto job = std::make_unique<PreviewJob>(shared, material, GetSceneID(), shape, kernel->ShareSceneManager(),
                                            kernel->ShareEventHandler(), listInfo, viewInfo);
    if (EventHandler* events = kernel->GetEventHandler()) {
        events->AddJob(std::move(job));
    } else {
        job->Run();
    }
}

void MaterialEditor::UpdateMaterialList()
{
    wxString value = "0,";
    listedMaterialIDs.clear();
    GUIParamInfo info(materialListParam, CONTROL_LIST);
    info.listAction = LIST_REPLACE;
    info.sceneID = GetSceneID();
    if (scene) {
        std::vector<CountedPtr<Material>> materials;
        scene->GetMaterials(materials);
        CountedPtr<Material> first;
        for (const CountedPtr<Material>& material : materials) {
            if (!material) continue;
            if (!first) first = material;
            info.items.Add(MakeMaterialListItem(material, true));
            listedMaterialIDs.insert(material->id);
        }
        CountedPtr<Material> current = scene->GetMaterial(currentMaterialID);
        if (!current) current = first;
        if (current) {
            currentMaterialID = current->id;
            value = wxString::Format("0,%lu ", static_cast<unsigned long>(current->id)) + current->name;
        } else {
            currentMaterialID = Material::ID_NONE;
        }
    }
    const wxString effective = SetParam(materialListParam, value, wxString(LIST_SENDER) << ++listSets);
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->listValue = effective;
    }
    RegisterControl(info, effective);
}

void MaterialEditor::SetListValue(const wxString& value)
{
    const wxString effective = SetParam(materialListParam, value, wxString(LIST_SENDER) << ++listSets);
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->listValue = effective;
}

// ---- the page --------------------------------------------------------------------------------------

void MaterialEditor::ShowMaterial(const Material* material)
{
    const auto& params = PageParams();
    const std::vector<wxString> texts = PageTexts(material, GetSceneID());
    const wxArrayString grid = ShaderGridItems(material);
    if (material) {
        ShowTextureMix((material->textureFlags & Material::TEXTURE_ENV_MASK) == Material::TEXTURE_ENV_INTERPOLATE);
        UpdateMaterialStatus(material);
    }
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->viewKey = texts[0];
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == pageMirror[i]) continue;
        const PageParam& param = params[i];
        pageMirror[i] = texts[i];
        const wxString effective = SetParam(pageParams[i], texts[i], PAGE_SENDER);
        pageMirror[i] = effective;
        GUIParamInfo info(pageParams[i], param.control);
        info.min = param.min;
        info.max = param.max;
        info.step = param.step;
        info.colourFlags = param.colourFlags;
        if (param.table != ValueTable::NONE) info.items = TableNames(param.table);
        if (param.control == CONTROL_FILE) {
            info.option = "open";
            info.wildcard = "*.*";
        }
        RegisterControl(info, effective);
    }
    // The type choice starts again at the first type on every material shown.
    GUIParamInfo type(pageParams[PAGE_TYPE_INDEX], CONTROL_COMBOBOX);
    type.items = materialTypeNames;
    const wxString typeValue = SetParam(pageParams[PAGE_TYPE_INDEX], materialTypeNames[0]);
    RegisterControl(type, typeValue);
    const int typeIndex = materialTypeNames.Index(typeValue);
    materialTypeIndex = typeIndex == wxNOT_FOUND ? 0 : std::size_t(typeIndex);
    ShowTypeControls(materialTypeIndex);
    if (grid != shaderGridMirror) {
        shaderGridMirror = grid;
        GUIParamInfo info(pageParams[PAGE_SHADER_INDEX], CONTROL_GRID);
        info.items = grid;
        RegisterControl(info, SetParam(pageParams[PAGE_SHADER_INDEX], wxString()));
    }
}

// ---- events ------------------------------------------------------------------------------------------

void MaterialEditor::processEvent(Event* event)
{
    SceneModule::processEvent(event);
    switch (event->type) {
    case Event::SCENE_NODE_PICKED: OnPicked(*event); break;
    case Event::SCENE_MATERIAL_ADDED: {
        const auto& added = PayloadOf<Event::SCENE_MATERIAL_ADDED>(*event);
        if (added.sceneID == GetSceneID() && scene) OnMaterialAdded(added.objectID);
        break;
    }
    case Event::SCENE_MATERIAL_REMOVED: {
        const auto& removed = PayloadOf<Event::SCENE_MATERIAL_REMOVED>(*event);
        if (removed.sceneID == GetSceneID() && scene) OnMaterialRemoved(removed.objectID);
        break;
    }
    case Event::SCENE_CREATED:
    case Event::SCENE_REMOVED: {
        const std::uint16_t id = event->type == Event::SCENE_CREATED ? PayloadOf<Event::SCENE_CREATED>(*event).sceneID
                                                                     : PayloadOf<Event::SCENE_REMOVED>(*event).sceneID;
        if (id == GetSceneID()) UpdateMaterialList();
        break;
    }
    case Event::SCENE_IMPORTED: {
        // The library asked for has come in, or the library found while it was still being read is
        // whole now: the editor never waits for it on its own thread.
        const auto& imported = PayloadOf<Event::SCENE_IMPORTED>(*event);
        if (!materialLibraryPathValue.empty() && (!materialLibrary || imported.sceneID == materialLibrary->GetSceneID()))
            LoadMaterialLibrary();
        break;
    }
    case Event::SCENE_IMAGE_ADDED: OnTextureLoaded(PayloadOf<Event::SCENE_IMAGE_ADDED>(*event).name); break;
    case Event::PARAM_CHANGED: OnParamChanged(PayloadOf<Event::PARAM_CHANGED>(*event)); break;
    default: break;
    }
}

void MaterialEditor::OnPicked(const Event& event)
{
    const auto& picked = PayloadOf<Event::SCENE_NODE_PICKED>(event);
    Kernel* kernel = GetKernel();
    SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr;
    CountedPtr<Scene> pickedScene = manager ? manager->GetScene(picked.sceneID) : CountedPtr<Scene>();
    if (!pickedScene) return;
    std::uint32_t materialID = Material::ID_NONE;
    if (CountedPtr<SceneNode> node = pickedScene->GetNode(picked.hit.nodeID)) {
        if (node->type == SceneNode::GEOMETRY) materialID = static_cast<GeometryNode*>(node.Get())->materialID.load();
        else if (node->type == SceneNode::BACKGROUND) materialID = static_cast<BackgroundNode*>(node.Get())->materialID.load();
    }
    CountedPtr<Material> material = pickedScene->GetMaterial(materialID);
    if (picked.sceneID != GetSceneID()) {
        currentMaterialID = material ? materialID : Material::ID_NONE;
        SetSceneID(picked.sceneID);
        RefreshScene();
        return;
    }
    if (material && materialID != currentMaterialID)
        SetListValue(wxString::Format("0,%lu ", static_cast<unsigned long>(materialID)) + material->name);
}

void MaterialEditor::OnMaterialAdded(std::uint32_t materialID)
{
    CountedPtr<Material> material = scene->GetMaterial(materialID);
    if (!material) return;
    GUIParamInfo info(materialListParam, CONTROL_LIST);
    info.items.Add(MakeMaterialListItem(material, true));
    info.listAction = listedMaterialIDs.count(materialID) ? LIST_UPDATE : LIST_ADD;
    listedMaterialIDs.insert(materialID);
    Kernel* kernel = GetKernel();
    RegisterControl(info, kernel ? kernel->GetParameters().Get(materialListParam) : wxString());
}

void MaterialEditor::OnMaterialRemoved(std::uint32_t materialID)
{
    GUIParamInfo info(materialListParam, CONTROL_LIST);
    info.listAction = LIST_REMOVE;
    info.items.Add(wxString::Format("%lu", static_cast<unsigned long>(materialID)));
    Kernel* kernel = GetKernel();
    RegisterControl(info, kernel ? kernel->GetParameters().Get(materialListParam) : wxString());
    listedMaterialIDs.erase(materialID);
    if (materialID == currentMaterialID) SetListValue("0,");
}

void MaterialEditor::OnTextureLoaded(const wxString& textureName)
{
    // A texture that came into the cache (or was loaded again) changes the previews of the materials
    // that use it.
    if (!scene || textureName.empty()) return;
    std::vector<CountedPtr<Material>> materials;
    scene->GetMaterials(materials);
    for (const CountedPtr<Material>& material : materials)
        if (material && material->imageName == textureName) MakeMaterialListItem(material, true);
}

void MaterialEditor::OnParamChanged(const ParamChangedPayload& change)
{
    if (change.id.pool != name || change.id.inst != pageParams[0].inst) return;
    if (change.sender == PAGE_SENDER) return;
    const wxString& param = change.id.name;
    if (param == "sceneID") {
        if (GetSceneID() != listSceneID) {
            listSceneID = GetSceneID();
            UpdateMaterialList();
        }
        return;
    }
    if (param == "viewType") {
        viewTypeValue = change.value;
        UpdateMaterialList();
        return;
    }
    if (param == "materialList") {
        wxString number;
        unsigned long long sent = 0;
        if (!change.sender.StartsWith(LIST_SENDER, &number)) {
            listSetsBeforePick = listSets;
        } else if (number.ToULongLong(&sent) && sent <= listSetsBeforePick) {
            // The list showed this before a later pick: the list shows that pick again.
            CountedPtr<Material> current = scene ? scene->GetMaterial(currentMaterialID) : CountedPtr<Material>();
            SetListValue(current ? wxString::Format("0,%lu ", static_cast<unsigned long>(current->id)) + current->name : wxString("0,"));
            return;
        }
        {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->listValue = change.value;
        }
        SelectMaterial(change.value);
        return;
    }
    if (param == "type") {
        const int found = materialTypeNames.Index(change.value);
        const std::size_t index = found == wxNOT_FOUND ? 0 : std::size_t(found);
        if (index != materialTypeIndex) {
            materialTypeIndex = index;
            ShowTypeControls(index);
        }
        return;
    }
    if (param == "shaderType") {
        EditMaterial(PageParams().size(), param, change.value, change.id);
        return;
    }
    if (const auto index = PageIndex(param); index && *index != 0 && *index != PAGE_TYPE_INDEX) {
        EditMaterial(*index, param, change.value, change.id);
        return;
    }
    Kernel* kernel = GetKernel();
    if ((param == "selectGeometry" || param == "applyMaterial") && scene && kernel && kernel->GetEventHandler()) {
        EventPtr request = param == "selectGeometry"
                               ? NewEvent<Event::SCENE_MATERIAL_SELECT_NODES>(GetSceneID(), currentMaterialID)
                               : NewEvent<Event::SCENE_MATERIAL_APPLY_TO_SELECTION>(GetSceneID(), currentMaterialID);
        kernel->GetEventHandler()->PostToSecondQueue(std::move(request));
        return;
    }
    if (param == "materialLibraryPath" || param == "addFromLibrary" || param == "updateAll" ||
        param == "updateCurrent" || param == "saveCurrent") {
        OnLibraryAction(param, change.value);
        return;
    }
    if (param == "default" && scene) {
        CountedPtr<Material> material = scene->GetMaterial(currentMaterialID);
        if (!material) return;
        if (materialTypeIndex >= materialTypes.size()) return;
        CountedPtr<Material> copy(material->Clone());
        CopyMaterialFrom(*copy, materialTypes[materialTypeIndex].material, MATERIAL_COMPARE_ALL & ~MATERIAL_COMPARE_NAME);
        if (!copy->Equals(*material, MATERIAL_COMPARE_ALL, false)) scene->AddMaterial(copy);
    }
}

void MaterialEditor::LoadMaterialLibrary()
{
    materialLibrary = nullptr;
    Kernel* kernel = GetKernel();
    SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr;
    if (!materialLibraryPathValue.empty() && manager) {
        std::vector<CountedPtr<Scene>> scenes;
        manager->GetScenes(scenes);
        for (const CountedPtr<Scene>& candidate : scenes) {
            if (!candidate) continue;
            CountedPtr<SceneNode> root = candidate->GetNode(candidate->GetRootID());
            if (root && root->name == materialLibraryPathValue) {
                materialLibrary = candidate;
                break;
            }
        }
        if (!materialLibrary && importRequested != materialLibraryPathValue && kernel->GetEventHandler()) {
            // Asked for once per path; its arrival (SCENE_IMPORTED) brings the editor back here.
            importRequested = materialLibraryPathValue;
            kernel->GetEventHandler()->PostToMainThread(NewSceneImportEvent(materialLibraryPathValue, 0xFFFF, 0xFFFFFFFF));
        }
        if (materialLibrary) importRequested.clear();
    }
    wxArrayString items;
    items.Add(wxString());
    if (materialLibrary) {
        std::vector<CountedPtr<Material>> materials;
        materialLibrary->GetMaterials(materials);
        for (const CountedPtr<Material>& material : materials)
            if (material) items.Add(material->name);
    }
    items.Sort();
    addFromLibraryParam = Param("addFromLibrary", "Add material from library to current scene.");
    GUIParamInfo info(addFromLibraryParam, CONTROL_COMBOBOX);
    info.items = items;
    RegisterControl(info, SetParam(addFromLibraryParam, wxString()));
}

void MaterialEditor::UpdateMaterialStatus(const Material* material)
{
    const std::uint32_t status = material && scene && materialLibrary ? copier.Status(*scene, *materialLibrary, *material) : 0;
    RegisterControl(GUIParamInfo(materialStatusParam, CONTROL_TEXT), SetParam(materialStatusParam, LibraryStatusText(status)));
}

void MaterialEditor::OnLibraryAction(const wxString& param, const wxString& value)
{
    if (param == "materialLibraryPath") {
        materialLibraryPathValue = value;
        LoadMaterialLibrary();
        return;
    }
    if (!scene || !materialLibrary) return;
    if (param == "addFromLibrary") {
        if (value.empty()) return;
        if (CountedPtr<Material> material = materialLibrary->GetMaterial(materialLibrary->GetMaterialID(value)))
            copier.CopyMaterialToScene(*scene, *material);
    } else if (param == "updateAll") {
        std::vector<CountedPtr<Material>> materials;
        scene->GetMaterials(materials);
        for (const CountedPtr<Material>& material : materials)
            if (material) copier.CheckAndCopy(*scene, material, *materialLibrary, CountedPtr<Material>());
    } else if (param == "updateCurrent") {
        if (CountedPtr<Material> current = scene->GetMaterial(currentMaterialID))
            copier.CheckAndCopy(*scene, current, *materialLibrary, CountedPtr<Material>());
    } else if (param == "saveCurrent") {
        CountedPtr<Material> current = scene->GetMaterial(currentMaterialID);
        if (!current) return;
        CountedPtr<Material> inLibrary = materialLibrary->GetMaterial(materialLibrary->GetMaterialID(current->name));
        Kernel* kernel = GetKernel();
        if (copier.CheckAndCopy(*materialLibrary, inLibrary, *scene, current) && kernel && kernel->GetEventHandler())
            kernel->GetEventHandler()->PostToMainThread(NewSceneExportEvent(materialLibrary->GetSceneID(), 0xFFFFFFFF, wxString()));
    }
}

void MaterialEditor::ShowTypeControls(std::size_t typeIndex)
{
    if (typeIndex >= materialTypes.size()) return;
    for (std::size_t i = 0; i < TYPE_CONTROL_COUNT; ++i)
        PostGui(NewGUIParamShowEvent(GUIParamInfo(Param(TYPE_CONTROLS[i], wxString()), CONTROL_TEXT),
                                     materialTypes[typeIndex].editable[i] ? 1 : 0));
}

void MaterialEditor::SelectMaterial(const wxString& value)
{
    const wxScopedCharBuffer bytes = value.utf8_str();
    TextParser parser(bytes.data());
    std::int32_t action = 0;
    if (!parser.ReadInt(action, ",", false)) action = 0;
    parser.SkipChars(",");
    std::uint32_t id = 0;
    if (!parser.ReadUnsigned(id, " ,", false)) id = 0;
    currentMaterialID = id;
    CountedPtr<Material> material = scene ? scene->GetMaterial(id) : CountedPtr<Material>();
    ShowMaterial(material.Get());
    if (!scene) return;
    RebuildLinks();
    Kernel* kernel = GetKernel();
    if (action == 1 && kernel && kernel->GetEventHandler())
        kernel->GetEventHandler()->PostToSecondQueue(NewEvent<Event::SCENE_MATERIAL_SELECT_NODES>(GetSceneID(), currentMaterialID));
}

void MaterialEditor::RebuildLinks()
{
    linkedMaterialIDs.assign(1, currentMaterialID);
    std::vector<CountedPtr<Variant>> variants;
    scene->GetVariants(variants);
    std::erase_if(variants, [](const CountedPtr<Variant>& v) { return !v || v->type != Variant::VARIANT_MATERIAL; });
    const auto append = [&](std::uint32_t id) {
        if (std::find(linkedMaterialIDs.begin(), linkedMaterialIDs.end(), id) == linkedMaterialIDs.end())
            linkedMaterialIDs.push_back(id);
    };
    // The list grows while it is walked; each ID enters once, so the walk ends.
    for (std::size_t i = 0; i < linkedMaterialIDs.size(); ++i) {
        CountedPtr<Material> material = scene->GetMaterial(linkedMaterialIDs[i]);
        if (!material) continue;
        for (const CountedPtr<Variant>& variant : variants) {
            if (!variant->IsStateIndex(variant->activeState)) continue;
            const wxString& active = variant->stateNames[std::size_t(variant->activeState)];
            if (variant->name == material->name) append(scene->GetMaterialID(active));
            if (active == material->name) append(scene->GetMaterialID(variant->name));
        }
    }
}

void MaterialEditor::CreateOrSelectByName(const wxString& materialName)
{
    if (materialName.empty()) return;
    // A name the scene has already selects that material; it is never replaced by a new default one.
    std::uint32_t id = scene->GetMaterialID(materialName);
    if (id == Material::ID_NONE) {
        id = scene->AddMaterial(CountedPtr<Material>(new Material(materialName)));
        if (id == Material::ID_NONE) return;
    }
    SetListValue(wxString::Format("0,%lu ", static_cast<unsigned long>(id)) + materialName);
}

void MaterialEditor::EditMaterial(std::size_t pageIndex, const wxString& param, const wxString& value, const ParameterID& id)
{
    if (!scene) return;
    const bool onPage = pageIndex < pageMirror.size();
    // The page's own registrations come back as changes: a value that says what the page shows is no edit.
    if (onPage && pageMirror[pageIndex] != UNSHOWN && SameAsShown(pageIndex, value, pageMirror[pageIndex])) return;
    if (onPage) pageMirror[pageIndex] = value;   // the control shows what was typed, applied or not

    CountedPtr<Material> material = scene->GetMaterial(currentMaterialID);
    if (!material) {
        if (param == "materialName") CreateOrSelectByName(value);
        return;
    }
    CountedPtr<Material> edited(material->Clone());
    if (ApplyMaterialEdit(*edited, param, value, id.ToString()) != EditResult::CHANGED) return;

    if (param == "texEnvMode")
        ShowTextureMix((edited->textureFlags & Material::TEXTURE_ENV_MASK) == Material::TEXTURE_ENV_INTERPOLATE);
    if (param == "imageName" && !value.empty())
        PostGui(NewSceneImageAddEvent(value, CountedPtr<Image>(), -1, wxString(), 1, 0), false);
    if (param == "shaderParameters" && edited->shader) {
        for (const ShaderParam& p : edited->shader->params)
            if (p.type >= ShaderParam::SAMPLER2D && p.type <= ShaderParam::SAMPLER3D && !p.text.empty() &&
                !(material->shader && std::any_of(material->shader->params.begin(), material->shader->params.end(),
                                                  [&](const ShaderParam& old) { return old.name == p.name && old.text == p.text; })))
                PostGui(NewSceneImageAddEvent(p.text, CountedPtr<Image>(), -1, wxString(), 0, 0), false);
    }
    if (param == "shaderType") ShowMaterial(edited.Get());
    if (edited->Equals(*material, MATERIAL_COMPARE_ALL, false)) return;

    if (param == "materialName") {
        // A rename keeps the material's ID, so every node that used it uses it under its new name.
        if (!scene->RenameMaterial(material->id, edited)) {
            LogHelper("<MaterialEditor>A material named " + value + " exists already", LOG_WARNING);
            return;
        }
        ShowMaterial(edited.Get());
        return;
    }
    // The linked materials take the field that was edited, nothing else of this material.
    for (std::size_t i = 1; i < linkedMaterialIDs.size(); ++i) {
        CountedPtr<Material> linked = scene->GetMaterial(linkedMaterialIDs[i]);
        if (!linked || linked->id == material->id) continue;
        CountedPtr<Material> copy(linked->Clone());
        if (ApplyMaterialEdit(*copy, param, value, id.ToString()) == EditResult::CHANGED &&
            !copy->Equals(*linked, MATERIAL_COMPARE_ALL, false))
            scene->AddMaterial(copy);
    }
    scene->AddMaterial(edited);
}

}  // namespace KELO
