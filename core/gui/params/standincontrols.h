#pragma once
// Stand-ins for the system's own parameter controls while their full versions are built elsewhere: each
// has the class name, the base class, the class information and exactly the members the parameter
// pages call (set a value without sending anything, read it back, the event a user edit sends), so the
// pages are written against the finished controls' interface. Setting a value from the program never
// sends an event here either. When a full control arrives, its stand-in goes and the pages keep
// working unchanged.
//
//   NumberInput, NodeIDControl, SceneIDControl, SpinCtrlDouble, FileControl, DropSourceControl,
//   ShortCutPicker, ListCtrl   (the custom-controls work)
//   ColourPicker, ScriptEditor (the colour dialog and script editor work)

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/spinctrl.h>
#include <wx/window.h>

#include <cstdint>
#include <map>

class wxDataObjectSimple;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

namespace KELO {

// Sent by a NumberInput when the user has changed its value.
wxDECLARE_EVENT(EVT_NUMBER_INPUT_CHANGED, wxCommandEvent);

// One floating-point number in a text field; Enter commits a typed value.
class NumberInput : public wxWindow {
public:
    NumberInput() = default;
    NumberInput(wxWindow* parent, wxWindowID id, const wxString& label, double minimum, double maximum, double value,
                double step, std::uint32_t flags, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxString());
    // Builds the parts of a window already created.
    bool Create(const wxString& label, double minimum, double maximum, double value, double step, std::uint32_t flags);
    using wxWindow::Create;

    double GetValue() const { return value; }
    wxString GetTextValue() const;   // "%g"
    void SetValue(double x);
    void SetTextValue(const wxString& text);
    void SetRange(double minimum, double maximum);
    void SetStep(double step);
    void SetFlags(std::uint32_t flags);
    double GetMinimum() const { return minimum; }
    double GetMaximum() const { return maximum; }
    double GetStep() const { return step; }
    std::uint32_t GetFlags() const { return flags; }
    wxTextCtrl* GetTextControl() const { return text; }

private:
    void OnEnter(wxCommandEvent& event);
    void ShowValue();

    wxTextCtrl* text = nullptr;
    double minimum = 0, maximum = 0, value = 0, step = 1;
    std::uint32_t flags = 0;
    wxDECLARE_DYNAMIC_CLASS(NumberInput);
};

// A node of one scene, chosen from a drop-down list.
class NodeIDControl : public wxComboBox {
public:
    NodeIDControl() = default;
    NodeIDControl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos, const wxSize& size,
                  long style, const wxString& name);
    void BindEvents() {}
    // Shows the node the text's leading number names; sends nothing.
    void SetValue(const wxString& text) override;
    void SetSceneID(std::uint16_t id) { sceneID = id; }
    std::uint16_t GetSceneID() const { return sceneID; }
    void SetNodeTypeMask(std::uint32_t mask) { nodeTypeMask = mask; }
    std::uint32_t GetNodeTypeMask() const { return nodeTypeMask; }
    void SetAutoFromNode(std::uint32_t flag) { autoFromNode = flag; }

private:
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeTypeMask = 511;
    std::uint32_t autoFromNode = 0;
    wxDECLARE_DYNAMIC_CLASS(NodeIDControl);
};

// One of the open scenes, chosen from a drop-down list.
class SceneIDControl : public wxComboBox {
public:
    SceneIDControl() = default;
    SceneIDControl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos, const wxSize& size,
                   long style, const wxString& name);
    void BindEvents() {}
    void SetValue(const wxString& text) override;
    void SetAutoMode(std::uint32_t bits) { autoMode = bits; }

private:
    std::uint32_t autoMode = 0;
    wxDECLARE_DYNAMIC_CLASS(SceneIDControl);
};

// The spin control for doubles; it has no class information of its own.
class SpinCtrlDouble : public wxSpinCtrlDouble {
public:
    SpinCtrlDouble() = default;
    SpinCtrlDouble(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos, const wxSize& size,
                   long style, double minimum, double maximum, double initial, double increment, const wxString& name);
    void BindEvents() {}
};

// A path in a text field with a browse button; Enter sends wxEVT_TEXT_ENTER with the path.
class FileControl : public wxWindow {
public:
    FileControl() = default;
    FileControl(wxWindow* parent, wxWindowID id, const wxString& path, long dialogMode, const wxString& wildcard,
                bool chooseFile);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style, const wxString& name);
    wxString GetValue() const;
    void SetValue(const wxString& path);
    void SetDescription(const wxString& text);
    void SetMode(long mode) { dialogMode = mode; }
    void SetWildcard(const wxString& filter) { wildcard = filter; }
    void SetChooseFile(bool file) { chooseFile = file; }
    long GetMode() const { return dialogMode; }
    const wxString& GetWildcard() const { return wildcard; }
    bool GetChooseFile() const { return chooseFile; }
    const wxString& GetDescription() const { return message; }
    wxTextCtrl* GetTextControl() const { return text; }

