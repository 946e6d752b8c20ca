/*
 * Brings the materials of one scene, with their texture files and variants, in line with a library
 * scene, and reports where the two differ. CheckAndCopy handles one material and passes its
 * variant to CheckAndCopyVariant, which calls CheckAndCopy for the material of each state, so the
 * two recurse through linked variants. StatusOnPath makes a similar walk without copying. Both
 * walks keep the names they are inside in onPath, which ends cycles, and both ask CopyTextureFile
 * whether a texture file is needed.
 */
#include "materialeditor/materiallibrary.h"

#include "base/loghelper.h"
#include "materialeditor/materialtables.h"
#include "scene/materials/material.h"
#include "scene/nodes/scenenode.h"
#include "scene/scene.h"
#include "scene/variants/variant.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <memory>
#include <vector>

namespace KELO {

namespace {

constexpr int MAX_DISTINCT_NAMES = 1000;

// Relies on the order of the ShaderParam type values: a type placed between SAMPLER2D and
// SAMPLER3D counts as an image whose text is a file path.
bool IsImageParam(const ShaderParam& param)
{
    return param.type >= ShaderParam::SAMPLER2D && param.type <= ShaderParam::SAMPLER3D;
}

// Compares lengths first and then blocks of 64 KiB, so large files are not held in memory. A file
// that cannot be opened or read counts as different, which makes TargetFor move on to another
// name.
bool SameBytes(const wxString& a, const wxString& b)
{
    wxFile fa(a);
    wxFile fb(b);
    if (!fa.IsOpened() || !fb.IsOpened() || fa.Length() != fb.Length()) return false;
    std::vector<char> bufferA(1 << 16);
    std::vector<char> bufferB(1 << 16);
    for (;;) {
        const ssize_t readA = fa.Read(bufferA.data(), bufferA.size());
        const ssize_t readB = fb.Read(bufferB.data(), bufferB.size());
        if (readA != readB || readA < 0) return false;
        if (readA == 0) return true;
        if (!std::equal(bufferA.begin(), bufferA.begin() + readA, bufferB.begin())) return false;
    }
}

CountedPtr<Variant> VariantNamed(const Scene& scene, const wxString& name)
{
    CountedPtr<Variant> variant;
    const std::uint32_t id = scene.FindVariantByName(name);
    if (id != NODE_ID_NONE) scene.GetVariant(variant, id);
    return variant;
}

CountedPtr<Material> MaterialNamed(const Scene& scene, const wxString& name)
{
    return scene.GetMaterial(scene.GetMaterialID(name));
}

}  // namespace

wxString SceneFolder(const Scene& scene)
{
    CountedPtr<SceneNode> root = scene.GetNode(scene.GetRootID());
    if (!root) return wxString();
    const wxFileName file(root->name);
    if (file.GetPath().empty()) return wxString();
    return file.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
}

// For wood.png the names tried are wood.png, wood_2.png, wood_3.png and so on up to _1000. A
// source already lying in folder matches itself, so it gets its own path back and no copy is made.
// The name is appended directly, so folder must end with a separator.
wxString MaterialLibraryCopier::TargetFor(const wxString& source, const wxString& folder)
{
    const wxFileName own(source);
    for (int n = 1; n <= MAX_DISTINCT_NAMES; ++n) {
        const wxString fileName = n == 1 ? own.GetFullName()
                                         : own.GetName() + wxString::Format("_%d", n) + (own.HasExt() ? "." + own.GetExt() : wxString());
        const wxString target = folder + fileName;
        if (!wxFileName::FileExists(target) || SameBytes(source, target)) return target;
    }
    return wxString();
}

// The result says whether a file was missing from folder, not whether path is usable: it is also
// false when an identical file is already there and path has just been rewritten to it.
bool MaterialLibraryCopier::CopyTextureFile(wxString& path, const wxString& folder, bool rewrite, bool copy)
{
    if (path.empty()) return false;
    if (folder.empty()) {
        // A scene made in the program has no file, so no folder for its textures: they stay where they are.
        LogHelper("<MaterialEditor>The scene has no folder for the texture file " + path, LOG_WARNING);
        return false;
    }
    if (!wxFileName::FileExists(path)) {
        LogHelper("<MaterialEditor>Texture file " + path + " not found", LOG_WARNING);
        return false;
    }
    const wxString target = TargetFor(path, folder);
    if (target.empty()) {
        LogHelper("<MaterialEditor>No free name in " + folder + " for the texture file " + path, LOG_ERROR);
        return false;
    }
    const bool needed = !wxFileName::FileExists(target);
    if (!needed) {
        if (rewrite) path = target;
        return false;
    }
    if (!copy) return true;
    // The false forbids overwriting: a file that appeared under this name after TargetFor looked
    // makes the copy fail and is kept.
    if (!wxCopyFile(path, target, false)) {
        LogHelper("<MaterialEditor>Texture file " + path + " could not be copied to " + target, LOG_ERROR);
        return false;
    }
    if (imageAdded) imageAdded(target);
    if (rewrite) path = target;
    return true;
}

void MaterialLibraryCopier::CopyMaterialToScene(Scene& target, const Material& material)
{
    CountedPtr<Material> copy(new Material(material));
    const wxString folder = SceneFolder(target);
    CopyTextureFile(copy->imageName, folder, true, true);
    if (copy->shader)
        for (ShaderParam& param : copy->shader->params)
            if (IsImageParam(param)) CopyTextureFile(param.text, folder, true, true);
    target.AddMaterial(copy);
}

// A material missing from target is copied whole, an equal one needs only its texture files, and a
// different one is copied again from s. The null checks return before the name enters onPath, so
// those early returns leave onPath as it was.
bool MaterialLibraryCopier::CheckAndCopy(Scene& target, CountedPtr<Material> t, const Scene& source, CountedPtr<Material> s)
{
    if (!s) {
        if (!t) {
            LogHelper("MaterialEditor::materialLibraryCheckAndCopy: material not exists", LOG_ERROR);
            return false;
        }
        s = MaterialNamed(source, t->name);
    }
    if (t && !s) return false;
    const wxString name = t ? t->name : s->name;
    if (!onPath.insert(name).second) return false;   // a variant state led back here
    bool changed = false;
    if (!t) {
        CopyMaterialToScene(target, *s);
        CheckAndCopyVariant(target, source, s->name);
        changed = true;
    } else if (t->Equals(*s, MATERIAL_COMPARE_ALL, true)) {
        const wxString folder = SceneFolder(target);
        wxString texture = s->imageName;
        changed = CopyTextureFile(texture, folder, false, true);
        if (s->shader)
            for (const ShaderParam& param : s->shader->params)
                if (IsImageParam(param)) {
                    wxString file = param.text;
                    // The call stands left of the || so that it runs for each image parameter; the
                    // other way round, the first file copied would stop the rest from being
                    // copied.
                    changed = CopyTextureFile(file, folder, false, true) || changed;
                }
    } else {
        CopyMaterialToScene(target, *s);
        changed = true;
    }
    // A newly added material had its variant handled above, so this covers only one that target
    // already had.
    if (t) changed = CheckAndCopyVariant(target, source, name) || changed;
    onPath.erase(name);
    return changed;
}

bool MaterialLibraryCopier::CheckAndCopyVariant(Scene& target, const Scene& source, const wxString& name)
{
    CountedPtr<Variant> mine = VariantNamed(target, name);
    CountedPtr<Variant> theirs = VariantNamed(source, name);
    if (mine && !theirs) {
        target.RemoveVariant(mine->id);
        return true;
    }
    if (!theirs) return false;
    bool copied = false;
    for (const wxString& state : theirs->stateNames) {
        CountedPtr<Material> t = MaterialNamed(target, state);
        CountedPtr<Material> s = MaterialNamed(source, state);
        if (!s)
            LogHelper("<MaterialEditor::materialLibraryCheckAndCopyVariant> variant " + theirs->name + " missing material " + state,
                      LOG_ERROR);
        // The materials of the states come first, so the variant that names them is added after
        // them.
        copied = CheckAndCopy(target, t, source, s) || copied;
    }
    if (!mine || !mine->Equals(*theirs, 15)) {
        CountedPtr<Variant> copy(theirs->Clone());
        copy->id = NODE_ID_NONE;
        target.AddVariant(copy);
    }
    return copied;
}

// Clears onPath so that each query starts fresh. StatusOnPath recurses without clearing, because
// it needs the names gathered on the way down.
std::uint32_t MaterialLibraryCopier::Status(const Scene& scene, const Scene& library, const Material& material)
{
    onPath.clear();
    return StatusOnPath(scene, library, material);
}

std::uint32_t MaterialLibraryCopier::StatusOnPath(const Scene& scene, const Scene& library, const Material& m)
{
    if (!onPath.insert(m.name).second) return 0;   // a state cycle: nothing more to say about it
    std::uint32_t status = 0;
    CountedPtr<Material> l = MaterialNamed(library, m.name);
    const wxString folder = SceneFolder(scene);
    if (l) {
        status |= LIBRARY_HAS_MATERIAL;
        if (!m.Equals(*l, MATERIAL_COMPARE_ALL, true)) status |= LIBRARY_MATERIAL_DIFFERS;
        if (!l->imageName.empty()) status |= LIBRARY_TEXTURES;
        wxString texture = l->imageName;
        if (CopyTextureFile(texture, folder, false, false)) status |= LIBRARY_TEXTURE_MISSING;
        // One missing file settles the texture bits: only a non-empty path can be found missing,
        // so LIBRARY_TEXTURES is already set and the shader's files need no check.
        if (!(status & LIBRARY_TEXTURE_MISSING) && l->shader)
            for (const ShaderParam& param : l->shader->params)
                if (IsImageParam(param) && !param.text.empty()) {
                    status |= LIBRARY_TEXTURES;
                    wxString file = param.text;
                    if (CopyTextureFile(file, folder, false, false)) status |= LIBRARY_TEXTURE_MISSING;
                }
        CountedPtr<Variant> theirs = VariantNamed(library, m.name);
        CountedPtr<Variant> mine = VariantNamed(scene, m.name);
        if (bool(theirs) != bool(mine)) status |= LIBRARY_VARIANT_DIFFERS;
        if (mine) status |= LIBRARY_HAS_VARIANT;
        if (mine && theirs) {
            if (!mine->Equals(*theirs, 15)) {
                status |= LIBRARY_VARIANT_DIFFERS;
            } else {
                // 0x2A combines LIBRARY_MATERIAL_DIFFERS, LIBRARY_TEXTURE_MISSING and
                // LIBRARY_VARIANT_DIFFERS (0x2 + 0x8 + 0x20). Even when the variants are equal, a
                // state whose material has one of these marks the variant as different, and nested
                // variants pass that up.
                for (const wxString& state : mine->stateNames)
                    if (CountedPtr<Material> member = MaterialNamed(scene, state))
                        if (StatusOnPath(scene, library, *member) & 0x2A) status |= LIBRARY_VARIANT_DIFFERS;
            }
        }
    } else {
        // With no library material there is nothing to compare; the bits only record that the
        // material has textures or a variant, which LibraryStatusText shows with a question mark.
        bool textures = !m.imageName.empty();
        if (m.shader)
            for (const ShaderParam& param : m.shader->params) textures = textures || (IsImageParam(param) && !param.text.empty());
        if (textures) status |= LIBRARY_TEXTURES;
        if (VariantNamed(scene, m.name)) status |= LIBRARY_HAS_VARIANT;
    }
    onPath.erase(m.name);
    return status;
}

// For example 0xD (has material, textures, one missing) gives "M:OK T:Ch", and 0x4 alone gives
// "M:NO T:?".
wxString LibraryStatusText(std::uint32_t status)
{
    wxString text;
    if (status & LIBRARY_HAS_MATERIAL) {
        text = status & LIBRARY_MATERIAL_DIFFERS ? "M:Ch" : "M:OK";
        if (status & LIBRARY_TEXTURES) text += status & LIBRARY_TEXTURE_MISSING ? " T:Ch" : " T:OK";
        if (status & LIBRARY_HAS_VARIANT) text += status & LIBRARY_VARIANT_DIFFERS ? " V:Ch" : " V:OK";
    } else {
        text = "M:NO";
        if (status & LIBRARY_TEXTURES) text += " T:?";
        if (status & LIBRARY_HAS_VARIANT) text += " V:?";
    }
    return text;
}

}  // namespace KELO
