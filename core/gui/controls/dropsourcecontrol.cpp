/*
 * Shows an icon and a label and starts a drag when the icon is pressed. Init builds the child
 * windows and stores a private copy of the data; the press then goes through StartDrag to RunDrag,
 * which hands that copy to the toolkit. Init needs an existing window, since the children are
 * created inside it.
 */
#include "gui/controls/dropsourcecontrol.h"

#include "gui/controls/clipboarddata.h"

#include <wx/artprov.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <vector>

namespace KELO {

wxIMPLEMENT_DYNAMIC_CLASS(DropSourceControl, wxWindow);

DropSourceControl::DropSourceControl(wxWindow* parent, wxWindowID id, const wxString& labelText, const wxBitmap& bitmap,
                                     const wxDataObjectSimple* data)
{
    Create(parent, id, wxDefaultPosition, wxDefaultSize, 0, "panel");
    Init(labelText, bitmap, data);
}

DropSourceControl::~DropSourceControl() = default;

void DropSourceControl::Init(const wxString& labelText, const wxBitmap& bitmap, const wxDataObjectSimple* data)
{
    const wxBitmap shown = bitmap.IsOk() ? bitmap : wxArtProvider::GetBitmap(wxART_FOLDER_OPEN, wxART_OTHER);
    icon = new wxStaticBitmap(this, wxID_ANY, shown, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    label = new wxStaticText(this, wxID_ANY, labelText, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(icon, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    SetSizer(sizer, true);
    icon->Bind(wxEVT_LEFT_DOWN, &DropSourceControl::onIconDown, this);
    SetDataObject(data);
}

void DropSourceControl::SetDataObject(const wxDataObjectSimple* data)
{
    // The copy is complete before the old object is released, so the control's own object may be
    // passed in.
    dataObject = data ? CloneData(*data) : nullptr;
}

void DropSourceControl::SetToolTip(const wxString& text)
{
    // Before Init there is no icon, and the text is dropped, not kept for later.
    if (icon) icon->SetToolTip(text);
}

std::unique_ptr<wxDataObjectSimple> DropSourceControl::CloneData(const wxDataObjectSimple& data)
{
    std::unique_ptr<wxDataObjectSimple> copy;
    // The constructor arguments are only initial contents, which SetData replaces when the source
    // delivers its bytes.
    if (dynamic_cast<const MaterialDataObject*>(&data)) copy = std::make_unique<MaterialDataObject>(0xFFFFFFFFu, 0xFFFF);
    else if (dynamic_cast<const SceneNodesDataObject*>(&data)) copy = std::make_unique<SceneNodesDataObject>(0xFFFF);
    else copy = std::make_unique<wxDataObjectSimple>();
    const std::size_t size = data.GetDataSize();
    std::vector<unsigned char> buffer(size + 1);   // never empty, so there is always a place to point at
    if (size > 0 && data.GetDataHere(buffer.data())) copy->SetData(size, buffer.data());
    copy->SetFormat(data.GetFormat());
    return copy;
}

// True means that a drag was run, not that anything accepted the drop.
bool DropSourceControl::StartDrag()
{
    if (!dataObject) return false;
    RunDrag(*dataObject);
    return true;
}

wxDragResult DropSourceControl::RunDrag(wxDataObjectSimple& data)
{
    // The source refers to the data without copying it, so the object must stay alive until
    // DoDragDrop returns.
    wxDropSource source(data, this);
    return source.DoDragDrop(wxDrag_AllowMove);
}

void DropSourceControl::onIconDown(wxMouseEvent&) { StartDrag(); }

}  // namespace KELO
