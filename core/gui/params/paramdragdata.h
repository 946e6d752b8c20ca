#pragma once
// The drag data of parameter descriptors as toolkit data objects, and the two private formats the
// parameter drop targets read: "KELO_Material" (material ID, scene ID) and "KELO_SceneNodes" (scene
// ID, node IDs), both little-endian 32-bit words.

#include "kernel/params/guiparaminfo.h"

#include <wx/bitmap.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class wxDataObjectSimple;

namespace KELO {

inline constexpr const char* MATERIAL_FORMAT = "KELO_Material";
inline constexpr const char* SCENE_NODES_FORMAT = "KELO_SceneNodes";

// A data object carrying the bytes in their format.
std::unique_ptr<wxDataObjectSimple> NewDataObject(const ParamDragData& data);
// What a data object would hand to a drop target, as drag data (for modules that build one).
ParamDragData DragDataOf(const wxDataObjectSimple& object);
// An object of the same format with the same bytes.
std::unique_ptr<wxDataObjectSimple> CopyDataObject(const wxDataObjectSimple& object);

struct MaterialDrop {
    std::uint32_t materialID = 0xFFFFFFFFu;
    std::uint16_t sceneID = 0xFFFF;
};
struct SceneNodesDrop {
    std::uint16_t sceneID = 0xFFFF;
    std::vector<std::uint32_t> nodeIDs;
};
// Reads what the bytes hold; fields the bytes do not reach keep their "none" values, and bytes that
// do not fill a word are ignored.
MaterialDrop ReadMaterialDrop(const void* bytes, std::size_t length);
SceneNodesDrop ReadSceneNodesDrop(const void* bytes, std::size_t length);
ParamDragData MaterialDragData(std::uint32_t materialID, std::uint16_t sceneID);
ParamDragData SceneNodesDragData(std::uint16_t sceneID, const std::vector<std::uint32_t>& nodeIDs);

// The icon of drop-source controls (16 x 15 pixels).
wxBitmap ParamDragIcon();

}  // namespace KELO
