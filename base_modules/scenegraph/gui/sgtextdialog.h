#pragma once
// "Edit GeometryText": the scene graph window's modeless dialog of one text geometry. Each control
// applies its value at once to a copy of the geometry that replaces it under the same ID. A size or
// spacing that is no number, and an entry number that names no entry of its box (typed over the list),
// are refused: the geometry keeps its value. A geometry that is gone or is no text is left alone. The
// dialog opens where it was last closed ("/SceneGraph/EditGeometryText/").

#include "base/countedptr.h"
#include "scenegraph/gui/sgdialogplace.h"

#include <wx/dialog.h>
#include <wx/fontenum.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class wxCheckBox;
class wxComboBox;
class wxTextCtrl;

namespace KELO {

class GeometryText;
class Kernel;
class Scene;
class SceneGraphWindow;

class EditGeometryText : public wxDialog {
public:
    // Collects the installed face names.
    class FontEnumerator : public wxFontEnumerator {
    public:
        bool OnFacename(const wxString& name) override
        {
            names.push_back(name);
            return true;
        }
        std::vector<wxString> names;
    };

    EditGeometryText(wxWindow* parent, wxWindowID id, CountedPtr<Scene> scene, std::uint32_t geometryID, Kernel* kernel);
    ~EditGeometryText() override;
    bool Destroy() override;

    std::uint32_t GetGeometryID() const { return geometryID; }
    wxTextCtrl* GetTextCtrl() const { return text; }
    wxTextCtrl* GetSizeCtrl() const { return size; }
    wxTextCtrl* GetSpacingCtrl() const { return spacing; }
    wxComboBox* GetMajorJustify() const { return majorJustify; }
    wxComboBox* GetMinorJustify() const { return minorJustify; }
    wxComboBox* GetFontFamily() const { return fontFamily; }
    wxComboBox* GetFontName() const { return fontName; }
    wxComboBox* GetFontWeight() const { return fontWeight; }
    wxComboBox* GetFontStyle() const { return fontStyle; }
    wxCheckBox* GetUnderlined() const { return underlined; }
    wxCheckBox* GetStrikethrough() const { return strikethrough; }

private:
    void OnText(wxCommandEvent& event);
    void OnSize(wxCommandEvent& event);
    void OnSpacing(wxCommandEvent& event);
    void OnMajorJustify(wxCommandEvent& event);
    void OnMinorJustify(wxCommandEvent& event);
    void OnFontFamily(wxCommandEvent& event);
    void OnFontName(wxCommandEvent& event);
    void OnFontWeight(wxCommandEvent& event);
    void OnFontStyle(wxCommandEvent& event);
    void OnUnderlined(wxCommandEvent& event);
    void OnStrikethrough(wxCommandEvent& event);
    // Runs change on a copy of the text geometry that then replaces it.
    void Edit(const std::function<void(GeometryText&)>& change);
    // The entry number the box names, when it names one of its entries.
    static std::optional<int> Entry(const wxComboBox& box);

    wxTextCtrl* text = nullptr;
    wxTextCtrl* size = nullptr;
    wxTextCtrl* spacing = nullptr;
    wxComboBox* majorJustify = nullptr;
    wxComboBox* minorJustify = nullptr;
    wxComboBox* fontFamily = nullptr;
    wxComboBox* fontName = nullptr;
    wxComboBox* fontWeight = nullptr;
    wxComboBox* fontStyle = nullptr;
    wxCheckBox* underlined = nullptr;
    wxCheckBox* strikethrough = nullptr;
    CountedPtr<Scene> scene;
    std::uint32_t geometryID;
    FontEnumerator fonts;
    DialogPlace place;
};

// "Edit GeometryText": the dialog of the first selected node's geometry when that node is a geometry
// node, in place of the window's open one. Null, opening nothing, otherwise.
EditGeometryText* OpenGeometryTextDialog(SceneGraphWindow& window);

}  // namespace KELO
