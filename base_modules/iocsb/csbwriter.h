#pragma once
// Writes a node of a scene and everything below it as a CSB file (csbformat.h) that the CSB reader
// reads back.
//
// What CSB records carry is written: every material of the scene becomes an appearance (colours,
// shininess, transparency, texture file, wrap and filter, texture generation, blend factors); every
// triangle geometry under the node becomes one triangle set with its coordinates, and its normals and
// texture coordinates where it has one per vertex; the hierarchy becomes shapes, switches, groups and
// transforms. Lights, cameras, levels of detail, backgrounds and sound sources are written as groups,
// text geometry as shapes without geometry; lines and points, vertex colours and the other material
// settings are left out, and texture paths lose their folder, so the reader finds the texture files
// beside the CSB file.
//
// The scene is read through its accessors only; the writer holds counted references, not locks.

#include "base/countedptr.h"
#include "base/math/matrix4.h"
#include "scene/materials/material.h"

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class wxOutputStream;

namespace KELO {

class GeometryTriangles;
class Scene;

class CSBWriter {
public:
    // Both outlive the writer; nothing is written before Write, and the stream is never closed here.
    CSBWriter(wxOutputStream& stream, const Scene& scene);
    ~CSBWriter();
    CSBWriter(const CSBWriter&) = delete;
    CSBWriter& operator=(const CSBWriter&) = delete;

    // Writes the whole file for the subtree of the node, which must be in the scene. False when the
    // stream reported an error.
    bool Write(std::uint32_t nodeID);

private:
    // A node as it was read, once, so that counting and writing see the same tree.
    struct NodeCopy {
        std::uint32_t id = 0;
        std::int32_t type = 0;
        std::string name;                     // in the file's encoding
        Matrix4 matrix;
        std::vector<std::uint32_t> children;  // those in the subtree, in child order
        std::uint32_t geometryID = 0xFFFFFFFFu;
        std::uint32_t materialID = 0xFFFFFFFFu;
        std::int64_t activeChild = 0;
    };

    void WriteMaterialLists();
    void WriteGeometryLists(const std::vector<NodeCopy>& subtree);
    void WriteNodeList(const std::vector<NodeCopy>& subtree);
    // Writes the node after its children; returns the element index that stands for it.
    std::int32_t WriteNode(const NodeCopy& node, const std::vector<std::int32_t>& childElements);
    void WriteTransform(const std::string& name, const Matrix4& matrix, const std::vector<std::int32_t>& children);
    void WriteGeosetTrailer();
    void WriteListHeader(std::int32_t type, std::uint64_t count, std::uint64_t bytes);
    // The low `bytes` bytes of the value, least significant first.
    void WriteInt(std::int64_t value, int bytes = 4);
    void WriteFloat(float value);
    void WriteRaw(const void* data, std::size_t bytes);

    wxOutputStream& stream;
    const Scene& scene;
    std::unordered_map<std::uint32_t, std::int32_t> appearanceMap;   // material ID -> appearance
    std::unordered_map<std::uint32_t, std::int32_t> geosetMap;       // geometry ID -> geoset reference
    std::unordered_map<std::uint32_t, std::int32_t> nodeIndexMap;    // node ID -> element
    std::int32_t elementCounter = 0;
};

}  // namespace KELO
