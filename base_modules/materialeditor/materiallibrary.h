#pragma once
// Keeping the materials of a scene in line with a material library, another scene: copying a material
// with its texture files and its material variant from one scene into the other, and the status of a
// material against the library.
//
// Texture files go into the folder of the receiving scene's file. A file there is never overwritten by a
// different one: a copy that would is written under a distinct name, and the material refers to that.
// A copy that fails, or a source file that is missing, is reported and leaves the material referring to
// the file it had.

#include "base/countedptr.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <set>

namespace KELO {

class Material;
class Scene;

// The folder (with its final separator) of the file a scene was read from, as its root node names it;
// empty when the root names no folder.
wxString SceneFolder(const Scene& scene);

// Bits of LibraryStatus.
enum LibraryStatusBits : std::uint32_t {
    LIBRARY_HAS_MATERIAL = 0x1,
    LIBRARY_MATERIAL_DIFFERS = 0x2,
    LIBRARY_TEXTURES = 0x4,
    LIBRARY_TEXTURE_MISSING = 0x8,
    LIBRARY_HAS_VARIANT = 0x10,
    LIBRARY_VARIANT_DIFFERS = 0x20,
};

class MaterialLibraryCopier {
public:
    // imageAdded: told the path of each texture file copied (the editor has it loaded into the cache).
    explicit MaterialLibraryCopier(std::function<void(const wxString&)> imageAdded = {}) : imageAdded(std::move(imageAdded)) {}

    // Makes target's material of a name match source's (t or s may be null; s is looked up by t's name),
    // with its texture files and its material variant. True when something was copied.
    bool CheckAndCopy(Scene& target, CountedPtr<Material> t, const Scene& source, CountedPtr<Material> s);
    // Makes target's material variant of the name match source's, with the materials of its states.
    bool CheckAndCopyVariant(Scene& target, const Scene& source, const wxString& name);
    // A copy of the material, its texture files brought into target's folder, stored in target.
    void CopyMaterialToScene(Scene& target, const Material& material);

    // Whether the texture file at path needs copying into folder (it is missing there, or a different
    // file has its name). With copy set it is copied, under a distinct name when its own is taken by a
    // different file; with rewrite set path then names the file in folder. A missing source or a failed
    // copy is logged and leaves path as it was.
    bool CopyTextureFile(wxString& path, const wxString& folder, bool rewrite, bool copy);

    // The LibraryStatusBits of the scene's material against the library.
    std::uint32_t Status(const Scene& scene, const Scene& library, const Material& material);

private:
    std::uint32_t StatusOnPath(const Scene& scene, const Scene& library, const Material& material);
    // The file in folder that a copy of source would use: its own name, or the first distinct name that
    // is free or already holds the same bytes. Empty when none is left.
    static wxString TargetFor(const wxString& source, const wxString& folder);

    std::function<void(const wxString&)> imageAdded;
    // The materials whose check is under way: a variant state that leads back to one of them ends the
    // walk there.
    std::set<wxString> onPath;
};

// The status as the page shows it ("M:OK T:Ch", "M:NO T:?", ...).
wxString LibraryStatusText(std::uint32_t status);

}  // namespace KELO
