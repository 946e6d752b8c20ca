#pragma once
// Reads a Wavefront MTL material library: colours, opacity, shininess and the diffuse texture map.
//
// The parser knows bytes and materials, not modules, threads or scenes: the import module posts each
// MtlMaterial as a material of the scene (replacing the OBJ reader's default of the same name) and
// queues each texture path for loading once.

#include "base/math/vector4.h"
#include "scene/materials/material.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class wxInputStream;

namespace KELO {

// A library material: the fields of a Material that the library sets, named as there; the others keep
// the material defaults.
struct MtlMaterial {
    wxString name;   // the rest of the "newmtl" line, blanks included
    Vector4 ambient{0, 0, 0, 1};
    Vector4 diffuse{0, 0, 0, 1};
    Vector4 specular{0, 0, 0, 1};
    float shininess = 0;
    // Single-sided; blended once "d" or "Tr" make the diffuse alpha less than 1.
    std::uint32_t renderStateFlags = 0;
    std::int32_t blendSource = Material::BLEND_NONE;
    std::int32_t blendDestination = Material::BLEND_NONE;
    // The diffuse map's file: the library's folder + the named file, or the file itself when its name is
    // absolute. Empty without a map.
    wxString imageName;
};

struct MtlLibrary {
    // In library order. Materials finished before a failure stay; the one being read is dropped.
    std::vector<MtlMaterial> materials;
    // Every texture path the library names, each once, in the order first named; also those named
    // before the first "newmtl" and before a failure.
    std::vector<wxString> textures;
};

class MTLParser {
public:
    // libraryPath gives the folder that texture names are relative to, and names the library in the log.
    explicit MTLParser(const wxString& libraryPath);

    // The stream outlives the call. False: already logged, the error and then "<OBJParser>Scene not
    // loaded properly". Statements that are not read are logged (the first few of the library; one
    // line at the end counts the others) and skipped.
    bool Parse(wxInputStream& stream, MtlLibrary& out);
    bool Parse(std::span<const std::byte> bytes, MtlLibrary& out);

    // The file name of a "map_Kd" text: the options before it (such as "-bm 0.5", "-o 1 1", "-clamp on")
    // are not part of it; what follows them is, blanks included.
    static wxString TextureFileName(const wxString& text);
    // Where a texture named in the library is: relative names from the library's folder; backslashes
    // separate folders as slashes do.
    wxString TexturePath(const wxString& name) const;

private:
    class Reader;

    wxString libraryPath;
    wxString baseFolder;   // with a closing separator; empty when the library path has no folder
};

}  // namespace KELO
