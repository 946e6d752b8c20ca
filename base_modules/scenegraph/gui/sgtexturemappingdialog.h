#pragma once
// "Map Texture": the scene graph window's modeless dialog that gives a set of geometries new texture
// coordinates. Its top is a transform panel (the texture matrix, edited as the Transform pane edits a
// node's); below it the mapping kind (triplanar, planar, spherical), the plane of a planar mapping, a
// fit of the texture to the geometries' box and the texture's printed size at a DPI.
//
// Every change maps every geometry of the set again, off the GUI thread: the mappings go to the
// runner the window hands over (its serial geometry work), and when several changes queue up only
// the latest is computed. The dialog opens where it was last closed ("/SceneGraph/MapTexture/").

#include "base/countedptr.h"
#include "base/math/boundingbox.h"
#include "scenegraph/gui/sgdialogplace.h"
#include "scenegraph/gui/sgtransform.h"

#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class wxButton;
class wxComboBox;
class wxSpinCtrl;

namespace KELO {

class Kernel;
class Scene;
class SceneGraphWindow;

// Runs a job off the GUI thread, after the jobs handed over before it.
using GeometryWorkRunner = std::function<void(std::function<void()>)>;

// The texture matrix panel, which maps the geometries with its matrix.
class SceneGraphMapTexture : public SceneGraphTransformBase {
public:
    SceneGraphMapTexture(wxWindow* parent, CountedPtr<Scene> scene, std::vector<std::uint32_t> geometryIDs,
                         std::uint32_t materialID, Kernel* kernel, GeometryWorkRunner runner);

    // Maps every geometry with the kind, the plane and the matrix shown.
    void ApplyMatrix() override;
    // The matrix that maps the geometries' box onto the unit cube, shown and applied.
    void FitTexture();
    // The matrix that shows the common material's texture at its printed size at dpi, with scene
    // units in millimetres, shown and applied. Nothing without a common material, or when its texture
    // has no image.
    void UsePhysicalSize(int dpi);
    BoundingBox GetGeometryBounds() const;

    void SetMappingKind(std::int32_t kind) { mappingKind = kind; }
    void SetProjectionPlane(std::int32_t plane) { projectionPlane = plane; }
    std::int32_t GetMappingKind() const { return mappingKind; }
    std::int32_t GetProjectionPlane() const { return projectionPlane; }
    const std::vector<std::uint32_t>& GetGeometryIDs() const { return geometryIDs; }
    std::uint32_t GetMaterialID() const { return materialID; }

private:
    struct Pending;

    std::int32_t mappingKind = 0;
    std::int32_t projectionPlane = 2;
    CountedPtr<Scene> scene;
    std::vector<std::uint32_t> geometryIDs;
    std::uint32_t materialID;
    Kernel* kernel;
    std::weak_ptr<const void> kernelLife;
    GeometryWorkRunner runner;
    std::shared_ptr<Pending> pending;
};

class MapTexture : public wxDialog {
public:
    static constexpr wxWindowID ID_X_PLANE = 6055;
    static constexpr wxWindowID ID_Y_PLANE = 6056;
    static constexpr wxWindowID ID_Z_PLANE = 6057;
    static constexpr wxWindowID ID_FIT = 6058;
    static constexpr wxWindowID ID_PHYSICAL_SIZE = 6059;

    MapTexture(wxWindow* parent, wxWindowID id, CountedPtr<Scene> scene, std::vector<std::uint32_t> geometryIDs,
               std::uint32_t materialID, Kernel* kernel, GeometryWorkRunner runner);
    ~MapTexture() override;
    bool Destroy() override;

    SceneGraphMapTexture* GetPanel() const { return panel; }
    wxButton* GetPlaneButton(int plane) const { return planeButtons[plane]; }
    wxButton* GetFitButton() const { return fitButton; }
    wxButton* GetPhysicalSizeButton() const { return physicalSizeButton; }
    wxSpinCtrl* GetDPIInput() const { return dpi; }
    wxComboBox* GetMapping() const { return mapping; }

private:
    void OnMappingChanged(wxCommandEvent& event);
    void OnFit(wxCommandEvent& event);
    void OnPhysicalSize(wxCommandEvent& event);

    SceneGraphMapTexture* panel = nullptr;
    wxButton* planeButtons[3] = {};
    wxButton* fitButton = nullptr;
    wxButton* physicalSizeButton = nullptr;
    wxSpinCtrl* dpi = nullptr;
    wxComboBox* mapping = nullptr;
    DialogPlace place;
};

// "Map texture": the dialog for the distinct geometries of the selection list (the selected nodes and
// the nodes below them), with their material when all of them share one, in place of the window's
// open one. Null without a scene.
MapTexture* OpenMapTexture(SceneGraphWindow& window, GeometryWorkRunner runner);

}  // namespace KELO
