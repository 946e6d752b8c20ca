/*
 * Shows one text geometry in a column of controls and turns each change into an edit of that
 * geometry. The constructor fills the controls from the geometry, or from a default one, and binds
 * the handlers last. A handler reads its control, through ReadNumber or Entry where a number is
 * needed, and hands a small change to Edit, which passes it on with the geometry's ID. Four
 * controls share the fontStyle byte: weight in bits 0 and 1, style in bits 2 and 3, underline in
 * 0x20 and strikethrough in 0x40, so each of their handlers must keep the other bits.
 */
#include "scenegraph/gui/sgtextdialog.h"

#include "base/loghelper.h"
#include "base/text/floattostring.h"
#include "scene/geometry/geometrytext.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scenegraph/gui/scenegraphwindow.h"
#include "scenegraph/sgtextedit.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace KELO {

namespace {

// In this and the following lists the number in an entry equals its index and is the value stored
// in the geometry. Reordering or renumbering entries would change what a choice means.
const wxString JUSTIFY_CHOICES[] = {"0 - First", "1 - Begin", "2 - Middle", "3 - End"};
const wxString FAMILY_CHOICES[] = {"0 - default", "1 - decorative", "2 - roman(serif)", "3 - script(handwriting)",
                                   "4 - swiss(sans - serif)", "5 - modern(fixed pitch)", "6 - teletype (typewriter)",
                                   "7 - custom (fontName is used)"};
// Weight and style take two bits each, so a masked value is 0 to 3 and has an entry in its
// four-entry list.
const wxString WEIGHT_CHOICES[] = {"0 - normal", "1 - light", "2 - bold", "3 - max"};
const wxString STYLE_CHOICES[] = {"0 - normal", "1 - italic", "2 - slant", "3 - max"};

}  // namespace

