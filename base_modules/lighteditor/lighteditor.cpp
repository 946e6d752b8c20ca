/*
 * Keeps an editing page in step with the lights of one scene: a list with a row for each light,
 * and fields for the chosen one. Scene events flow in through processEvent, which refreshes rows
 * and fields; edits on the page arrive as changed parameters and go through OnParamChanged and
 * EditLightField into the scene, whose events then refresh the page. Member copies of the shown
 * texts stop values from being sent twice, and a sender tag keeps the editor from answering its
 * own writes. Two maps link lights with their ancestors, so that a change high in the tree reaches
 * the lights below it.
 */
#include "lighteditor/lighteditor.h"

#include "base/loghelper.h"
#include "base/text/floattostring.h"
#include "base/text/textparser.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/params/parameterregistry.h"
#include "kernel/params/paramparse.h"
#include "lighteditor/lighttypeimages.h"
#include "scene/nodes/lightnode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <cfloat>

namespace KELO {

namespace {

// The position in the table is the type number, which the constructor also puts in front of the
// text: entry 1 becomes "1 DIRECTIONAL". EditLightField parses the chosen text as an integer, so
// the number has to stay there.
const char* const TYPE_FORMATS[LightEditor::TYPE_COUNT] = {"%i POINT", "%i DIRECTIONAL", "%i SPOT", "%i ENVIRONMENT_LIGHT",
                                                           "%i UNKNOWN"};

wxString NodeIDText(std::uint32_t id) { return wxString::Format("%lu", static_cast<unsigned long>(id)); }

// A list value "action,ID label": the action, and the ID (0 when it has no digits).
void ReadListValue(const wxString& value, std::int32_t& action, std::int32_t& id)
{
    // The buffer has to outlive the parser, which works on its data. "1,12 Lamp" gives action 1
    // and ID 12; "0," gives action 0 and ID 0; a text without a leading number gives action -1.
    const wxScopedCharBuffer utf8 = value.utf8_str();
    TextParser parser(utf8.data());
    action = -1;
    id = 0;
    parser.SkipChars(" \t\n\r");
    if (!parser.ReadInt(action, " \t\n\r")) action = -1;
    parser.SkipChars(",");
    if (!parser.ReadInt(id, " \t\n\r")) id = 0;
}

// The node's name, active flag and light, read under its lock.
struct LightValues {
    wxString name;
    bool active = false;
    Light light;
};

// The node must already be known to be a light, since the cast below is unchecked; callers take it
// from GetLightNode or from a search by light type. The values are copied, so callers can format
// and compare them after the lock is released.
LightValues ReadLight(const SceneNode& node)
{
    LightValues values;
    ReadLockGuard guard(const_cast<SceneNode&>(node));
    values.name = node.name;
    values.active = node.active.load() != 0;
    values.light = static_cast<const LightNode&>(node).light;
    return values;
}

}  // namespace

// Compares floats exactly, so the smallest edit counts as a change. EditLightField writes to the
// scene only when this returns false, so a field that becomes editable must be compared here too,
// or its edits would be dropped.
bool LightsEqual(const Light& a, const Light& b)
{
    return a.type == b.type && a.diffuse.x == b.diffuse.x && a.diffuse.y == b.diffuse.y && a.diffuse.z == b.diffuse.z &&
           a.diffuse.w == b.diffuse.w && a.angle == b.angle && a.exponent == b.exponent &&
           a.attenuation.x == b.attenuation.x && a.attenuation.y == b.attenuation.y &&
           a.attenuation.z == b.attenuation.z && a.name == b.name;
}

// Returns null both for an ID the scene does not have and for a node of another type. Callers rely
// on this to check a selected ID that may have gone stale.
CountedPtr<SceneNode> GetLightNode(const Scene& scene, std::uint32_t nodeID)
{
    CountedPtr<SceneNode> node = scene.GetNode(nodeID);
    return node && node->type == SceneNode::LIGHT ? node : CountedPtr<SceneNode>();
}

wxString LightTypeImageName(std::uint32_t type)
{
    return wxString::Format("LightEditor.lightType.%lu", static_cast<unsigned long>(type));
}

Module* LightEditor::Create(const ModuleID& id, const wxString& name, Kernel* kernel)
{
    return new LightEditor(id, name, kernel);
}

// The name and instance number of the module are part of the ID, which keeps the parameters of two
// editors apart as long as their instance numbers differ in the low 16 bits.
ParameterID LightEditor::Make(const wxString& parameterName, const wxString& help) const
{
    return ParameterID(name, parameterName, std::uint16_t(moduleID.Instance()), help);
}

ParameterID LightEditor::OwnID(const wxString& parameterName) const
{
    return ParameterID(name, parameterName, std::uint16_t(moduleID.Instance()));
}

// Without a kernel or an event handler the event is dropped, so callers need no check of their
// own.
void LightEditor::PostGui(EventPtr event)
{
    Kernel* kernel = GetKernel();
    if (EventHandler* handler = kernel ? kernel->GetEventHandler() : nullptr) handler->PostToMainThread(std::move(event), true);
}

// The value that the parameter registry returns, not the default passed in, goes to the page and
// back to the caller, so the caller's copy and the page start out equal. Without a kernel the
// default serves as the value.
wxString LightEditor::Register(const ParameterID& id, const wxString& defaultValue, GUIParamInfo info)
{
    Kernel* kernel = GetKernel();
    const wxString value = kernel ? kernel->GetParameters().Set(id, defaultValue, wxString()) : defaultValue;
    info.id = id;
    PostGui(NewEvent<Event::GUI_PARAM_REGISTER>(info, value));
    return value;
}

// The sender decides whether the change is acted on here: processEvent ignores changes marked with
// ownSenderTag and passes those with an empty sender to OnParamChanged.
void LightEditor::SetOwn(const ParameterID& id, const wxString& value, const wxString& sender)
{
    if (Kernel* kernel = GetKernel()) kernel->GetParameters().Set(id, value, sender);
}

LightEditor::LightEditor(const ModuleID& id, const wxString& name, Kernel* kernel)
    : SceneModule(id, name, MODULE_SCENE, kernel, "modules/LightEditorLayout.xrc"),
      ownSenderTag(id.ToString() + ".ignore")
{
    // Has to be filled before TypeItem is first called, which happens below when the type box is
    // registered.
    for (std::int32_t type = 0; type < TYPE_COUNT; ++type) lightTypeItems.Add(wxString::Format(TYPE_FORMATS[type], type));
    FollowCurrentScene();
    // Remembers which scene the list is built for. Later scene changes are compared with it, and
    // the list is rebuilt only when the ID differs.
    shownSceneID = GetSceneID();
    // With nothing selected, UpdateLightList at the end picks the first light it finds.
    selectedLightID = NODE_ID_NONE;
    enabled = true;

    if (SceneManager* scenes = kernel ? kernel->GetSceneManager() : nullptr) RegisterLightTypeImages(*scenes);

    lightListID = Make("lightList", "Light list");
    lightViewID = Make("lightView", "Light view");
    lightNameID = Make("lightName", "Name of the light node");
    enabledID = Make("enabled", "Enable or disable light");
    diffuseID = Make("diffuse", "Diffuse color");
    angleID = Make("angle", "Angle");
    exponentID = Make("exponent", "Exponent");
    attenuationID = Make("attenuation", "Attenuation (constant, linear, quadratic) coefficient");
    typeID = Make("type", "Light type");
    iesID = Make("ies", "IES profile");

    GUIParamInfo list(lightListID, CONTROL_LIST);
    list.listAction = LIST_REPLACE;
    list.sceneID = GetSceneID();
    Register(lightListID, "0,", list);
    Register(lightViewID, LightTypeImageName(Light::UNKNOWN), GUIParamInfo(lightViewID, CONTROL_STATIC_BITMAP));
    // The blank default differs from the empty text that ShowLight uses when there is no light, so
    // the first update still clears the field. The other text fields below start in the same way.
    lightName = Register(lightNameID, " ", GUIParamInfo(lightNameID, CONTROL_TEXT));
    enabled = ParseBoolParam(Register(enabledID, "1", GUIParamInfo(enabledID, CONTROL_CHECKBOX)));
    GUIParamInfo colour(diffuseID, CONTROL_COLOUR_PICKER);
    colour.colourFlags = 1;
    diffuse = Register(diffuseID, " ", colour);
    GUIParamInfo angleInfo(angleID, CONTROL_NUMBER_INPUT);
    angleInfo.min = 0;
    angleInfo.max = 180;
    angleInfo.step = 0.1;
    angle = Register(angleID, " ", angleInfo);
    GUIParamInfo exponentInfo(exponentID, CONTROL_NUMBER_INPUT);
    // The lower limit is -FLT_MAX because FLT_MIN is the smallest positive normal float, not the
    // most negative one.
    exponentInfo.min = -FLT_MAX;
    exponentInfo.max = FLT_MAX;
    exponentInfo.step = 0.1;
    exponent = Register(exponentID, " ", exponentInfo);
    attenuation = Register(attenuationID, " ", GUIParamInfo(attenuationID, CONTROL_TEXT));
    GUIParamInfo typeInfo(typeID, CONTROL_COMBOBOX);
    typeInfo.items = lightTypeItems;
    Register(typeID, TypeItem(lightTypeIndex), typeInfo);
    GUIParamInfo iesInfo(iesID, CONTROL_FILE);
    iesInfo.option = "open";
    iesInfo.wildcard = "IES *.ies|*.ies";
    ies = Register(iesID, " ", iesInfo);

    // Each type in this list has its own case in processEvent; a type added here needs one there
    // as well.
    if (EventHandler* handler = kernel ? kernel->GetEventHandler() : nullptr)
        for (std::int32_t type : {Event::SCENE_NODE_ADDED, Event::SCENE_NODE_REMOVED, Event::SCENE_NODE_MOVED,
                                  Event::SCENE_NODE_NAME_CHANGED, Event::SCENE_NODE_ACTIVE_CHANGED, Event::SCENE_NODE_LIGHT_CHANGED})
            handler->RegisterListener(id, type);

    // Comes last because it uses the parameter IDs, the type texts and the copies of the field
    // values set up above.
    UpdateLightList();
}

LightEditor::~LightEditor() = default;

// A number outside the table gets the UNKNOWN entry, so -1 is a valid argument and never reaches
// the array as an index.
wxString LightEditor::TypeItem(std::int32_t type) const
{
    return lightTypeItems[std::size_t(type >= 0 && type < TYPE_COUNT ? type : Light::UNKNOWN)];
}

// Builds a row of three parts separated by commas: ID and name, image name, lit flag. An active
// light 12 named Lamp of type 0 gives "12 Lamp,LightEditor.lightType.0,1". The ID comes first so
// that ReadListValue can read it back from a chosen row.
wxString LightEditor::MakeLightListItem(const SceneNode& node) const
{
    const LightValues values = ReadLight(node);
    const std::int32_t type = values.light.type;
    const std::uint32_t shownType = type >= 0 && type < TYPE_COUNT ? std::uint32_t(type) : std::uint32_t(Light::UNKNOWN);
    // Asks the scene whether the node is active instead of using the node's own flag, which is
    // what the check box shows. The two can differ, so a row and the box may disagree.
    const bool lit = scene && scene->IsNodeActive(node.id.load());
    return NodeIDText(node.id.load()) + " " + values.name + "," + LightTypeImageName(shownType) + "," + (lit ? "1" : "0");
}

// ---- the list --------------------------------------------------------------------------------------

void LightEditor::UpdateLightList()
{
    // Both maps hold the same links seen from either end, so they are emptied together and rebuilt
    // from the lights found below. Without a scene they stay empty and an empty list replaces the
    // old one.
    lightAncestors.clear();
    ancestorLights.clear();
    wxString selection = "0,";
    GUIParamInfo info(lightListID, CONTROL_LIST);
    info.listAction = LIST_REPLACE;
    info.sceneID = GetSceneID();
    if (scene) {
        std::vector<CountedPtr<SceneNode>> lights;
        scene->GetNodesByType(SceneNode::LIGHT, lights);
        for (const CountedPtr<SceneNode>& light : lights) {
            if (!light) continue;
            info.items.Add(MakeLightListItem(*light));
            IndexLight(light->id.load());
        }
        // The selection survives a rebuild if its ID still names a light in this scene. Otherwise
        // the first light is taken, and if there is none, ShowLight resets the selection.
        CountedPtr<SceneNode> chosen = GetLightNode(*scene, selectedLightID);
        if (!chosen) {
            for (const CountedPtr<SceneNode>& light : lights)
                if (light) {
                    chosen = light;
                    break;
                }
        }
        if (chosen) {
            selectedLightID = chosen->id.load();
            selection = "0," + NodeIDText(selectedLightID) + " " + ReadLight(*chosen).name;
        }
    }
    Kernel* kernel = GetKernel();
    // The new rows are posted before the selection is set, so the row to select is already on its
    // way to the page.
    PostGui(NewEvent<Event::GUI_PARAM_REGISTER>(info, kernel ? kernel->GetParameters().Get(lightListID) : wxString()));
    // The tag makes processEvent ignore this change, so the fields would not follow by themselves;
    // ShowLight is therefore called directly.
    SetOwn(lightListID, selection, ownSenderTag);
    ShowLight();
}

void LightEditor::SendListItems(std::uint32_t action, const wxArrayString& items)
{
    // Sends just the rows concerned, with an action telling what to do with them. The stored list
    // value goes along unchanged, so the selection is not touched.
    GUIParamInfo info(lightListID, CONTROL_LIST);
    info.listAction = action;
    info.items = items;
    info.sceneID = 0xFFFF;
    Kernel* kernel = GetKernel();
    PostGui(NewEvent<Event::GUI_PARAM_REGISTER>(info, kernel ? kernel->GetParameters().Get(lightListID) : wxString()));
}

wxArrayString LightEditor::ItemsOfLights(const std::vector<std::uint32_t>& ids) const
{
    wxArrayString items;
    if (!scene) return items;
    // IDs that no longer name a light are skipped, so the result can be shorter than the input, or
    // empty.
    for (std::uint32_t id : ids)
        if (CountedPtr<SceneNode> light = GetLightNode(*scene, id)) items.Add(MakeLightListItem(*light));
    return items;
}

// ---- the fields ------------------------------------------------------------------------------------

void LightEditor::ShowLight()
{
    // These defaults stand when no light is selected: the fields are cleared, the box is unchecked
    // and the type becomes UNKNOWN.
    wxString nameText, diffuseText, angleText, exponentText, attenuationText, iesText;
    bool active = false;
    std::int32_t type = Light::UNKNOWN;
    CountedPtr<SceneNode> node = scene ? GetLightNode(*scene, selectedLightID) : CountedPtr<SceneNode>();
    if (!node) {
        selectedLightID = NODE_ID_NONE;
    } else {
        const LightValues values = ReadLight(*node);
        const Light& light = values.light;
        nameText = values.name;
        active = values.active;
        const float colour[4] = {light.diffuse.x, light.diffuse.y, light.diffuse.z, light.diffuse.w};
        diffuseText = FloatsToString(colour, 4, ", ");
        angleText = FloatToString(light.angle);
        exponentText = FloatToString(light.exponent);
        const float coefficients[3] = {light.attenuation.x, light.attenuation.y, light.attenuation.z};
        attenuationText = FloatsToString(coefficients, 3, ", ");
        iesText = light.name;
        type = light.type;
    }
    // Writes a field only when its text differs from the copy last shown. The copy must be updated
    // here, because the tagged write is ignored when it comes back through processEvent.
    const auto show = [this](wxString& mirror, const wxString& value, const ParameterID& id) {
        if (mirror == value) return;
        mirror = value;
        SetOwn(id, value, ownSenderTag);
    };
    show(lightName, nameText, lightNameID);
    if (enabled != active) {
        enabled = active;
        SetOwn(enabledID, active ? "1" : "0", ownSenderTag);
    }
    show(diffuse, diffuseText, diffuseID);
    show(angle, angleText, angleID);
    show(exponent, exponentText, exponentID);
    show(attenuation, attenuationText, attenuationID);
    if (type != lightTypeIndex) {
        // A record of a type outside the table keeps its number here, so an edit of another field
        // writes it back unchanged; the page shows it as UNKNOWN.
        lightTypeIndex = type;
        SetOwn(typeID, TypeItem(type), ownSenderTag);
        ShowTypeParameters(type);
        SetOwn(lightViewID, LightTypeImageName(std::uint32_t(type >= 0 && type < TYPE_COUNT ? type : Light::UNKNOWN)),
               ownSenderTag);
    }
    show(ies, iesText, iesID);
}

void LightEditor::ShowTypeParameters(std::int32_t type)
{
    const bool point = type == Light::POINT;
    const bool directional = type == Light::DIRECTIONAL;
    // Whatever is neither point nor directional counts as a spot here, including environment
    // lights and UNKNOWN. A point light thus shows attenuation alone, a directional light none of
    // the four fields, and the rest show all four.
    const bool spotLike = !point && !directional;
    const std::pair<const ParameterID*, bool> shown[] = {
        {&angleID, spotLike}, {&exponentID, spotLike}, {&attenuationID, !directional}, {&iesID, spotLike}};
    for (const auto& [id, on] : shown)
        PostGui(NewEvent<Event::GUI_PARAM_SHOW>(GUIParamInfo(*id, CONTROL_TEXT), std::uint8_t(on ? 1 : 0)));
}

// ---- the ancestor index ----------------------------------------------------------------------------

void LightEditor::IndexLight(std::uint32_t lightID)
{
    // Expects a light that has no entry yet, or whose old one was removed with UnindexLight: the
    // links are only added, so those to former ancestors would remain. For light 12 below node 5
    // below node 2, lightAncestors[12] becomes {5, 2}, and ancestorLights gets 12 under both 5 and
    // 2.
    if (lightID == NODE_ID_NONE || !scene) return;
    CountedPtr<SceneNode> node = scene->GetNode(lightID);
    if (!node) return;
    std::unordered_set<std::uint32_t> ancestors;
    std::uint32_t parent = node->parentID.load();
    // A parent chain never holds more nodes than the table; the bound keeps a broken chain from looping.
    for (std::size_t steps = scene->GetNodeTableSize(); parent != NODE_ID_NONE && steps > 0; --steps) {
        CountedPtr<SceneNode> up = scene->GetNode(parent);
        // The walk stops at a parent that is not in the scene, before recording it, and at one
        // already visited.
        if (!up || !ancestors.insert(parent).second) break;
        parent = up->parentID.load();
    }
    for (std::uint32_t ancestor : ancestors) ancestorLights[ancestor].insert(lightID);
    // A light without a parent still gets an entry, with an empty set. GetAffectedLights
    // recognizes a light by this entry.
    lightAncestors[lightID] = std::move(ancestors);
}

void LightEditor::UnindexLight(std::uint32_t lightID)
{
    // Works from the stored ancestors and not from the scene, so it gives the right result after
    // the node has been removed or moved. An ID that is not indexed is ignored, which lets the
    // removal event pass any node.
    const auto entry = lightAncestors.find(lightID);
    if (entry == lightAncestors.end()) return;
    for (std::uint32_t ancestor : entry->second) {
        const auto lights = ancestorLights.find(ancestor);
        if (lights == ancestorLights.end()) continue;
        lights->second.erase(lightID);
        // Dropping empty sets keeps nodes without lights below them from piling up in the map.
        if (lights->second.empty()) ancestorLights.erase(lights);
    }
    // Has to follow the loop, which still reads the set held by this entry.
    lightAncestors.erase(entry);
}

// Answers from the index alone: the node itself if it is a light, then the lights below it. With
// light 12 below node 5, asking for 5 gives {12}, and asking for 12 gives 12 and any lights
// beneath it.
std::vector<std::uint32_t> LightEditor::GetAffectedLights(std::uint32_t nodeID) const
{
    std::vector<std::uint32_t> lights;
    if (lightAncestors.count(nodeID)) lights.push_back(nodeID);
    if (const auto below = ancestorLights.find(nodeID); below != ancestorLights.end())
        lights.insert(lights.end(), below->second.begin(), below->second.end());
    return lights;
}

std::vector<std::uint32_t> LightEditor::ReindexLights(std::uint32_t nodeID)
{
    // The old index still finds the right lights, since moving a node changes what is above it but
    // not what is below it. The list is a copy because the loop changes the very sets it was taken
    // from.
    const std::vector<std::uint32_t> lights = GetAffectedLights(nodeID);
    for (std::uint32_t light : lights) {
        UnindexLight(light);
        IndexLight(light);
    }
    return lights;
}

// ---- events ----------------------------------------------------------------------------------------

void LightEditor::processEvent(Event* event)
{
    // The base class goes first, so the scene and its ID are read below as it leaves them.
    SceneModule::processEvent(event);
    if (event->type == Event::PARAM_CHANGED) {
        const auto& change = PayloadOf<Event::PARAM_CHANGED>(*event);
        // Skips the editor's own writes. Otherwise a text put in a field by ShowLight would be
        // treated as an edit and sent to the light.
        if (change.sender != ownSenderTag) OnParamChanged(change.id, change.value);
        return;
    }
    switch (event->type) {
    case Event::SCENE_CREATED:
        // The first scene that came, taken while the editor waited for one.
        if (GetSceneID() != shownSceneID) {
            shownSceneID = GetSceneID();
            UpdateLightList();
        }
        break;
    case Event::SCENE_NODE_ADDED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_ADDED>(*event);
        if (p.sceneID != GetSceneID() || !scene) break;
        if (CountedPtr<SceneNode> light = GetLightNode(*scene, p.nodeID)) {
            IndexLight(p.nodeID);
            wxArrayString items;
            items.Add(MakeLightListItem(*light));
            SendListItems(LIST_ADD, items);
        }
        break;
    }
    case Event::SCENE_NODE_REMOVED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_REMOVED>(*event);
        if (p.sceneID != GetSceneID() || !scene) break;
        // The node's type is not asked for, since the node may already be gone. For a node that
        // was no light this does nothing, and the row is removed by its bare ID, without a name.
        UnindexLight(p.nodeID);
        wxArrayString items;
        items.Add(NodeIDText(p.nodeID));
        SendListItems(LIST_REMOVE, items);
        break;
    }
    case Event::SCENE_NODE_MOVED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_MOVED>(*event);
        if (p.sceneID != GetSceneID()) break;
        // A move gives the lights at and below the node new ancestors, and with them perhaps
        // another lit state, so their links are renewed before their rows are built.
        if (scene) SendListItems(LIST_UPDATE, ItemsOfLights(ReindexLights(p.nodeID)));
        LogHelper(wxString::Format("Moved NodeID: %lu ParentID: %lu SceneID: %lu", static_cast<unsigned long>(p.nodeID),
                                   static_cast<unsigned long>(p.parentID), static_cast<unsigned long>(p.sceneID)),
                  LOG_MESSAGE_LEVEL);
        break;
    }
    case Event::SCENE_NODE_NAME_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_NAME_CHANGED>(*event);
        if (p.sceneID != GetSceneID() || !scene) break;
        CountedPtr<SceneNode> light = GetLightNode(*scene, p.nodeID);
        if (!light) break;
        wxArrayString items;
        items.Add(MakeLightListItem(*light));
        SendListItems(LIST_UPDATE, items);
        const wxString newName = ReadLight(*light).name;
        if (p.nodeID == selectedLightID && newName != lightName) {
            lightName = newName;
            // With an empty sender this can come back to OnParamChanged, which finds the node
            // already named so and does not rename it again.
            SetOwn(lightNameID, newName, wxString());
            PostGui(NewEvent<Event::GUI_PARAM_REGISTER>(GUIParamInfo(lightNameID, CONTROL_TEXT), newName));
        }
        break;
    }
    case Event::SCENE_NODE_LIGHT_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_LIGHT_CHANGED>(*event);
        if (p.sceneID != GetSceneID() || !scene) break;
        CountedPtr<SceneNode> light = GetLightNode(*scene, p.nodeID);
        if (!light) break;
        wxArrayString items;
        items.Add(MakeLightListItem(*light));
        SendListItems(LIST_UPDATE, items);
        // Also runs after an edit made on the page. If the typed text differs from the way the
        // stored number is formatted, the field then takes the formatted text.
        if (p.nodeID == selectedLightID) ShowLight();
        break;
    }
    case Event::SCENE_NODE_ACTIVE_CHANGED: {
        const auto& p = PayloadOf<Event::SCENE_NODE_ACTIVE_CHANGED>(*event);
        if (p.sceneID != GetSceneID() || !scene) break;
        // Switching a group on or off can change whether the lights below it are lit, so their
        // rows are rebuilt too. For a node with no lights the list is empty and nothing is sent.
        const wxArrayString items = ItemsOfLights(GetAffectedLights(p.nodeID));
        if (!items.empty()) SendListItems(LIST_UPDATE, items);
        // The check box shows the light's own flag, so a change on an ancestor leaves the fields
        // alone.
        if (p.nodeID == selectedLightID) ShowLight();
        break;
    }
    default: break;
    }
}

