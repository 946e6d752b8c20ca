#pragma once
// What the kernel's dispatcher asks of the module-parameter pages: the GUI environment implements it
// and the main window hands it out (KernelGui::GetParameterPages). Every call comes on the GUI thread.

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

namespace KELO {

struct GUIParamInfo;
class ParameterID;

class ParameterPages {
public:
    virtual ~ParameterPages() = default;

    // GUI_PARAM_REGISTER: creates the parameter's control on its page, or updates the one it has.
    virtual bool RegisterGUIParam(const GUIParamInfo& info, const wxString& value) = 0;
    // PARAM_CHANGED from anyone but the pages themselves: shows the value in the control.
    virtual void SetGUIParamValue(const ParameterID& id, const wxString& value) = 0;
    // GUI_PARAM_SHOW: enables (flag non-zero) or greys out the control.
    virtual bool ShowGUIParam(const ParameterID& id, std::uint8_t flag) = 0;
    // GUI_PARAM_ENABLE: shows (flag non-zero) or hides the control.
    virtual bool EnableGUIParam(const ParameterID& id, std::uint8_t flag) = 0;
    // GUI_GROUP_ADD: starts a new group of controls on the page of pool and instance.
    virtual void AddGroup(const wxString& label, const wxString& pool, const wxString& instance) = 0;
    // GUI_LAYOUT_SET: lays the page out from an XRC file of the application folder.
    virtual void SetLayout(const ParameterID& id, const wxString& fileName) = 0;
    // GUI_PARAMS_SHOW with the flag set: rebuilds the matching pages from their registrations.
    virtual void ShowPage(const ParameterID& id) = 0;
    // GUI_PARAMS_SHOW with the flag clear (forget false) and GUI_PARAMS_REMOVE (forget true: the
    // registrations go too). Returns how many pages are left undocked.
    virtual std::size_t HidePage(const ParameterID& id, bool forget) = 0;
    // The user asked for the module whose page has this key ("pool.instance"): the page comes to the
    // front, now when it is there, else when it is made. Other new pages (of modules that an import or
    // an export starts on its own) come in behind the page in front.
    virtual void BringToFront(const wxString& /*key*/) {}
};

}  // namespace KELO
