#pragma once
// The benchmark mesh as the text of the formats its readers are measured on: shortest float text for the
// positions, one triangle per face.

#include "scene/geometry/geometrytriangles.h"

#include <charconv>
#include <string>

namespace KELO::Bench {

inline void AppendFloat(std::string& out, float value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// A VRML97 file holding the mesh as one IndexedFaceSet (positions and coordIndex only) under a Transform.
inline void AppendVrmlMesh(std::string& out, const GeometryTriangles& mesh)
{
    out += "#VRML V2.0 utf8\nDEF Bunny Transform { children Shape {\n"
           " appearance Appearance { material Material { diffuseColor 0.8 0.7 0.6 } }\n"
           " geometry IndexedFaceSet { coord Coordinate { point [\n";
    for (const Vector3& v : mesh.vertices) {
        AppendFloat(out, v.x);
        out += ' ';
        AppendFloat(out, v.y);
        out += ' ';
        AppendFloat(out, v.z);
        out += ",\n";
    }
    out += "] }\ncoordIndex [\n";
    for (std::size_t k = 0; k + 2 < mesh.indices.size(); k += 3)
        out += std::to_string(mesh.indices[k]) + ' ' + std::to_string(mesh.indices[k + 1]) + ' ' +
               std::to_string(mesh.indices[k + 2]) + " -1\n";
    out += "] } } }\n";
}

}  // namespace KELO::Bench
