/*
 * Turns a "stateMachine" XML document into requests handed to the caller's post function. The
 * constructor gathers and checks the bytes and builds the tree; Parse then sorts the engines by
 * their autoType, bounds the work they would cause and runs ParseVariant on each. Sets come last
 * because their actions are translated through the links table, which "variant" engines fill as
 * they are parsed. Nothing is posted until the whole file has passed its bounds, so a refused file
 * leaves no partial result.
 */
#include "iocsb/deltagenvariantparser.h"

#include "base/text/xmlbounds.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "kernel/events/scenerequests.h"
#include "scene/nodeid.h"
#include "scene/scene.h"
#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantmaterial.h"
#include "scene/variants/variantset.h"

#include <wx/mstream.h>
#include <wx/stream.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace KELO {

namespace {

// The accepted values of an action's "type" attribute; an action with another type is warned about
// and skipped. Of these only "cameraFov" changes what is posted, and only in a camera engine.
const char* const ACTION_TYPES[] = {"component", "stateObject", "switch", "camera", "cameraFov", "appearance"};

// The child elements of a node in document order; text and comments between them are not children.
template <class Visit> void ForEachElement(const wxXmlNode& node, Visit&& visit)
{
    for (const wxXmlNode* child = node.GetChildren(); child; child = child->GetNext())
        if (child->GetType() == wxXML_ELEMENT_NODE) visit(*child);
}

wxString TextOf(const wxXmlNode& element)
{
    // Only the first child node counts: "a<!-- x -->b" gives "a".
    const wxXmlNode* first = element.GetChildren();
    return first ? first->GetContent() : wxString();
}

void Warn(const wxString& text) { LogHelper("<DeltaGenVariantParser>" + text, LOG_WARNING); }

void Refuse(const wxString& why) { LogHelper("<DeltaGenVariantParser>File refused: " + why, LOG_ERROR); }

}  // namespace

DeltaGenVariantParser::DeltaGenVariantParser(wxInputStream& stream, std::uint16_t sceneID_, CountedPtr<Scene> scene_,
                                             Post post_)
    : document(std::make_unique<wxXmlDocument>()), sceneID(sceneID_), scene(std::move(scene_)), post(std::move(post_))
{
    std::string bytes;
    XmlBoundsCheck check{DeltaGenVariantParser::MAX_DEPTH, DeltaGenVariantParser::MAX_TOKEN_BYTES};
    char buffer[65536];
    // The loop ends with a read of zero bytes, which is passed on as the final check, so even an
    // empty stream is checked once. Each round checks everything gathered so far, and a problem
    // stops the reading before the rest of the stream is taken into memory.
    for (bool final = false; !final;) {
        const std::size_t got = stream.Read(buffer, sizeof(buffer)).LastRead();
        bytes.append(buffer, got);
        final = got == 0;
        if (const wxString problem = check.Check(bytes, final); !problem.empty()) {
            Refuse(problem);
            // Makes Parse return false without logging a second reason.
            refused = true;
            return;
        }
    }
    // The memory stream reads from bytes without copying them, so bytes must outlive the Load
    // call.
    wxMemoryInputStream memory(bytes.data(), bytes.size());
    document->Load(memory, "UTF-8");   // a failure leaves the document without a root; wx logs the reason
}

// Defined here, where wxXmlDocument is complete: the header only declares it, and the unique_ptr
// needs the full type to delete it.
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
    // A missing element and an empty one look the same to the caller.
    return child ? TextOf(*child) : wxString();
}

wxString DeltaGenVariantParser::GetAttribute(const wxXmlNode& node, const wxString& name)
{
    return node.GetAttribute(name, wxString());
}

