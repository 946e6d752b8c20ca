#pragma once
// "MaterialAssign": replaces the materials of the module's scene by materials of a material library
// scene, following a table of rules (a mask of scene material names and a mask of library material
// names). The table is edited in a grid on the module's page and loaded from and saved to a text file.
// Three buttons run the rules: simulate (logs what would happen, and changes nothing), assign properties (the scene material takes the
// library material's properties and keeps its name), assign materials (the nodes move onto a copy of
// the library material). A default rule pairs materials of the same name.

#include "kernel/modules/modulekinds.h"
#include "kernel/params/parameterid.h"
#include "materialassign/materialassignrules.h"

#include <wx/arrstr.h>

#include <cstdint>
#include <vector>

namespace KELO {

class Material;
class Scene;

class MaterialAssign : public SceneModule {
public:
    enum AssignMode : std::int32_t { SIMULATE = 0, PROPERTIES = 1, MATERIALS = 2 };

    MaterialAssign(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~MaterialAssign() override;
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    void processEvent(Event* event) override;
    wxString getDescription() override { return "Material assign module"; }

    // Replaces the rules by those of the file; a file that cannot be read, or is damaged, leaves them.
    void loadAction(const wxString& fileName);
    // Writes the rules to the file (replacing it only when every byte was written).
    void saveAction(const wxString& fileName);
    // Applies the rules to the module's scene; the number of materials assigned.
    long assignMaterialsAction(std::int32_t mode);

    const std::vector<MaterialAssignRule>& GetRules() const { return rules; }
    std::uint16_t GetLibrarySceneID() const { return librarySceneID; }
    // The grid's items (with the extra row "new" for a rule to be typed).
    wxArrayString MakeGridItems(bool withExtraRow) const;

private:
    // The library material's ID in the module's scene once it was copied there in this run, per
    // library material ID.
    struct AssignRun;
    bool assignMaterial(Scene& target, const Material& sceneMaterial, const Material& libraryMaterial, std::int32_t mode,
                        bool byDefault, AssignRun& run);
    void updateTableParam(bool withExtraRow);
    void EditTable(const wxString& value);
    ParameterID Make(const wxString& parameterName, const wxString& help) const;

    std::uint16_t librarySceneID = 0xFFFF;
    ParameterID librarySceneParamID;
    wxString tableFileName;
    ParameterID tableFileID;
    ParameterID tableID;
    std::vector<MaterialAssignRule> rules;
    ParameterID loadID, saveID, simulateID, assignPropertiesID, assignMaterialsID;
    bool useDefaultRule = true;
    ParameterID defaultRuleID;
};

}  // namespace KELO