private:
    void Init(const wxString& path, long mode, const wxString& filter, bool file);
    void OnEnter(wxCommandEvent& event);

    wxTextCtrl* text = nullptr;
    long dialogMode = 1;   // wxFD_OPEN
    wxString wildcard = "*.*";
    bool chooseFile = true;
    wxString message;
    wxDECLARE_DYNAMIC_CLASS(FileControl);
};

// An icon and a label from which a data object is dragged.
class DropSourceControl : public wxWindow {
public:
    DropSourceControl() = default;
    ~DropSourceControl() override;
    DropSourceControl(wxWindow* parent, wxWindowID id, const wxString& label, const wxBitmap& bitmap,
                      const wxDataObjectSimple* data);
    void Init(const wxString& label, const wxBitmap& bitmap, const wxDataObjectSimple* data);
    // Keeps a copy; the caller keeps the object it passes.
    void SetDataObject(const wxDataObjectSimple* data);
    const wxDataObjectSimple* GetDataObject() const { return dataObject; }
    wxStaticBitmap* GetIcon() const { return icon; }
    wxStaticText* GetLabelControl() const { return label; }
    virtual void SetToolTip(const wxString& text);

private:
    wxDataObjectSimple* dataObject = nullptr;
    wxStaticBitmap* icon = nullptr;
    wxStaticText* label = nullptr;
    wxDECLARE_DYNAMIC_CLASS(DropSourceControl);
};

// A button that holds a value text; the full controls open their dialogs from it.
class ValueButton : public wxButton {
public:
    ValueButton() = default;
    ValueButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& value);
    void Init(const wxString& value) { SetValue(value); }
    virtual void SetValue(const wxString& text) { value = text; }
    const wxString& GetValue() const { return value; }
    // What the full control sends when the user has chosen a new value.
    void NotifyValueChanged();

private:
    wxString value;
};

class ColourPicker : public ValueButton {
public:
    using ValueButton::ValueButton;
    ColourPicker() = default;
    void SetColourFlags(std::uint32_t flags) { colourFlags = flags; }
    std::uint32_t GetColourFlags() const { return colourFlags; }

private:
    std::uint32_t colourFlags = 0;
    wxDECLARE_DYNAMIC_CLASS(ColourPicker);
};

class ScriptEditor : public ValueButton {
public:
    using ValueButton::ValueButton;
    ScriptEditor() = default;
    wxDECLARE_DYNAMIC_CLASS(ScriptEditor);
};

// The value is "modifiers,key code".
class ShortCutPicker : public ValueButton {
public:
    using ValueButton::ValueButton;
    ShortCutPicker() = default;
    void SetValue(const wxString& text) override;
    wxDECLARE_DYNAMIC_CLASS(ShortCutPicker);
};

// Rows of "ID name"; the value text names one row by its ID.
class ListCtrl : public wxListCtrl {
public:
    ListCtrl() = default;
    ListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
             const wxValidator& validator = wxDefaultValidator, const wxString& name = wxListCtrlNameStr);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                const wxValidator& validator, const wxString& name);
    bool AddItem(const wxString& item, bool sortNow);
    void RemoveItem(const wxString& item, bool resizeColumns);
    bool UpdateItem(const wxString& item, bool sortNow);
    void Clear()
    {
        DeleteAllItems();
        names.clear();
    }
    bool SelectFromValue(const wxString& value);
    void DeselectAll();
    wxString GetSelectionText() const;
    void Sort() {}
    void ResizeColumns() {}
    void SetSceneID(std::uint16_t id) { sceneID = id; }
    std::uint16_t GetSceneID() const { return sceneID; }
    // The row of an item ID, or -1.
    long FindRow(std::uint32_t itemID) const;

private:
    void Init();
    void ShowItem(long row, std::uint32_t itemID, const wxString& name);

    std::uint16_t sceneID = 0xFFFF;
    std::map<std::uint32_t, wxString> names;
    wxDECLARE_DYNAMIC_CLASS(ListCtrl);
};

// The leading number of a text as the ID controls read it: optional blanks and sign, decimal digits,
// 0 without digits. Values beyond 32 bits are refused (false).
bool LeadingID(const wxString& text, std::int64_t& value);

}  // namespace KELO
