#pragma once
// A small window with an icon and a label from which the user drags a data object (a material, scene
// nodes) onto a render window or the scene tree. It keeps its own copy of the data, so the same data
// can be dragged again and again, and so the caller's object may go at any time. It has no value.

#include <wx/dnd.h>
#include <wx/window.h>

#include <memory>

class wxDataObjectSimple;
class wxStaticBitmap;
class wxStaticText;

namespace KELO {

class DropSourceControl : public wxWindow {
public:
    // For creation by class name: Create and Init follow.
    DropSourceControl() = default;
    // data: copied; the caller keeps its object.
    DropSourceControl(wxWindow* parent, wxWindowID id, const wxString& label, const wxBitmap& bitmap,
                      const wxDataObjectSimple* data);
    ~DropSourceControl() override;

    // The icon (the bitmap, or the toolkit's open-folder art when it is not valid) and the label;
    // the data is copied.
    void Init(const wxString& label, const wxBitmap& bitmap, const wxDataObjectSimple* data);
    // Replaces the control's data by a copy of data (null: none); the caller keeps its object.
    void SetDataObject(const wxDataObjectSimple* data);
    const wxDataObjectSimple* GetDataObject() const { return dataObject.get(); }

    wxStaticBitmap* GetIcon() const { return icon; }
    wxStaticText* GetLabelControl() const { return label; }
    // The tooltip goes on the icon, where the user presses.
    using wxWindow::SetToolTip;
    virtual void SetToolTip(const wxString& text);

    // An object of the same kind with the same data (only the format for kinds it does not know).
    static std::unique_ptr<wxDataObjectSimple> CloneData(const wxDataObjectSimple& data);

    // Drags the data, as a press on the icon does; false when there is nothing to drag.
    bool StartDrag();

protected:
    // Runs the toolkit's drag of data from this control, moving allowed. Tests replace it: the
    // toolkit's drag loop waits for the mouse.
    virtual wxDragResult RunDrag(wxDataObjectSimple& data);

private:
    void onIconDown(wxMouseEvent& event);

    std::unique_ptr<wxDataObjectSimple> dataObject;
    wxStaticBitmap* icon = nullptr;
    wxStaticText* label = nullptr;

    wxDECLARE_DYNAMIC_CLASS(DropSourceControl);
};

}  // namespace KELO