void LightEditor::OnParamChanged(const ParameterID& id, const wxString& value)
{
    if (id == GetSceneParamID()) {
        if (GetSceneID() != shownSceneID) {
            shownSceneID = GetSceneID();
            UpdateLightList();
        }
        return;
    }
    if (id == lightListID) {
        std::int32_t action = -1, listed = 0;
        ReadListValue(value, action, listed);
        const std::uint32_t chosen = std::uint32_t(listed);
        // The selection is moved first, so the fields show the light even when the same click also
        // switches it.
        if (chosen != selectedLightID) {
            selectedLightID = chosen;
            ShowLight();
        }
        // Action 1 asks for a switch: "1,12 Lamp" selects light 12 and inverts its own flag. The
        // row is not updated here but when the scene reports the change.
        if (action == 1 && scene)
            if (CountedPtr<SceneNode> light = GetLightNode(*scene, chosen))
                scene->SetActive(chosen, light->active.load() ? 0 : 1, 0);
        return;
    }
    if (id == enabledID) {
        enabled = ParseBoolParam(value);
        if (CountedPtr<SceneNode> light = scene ? GetLightNode(*scene, selectedLightID) : CountedPtr<SceneNode>())
            if ((light->active.load() != 0) != enabled) scene->SetActive(selectedLightID, enabled ? 1 : 0, 0);
        return;
    }
    if (id == lightNameID) {
        if (CountedPtr<SceneNode> light = scene ? GetLightNode(*scene, selectedLightID) : CountedPtr<SceneNode>())
            if (ReadLight(*light).name != value) scene->Rename(selectedLightID, value);
        return;
    }
    if (id == diffuseID || id == angleID || id == exponentID || id == attenuationID || id == typeID || id == iesID)
        EditLightField(id, value);
}

