#pragma once
// Drop targets of parameter controls: scene nodes dragged from the scene tree and materials dragged
// from material lists set the control's parameter (and the module's "sceneID") through PARAM_SET, so
// the values pass through the registry like any other set.
//
//   SceneIDDropTarget      scene ID control: the scene of a dropped material or of dropped nodes
//   NodeIDDropTarget       node ID control: the first dropped node, when the control lists its kind
//   ListControlDropTarget  "materialList": the material of a dropped geometry or background node;
//                          "lightList": a dropped light node
//
// A drop that would change nothing (a none ID, a node or material that is not there, a node of another
// kind) is refused.

#include "gui/params/guienvironment.h"
#include "kernel/params/parameterid.h"

#include <wx/dnd.h>

#include <cstddef>

class wxCustomDataObject;

namespace KELO {

class NodeIDControl;

class ParamDropTarget : public wxDropTarget {
public:
    enum Format : int {
        FORMAT_MATERIAL = 4,
        FORMAT_SCENE_NODES = 8,
    };
    ParamDropTarget(wxWindow* control, int formats, const ParameterID& parameter, GUIEnvironment::KernelSource kernel);

    // Anything of an accepted format may be dropped; what it holds is looked at when it lands.
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;

    // What a drop of these bytes in that format does: the result, none when it is refused.
    virtual wxDragResult DropData(const wxString& format, const void* bytes, std::size_t length, wxDragResult suggested) = 0;

    const ParameterID& GetParameter() const { return parameter; }

protected:
    // The module's "sceneID" parameter: the control's parameter renamed.
    ParameterID SceneParameter() const;
    void PostSet(const ParameterID& id, const wxString& value) const;
    Kernel* GetKernel() const { return kernel ? kernel() : nullptr; }

    wxWindow* control;
    ParameterID parameter;
    GUIEnvironment::KernelSource kernel;

private:
    wxCustomDataObject* materials = nullptr;   // owned by the composite data object
    wxCustomDataObject* sceneNodes = nullptr;
};

}  // namespace KELO

class SceneIDDropTarget : public KELO::ParamDropTarget {
public:
    SceneIDDropTarget(wxWindow* control, const KELO::ParameterID& parameter, KELO::GUIEnvironment::KernelSource kernel);
    wxDragResult DropData(const wxString& format, const void* bytes, std::size_t length, wxDragResult suggested) override;
};

class NodeIDDropTarget : public KELO::ParamDropTarget {
public:
    NodeIDDropTarget(KELO::NodeIDControl* control, const KELO::ParameterID& parameter, KELO::GUIEnvironment::KernelSource kernel);
    wxDragResult DropData(const wxString& format, const void* bytes, std::size_t length, wxDragResult suggested) override;

private:
    KELO::NodeIDControl* nodeControl;
};

class ListControlDropTarget : public KELO::ParamDropTarget {
public:
    ListControlDropTarget(wxWindow* control, const KELO::ParameterID& parameter, KELO::GUIEnvironment::KernelSource kernel);
    wxDragResult DropData(const wxString& format, const void* bytes, std::size_t length, wxDragResult suggested) override;
};
