#pragma once
// The scene graph window's visibility operations and node information, headless: showing and hiding
// the selected nodes, the isolated view, the state of the environment-probe menu items and the far
// distance of new probes, and the text of the "Info" pane. The window calls them on the GUI thread
// with its scene; the isolated view only computes the active flags, which the window posts as requests.

#include <wx/string.h>

#include <cstdint>
#include <vector>

namespace KELO {

class Scene;

namespace SceneGraphVisibility {

// Show/Hide (invert) and Show (set) on the listed nodes, in order; missing nodes are skipped.
void ShowHide(Scene& scene, const std::vector<std::uint32_t>& nodeIDs, bool set);
// Makes the listed nodes and every node below them active.
void ShowRecursive(Scene& scene, const std::vector<std::uint32_t>& nodeIDs);

struct ActiveChange {
    std::uint32_t nodeID;
    std::uint8_t active;

    bool operator==(const ActiveChange&) const = default;
};

// The isolated view: switched on, it shows the selected nodes (made active, with every ancestor, so
// that the walks reach them) and hides the rest of the tree (every other child of those ancestors is
// made inactive); the subtrees of the selected nodes stay as they are. Switched off, it gives every
// node it changed its former flag back.
class IsolatedView {
public:
    bool IsOn() const { return on; }
    // The flags to set, in node order: on with a selection that names a node of the scene, else off.
    // Nothing changes with nothing selected while the view is off.
    std::vector<ActiveChange> Toggle(const Scene& scene, const std::vector<std::uint32_t>& selection);

private:
    bool on = false;
    std::vector<ActiveChange> saved;   // the flags the nodes had before the view was switched on
};

// The check marks of the probe menu items: dynamic when every selected node has an enabled probe,
// static when every one has a static probe. With nothing selected (or no scene) neither is checked.
struct ProbeState {
    bool dynamic = false;
    bool isStatic = false;
};
ProbeState GetEnvironmentProbeState(const Scene* scene, const std::vector<std::uint32_t>& selection);

// The far distance of new probes: the diagonal of the scene's active bounds, 50000 for a scene
// without extent.
float ProbeFarDistance(const Scene& scene);

// The "Info" pane's text for the scene's own item (sceneItem) or a node's item: the scene's text; the
// node's text, with its geometry's bounds, extent and volume for a geometry node; or what is missing.
wxString InfoText(const Scene* scene, std::uint16_t sceneID, bool sceneItem, std::uint32_t nodeID);

}  // namespace SceneGraphVisibility
}  // namespace KELO
