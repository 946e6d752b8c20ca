/*
 * Turns the two drag and clipboard payloads into bytes and back. The toolkit asks GetDataSize for
 * the block's size, has GetDataHere fill a buffer of that size, and on the receiving side hands
 * the block to SetData, which overwrites the object's fields. Both classes put their words through
 * the same pair of little-endian helpers, so writer and reader agree on each offset.
 */
#include "gui/controls/clipboarddata.h"

#include <cstring>

namespace KELO {

namespace {

// Writes byte by byte, so neither the host's byte order nor the buffer's alignment matters:
// 0x01020304 is stored as 04 03 02 01.
void WriteLE32(unsigned char* out, std::uint32_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

std::uint32_t ReadLE32(const unsigned char* in)
{
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

}  // namespace

const wxDataFormat& MaterialDataFormat()
{
    // Built on the first call and shared afterwards, so the name is not registered with the
    // toolkit during static initialisation.
    static const wxDataFormat format(MATERIAL_FORMAT_NAME);
    return format;
}

const wxDataFormat& SceneNodesDataFormat()
{
    static const wxDataFormat format(SCENE_NODES_FORMAT_NAME);
    return format;
}

// ---- MaterialDataObject ----------------------------------------------------------------------------

MaterialDataObject::MaterialDataObject(std::uint32_t material, std::uint16_t scene)
    : wxDataObjectSimple(MaterialDataFormat()), materialID(material), sceneID(scene)
{
}

MaterialDataObject::~MaterialDataObject() = default;

size_t MaterialDataObject::GetDataSize() const { return DATA_SIZE; }

bool MaterialDataObject::GetDataHere(void* buffer) const
{
    auto* out = static_cast<unsigned char*>(buffer);
    WriteLE32(out, materialID);
    // The 16-bit ID is widened to a full word: 0xFFFF is stored as FF FF 00 00.
    WriteLE32(out + 4, sceneID);
    return true;
}

bool MaterialDataObject::SetData(size_t length, const void* buffer)
{
    const auto* in = static_cast<const unsigned char*>(buffer);
    if (length >= 4) materialID = ReadLE32(in);
    if (length >= 8) sceneID = static_cast<std::uint16_t>(ReadLE32(in + 4));
    return true;
}

// ---- SceneNodesDataObject --------------------------------------------------------------------------

SceneNodesDataObject::SceneNodesDataObject(std::uint16_t scene) : wxDataObjectSimple(SceneNodesDataFormat()), sceneID(scene) {}

SceneNodesDataObject::~SceneNodesDataObject() = default;

size_t SceneNodesDataObject::GetDataSize() const { return 4 + 4 * nodeIDs.size(); }

bool SceneNodesDataObject::GetDataHere(void* buffer) const
{
    auto* out = static_cast<unsigned char*>(buffer);
    WriteLE32(out, sceneID);
    for (std::size_t i = 0; i < nodeIDs.size(); ++i) WriteLE32(out + 4 + 4 * i, nodeIDs[i]);
    return true;
}

bool SceneNodesDataObject::SetData(size_t length, const void* buffer)
{
    // Division drops a trailing part word: 14 bytes give 3 words, the scene ID and two nodes.
    const std::size_t words = length / 4;
    nodeIDs.clear();
    if (words == 0) return true;
    const auto* in = static_cast<const unsigned char*>(buffer);
    sceneID = static_cast<std::uint16_t>(ReadLE32(in));
    nodeIDs.reserve(words - 1);   // bounded by the block the toolkit holds
    for (std::size_t i = 1; i < words; ++i) nodeIDs.push_back(ReadLE32(in + 4 * i));
    return true;
}

}  // namespace KELO