bool DeltaGenVariantParser::Parse()
{
    if (refused) return false;
    const wxXmlNode* root = document->IsOk() ? document->GetRoot() : nullptr;
    if (!root || root->GetName() != "stateMachine") {
        LogHelper("<DeltaGenVariantParser>File is not DeltaGen variant.", LOG_ERROR);
        return false;
    }
    // A repeated call starts with no links, but posts all its requests again.
    links.clear();
    linkByName.clear();
    // Sets name other engines, "variant" engines among them: they are read once all others are known.
    std::vector<std::pair<const wxXmlNode*, Kind>> engines, sets;
    // The collected pointers refer to nodes owned by the document, which stays unchanged while
    // they are in use.
    ForEachElement(*root, [&](const wxXmlNode& child) {
        const wxString name = child.GetName();
        if (name == "version") {
            LogHelper("<DeltaGenVariantParser>File version: " + TextOf(child), LOG_MESSAGE_LEVEL);
        } else if (name == "stateEngine") {
            const wxString autoType = GetAttribute(child, "autoType");
            if (autoType == "geometry" || autoType == "component") engines.emplace_back(&child, Kind::GEOMETRY);
            else if (autoType == "material") engines.emplace_back(&child, Kind::MATERIAL);
            else if (autoType == "camera") engines.emplace_back(&child, Kind::CAMERA);
            else if (autoType == "snapshot" || autoType == "batch") sets.emplace_back(&child, Kind::SET);
            else if (autoType == "variant") engines.emplace_back(&child, Kind::LINK);
            else Warn("Unknown autoType: " + autoType);
        } else if (name != "gui" && name != "groups") {
            Warn("Unknown node: " + name);
        }
    });
    // Document order is kept within each group: snapshot, geometry, variant is parsed as geometry,
    // variant, snapshot.
    engines.insert(engines.end(), sets.begin(), sets.end());
    std::uint64_t details = 0;
    // The sum is held at MAX_DETAILS + 1, so it cannot wrap however many engines there are, and
    // still tells exactly 250000 details (accepted) from more (refused).
    for (const auto& engine : engines) details = std::min(details + CountDetails(*engine.first), MAX_DETAILS + 1);
    if (details > MAX_DETAILS) {
        Refuse(wxString::Format("its conditions and actions make more than %llu state details.",
                                static_cast<unsigned long long>(MAX_DETAILS)));
        return false;
    }
    for (const auto& engine : engines) ParseVariant(*engine.first, engine.second);
    return true;
}

// Multiplies, per action list, the conditions naming it by its child elements: two conditions on a
// list of three actions make 6. This is an upper bound, since "variant" engines are counted
// although they post no details. It must follow the matching in ParseVariant, or the bound no
// longer covers what is posted.
std::uint64_t DeltaGenVariantParser::CountDetails(const wxXmlNode& engine)
{
    // ParseVariant skips such an engine, so it costs nothing.
    if (!FindChild(engine, "stateObject")) return 0;
    std::map<wxString, std::uint64_t> conditions;   // per action list name
    ForEachElement(engine, [&](const wxXmlNode& child) {
        if (child.GetName() == "condition") ++conditions[GetChildText(child, "actionListName")];
    });
    std::uint64_t details = 0;
    ForEachElement(engine, [&](const wxXmlNode& actionList) {
        if (actionList.GetName() != "actionList") return;
        const auto named = conditions.find(GetAttribute(actionList, "name"));
        if (named == conditions.end()) return;
        // Both factors are capped at 250001 before they are multiplied, so the product fits easily
        // into 64 bits.
        std::uint64_t actions = 0;
        ForEachElement(actionList, [&](const wxXmlNode&) { ++actions; });
        // Past the bound the count only needs to stay past it.
        details = std::min(details + std::min(named->second, MAX_DETAILS + 1) * std::min(actions, MAX_DETAILS + 1),
                           MAX_DETAILS + 1);
    });
    return details;
}