EditGeometryText::EditGeometryText(wxWindow* parent, wxWindowID id, CountedPtr<Scene> editedScene,
                                   std::uint32_t editedGeometryID, Kernel* kernel)
    : wxDialog(parent, id, "Edit GeometryText", wxDefaultPosition, wxSize(400, 200), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
               "dialog"),
      scene(std::move(editedScene)), geometryID(editedGeometryID), place(kernel, "/SceneGraph/EditGeometryText/")
{
    // What a new text geometry shows stands in for a geometry that is missing or no text.
    const GeometryText defaults(NODE_ID_NONE);
    // Keeps the geometry alive while shown, a reference and not a copy, is in use. Edits replace
    // the geometry instead of changing it, so they do not disturb this one.
    const CountedPtr<Geometry> geometry = scene ? scene->GetGeometry(geometryID) : CountedPtr<Geometry>();
    const GeometryText& shown = geometry && geometry->type == Geometry::GEOMETRY_TEXT
                                    ? static_cast<const GeometryText&>(*geometry)
                                    : defaults;
    // Keeps the index inside the four-entry list: a stored 5 shows as "3 - End". The geometry
    // itself keeps its 5 until the user picks an entry.
    const int major = std::clamp<int>(shown.majorJustify, 0, 3);
    const int minor = std::clamp<int>(shown.minorJustify, 0, 3);
    int family = shown.fontFamily;
    // A family of 9 is logged and shown as entry 7. Just the local copy changes, so opening the
    // dialog does not alter the geometry.
    if (family > 7) {
        LogHelper(wxString::Format("<SceneGraph::EditGeometryText> unknown FontFamily %i", family), LOG_ERROR);
        family = 7;
    }

    // Calls OnFacename once per installed face before it returns, so fonts.names is filled when
    // the next line sorts it. The false asks for all faces, not just fixed-width ones.
    fonts.EnumerateFacenames(wxFONTENCODING_SYSTEM, false);
    const std::vector<wxString> faceNames = SceneGraphTextEdit::SortedFaceNames(fonts.names, shown.fontName);
    const wxArrayString faceChoices(faceNames.size(), faceNames.data());

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // This helper and the two after it append their control to the sizer, so the order of the
    // calls further down is the layout.
    auto field = [&](const wxString& value, const wxString& tip, long style, const wxSize& extent, const wxString& name) {
        auto* control = new wxTextCtrl(this, wxID_ANY, value, wxDefaultPosition, extent, style, wxDefaultValidator, name);
        control->SetToolTip(tip);
        sizer->Add(control, 0, 0, 0);
        return control;
    };
    auto box = [&](const wxArrayString& choices, const wxString& value, const wxString& tip) {
        auto* control = new wxComboBox(this, wxID_ANY, value, wxDefaultPosition, wxDefaultSize, choices, 0,
                                       wxDefaultValidator, "comboBox");
        control->SetToolTip(tip);
        sizer->Add(control, 0, 0, 0);
        return control;
    };
    auto check = [&](const wxString& label, bool on) {
        auto* control = new wxCheckBox(this, wxID_ANY, label);
        control->SetValue(on);
        control->SetToolTip(label);
        sizer->Add(control, 0, 0, 0);
        return control;
    };
    const wxArrayString justifyChoices(4, JUSTIFY_CHOICES);
    text = field(shown.text, "Text", wxTE_MULTILINE, wxSize(400, 200), "text");
    size = field(FloatToString(shown.size), "Size", 0, wxDefaultSize, wxTextCtrlNameStr);
    spacing = field(FloatToString(shown.spacing), "Spacing", 0, wxDefaultSize, wxTextCtrlNameStr);
    majorJustify = box(justifyChoices, JUSTIFY_CHOICES[major], "MajorJustify");
    minorJustify = box(justifyChoices, JUSTIFY_CHOICES[minor], "MinorJustify");
    fontFamily = box(wxArrayString(8, FAMILY_CHOICES), FAMILY_CHOICES[family], "FontFamily");
    fontName = box(faceChoices, shown.fontName, "FontName");
    // The masks here and below unpack fontStyle. For 0x26, the low two bits give 2 (bold), the
    // next two give 1 (italic), 0x20 is set (underlined) and 0x40 is not.
    fontWeight = box(wxArrayString(4, WEIGHT_CHOICES), WEIGHT_CHOICES[shown.fontStyle & 0x3], "FontWeight");
    fontStyle = box(wxArrayString(4, STYLE_CHOICES), STYLE_CHOICES[(shown.fontStyle >> 2) & 0x3], "FontStyle");
    underlined = check("Underlined", (shown.fontStyle & 0x20) != 0);
    strikethrough = check("Strikethrough", (shown.fontStyle & 0x40) != 0);

    // The current entry of each list, so that its list opens on it.
    majorJustify->SetSelection(major);
    minorJustify->SetSelection(minor);
    fontFamily->SetSelection(family);
    // A font name that is not in the list selects nothing, and the box goes on showing the name it
    // was created with.
    const auto current = std::find(faceNames.begin(), faceNames.end(), shown.fontName);
    if (current != faceNames.end()) fontName->SetSelection(static_cast<int>(current - faceNames.begin()));
    fontWeight->SetSelection(shown.fontStyle & 0x3);
    fontStyle->SetSelection((shown.fontStyle >> 2) & 0x3);

    // Bound after the controls have their values, so filling them cannot trigger an edit.
    // wxEVT_TEXT comes with each change of the text: typing 12 as a size applies 1 and then 12.
    text->Bind(wxEVT_TEXT, &EditGeometryText::OnText, this, text->GetId());
    size->Bind(wxEVT_TEXT, &EditGeometryText::OnSize, this, size->GetId());
    spacing->Bind(wxEVT_TEXT, &EditGeometryText::OnSpacing, this, spacing->GetId());
    majorJustify->Bind(wxEVT_COMBOBOX, &EditGeometryText::OnMajorJustify, this, majorJustify->GetId());
    minorJustify->Bind(wxEVT_COMBOBOX, &EditGeometryText::OnMinorJustify, this, minorJustify->GetId());
    fontFamily->Bind(wxEVT_COMBOBOX, &EditGeometryText::OnFontFamily, this, fontFamily->GetId());
    fontName->Bind(wxEVT_COMBOBOX, &EditGeometryText::OnFontName, this, fontName->GetId());
    fontWeight->Bind(wxEVT_COMBOBOX, &EditGeometryText::OnFontWeight, this, fontWeight->GetId());
    fontStyle->Bind(wxEVT_COMBOBOX, &EditGeometryText::OnFontStyle, this, fontStyle->GetId());
    underlined->Bind(wxEVT_CHECKBOX, &EditGeometryText::OnUnderlined, this, underlined->GetId());
    strikethrough->Bind(wxEVT_CHECKBOX, &EditGeometryText::OnStrikethrough, this, strikethrough->GetId());

    SetSizerAndFit(sizer);
    // Has to follow SetSizerAndFit, which resizes the dialog around its controls.
    place.Restore(*this);
}

// Still valid here: members and the wxDialog base are destroyed after this body has run.
EditGeometryText::~EditGeometryText() { place.Save(*this); }

bool EditGeometryText::Destroy()
{
    place.Save(*this);
    return wxDialog::Destroy();
}

// Passes the ID and not a geometry pointer, because each edit puts a new geometry under that ID
// and a pointer kept from the constructor would go stale. Without a scene, edits do nothing.
void EditGeometryText::Edit(const std::function<void(GeometryText&)>& change)
{
    if (scene) SceneGraphTextEdit::EditText(*scene, geometryID, change);
}

// The limit is the box's own count, so a justification box accepts 0 to 3 and the family box 0 to
// 7. An empty result makes the handlers skip the edit.
std::optional<int> EditGeometryText::Entry(const wxComboBox& box)
{
    return SceneGraphTextEdit::ReadEntryNumber(box.GetValue(), static_cast<int>(box.GetCount()));
}

