// The GEOMETRY block of one geometry node (FHSWriter::ExportGeometry): its material, matrix, size hint,
// vertex pool and primitive groups, or a PRIMX reference to the node its geometry was first written under.

#include "iofhs/fhswriter.h"

#include "base/loghelper.h"
#include "base/rwlock.h"
#include "base/text/streamwriter.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"

#include <algorithm>
#include <functional>

namespace KELO {

namespace {

const char* PrimitiveKeyword(GeometryTriangles::PRIMITIVE_TYPE type)
{
    switch (type) {
    case GeometryTriangles::TRI_LIST: return "TRIANGLES";
    case GeometryTriangles::TRI_FAN: return "TRIFAN";
    case GeometryTriangles::TRI_STRIP: return "TRIANGLE_STRIP";
    case GeometryTriangles::POLYGON: return "POLYGON";
    case GeometryTriangles::LINES: return "LINES";
    case GeometryTriangles::LINE_STRIP: return "LINE_STRIP";
    case GeometryTriangles::POINTS: return "POINTS";
    case GeometryTriangles::QUADS: return "QUADS";
    }
    return nullptr;
}

}  // namespace

void FHSWriter::ExportGeometry(const SceneNode& node, const std::string& indent, bool ownVisibility)
{
    const GeometryNode& geometryNode = static_cast<const GeometryNode&>(node);
    wxString name;
    {
        ReadLockGuard guard(const_cast<SceneNode&>(node));
        name = node.name;
    }
    StreamWriter& w = *writer;
    BlockLine(indent, "GEOMETRY", name, "geometry");
    const std::uint32_t materialID = geometryNode.materialID.load();
    if (materialID != NODE_ID_NONE) {
        if (const CountedPtr<Material> material = scene.GetMaterial(materialID)) {
            BlockLine(indent, "USEMAT", material->name, nullptr);
            // Version 1100 has no flat-reflection keyword for materials: the geometry says it.
            if (!extensions && (material->renderStateFlags & Material::RENDER_FLAT_REFLECTION))
                Line(indent, "DESCX \"MIRROR\"");
        }
    }
    if (ownVisibility) ExportVisibility(indent, name, node.active.load() != 0, true);
    ExportMatrix(node, indent);
    NoteChildrenLeftOut(node);

    const std::uint32_t geometryID = geometryNode.geometryID.load();
    if (geometryID == NODE_ID_NONE) {
        Line(indent, "{}");
        return;
    }
    const CountedPtr<Geometry> geometry = scene.GetGeometry(geometryID);
    const auto* mesh = geometry ? dynamic_cast<const GeometryTriangles*>(geometry.Get()) : nullptr;
    if (geometry && !mesh) texts.Add(name);   // 3D text: the file has no place for it
    if (geometryID >= geometryNames.size()) geometryNames.resize(std::size_t(geometryID) + 1);
    if (!geometryNames[geometryID].empty()) {
        Line(indent, "{");
        w.WriteString(indent.c_str()).WriteString("\tPRIMX \"FROM ").WriteString(Quoted(geometryNames[geometryID]).c_str()).WriteString("\"\n");
        Line(indent, "}");
        return;
    }
    // The reader finds a FROM's name among the blocks read before: the name refers to this geometry
    // only when no block of another geometry bears it. Otherwise each node writes the geometry again.
    const auto named = blockNames.find(std::hash<wxString>()(name.empty() ? wxString("geometry") : name));
    if (named == blockNames.end() || named->second == geometryID) geometryNames[geometryID] = name;

    if (!mesh) {
        for (const char* line : {"POLYPOOL", "{", "}", "{", "}"}) Line(indent, line);
        return;
    }

    const std::size_t vertexCount = mesh->vertices.size();
    const std::size_t normalCount = mesh->normals.size(), texCount = mesh->texCoords.size();
    w.WriteString(indent.c_str()).WriteString("DESCX \"SIZES ").WriteInt(static_cast<std::int32_t>(vertexCount));
    w.WriteString(" ").WriteInt(static_cast<std::int32_t>(mesh->primitives.size())).WriteString(" 0\"\n");
    Line(indent, "POLYPOOL");
    Line(indent, "{");
    for (std::size_t i = 0; i < vertexCount; ++i) {
        w.WriteString(indent.c_str()).WriteString("\tP=(");
        Floats(&mesh->vertices[i].x, 3, ", ");
        if (i < normalCount) {
            w.WriteString(") N=(");
            Floats(&mesh->normals[i].x, 3, ", ");
        }
        if (i < texCount) {
            w.WriteString(") T=(");
            Floats(&mesh->texCoords[i].u, 2, ", ");
        }
        w.WriteString(")\n");
    }
    Line(indent, "}");
    Line(indent, "{");
    // A primitive runs from the end of the one before it (the first from 0) to its own end.
    std::size_t start = 0;
    for (std::size_t k = 0; k < mesh->primitives.size(); ++k) {
        const char* keyword = PrimitiveKeyword(mesh->primitives[k].type);
        if (keyword) {
            w.WriteString(indent.c_str()).WriteString("\t").WriteString(keyword).WriteString("\n");
        } else {
            LogHelper("<FHSWriter>Unknown primitive type", LOG_ERROR);
        }
        Line(indent, "\t{");
        w.WriteString(indent.c_str()).WriteString("\t\t");
        const std::size_t end = std::max(start, mesh->PrimitiveEnd(k));
        for (std::size_t i = start; i < end; ++i) {
            const std::uint32_t index = mesh->indices[i];
            if (i > start) w.WriteString(" ");
            if (index < texCount) w.WriteString("T");
            if (index < normalCount) w.WriteString("N");
            w.WriteString("I=").WriteInt(static_cast<std::int32_t>(index));
        }
        w.WriteString("\n");
        Line(indent, "\t}");
        start = end;
    }
    Line(indent, "}");
}

}  // namespace KELO
