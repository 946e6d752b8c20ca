/*
 * Builds the text keys that file a parameter's registration and page, and splits a page key back
 * into pool and instance.
 */
#include "kernel/params/guiparaminfo.h"

namespace KELO {

wxString ParamKeyInstance(const ParameterID& id)
{
    // An empty instance or one with a wildcard, such as "*", becomes "0", so these spellings share
    // one registration.
    return !id.inst.empty() && IsExactPart(id.inst) ? id.inst : wxString("0");
}

wxString ParamRegistrationKey(const ParameterID& id) { return id.pool + "." + id.name + "." + ParamKeyInstance(id); }

wxString ParamPageKey(const wxString& pool, const wxString& instance)
{
    return pool == "kernel" ? pool : pool + "." + instance;
}

wxString ParamPageKey(const ParameterID& id) { return ParamPageKey(id.pool, id.inst); }

void SplitPageKey(const wxString& key, wxString& pool, wxString& instance)
{
    const std::size_t point = key.rfind('.');
    if (point == wxString::npos) {
        pool = key;
        instance = "*";
        return;
    }
    pool = key.substr(0, point);
    instance = key.substr(point + 1);
}

}  // namespace KELO
