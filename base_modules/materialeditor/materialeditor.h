#pragma once
// "MaterialEditor": edits the materials of one scene (its "sceneID") through its parameter page. It lists
// the scene's materials with a preview each, shows the current material's fields as parameters, and turns
// the user's edits into changed copies of the material that replace it in the scene; it never writes
// into a scene material, which render modules on other threads share.
//
// The module runs on its own thread and reaches the GUI only through events. Previews are rendered on
// the thread pool: the list appears at once and each item's picture fills in when its render ends.
// When the module goes it removes its parameters, its page and the preview pictures it cached.

#include "base/countedptr.h"
#include "kernel/modules/modulekinds.h"
#include "kernel/params/parameterid.h"
#include "materialeditor/materiallibrary.h"
#include "materialeditor/materialpreview.h"
#include "materialeditor/materialtypes.h"

#include <wx/arrstr.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

namespace KELO {

class Material;
struct ParamChangedPayload;

class MaterialEditor : public SceneModule {
public:
    static constexpr int PREVIEW_SIZE = 64;

    MaterialEditor(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~MaterialEditor() override;
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    void processEvent(Event* event) override;
    wxString getDescription() override { return "Material editor module"; }
    int processEventSync(int, void*) override { return 0; }

    // Fills the page from the material (null: none).
    void ShowMaterial(const Material* material);
    // Rebuilds the material list of the scene and starts its previews.
    void UpdateMaterialList();

    std::uint32_t GetCurrentMaterialID() const { return currentMaterialID; }
    const std::vector<std::uint32_t>& GetLinkedMaterialIDs() const { return linkedMaterialIDs; }
    // The previews started and not yet cached (tests and benchmarks wait for 0).
    std::size_t PendingPreviews() const;

    // What the preview jobs share with the module; it outlives the module while jobs still run.
    struct PreviewShared {
        explicit PreviewShared(MaterialPreviewRenderer::ImageLookup lookup) : renderer(std::move(lookup)) {}
        MaterialPreviewRenderer renderer;
        mutable std::mutex lock;   // guards everything below
        bool alive = true;
        std::set<wxString> cachedKeys;   // preview pictures this module put into the image cache
        std::size_t pending = 0;
        wxString listValue;              // the list's value as last registered
        wxString viewKey;                // the picture "materialView" shows
    };

private:
    ParameterID Param(const wxString& paramName, const wxString& help) const;
    wxString SetParam(const ParameterID& id, const wxString& value, const wxString& sender = wxString());
    void PostGui(EventPtr event, bool front = true);
    void RegisterControl(const GUIParamInfo& info, const wxString& value);
    void RegisterButtons();
    void ShowTextureMix(bool show);

    // The item text of a material, and its preview started when render is set.
    wxString MakeMaterialListItem(const CountedPtr<Material>& material, bool render);
    void StartPreview(const CountedPtr<Material>& material, const wxString& item);

    void OnPicked(const Event& event);
    void OnMaterialAdded(std::uint32_t materialID);
    void OnMaterialRemoved(std::uint32_t materialID);
    void OnTextureLoaded(const wxString& name);
    void OnParamChanged(const ParamChangedPayload& change);
    void SelectMaterial(const wxString& value);
    void EditMaterial(std::size_t pageIndex, const wxString& paramName, const wxString& value, const ParameterID& id);
    void CreateOrSelectByName(const wxString& name);
    void RebuildLinks();
    void SetListValue(const wxString& value);
    // The material library: the open scene read from "materialLibraryPath", asked to be imported when
    // none is; the library's material names offered by "addFromLibrary".
    void LoadMaterialLibrary();
    void UpdateMaterialStatus(const Material* material);
    void OnLibraryAction(const wxString& param, const wxString& value);
    // Shows the controls the type leaves editable and hides the others.
    void ShowTypeControls(std::size_t typeIndex);

    std::shared_ptr<PreviewShared> shared;
    std::vector<ParameterID> pageParams;   // one per PageParams() entry
    std::vector<wxString> pageMirror;      // the text each page control last showed
    wxArrayString shaderGridMirror;
    std::vector<MaterialType> materialTypes;
    wxArrayString materialTypeNames;
    std::size_t materialTypeIndex = 0;
    ParameterID shaderTypeParam, selectGeometryParam, defaultParam, applyMaterialParam, viewTypeParam;
    ParameterID materialListParam;
    wxString viewTypeValue = "Sphere";

    std::uint32_t currentMaterialID = 0xFFFFFFFF;
    // The shown material first, then the materials its material variants link to it.
    std::vector<std::uint32_t> linkedMaterialIDs;
    std::unordered_set<std::uint32_t> listedMaterialIDs;
    std::uint16_t listSceneID = 0xFFFF;
    // The list's own selections are sent numbered; one sent before the last pick from outside was
    // handled comes back too late and is not taken.
    std::uint64_t listSets = 0, listSetsBeforePick = 0;

    ParameterID materialLibraryPathParam, addFromLibraryParam, materialStatusParam;
    ParameterID updateAllParam, updateCurrentParam, saveCurrentParam;
    wxString materialLibraryPathValue;
    wxString importRequested;   // the library file whose import was asked for and has not come yet
    CountedPtr<Scene> materialLibrary;
    MaterialLibraryCopier copier;
};

void RegisterMaterialEditor();

}  // namespace KELO
