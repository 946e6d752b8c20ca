#include "iocsb/deltagenvariantparser.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/scenerequests.h"
#include "scene/nodeid.h"
#include "scene/scene.h"
#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantmaterial.h"
#include "scene/variants/variantset.h"

#include <wx/stream.h>
#include <wx/xml/xml.h>

#include <utility>

namespace KELO {

namespace {

const char* const ACTION_TYPES[] = {"component", "stateObject", "switch", "camera", "cameraFov", "appearance"};

// The child elements of a node in document order; text and comments between them are not children.
template <class Visit> void ForEachElement(const wxXmlNode& node, Visit&& visit)
{
    for (const wxXmlNode* child = node.GetChildren(); child; child = child->GetNext())
        if (child->GetType() == wxXML_ELEMENT_NODE) visit(*child);
}

wxString TextOf(const wxXmlNode& element)
{
    const wxXmlNode* first = element.GetChildren();
    return first ? first->GetContent() : wxString();
}

void Warn(const wxString& text) { LogHelper("<DeltaGenVariantParser>" + text, LOG_WARNING); }

}  // namespace

DeltaGenVariantParser::DeltaGenVariantParser(wxInputStream& stream, std::uint16_t sceneID_, CountedPtr<Scene> scene_,
                                             Post post_)
    : document(std::make_unique<wxXmlDocument>()), sceneID(sceneID_), scene(std::move(scene_)), post(std::move(post_))
{
    document->Load(stream, "UTF-8");   // a failure leaves the document without a root; wx logs the reason
}

DeltaGenVariantParser::~DeltaGenVariantParser() = default;

const wxXmlNode* DeltaGenVariantParser::FindChild(const wxXmlNode& node, const wxString& name)
{
    for (const wxXmlNode* child = node.GetChildren(); child; child = child->GetNext())
        if (child->GetType() == wxXML_ELEMENT_NODE && child->GetName() == name) return child;
    return nullptr;
}

wxString DeltaGenVariantParser::GetChildText(const wxXmlNode& node, const wxString& name)
{
    const wxXmlNode* child = FindChild(node, name);
    return child ? TextOf(*child) : wxString();
}

wxString DeltaGenVariantParser::GetAttribute(const wxXmlNode& node, const wxString& name)
{
    return node.GetAttribute(name, wxString());
}

bool DeltaGenVariantParser::Parse()
{
    const wxXmlNode* root = document->IsOk() ? document->GetRoot() : nullptr;
    if (!root || root->GetName() != "stateMachine") {
        LogHelper("<DeltaGenVariantParser>File is not DeltaGen variant.", LOG_ERROR);
        return false;
    }
    links.clear();
    // Sets name other engines, "variant" engines among them: they are read once all others are known.
    std::vector<const wxXmlNode*> sets;
    ForEachElement(*root, [&](const wxXmlNode& child) {
        const wxString name = child.GetName();
        if (name == "version") {
            LogHelper("<DeltaGenVariantParser>File version: " + TextOf(child), LOG_MESSAGE_LEVEL);
        } else if (name == "stateEngine") {
            const wxString autoType = GetAttribute(child, "autoType");
            if (autoType == "geometry" || autoType == "component") ParseVariant(child, Kind::GEOMETRY);
            else if (autoType == "material") ParseVariant(child, Kind::MATERIAL);
            else if (autoType == "camera") ParseVariant(child, Kind::CAMERA);
            else if (autoType == "snapshot" || autoType == "batch") sets.push_back(&child);
            else if (autoType == "variant") ParseVariant(child, Kind::LINK);
            else Warn("Unknown autoType: " + autoType);
        } else if (name != "gui" && name != "groups") {
            Warn("Unknown node: " + name);
        }
    });
    for (const wxXmlNode* set : sets) ParseVariant(*set, Kind::SET);
    return true;
}

void DeltaGenVariantParser::ParseVariant(const wxXmlNode& engine, Kind kind)
{
    const wxXmlNode* stateObject = FindChild(engine, "stateObject");
    if (!stateObject) {
        LogHelper("<DeltaGenVariantParser>Missing stateObject.", LOG_ERROR);
        return;
    }
    const wxString name = GetAttribute(*stateObject, "name");
    CountedPtr<Variant> variant;
    switch (kind) {
    case Kind::GEOMETRY: variant = MakeCounted<VariantGeometry>(NODE_ID_NONE, name); break;
    case Kind::MATERIAL: variant = MakeCounted<VariantMaterial>(NODE_ID_NONE, name); break;
    case Kind::CAMERA: variant = MakeCounted<VariantCamera>(NODE_ID_NONE, name); break;
    case Kind::SET:
    case Kind::LINK: variant = MakeCounted<VariantSet>(NODE_ID_NONE, name); break;
    }
    std::size_t link = 0;
    if (kind == Kind::LINK) {
        link = links.size();
        links.push_back({name, {}, {}});
    }

    wxString activeName;
    ForEachElement(*stateObject, [&](const wxXmlNode& child) {
        const wxString childName = child.GetName();
        if (childName == "state") variant->AddState(TextOf(child), -1);
        else if (childName == "activeState") activeName = TextOf(child);
        else if (childName != "description" && childName != "group") Warn("Unknown node: " + childName);
    });
    variant->activeState = variant->GetStateIndex(activeName);
    if (kind != Kind::LINK) post(Event::CreateSceneVariantAdd(sceneID, CountedPtr<Variant>(variant->Clone())));

    // Each condition pairs an action list with the state in which it acts.
    std::vector<std::pair<wxString, wxString>> conditions;
    ForEachElement(engine, [&](const wxXmlNode& child) {
        if (child.GetName() != "condition") return;
        wxString state;
        if (const wxXmlNode* stateCondition = FindChild(child, "stateCondition")) {
            state = GetChildText(*stateCondition, "state");
            const wxString stateObjectName = GetChildText(*stateCondition, "stateObjectName");
            if (stateObjectName != name) Warn("Unknown stateObjectName: " + stateObjectName);
        }
        conditions.emplace_back(GetChildText(child, "actionListName"), state);
    });

    ForEachElement(engine, [&](const wxXmlNode& actionList) {
        if (actionList.GetName() != "actionList") return;
        const wxString listName = GetAttribute(actionList, "name");
        for (const auto& condition : conditions) {
            if (condition.first != listName) continue;
            const wxString& state = condition.second;
            ForEachElement(actionList, [&](const wxXmlNode& action) {
                if (action.GetName() != "action") return Warn("Unknown actionList child: " + action.GetName());
                const wxString type = GetAttribute(action, "type");
                if (std::find(std::begin(ACTION_TYPES), std::end(ACTION_TYPES), type) == std::end(ACTION_TYPES))
                    return Warn("Unknown action type: " + type);
                wxString value = GetChildText(action, "value");
                wxString actor = GetChildText(action, "actor");
                switch (kind) {
                case Kind::LINK:
                    links[link].states.push_back(state);
                    links[link].values.push_back(value);
                    return;
                case Kind::SET: {
                    // A set member that is a "variant" engine is a switch node of that name, in the state the
                    // engine's actions give for the value; any other member is a variant.
                    const auto found = std::find_if(links.begin(), links.end(),
                                                    [&](const VariantSetLink& l) { return l.name == actor; });
                    if (found != links.end()) {
                        actor = "S:" + actor;
                        const auto at = std::find(found->states.begin(), found->states.end(), value);
                        if (at != found->states.end()) value = found->values[std::size_t(at - found->states.begin())];
                    } else {
                        actor = "V:" + actor;
                    }
                    break;
                }
                case Kind::CAMERA:
                    if (type == "cameraFov") value = "FOV: " + value;
                    break;
                case Kind::GEOMETRY:
                case Kind::MATERIAL: break;
                }
                post(NewSceneVariantDetailStateSetEvent(sceneID, name, state, actor, value));
            });
        }
    });
}

}  // namespace KELO
