/*
 * Builds combo box items from the nodes of one scene and carries the user's filter choices between
 * the control and its popup. RefreshList and SetValue format their items the same way, so a listed
 * node and a shown one read alike. The popup gets the type mask and the "Auto from node" flag
 * packed into one number, and Apply unpacks it into the control's setters.
 */
#include "gui/controls/nodeidcontrol.h"

#include "base/rwlock.h"
#include "kernel/params/idtext.h"
#include "scene/nodeid.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <iterator>
#include <vector>

namespace KELO {

wxIMPLEMENT_DYNAMIC_CLASS(NodeIDControl, wxComboBox);

namespace {

const char* const NODE_TYPE_NAMES[] = {"Assembly", "Root",  "Camera",     "Geometry",   "Light",
                                       "LOD",      "Switch", "Background", "SoundSource"};

// Returns a copy made under the node's read lock, so the caller can use the name once the lock is
// released.
wxString NameOf(SceneNode& node)
{
    ReadLockGuard guard(node);
    return node.name;
}

// The order matters: the nine types stand for bits 0 to 8 and the last label for bit 9, which the
// shifts by 9 rely on.
std::vector<wxString> PopupLabels()
{
    std::vector<wxString> labels(std::begin(NODE_TYPE_NAMES), std::end(NODE_TYPE_NAMES));
    labels.emplace_back("Auto from node");
    return labels;
}

}  // namespace

// ---- NodeIDDetailPopup -----------------------------------------------------------------------------

NodeIDDetailPopup::NodeIDDetailPopup(NodeIDControl* owner, std::uint32_t typeMask, std::uint32_t autoFromNode)
    : IDDetailPopup(owner, PopupLabels(), (typeMask & NodeIDControl::ALL_NODE_TYPES) | ((autoFromNode & 1u) << 9)),
      control(owner)
{
}

// With bits 516, the mask becomes 4 (Camera alone) and the flag 1. The new mask shows only when
// the list is next refilled.
void NodeIDDetailPopup::Apply(std::uint32_t bits)
{
    control->SetNodeTypeMask(bits & NodeIDControl::ALL_NODE_TYPES);
    control->SetAutoFromNode((bits >> 9) & 1u);
}

// ---- NodeIDControl ---------------------------------------------------------------------------------

NodeIDControl::NodeIDControl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position, const wxSize& size,
                             long style, const wxString& name)
    : IDComboBox(parent, id, value, position, size, style, name)
{
}

NodeIDControl::~NodeIDControl() = default;

void NodeIDControl::BindEvents(const ControlContext& newContext)
{
    IDComboBox::BindEvents(newContext);
    Bind(wxEVT_COMBOBOX, &NodeIDControl::OnUserValue, this);
    Bind(wxEVT_TEXT_ENTER, &NodeIDControl::OnUserValue, this);
}

wxString NodeIDControl::FormatItem(std::uint32_t id, const wxString& name) { return FormatIDItem(id, name); }

wxString NodeIDControl::GetItemText(std::uint32_t id) const
{
    // The counted pointers hold the scene and the node while the name is read.
    if (context.scenes)
        if (const CountedPtr<Scene> scene = context.scenes->GetScene(sceneID))
            if (const CountedPtr<SceneNode> node = scene->GetNode(id)) return FormatItem(id, NameOf(*node));
    return FormatItem(id, NONE_NODE_NAME);
}

void NodeIDControl::SetValue(const wxString& text)
{
    if (text.empty()) return;
    const std::optional<std::uint32_t> id = ReadLeadingID(text);
    if (!id) return;
    // Only the number of the given text counts; the name is looked up afresh.
    ShowItem(*id, GetItemText(*id));
}

void NodeIDControl::SetAutoFromNode(std::uint32_t flag)
{
    // Only bit 0 decides: going from 0 to 2 is stored silently, from 2 to 3 posts 1.
    const bool changed = ((flag ^ autoFromNode) & 1u) != 0;
    autoFromNode = flag;
    if (changed) PostControlParamChanged(context, *this, wxString::Format("AutoFromNodeMode %i", int(flag & 1u)));
}

void NodeIDControl::RefreshList()
{
    const std::optional<std::uint32_t> current = CurrentID();
    wxArrayString items;
    items.Add(GetItemText(NODE_ID_NONE));
    // Index 0 is the item for no node; it stays selected when the current ID is not among the
    // listed nodes.
    int selection = 0;
    if (context.scenes)
        if (const CountedPtr<Scene> scene = context.scenes->GetScene(sceneID)) {
            std::vector<CountedPtr<SceneNode>> nodes;
            scene->GetNodesByTypeMask(nodeTypeMask, nodes);
            for (const CountedPtr<SceneNode>& node : nodes) {
                const std::uint32_t id = node->id.load();
                // The size before Add is the index this item is about to get.
                if (current && id == *current) selection = int(items.size());
                items.Add(FormatItem(id, NameOf(*node)));
            }
        }
    ReplaceItems(items, selection);
}

IDDetailPopup* NodeIDControl::MakePopup() { return new NodeIDDetailPopup(this, nodeTypeMask, autoFromNode); }

}  // namespace KELO
