/*
 * Lets the user lay new texture coordinates over the selected geometries. OpenMapTexture collects
 * the distinct geometry ids of the selection and builds the dialog, whose controls set the panel's
 * kind, plane or matrix and then have the panel apply them. Applying leaves a request in a slot
 * shared with the queued jobs and hands the runner a job that empties the slot. A job holds its
 * own references, so it needs neither panel nor dialog once handed over.
 */
#include "scenegraph/gui/sgtexturemappingdialog.h"

#include "base/math/matrix4.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scenegraph/gui/scenegraphwindow.h"
#include "scenegraph/sgediting.h"
#include "scenegraph/sgtexturemapping.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <mutex>
#include <optional>
#include <unordered_set>

namespace KELO {

// The latest mapping asked for and not yet computed: a job that finds it empty has nothing to do.
struct SceneGraphMapTexture::Pending {
    // A full copy of the inputs, so that a job reads nothing from the panel, which the GUI thread
    // may change or destroy meanwhile.
    struct Request {
        CountedPtr<Scene> scene;
        std::vector<std::uint32_t> geometryIDs;
        std::int32_t kind;
        std::int32_t plane;
        Matrix4 matrix;
    };
    // Guards next. It is held for the store and the swap but not during the mapping, so a change
    // in the dialog does not wait for a running one.
    std::mutex lock;
    std::optional<Request> next;
};

// The kernel is kept as a raw pointer, so its life token is taken along. With a null owner the
// weak pointer is empty and counts as expired from the start.
SceneGraphMapTexture::SceneGraphMapTexture(wxWindow* parent, CountedPtr<Scene> mappedScene, std::vector<std::uint32_t> ids,
                                           std::uint32_t commonMaterialID, Kernel* owner, GeometryWorkRunner run)
    : SceneGraphTransformBase(parent, "transformation", "Map texture", Matrix4::Identity), scene(std::move(mappedScene)),
      geometryIDs(std::move(ids)), materialID(commonMaterialID), kernel(owner),
      kernelLife(owner ? owner->GetLifeToken() : std::weak_ptr<const void>()), runner(std::move(run)),
      pending(std::make_shared<Pending>())
{
}

void SceneGraphMapTexture::ApplyMatrix()
{
    if (!scene) return;
    {
        // This block must end before the job is handed over: without a runner the job runs right
        // here and locks the same mutex, which one thread may not lock twice.
        std::lock_guard<std::mutex> guard(pending->lock);
        // Replaces a request not yet taken. If three changes arrive while a mapping runs, three
        // jobs wait: the first computes the third change and the other two find the slot empty.
        pending->next = Pending::Request{scene, geometryIDs, mappingKind, projectionPlane, GetMatrix()};
    }
    // Captures the shared slot and not this, since the panel may be gone when the job runs.
    std::function<void()> job = [pending = pending] {
        std::optional<Pending::Request> request;
        {
            std::lock_guard<std::mutex> guard(pending->lock);
            // Swapping with an empty optional takes the request and clears the slot in one step.
            request.swap(pending->next);
        }
        if (request)
            SceneGraphTextureMapping::ApplyMapping(*request->scene, request->geometryIDs, request->kind, request->plane,
                                                   request->matrix);
    };
    if (runner)
        runner(std::move(job));
    else
        job();
}

BoundingBox SceneGraphMapTexture::GetGeometryBounds() const
{
    return scene ? SceneGraphTextureMapping::GeometryBounds(*scene, geometryIDs) : BoundingBox();
}

void SceneGraphMapTexture::FitTexture()
{
    // SetMatrix only updates what is shown, so the mapping has to be started separately.
    SetMatrix(SceneGraphTextureMapping::FitMatrix(GetGeometryBounds()), 4, 4);
    ApplyMatrix();
}

void SceneGraphMapTexture::UsePhysicalSize(int dpi)
{
    // The life token is tested before the kernel pointer is used, because that pointer does not
    // turn null when the kernel goes.
    if (!scene || materialID == NODE_ID_NONE || kernelLife.expired() || !kernel || !kernel->GetSceneManager()) return;
    const std::optional<Matrix4> matrix =
        SceneGraphTextureMapping::PhysicalSizeMatrix(*scene, *kernel->GetSceneManager(), materialID, geometryIDs, dpi);
    if (!matrix) return;
    SetMatrix(*matrix, 4, 4);
    ApplyMatrix();
}

MapTexture::MapTexture(wxWindow* parent, wxWindowID id, CountedPtr<Scene> scene, std::vector<std::uint32_t> geometryIDs,
                       std::uint32_t materialID, Kernel* kernel, GeometryWorkRunner runner)
    : wxDialog(parent, id, "Map Texture", wxDefaultPosition, wxSize(200, 200), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
               "dialog"),
      place(kernel, "/SceneGraph/MapTexture/")
{
    panel = new SceneGraphMapTexture(this, std::move(scene), std::move(geometryIDs), materialID, kernel, std::move(runner));
    // The panel scrolls; here it shows all of itself.
    panel->SetMinClientSize(panel->GetSizer()->CalcMin());

    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Mapping");
    wxWindow* box = group->GetStaticBox();
    // The position in this list is the mapping kind: OnMappingChanged passes the selected index on
    // as it is, so planar is 1. Reordering the labels would change what they select.
    const wxString choices[] = {"Triplanar", "Planar", "Spherical"};
    mapping = new wxComboBox(box, wxID_ANY, "Triplanar", wxDefaultPosition, wxDefaultSize, 3, choices, wxCB_READONLY);
    mapping->SetSelection(0);
    mapping->SetToolTip("Standard mapping is triplanar.");
    const char* const planeLabels[] = {"X-plane", "Y-plane", "Z-plane"};
    const char* const planeTips[] = {"Project texture along X-axis into YZ-plane.", "Project texture along Y-axis into XZ-plane.",
                                     "Project texture along Z-axis into XY-plane."};
    auto* mappingRow = new wxBoxSizer(wxHORIZONTAL);
    mappingRow->Add(mapping, 1, wxEXPAND | wxALL, 5);
    for (int plane = 0; plane < 3; ++plane) {
        // The three ids must stay consecutive, as OnMappingChanged subtracts ID_X_PLANE to get the
        // plane back.
        planeButtons[plane] = new wxButton(box, ID_X_PLANE + plane, planeLabels[plane]);
        planeButtons[plane]->SetToolTip(planeTips[plane]);
        mappingRow->Add(planeButtons[plane], 0, wxALL, 5);
    }
    fitButton = new wxButton(box, ID_FIT, "Fit");
    fitButton->SetToolTip("Fit texture size to the cross-section size in a given plane.");
    physicalSizeButton = new wxButton(box, ID_PHYSICAL_SIZE, "Use texture physical size");
    // The lower limit of 1 keeps zero out of the physical size calculation.
    dpi = new wxSpinCtrl(box, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 10000, 600,
                         "wxSpinCtrl");
    auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
    sizeRow->Add(physicalSizeButton, 0, 0, 0);
    sizeRow->Add(new wxStaticText(box, wxID_ANY, "DPI"), 0, wxALIGN_CENTER_VERTICAL, 0);
    sizeRow->Add(dpi, 0, 0, 0);
    auto* rows = new wxFlexGridSizer(1);
    rows->Add(mappingRow, 1, wxEXPAND, 0);
    rows->Add(fitButton, 0, wxALIGN_CENTER | wxALL, 5);
    rows->Add(sizeRow, 1, wxEXPAND, 0);
    group->Add(rows, 0, 0, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 0, 0, 0);
    sizer->Add(group, 0, 0, 0);
    SetSizerAndFit(sizer);

    mapping->Bind(wxEVT_COMBOBOX, &MapTexture::OnMappingChanged, this);
    for (wxButton* button : planeButtons) button->Bind(wxEVT_BUTTON, &MapTexture::OnMappingChanged, this);
    fitButton->Bind(wxEVT_BUTTON, &MapTexture::OnFit, this);
    physicalSizeButton->Bind(wxEVT_BUTTON, &MapTexture::OnPhysicalSize, this);
    // NODE_ID_NONE means that there is no common material, in which case UsePhysicalSize would
    // return without effect.
    if (materialID == NODE_ID_NONE) {
        physicalSizeButton->Disable();
        dpi->Disable();
    }
    place.Restore(*this);
}

MapTexture::~MapTexture() { place.Save(*this); }

bool MapTexture::Destroy()
{
    place.Save(*this);
    return wxDialog::Destroy();
}

void MapTexture::OnMappingChanged(wxCommandEvent& event)
{
    const int id = event.GetId();
    // The Y button, 6056, gives plane 1. An event from the combo box has an id outside the range
    // and leaves the plane as it was. A plane button does not change the kind, which is read from
    // the combo box either way.
    if (id >= ID_X_PLANE && id <= ID_Z_PLANE) panel->SetProjectionPlane(id - ID_X_PLANE);
    panel->SetMappingKind(mapping->GetSelection());
    panel->ApplyMatrix();
}

void MapTexture::OnFit(wxCommandEvent&) { panel->FitTexture(); }

void MapTexture::OnPhysicalSize(wxCommandEvent&) { panel->UsePhysicalSize(dpi->GetValue()); }

MapTexture* OpenMapTexture(SceneGraphWindow& window, GeometryWorkRunner runner)
{
    const CountedPtr<Scene> scene = window.GetScene();
    if (!scene) return nullptr;
    std::vector<std::uint32_t> geometryIDs;
    std::unordered_set<std::uint32_t> taken;
    std::uint32_t materialID = NODE_ID_NONE;
    bool first = true;
    bool shared = true;
    for (const std::uint32_t nodeID : SceneGraphEditing::SelectionList(*scene, window.GetSelectedNodeIDs())) {
        const CountedPtr<SceneNode> node = scene->GetNode(nodeID);
        if (!node || node->type != SceneNode::GEOMETRY) continue;
        const auto& geometryNode = static_cast<const GeometryNode&>(*node);
        const std::uint32_t geometryID = geometryNode.geometryID.load();
        if (geometryID == NODE_ID_NONE) continue;
        // Several nodes can refer to one geometry; insert reports a repeated id, so each geometry
        // is listed once, in the order first met.
        if (!taken.insert(geometryID).second) continue;
        geometryIDs.push_back(geometryID);
        const std::uint32_t nodeMaterial = geometryNode.materialID.load();
        // The first geometry sets the candidate and a different material clears shared for good:
        // materials 3, 3, 5 end with NODE_ID_NONE passed to the dialog.
        if (first) materialID = nodeMaterial;
        else if (nodeMaterial != materialID) shared = false;
        first = false;
    }
    CloseOpenDialog<MapTexture>(window);
    // The window is the wxWidgets parent and owns the dialog; the returned pointer is only for
    // access. With no geometry selected the dialog still opens, with an empty list.
    auto* dialog = new MapTexture(&window, wxID_ANY, scene, std::move(geometryIDs), shared ? materialID : NODE_ID_NONE,
                                  window.GetKernel(), std::move(runner));
    dialog->Show();
    return dialog;
}

}  // namespace KELO
