/*
 * Builds the whole variants document in memory and saves it to the stream in one go at the end.
 * Write walks the scene's variants, opens a group for each and lets the variant's type decide what
 * fills it. Geometry variants, and the geometry members of variant sets, go through
 * AddNodeVariants, which puts a node's definition under the root the first time the node turns up
 * and a reference into the current set each time. The two parallel node lists carry that memory
 * from one variant to the next, and Write clears them before it starts.
 */
#include "iofhs/variantsxmlwriter.h"

#include "base/rwlock.h"
#include "scene/scene.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantmaterial.h"
#include "scene/variants/variantset.h"

#include <wx/stream.h>
#include <wx/xml/xml.h>

#include <algorithm>

namespace KELO {

namespace {

// Appends an element with its attributes in the order given (wxXmlNode keeps them in that order).
wxXmlNode* Append(wxXmlNode* parent, const wxString& name, std::initializer_list<std::pair<const char*, wxString>> attributes = {})
{
    // The raw pointer is owned by nobody until AddChild below hands it to the parent; the document
    // frees the whole tree through its root.
    wxXmlNode* element = new wxXmlNode(wxXML_ELEMENT_NODE, name);
    for (const auto& [key, value] : attributes) element->AddAttribute(key, value);
    // AddChild appends at the end; inserting at the front would reverse the document.
    parent->AddChild(element);
    return element;
}

// The hot key goes inside the new State, not beside it: the inner Append returns the State, which
// is the parent for the outer one.
void AddState(wxXmlNode* parent, const wxString& name)
{
    Append(Append(parent, "State", {{"name", name}}), "HotKey");
}

}  // namespace

wxXmlNode* VariantsXmlWriter::AddVariantSet(wxXmlNode* parent, const wxString& stateName)
{
    // The set's name is made unique because several variants may use the same state name.
    // References to states elsewhere keep the plain state name.
    wxXmlNode* set = Append(parent, "VariantSet",
                            {{"comment", wxString()}, {"default-viewpoint", wxString()}, {"name", uniqueNames.MakeUnique(stateName, 0)}});
    Append(set, "HotKey");
    wxXmlNode* animation = Append(set, "SequentialAnimation");
    animation->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxString(), "false"));
    Append(set, "Script");
    return set;
}

void VariantsXmlWriter::AddNodeVariants(wxXmlNode* root, wxXmlNode* set, const VariantGeometry& variant, const wxString& stateName)
{
    // The index is looked up once for all nodes. STATE_SHOW_ALL shows every node, and any other
    // negative index hides them all.
    const std::int64_t state = variant.GetStateIndex(stateName);
    for (std::size_t i = 0; i < variant.nodeIDs.size(); ++i) {
        const std::uint32_t nodeID = variant.nodeIDs[i];
        wxString name;
        // A node used by several states or variants is defined once. Later uses take the name
        // stored at the same position in nodeNames, so definition and references agree.
        const auto known = std::find(nodeIDs.begin(), nodeIDs.end(), nodeID);
        if (known == nodeIDs.end()) {
            const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
            if (node) {
                // The name is copied under the node's read lock, which is released before the XML
                // is built.
                ReadLockGuard guard(*node);
                name = node->name;
            } else {
                name = "<unknown>";
            }
            // Both lists must grow together, because the position found in nodeIDs is used to
            // index nodeNames.
            nodeIDs.push_back(nodeID);
            nodeNames.push_back(name);
            wxXmlNode* nodeVariant = Append(root, "NodeVariant", {{"base", name}, {"name", name}});
            Append(nodeVariant, "Default", {{"ref", "!Enable"}});
            for (const char* action : {"!Enable", "!Disable", "!Toggle"}) AddState(nodeVariant, action);
        } else {
            name = nodeNames[std::size_t(known - nodeIDs.begin())];
        }
        // GetNodeState is asked only for a real state index; the test for a negative index has to
        // come first.
        const bool shown = state == Variant::STATE_SHOW_ALL || (state >= 0 && variant.GetNodeState(state, i));
        Append(set, "NodeVariantRef", {{"state", shown ? "!Enable" : "!Disable"}, {"ref", name}});
    }
}

