#pragma once
// The two private formats in which materials and scene nodes travel between windows and through the
// clipboard. Both are little-endian words:
//   "KELO_Material":   material ID (u32), scene ID (u32 holding a 16-bit value)
//   "KELO_SceneNodes": scene ID (u32 holding a 16-bit value), then one u32 per node ID, in the order
//                      the nodes were added
// Scene ID 0xFFFF and material ID 0xFFFFFFFF mean none. A block shorter than its layout sets what it
// holds: the words that are there, never more.

#include <wx/dataobj.h>

#include <cstdint>
#include <vector>

namespace KELO {

inline constexpr const char* MATERIAL_FORMAT_NAME = "KELO_Material";
inline constexpr const char* SCENE_NODES_FORMAT_NAME = "KELO_SceneNodes";

const wxDataFormat& MaterialDataFormat();
const wxDataFormat& SceneNodesDataFormat();

class MaterialDataObject : public wxDataObjectSimple {
public:
    static constexpr std::size_t DATA_SIZE = 8;

    MaterialDataObject(std::uint32_t materialID = 0xFFFFFFFFu, std::uint16_t sceneID = 0xFFFF);
    ~MaterialDataObject() override;

    std::uint32_t GetMaterialID() const { return materialID; }
    std::uint16_t GetSceneID() const { return sceneID; }
    void SetMaterialID(std::uint32_t id) { materialID = id; }
    void SetSceneID(std::uint16_t id) { sceneID = id; }

    size_t GetDataSize() const override;
    bool GetDataHere(void* buffer) const override;
    // Bytes 0-3 set the material ID when there are at least 4, bytes 4-7 the scene ID (their low 16
    // bits) when there are at least 8; what is not there keeps its value.
    bool SetData(size_t length, const void* buffer) override;

private:
    std::uint32_t materialID;
    std::uint16_t sceneID;
};

class SceneNodesDataObject : public wxDataObjectSimple {
public:
    explicit SceneNodesDataObject(std::uint16_t sceneID = 0xFFFF);
    ~SceneNodesDataObject() override;

    void AddNode(std::uint32_t nodeID) { nodeIDs.push_back(nodeID); }
    std::uint16_t GetSceneID() const { return sceneID; }
    void SetSceneID(std::uint16_t id) { sceneID = id; }
    const std::vector<std::uint32_t>& GetNodes() const { return nodeIDs; }

    size_t GetDataSize() const override;
    bool GetDataHere(void* buffer) const override;
    // Whole words only: word 0 the scene ID (its low 16 bits), the others the node list, which is
    // replaced; a trailing part word is ignored. A block without a whole word empties the list and
    // keeps the scene ID.
    bool SetData(size_t length, const void* buffer) override;

private:
    std::vector<std::uint32_t> nodeIDs;
    std::uint16_t sceneID;
};

}  // namespace KELO
