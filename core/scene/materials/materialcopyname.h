#pragma once
// Names of copied materials. A copy dropped into a scene must not replace a material of the same name
// there, so it takes the first free name of the series "Brass", "Brass copy", "Brass copy(2)", ... (the
// number 1 is never used). A copy of a copy starts the series from the original's name again.

#include <wx/string.h>

#include <functional>

namespace KELO {

class Scene;

// The name without one trailing " copy" or " copy(<digits>)": "Steel copy(3)" gives "Steel", while
// "Rough copy paper" and "Steel copy(x)" stay whole.
wxString MaterialCopyBase(const wxString& name);

// The first name of the series of name's base that taken refuses.
wxString UniqueMaterialCopyName(const wxString& name, const std::function<bool(const wxString&)>& taken);
// The same against the material names of the scene.
wxString UniqueMaterialCopyName(const wxString& name, const Scene& scene);

}  // namespace KELO