bool VariantsXmlWriter::Write()
{
    std::vector<CountedPtr<Variant>> variants;
    scene.GetVariants(variants);
    if (variants.empty()) return false;
    nodeIDs.clear();
    nodeNames.clear();

    wxXmlDocument document;
    // SetRoot gives the root to the document, so leaving the function on any path below frees the
    // tree.
    wxXmlNode* root = new wxXmlNode(wxXML_ELEMENT_NODE, "Variants");
    document.SetRoot(root);
    for (const CountedPtr<Variant>& variant : variants) {
        wxXmlNode* group = Append(root, "VariantGroup", {{"comment", wxString()}, {"name", variant->name}});
        switch (variant->type) {
        case Variant::VARIANT_GEOMETRY: {
            const auto& geometry = static_cast<const VariantGeometry&>(*variant);
            for (const wxString& state : geometry.stateNames) AddNodeVariants(root, AddVariantSet(group, state), geometry, state);
            break;
        }
        case Variant::VARIANT_MATERIAL: {
            const std::vector<wxString>& states = variant->stateNames;
            // Without states there is no default to name, and states.front() below would be
            // undefined. The variant keeps its empty group.
            if (states.empty()) break;
            wxXmlNode* material = Append(root, "MaterialVariant", {{"base", variant->name}, {"name", variant->name}});
            const std::int64_t active = variant->activeState;
            // The default is the active state if its index is in range, else the first. With
            // states Red and Blue, activeState 1 gives Blue, while -1 or 2 gives Red.
            Append(material, "Default", {{"ref", active >= 0 && active < std::int64_t(states.size()) ? states[std::size_t(active)] : states.front()}});
            for (const char* action : {"!Next", "!Next (Loop)", "!Previous", "!Previous (Loop)"}) AddState(material, action);
            for (const wxString& state : states) AddState(material, state);
            for (const wxString& state : states)
                Append(AddVariantSet(group, state), "MaterialVariantRef", {{"state", state}, {"ref", variant->name}});
            break;
        }
        case Variant::VARIANT_SET: {
            const auto& set = static_cast<const VariantSet&>(*variant);
            for (std::size_t i = 0; i < set.stateNames.size(); ++i) {
                wxXmlNode* element = AddVariantSet(group, set.stateNames[i]);
                // memberIDs and memberTypes are parallel lists; the loop ends with the shorter
                // one.
                for (std::size_t j = 0; j < set.memberIDs.size() && j < set.memberTypes.size(); ++j) {
                    if (set.memberTypes[j] != VariantSet::DETAIL_VARIANT) continue;
                    CountedPtr<Variant> member;
                    scene.GetVariant(member, static_cast<std::uint32_t>(set.memberIDs[j]));
                    // The type must be checked before the static_cast below, which checks nothing
                    // itself. Members that are gone or are not geometry variants add nothing to
                    // the set.
                    if (!member || member->type != Variant::VARIANT_GEOMETRY) continue;
                    // memberStates has a row per state of the set and a column per member. A
                    // missing row or column passes an empty state name on.
                    const wxString memberState = i < set.memberStates.size() && j < set.memberStates[i].size() ? set.memberStates[i][j] : wxString();
                    AddNodeVariants(root, element, static_cast<const VariantGeometry&>(*member), memberState);
                }
            }
            break;
        }
        default: break;   // camera variants: an empty group
        }
    }
    const bool saved = document.Save(stream, 2);
    // Flushed before the stream is asked for its state, so that a write error showing up only in
    // the flush also makes the result false.
    stream.Sync();
    return saved && stream.IsOk();
}

}  // namespace KELO
