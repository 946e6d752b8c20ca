#pragma once
// "LightEditor": lists the lights of the module's scene and shows the fields of one of them as
// parameters (name, on/off, colour, spot angle and exponent, attenuation, type, IES profile). An edit of
// a field writes the light node through the scene; the scene's notifications keep the list and the
// fields current.

#include "kernel/modules/modulekinds.h"
#include "kernel/params/guiparaminfo.h"
#include "kernel/params/parameterid.h"
#include "scene/materials/light.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KELO {

class SceneNode;

class Scene;

// Two light records are equal in their type, their nine numbers (ordered comparisons, so a NaN never
// equals anything) and their IES profile; the attached object is not compared.
bool LightsEqual(const Light& a, const Light& b);
// The scene's node when it is a light node, else null.
CountedPtr<SceneNode> GetLightNode(const Scene& scene, std::uint32_t nodeID);

// The image-cache name of a light type's picture: "LightEditor.lightType.<n>".
wxString LightTypeImageName(std::uint32_t type);

class LightEditor : public SceneModule {
public:
    static constexpr std::int32_t TYPE_COUNT = 5;   // POINT .. UNKNOWN

    LightEditor(const ModuleID& id, const wxString& name, Kernel* kernel);
    ~LightEditor() override;
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);

    void processEvent(Event* event) override;
    wxString getDescription() override { return "Light editor module"; }

    std::uint32_t GetSelectedLightID() const { return selectedLightID; }
    const wxString& GetOwnSenderTag() const { return ownSenderTag; }
    ParameterID OwnID(const wxString& parameterName) const;

private:
    void UpdateLightList();
    void ShowLight();
    void ShowTypeParameters(std::int32_t type);
    wxString MakeLightListItem(const SceneNode& node) const;
    void IndexLight(std::uint32_t lightID);
    void UnindexLight(std::uint32_t lightID);
    std::vector<std::uint32_t> GetAffectedLights(std::uint32_t nodeID) const;
    std::vector<std::uint32_t> ReindexLights(std::uint32_t nodeID);

    void OnParamChanged(const ParameterID& id, const wxString& value);
    void EditLightField(const ParameterID& id, const wxString& value);
    // The combo-box item of a type number; numbers outside the table show as UNKNOWN.
    wxString TypeItem(std::int32_t type) const;
    // A list registration of one action with these items.
    void SendListItems(std::uint32_t action, const wxArrayString& items);
    // The items of the IDs that still name lights.
    wxArrayString ItemsOfLights(const std::vector<std::uint32_t>& ids) const;

    ParameterID Make(const wxString& parameterName, const wxString& help) const;
    wxString Register(const ParameterID& id, const wxString& defaultValue, GUIParamInfo info);
    void SetOwn(const ParameterID& id, const wxString& value, const wxString& sender);
    void PostGui(EventPtr event);

    std::uint16_t shownSceneID = 0xFFFF;
    std::uint32_t selectedLightID;
    bool enabled = true;
    ParameterID enabledID;
    wxString diffuse = " ";
    ParameterID diffuseID;
    wxString angle = " ";
    ParameterID angleID;
    wxString exponent = " ";
    ParameterID exponentID;
    wxString attenuation = " ";
    ParameterID attenuationID;
    wxArrayString lightTypeItems;
    std::int32_t lightTypeIndex = Light::UNKNOWN;
    ParameterID typeID;
    wxString ies = " ";
    ParameterID iesID;
    ParameterID lightViewID;
    ParameterID lightListID;
    wxString lightName = " ";
    ParameterID lightNameID;
    wxString ownSenderTag;
    std::unordered_map<std::uint32_t, std::unordered_set<std::uint32_t>> lightAncestors;
    std::unordered_map<std::uint32_t, std::unordered_set<std::uint32_t>> ancestorLights;
};

}  // namespace KELO