void EditGeometryText::OnText(wxCommandEvent&)
{
    const wxString value = text->GetValue();
    Edit([&](GeometryText& g) { g.text = value; });
}

// Runs on each keystroke, so half-typed text such as a lone minus sign is passed over and the last
// readable number stays in force.
void EditGeometryText::OnSize(wxCommandEvent&)
{
    if (const std::optional<float> value = SceneGraphTextEdit::ReadNumber(size->GetValue()))
        Edit([&](GeometryText& g) { g.size = *value; });
}

void EditGeometryText::OnSpacing(wxCommandEvent&)
{
    if (const std::optional<float> value = SceneGraphTextEdit::ReadNumber(spacing->GetValue()))
        Edit([&](GeometryText& g) { g.spacing = *value; });
}

void EditGeometryText::OnMajorJustify(wxCommandEvent&)
{
    if (const std::optional<int> entry = Entry(*majorJustify))
        Edit([&](GeometryText& g) { g.majorJustify = static_cast<GeometryText::Justify>(*entry); });
}

void EditGeometryText::OnMinorJustify(wxCommandEvent&)
{
    if (const std::optional<int> entry = Entry(*minorJustify))
        Edit([&](GeometryText& g) { g.minorJustify = static_cast<GeometryText::Justify>(*entry); });
}

void EditGeometryText::OnFontFamily(wxCommandEvent&)
{
    if (const std::optional<int> entry = Entry(*fontFamily))
        Edit([&](GeometryText& g) { g.fontFamily = static_cast<std::uint8_t>(*entry); });
}

void EditGeometryText::OnFontName(wxCommandEvent&)
{
    const wxString name = fontName->GetValue();
    Edit([&](GeometryText& g) { g.fontName = name; });
}

void EditGeometryText::OnFontWeight(wxCommandEvent&)
{
    // 0xFC clears the two weight bits and keeps the rest, so adding the entry cannot carry.
    // Choosing 1 (light) for 0x26 gives 0x24 + 1 = 0x25, still italic and underlined.
    if (const std::optional<int> entry = Entry(*fontWeight))
        Edit([&](GeometryText& g) { g.fontStyle = static_cast<std::uint8_t>(*entry + (g.fontStyle & 0xFC)); });
}

void EditGeometryText::OnFontStyle(wxCommandEvent&)
{
    // Multiplying by 4 moves the entry to bits 2 and 3, which 0xF3 has cleared. Choosing 2 (slant)
    // for 0x26 gives 8 + 0x22 = 0x2A, still bold and underlined.
    if (const std::optional<int> entry = Entry(*fontStyle))
        Edit([&](GeometryText& g) { g.fontStyle = static_cast<std::uint8_t>(4 * *entry + (g.fontStyle & 0xF3)); });
}

void EditGeometryText::OnUnderlined(wxCommandEvent&)
{
    const bool on = underlined->GetValue();
    Edit([&](GeometryText& g) {
        // The old bit must be cleared before the addition: 0x20 added to a set 0x20 would carry
        // into 0x40, the strikethrough bit. Ticking turns 0x06 into 0x26, and unticking turns it
        // back.
        g.fontStyle = static_cast<std::uint8_t>((on ? 0x20 : 0) + (g.fontStyle & 0xDF));
        LogHelper(wxString::Format("fontStyle: %i", int(g.fontStyle)), LOG_MESSAGE_LEVEL);
    });
}

void EditGeometryText::OnStrikethrough(wxCommandEvent&)
{
    const bool on = strikethrough->GetValue();
    // 0xBF drops the old strikethrough bit and keeps the others: ticking turns 0x26 into 0x66.
    Edit([&](GeometryText& g) { g.fontStyle = static_cast<std::uint8_t>((on ? 0x40 : 0) | (g.fontStyle & 0xBF)); });
}

// Checks the node's kind but not the geometry's: for a geometry that is no text the dialog still
// opens, showing the defaults. A refused request returns before the open dialog is closed.
EditGeometryText* OpenGeometryTextDialog(SceneGraphWindow& window)
{
    const CountedPtr<Scene> scene = window.GetScene();
    const std::vector<std::uint32_t> selected = window.GetSelectedNodeIDs();
    if (!scene || selected.empty()) return nullptr;
    const CountedPtr<SceneNode> node = scene->GetNode(selected.front());
    if (!node || node->type != SceneNode::GEOMETRY) return nullptr;
    // The dialog is tied to the geometry, not the node. If the node is given another geometry
    // later, the dialog goes on editing this one, and other nodes using the same geometry ID see
    // the edits too.
    const std::uint32_t geometryID = static_cast<const GeometryNode&>(*node).geometryID.load();
    CloseOpenDialog<EditGeometryText>(window);
    auto* dialog = new EditGeometryText(&window, wxID_ANY, scene, geometryID, window.GetKernel());
    dialog->Show();
    return dialog;
}

}  // namespace KELO