void LightEditor::EditLightField(const ParameterID& id, const wxString& value)
{
    if (id == typeID) {
        // A text that names no type is refused: the light keeps its type and the box shows it again.
        std::int32_t type = lightTypeIndex;
        if (!ParseIntParam(value, typeID, type)) {
            SetOwn(typeID, TypeItem(lightTypeIndex), ownSenderTag);
            return;
        }
        if (type < 0 || type >= TYPE_COUNT) {
            LogHelper(wxString::Format("<Param>Invalid parameter type (INT)%s: no light type %i", typeID.ToString(), type),
                      LOG_ERROR);
            SetOwn(typeID, TypeItem(lightTypeIndex), ownSenderTag);
            return;
        }
        // The box already shows the choice, so what remains is to switch the visible fields and
        // the image. As lightTypeIndex is set here, ShowLight later finds the type unchanged and
        // does not repeat this.
        if (type != lightTypeIndex) {
            lightTypeIndex = type;
            ShowTypeParameters(type);
            SetOwn(lightViewID, LightTypeImageName(std::uint32_t(type)), wxString());
        }
    } else if (id == diffuseID) {
        diffuse = value;
    } else if (id == angleID) {
        angle = value;
    } else if (id == exponentID) {
        exponent = value;
    } else if (id == attenuationID) {
        attenuation = value;
    } else if (id == iesID) {
        ies = value;
    }

    // Without a selected light the typed text stays in the member copy and nothing is written to
    // the scene.
    CountedPtr<SceneNode> node = scene ? GetLightNode(*scene, selectedLightID) : CountedPtr<SceneNode>();
    if (!node) return;
    const Light current = ReadLight(*node).light;
    // The edit starts from the light's present values, so the fields not being edited keep what
    // the scene holds and not what the page shows.
    Light edited = current;
    edited.type = Light::LIGHT_TYPE(lightTypeIndex);
    if (id == diffuseID) {
        float colour[4];
        // The colour is replaced as a whole or not at all; a text that does not parse into four
        // numbers leaves it as it was. Attenuation below works the same way with three.
        if (ParseVectorParam(value, id, colour, 4)) edited.diffuse = {colour[0], colour[1], colour[2], colour[3]};
    } else if (id == angleID) {
        ParseFloatParam(value, id, edited.angle);
    } else if (id == exponentID) {
        ParseFloatParam(value, id, edited.exponent);
    } else if (id == attenuationID) {
        float coefficients[3];
        if (ParseVectorParam(value, id, coefficients, 3))
            edited.attenuation = {coefficients[0], coefficients[1], coefficients[2]};
    } else if (id == iesID) {
        edited.name = value;
    }
    // An edit that changes nothing, such as a colour text that was refused, does not reach the
    // scene.
    if (!LightsEqual(edited, current)) scene->SetLight(selectedLightID, edited);
}

}  // namespace KELO