// Works in three passes: the state object gives the variant and its states, the conditions are
// gathered by list name, then the action lists are replayed once per condition. Gathering first
// lets a condition stand after the list it names. With conditions A and B on a list of actions x
// and y, the order is A/x, A/y, B/x, B/y.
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
    // An index, not a reference: links may reallocate when a later engine is added.
    std::size_t link = 0;
    if (kind == Kind::LINK) {
        link = links.size();
        links.push_back({name, {}});
        linkByName.emplace(name, link);   // a later engine of the same name does not replace the first
    }

    // Resolved to an index only after the loop, because activeState may stand before the states it
    // chooses from.
    wxString activeName;
    ForEachElement(*stateObject, [&](const wxXmlNode& child) {
        const wxString childName = child.GetName();
        if (childName == "state") variant->AddState(TextOf(child), -1);
        else if (childName == "activeState") activeName = TextOf(child);
        else if (childName != "description" && childName != "group") Warn("Unknown node: " + childName);
    });
    variant->activeState = variant->GetStateIndex(activeName);
    // Goes out before the details below, which refer to the variant by name. A link's variant
    // serves only to read its states and is dropped.
    if (kind != Kind::LINK) post(Event::CreateSceneVariantAdd(sceneID, CountedPtr<Variant>(variant->Clone())));

    // Each condition pairs an action list with the state in which it acts: per list name, the states of
    // the conditions that name it, in document order.
    std::map<wxString, std::vector<wxString>> conditions;
    ForEachElement(engine, [&](const wxXmlNode& child) {
        if (child.GetName() != "condition") return;
        // Stays empty without a stateCondition; the condition is still recorded and its actions
        // still run.
        wxString state;
        if (const wxXmlNode* stateCondition = FindChild(child, "stateCondition")) {
            state = GetChildText(*stateCondition, "state");
            const wxString stateObjectName = GetChildText(*stateCondition, "stateObjectName");
            // Only a warning: the condition is applied to this engine all the same.
            if (stateObjectName != name) Warn("Unknown stateObjectName: " + stateObjectName);
        }
        // Repeated pairs are kept, so the same condition given twice posts its details twice, as
        // CountDetails reckons.
        conditions[GetChildText(child, "actionListName")].push_back(state);
    });

    ForEachElement(engine, [&](const wxXmlNode& actionList) {
        if (actionList.GetName() != "actionList") return;
        const auto named = conditions.find(GetAttribute(actionList, "name"));
        if (named == conditions.end()) return;
        for (const wxString& state : named->second) {
            ForEachElement(actionList, [&](const wxXmlNode& action) {
                // Returning leaves only this element; the list goes on with the next one. Since
                // the list is replayed per condition, the warning repeats for each.
                if (action.GetName() != "action") return Warn("Unknown actionList child: " + action.GetName());
                const wxString type = GetAttribute(action, "type");
                if (std::find(std::begin(ACTION_TYPES), std::end(ACTION_TYPES), type) == std::end(ACTION_TYPES))
                    return Warn("Unknown action type: " + type);
                wxString value = GetChildText(action, "value");
                wxString actor = GetChildText(action, "actor");
                switch (kind) {
                case Kind::LINK:
                    links[link].values.emplace(state, value);   // the first action for a state gives its value
                    return;
                case Kind::SET: {
                    // A set member that is a "variant" engine is a switch node of that name, in the state the
                    // engine's actions give for the value; any other member is a variant.
                    if (const auto found = linkByName.find(actor); found != linkByName.end()) {
                        // If link "Door" maps state "open" to "2", a set action with actor "Door"
                        // and value "open" posts "S:Door" with "2". A value the link does not know
                        // is posted unchanged.
                        actor = "S:" + actor;
                        const auto& values = links[found->second].values;
                        if (const auto at = values.find(value); at != values.end()) value = at->second;
                    } else {
                        actor = "V:" + actor;
                    }
                    break;
                }
                case Kind::CAMERA:
                    // A field of view travels as a marked value, 45 becoming "FOV: 45"; other
                    // camera actions keep theirs as it stands.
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
